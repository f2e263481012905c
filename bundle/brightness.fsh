// Brightness as a gain on each colour channel: 1 keeps the colours, 0 is
// black, 2 doubles every channel. The target's unsigned bytes clip the
// result at white as it is written, so no clamp is spent on it here.
precision mediump float;

uniform sampler2D tex0;
uniform float brightnessFactor;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  gl_FragColor = vec4(color.rgb * brightnessFactor, color.a);
}
