// Colour temperature as white-balance gains on red and blue: a positive
// factor warms (red up, blue down), a negative one cools. Black stays black;
// the target's unsigned bytes clip a channel pushed past white.
precision mediump float;

uniform sampler2D tex0;
uniform float temperatureFactor;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  vec3 gain = vec3(1.0 + temperatureFactor, 1.0, 1.0 - temperatureFactor);
  gl_FragColor = vec4(color.rgb * gain, color.a);
}
