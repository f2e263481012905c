// One direction of a Gaussian whose radius at each pixel is blurRadius
// scaled by the strength in the pixel's own alpha (the polar pictures carry
// it there): sigma a third of that radius, the taps renormalised, tap pairs
// read as one linear-filtered sample. Alpha passes through.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform int blurRadius;
uniform vec2 tcDelta;
varying vec2 v_texcoord0;

const int kMaxPairs = 64;

void main() {
  vec4 centre = texture2D(tex0, v_texcoord0);
  float radius = float(blurRadius) * clamp(centre.a, 0.0, 1.0);
  if (radius < 0.5) {
    gl_FragColor = centre;
    return;
  }
  float sigma = radius / 3.0;
  float ratio = exp(-0.5 / (sigma * sigma));
  float factor = ratio * ratio;
  float weight = 1.0;
  vec3 sum = centre.rgb;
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
    sum += (texture2D(tex0, v_texcoord0 + offset).rgb + texture2D(tex0, v_texcoord0 - offset).rgb) * pairWeight;
    total += 2.0 * pairWeight;
  }
  gl_FragColor = vec4(sum / total, centre.a);
}
