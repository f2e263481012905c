// The glow: the light by which the blurred, toned copy (texBlur) outshines
// the picture is screened over it, out = a + m (1 - a) with m = max(b - a,
// 0). Bright areas spill into darker surroundings; where the copy is not
// brighter (a flat area) the picture stays as it is.
precision mediump float;

uniform sampler2D tex0;
uniform sampler2D texBlur;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  vec3 light = max(texture2D(texBlur, v_texcoord0).rgb - color.rgb, 0.0);
  gl_FragColor = vec4(color.rgb + light * (1.0 - color.rgb), color.a);
}
