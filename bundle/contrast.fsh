// Contrast about a pivot grey: out = contrastFactor x in + f0 per colour
// channel, where f0 = (1 - contrastFactor) x pivot keeps the pivot in place.
// The target's unsigned bytes clip the result to 0..1 as it is written.
precision mediump float;

uniform sampler2D tex0;
uniform float contrastFactor;
uniform float f0;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  gl_FragColor = vec4(color.rgb * contrastFactor + f0, color.a);
}
