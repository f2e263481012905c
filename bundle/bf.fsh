// One pass of a bilateral filter oriented by the flow: pass 0 along the
// gradient (across edges), pass 1 along the tangent. Spatial weight
// sigma_d pixels (taps out to 2 sigma_d), colour weight sigma_r.
precision highp float;

uniform sampler2D img;
uniform sampler2D tfm;
uniform int pass;
uniform float sigma_d;
uniform float sigma_r;
uniform vec2 img_size;
varying vec2 v_texcoord0;

void main() {
  vec2 t = texture2D(tfm, v_texcoord0).xy;
  vec2 dir = pass == 0 ? vec2(t.y, -t.x) : t;
  vec2 step = dir / img_size;
  vec3 c0 = texture2D(img, v_texcoord0).rgb;
  float reach = min(ceil(2.0 * sigma_d), 8.0);
  float kd = 1.0 / (2.0 * sigma_d * sigma_d);
  float kr = 1.0 / (2.0 * sigma_r * sigma_r);
  vec3 sum = c0;
  float total = 1.0;
  for (int i = 1; i <= 8; ++i) {
    float d = float(i);
    if (d > reach) break;
    vec3 a = texture2D(img, v_texcoord0 + d * step).rgb;
    vec3 b = texture2D(img, v_texcoord0 - d * step).rgb;
    vec3 da = a - c0;
    vec3 db = b - c0;
    float wa = exp(-d * d * kd - dot(da, da) * kr);
    float wb = exp(-d * d * kd - dot(db, db) * kr);
    sum += wa * a + wb * b;
    total += wa + wb;
  }
  gl_FragColor = vec4(sum / total, 1.0);
}
