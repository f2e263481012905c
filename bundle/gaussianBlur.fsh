// One direction of a separable Gaussian: the taps -blurRadius..blurRadius
// along tcDelta (one target pixel). g is the incremental Gaussian (weight
// at 0, ratio of the weight at 1 to it, factor by which that ratio changes
// per step); the weights are renormalised over the taps by weightTotal, so
// flat areas stay flat.
//
// Neighbouring taps k and k + 1 are read as one linear-filtered sample placed
// between them by their weights, which halves the texture reads. The pairs'
// offsets and weights are the same for every pixel, so they come worked out
// from g in pairTaps (two pairs per vec4: offset, weight, offset, weight)
// instead of being recomputed per pixel. The loop bound is a constant, as
// GLSL ES 1.00 asks; radii up to 128 fit, and the filter splits wider blurs
// into several passes.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform int blurRadius;
uniform vec3 g;
uniform float weightTotal;
uniform vec4 pairTaps[32];
uniform vec2 tcDelta;
varying vec2 v_texcoord0;

const int kMaxPairTapVectors = 32;

void main() {
  vec4 sum = texture2D(tex0, v_texcoord0) * g.x;
  for (int i = 0; i < kMaxPairTapVectors; ++i) {
    if (4 * i + 1 > blurRadius) break;
    vec4 taps = pairTaps[i];
    vec2 near = tcDelta * taps.x;
    sum += (texture2D(tex0, v_texcoord0 + near) + texture2D(tex0, v_texcoord0 - near)) * taps.y;
    if (4 * i + 3 > blurRadius) break;
    vec2 far = tcDelta * taps.z;
    sum += (texture2D(tex0, v_texcoord0 + far) + texture2D(tex0, v_texcoord0 - far)) * taps.w;
  }
  gl_FragColor = sum / weightTotal;
}
