// The filtered image mixed back towards the original: blendFactor 1 gives
// the filtered image, 0 the original.
precision mediump float;

uniform sampler2D tex0;  // original
uniform sampler2D tex1;  // filtered
uniform float blendFactor;
varying vec2 v_texcoord0;

void main() {
  gl_FragColor = mix(texture2D(tex0, v_texcoord0), texture2D(tex1, v_texcoord0), blendFactor);
}
