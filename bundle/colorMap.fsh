// A false-colour map: the luminance runs through a thermal ramp (black,
// blue, magenta, orange, yellow, white), mixed with the picture by factor.
precision mediump float;

uniform sampler2D tex0;
uniform float factor;
varying vec2 v_texcoord0;

vec3 ramp(float t) {
  vec3 c0 = vec3(0.0, 0.0, 0.0);
  vec3 c1 = vec3(0.1, 0.1, 0.6);
  vec3 c2 = vec3(0.7, 0.1, 0.6);
  vec3 c3 = vec3(1.0, 0.5, 0.1);
  vec3 c4 = vec3(1.0, 0.9, 0.2);
  vec3 c5 = vec3(1.0, 1.0, 1.0);
  float s = clamp(t, 0.0, 1.0) * 5.0;
  if (s < 1.0) return mix(c0, c1, s);
  if (s < 2.0) return mix(c1, c2, s - 1.0);
  if (s < 3.0) return mix(c2, c3, s - 2.0);
  if (s < 4.0) return mix(c3, c4, s - 3.0);
  return mix(c4, c5, s - 4.0);
}

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  float luma = dot(color.rgb, vec3(0.299, 0.587, 0.114));
  gl_FragColor = vec4(mix(color.rgb, ramp(luma), factor), color.a);
}
