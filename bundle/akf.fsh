// Anisotropic Kuwahara filter. The disc of the sector weights is stretched
// into an ellipse along the local flow (tfm: tangent, anisotropy A): the
// half-axes radius * (alpha + A) / alpha along the tangent and
// radius * alpha / (alpha + A) across it (each clamped to 0.1..2 radius).
// A 9 x 9 grid of points of the unit disc is mapped onto the ellipse, so the
// cost per pixel does not grow with the radius. Sector k's weight at a disc
// point u is K0123 (sector 0, a smoothed quarter disc) at u turned by -k
// quarter turns. Each sector's mean is weighted by 1 / (1 + (255 var)^(q/2)),
// var the sum of the colour channels' variances, so the flattest sector
// wins and q sets how sharply.
precision highp float;

uniform sampler2D src;
uniform sampler2D K0123;
uniform sampler2D tfm;
uniform vec2 texSize;
uniform float radius;
uniform float q;
uniform float alpha;
varying vec2 v_texcoord0;

void main() {
  vec4 f = texture2D(tfm, v_texcoord0);
  vec2 t = f.xy;
  vec2 n = vec2(-t.y, t.x);
  float A = f.z;
  float a = radius * clamp((alpha + A) / alpha, 0.1, 2.0);
  float b = radius * clamp(alpha / (alpha + A), 0.1, 2.0);
  vec4 m0 = vec4(0.0); vec4 m1 = vec4(0.0); vec4 m2 = vec4(0.0); vec4 m3 = vec4(0.0);
  vec3 s0 = vec3(0.0); vec3 s1 = vec3(0.0); vec3 s2 = vec3(0.0); vec3 s3 = vec3(0.0);
  for (int j = -4; j <= 4; ++j) {
    for (int i = -4; i <= 4; ++i) {
      vec2 u = vec2(float(i), float(j)) * 0.125;
      if (dot(u, u) > 0.25) continue;
      vec2 offset = (2.0 * a * u.x) * t + (2.0 * b * u.y) * n;
      vec3 c = texture2D(src, v_texcoord0 + offset / texSize).rgb;
      vec3 cc = c * c;
      float w = texture2D(K0123, vec2(0.5) + u).x;
      m0 += vec4(c * w, w); s0 += cc * w;
      w = texture2D(K0123, vec2(0.5) + vec2(u.y, -u.x)).x;
      m1 += vec4(c * w, w); s1 += cc * w;
      w = texture2D(K0123, vec2(0.5) - u).x;
      m2 += vec4(c * w, w); s2 += cc * w;
      w = texture2D(K0123, vec2(0.5) + vec2(-u.y, u.x)).x;
      m3 += vec4(c * w, w); s3 += cc * w;
    }
  }
  vec3 result = vec3(0.0);
  float total = 0.0;
  float e = 0.5 * q;
  vec4 ms[4];
  vec3 ss[4];
  ms[0] = m0; ms[1] = m1; ms[2] = m2; ms[3] = m3;
  ss[0] = s0; ss[1] = s1; ss[2] = s2; ss[3] = s3;
  for (int k = 0; k < 4; ++k) {
    if (ms[k].w <= 0.0) continue;
    vec3 mean = ms[k].rgb / ms[k].w;
    vec3 v = abs(ss[k] / ms[k].w - mean * mean);
    float w = 1.0 / (1.0 + pow(max(255.0 * (v.r + v.g + v.b), 1e-4), e));
    result += mean * w;
    total += w;
  }
  vec3 centre = texture2D(src, v_texcoord0).rgb;
  gl_FragColor = vec4(total > 0.0 ? result / total : centre, 1.0);
}
