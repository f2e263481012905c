// Difference of Gaussians across the flow (along the gradient) of the
// luminance on a 0-100 scale: G(sigma_e) - tau G(sigma_r), taps out to
// 2 sigma_r, at most 12 on each side. Signed result in R; G and B carry
// the flow's tangent on, so that "fdog1", which follows the flow from pixel
// to pixel, reads both in one sample.
precision highp float;

uniform sampler2D img;
uniform sampler2D tfm;
uniform float tau;
uniform float sigma_e;
uniform float sigma_r;
uniform vec2 img_size;
varying vec2 v_texcoord0;

float lum(vec2 uv) { return 100.0 * dot(texture2D(img, uv).rgb, vec3(0.299, 0.587, 0.114)); }

void main() {
  vec2 t = texture2D(tfm, v_texcoord0).xy;
  vec2 step = vec2(t.y, -t.x) / img_size;
  float se = max(sigma_e, 0.1);
  float sr = max(sigma_r, 0.1);
  float reach = min(ceil(2.0 * sr), 12.0);
  float l0 = lum(v_texcoord0);
  vec2 sum = vec2(l0);
  vec2 norm = vec2(1.0);
  for (int i = 1; i <= 12; ++i) {
    float d = float(i);
    if (d > reach) break;
    float l = lum(v_texcoord0 + d * step) + lum(v_texcoord0 - d * step);
    vec2 w = vec2(exp(-d * d / (2.0 * se * se)), exp(-d * d / (2.0 * sr * sr)));
    sum += w * l;
    norm += 2.0 * w;
  }
  sum /= norm;
  gl_FragColor = vec4(sum.x - tau * sum.y, t, 1.0);
}
