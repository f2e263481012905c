precision mediump float;

uniform sampler2D tex0;
varying vec2 v_texcoord0;

void main() {
  gl_FragColor = texture2D(tex0, v_texcoord0);
}
