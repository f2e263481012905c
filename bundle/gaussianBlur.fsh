// One direction of a separable Gaussian: the taps -blurRadius..blurRadius
// along tcDelta (one target pixel), weighted by the incremental Gaussian g =
// (weight at 0, ratio of the weight at 1 to it, factor by which that ratio
// changes per step), renormalised over the taps so flat areas stay flat.
//
// Neighbouring taps k and k + 1 are read as one linear-filtered sample placed
// between them by their weights, which halves the texture reads. The loop
// bound is a constant (GLSL ES 1.00 asks for one); radii up to 128 fit, and
// the filter splits wider blurs into several passes.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform int blurRadius;
uniform vec3 g;
uniform vec2 tcDelta;
varying vec2 v_texcoord0;

const int kMaxPairs = 64;

void main() {
  vec4 sum = texture2D(tex0, v_texcoord0) * g.x;
  float total = g.x;
  float weight = g.x;
  float ratio = g.y;
  for (int i = 0; i < kMaxPairs; ++i) {
    int k = 2 * i + 1;
    if (k > blurRadius) break;
    weight *= ratio;
    ratio *= g.z;
    float w1 = weight;
    float w2 = 0.0;
    if (k < blurRadius) {
      weight *= ratio;
      ratio *= g.z;
      w2 = weight;
    }
    float pairWeight = w1 + w2;
    vec2 offset = tcDelta * (float(k) + w2 / pairWeight);
    sum += (texture2D(tex0, v_texcoord0 + offset) + texture2D(tex0, v_texcoord0 - offset)) * pairWeight;
    total += 2.0 * pairWeight;
  }
  gl_FragColor = sum / total;
}
