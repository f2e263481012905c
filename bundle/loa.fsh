// From a smoothed structure tensor (E, G, F): the tangent of the local
// flow (the eigenvector of the smaller eigenvalue) and the anisotropy
// (l1 - l2) / (l1 + l2), 0 where the picture is flat. Out: (tx, ty, A, 1).
precision highp float;

uniform sampler2D tex0;
varying vec2 v_texcoord0;

void main() {
  vec3 g = texture2D(tex0, v_texcoord0).rgb;
  float E = g.x;
  float G = g.y;
  float F = g.z;
  float root = sqrt((E - G) * (E - G) + 4.0 * F * F);
  float l1 = 0.5 * (E + G + root);
  float l2 = 0.5 * (E + G - root);
  vec2 t = vec2(l1 - E, -F);
  float len = length(t);
  t = len > 1e-6 ? t / len : vec2(0.0, 1.0);
  float A = (l1 + l2) > 1e-6 ? (l1 - l2) / (l1 + l2) : 0.0;
  gl_FragColor = vec4(t, A, 1.0);
}
