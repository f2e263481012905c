// One direction of a Gaussian whose radius varies per pixel: blurRadius
// scaled by the blur map's red value there (0 leaves the pixel sharp, 1 is
// the full radius), sigma a third of that radius, the taps renormalised. The
// map is read at the image's own texture coordinate, so a smaller map is
// stretched over the whole image. Tap pairs and the constant loop bound as
// in "gaussianBlur".
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D blurMap;
uniform int blurRadius;
uniform vec2 tcDelta;
varying vec2 v_texcoord0;

const int kMaxPairs = 64;

void main() {
  float radius = float(blurRadius) * clamp(texture2D(blurMap, v_texcoord0).r, 0.0, 1.0);
  vec4 centre = texture2D(tex0, v_texcoord0);
  if (radius < 0.5) {
    gl_FragColor = centre;
    return;
  }
  float sigma = radius / 3.0;
  float ratio = exp(-0.5 / (sigma * sigma));
  float factor = ratio * ratio;
  float weight = 1.0;
  vec4 sum = centre;
  float total = 1.0;
  for (int i = 0; i < kMaxPairs; ++i) {
    float k = float(2 * i + 1);
    if (k > radius + 0.5) break;
    weight *= ratio;
    ratio *= factor;
    float w1 = weight;
    float w2 = 0.0;
    if (k + 1.0 <= radius + 0.5) {
      weight *= ratio;
      ratio *= factor;
      w2 = weight;
    }
    float pairWeight = w1 + w2;
    vec2 offset = tcDelta * (k + w2 / pairWeight);
    sum += (texture2D(tex0, v_texcoord0 + offset) + texture2D(tex0, v_texcoord0 - offset)) * pairWeight;
    total += 2.0 * pairWeight;
  }
  gl_FragColor = sum / total;
}
