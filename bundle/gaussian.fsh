// One axis of a separable Gaussian of sigma pixels (direction (1, 0) or
// (0, 1)); taps out to 2 sigma, at most 12 on each side, weights
// renormalised over the taps used.
precision highp float;

uniform sampler2D tex0;
uniform float sigma;
uniform vec2 texSize;
uniform vec2 direction;
varying vec2 v_texcoord0;

void main() {
  float s = max(sigma, 0.01);
  float reach = min(ceil(2.0 * s), 12.0);
  vec2 step = direction / texSize;
  vec4 sum = texture2D(tex0, v_texcoord0);
  float total = 1.0;
  for (int i = 1; i <= 12; ++i) {
    float d = float(i);
    if (d > reach) break;
    float w = exp(-d * d / (2.0 * s * s));
    sum += w * (texture2D(tex0, v_texcoord0 + d * step) + texture2D(tex0, v_texcoord0 - d * step));
    total += 2.0 * w;
  }
  gl_FragColor = sum / total;
}
