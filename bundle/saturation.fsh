// Saturation through the luminance-weighted saturation matrix, which maps
// each colour to s x colour + (1 - s) x its weighted luminance. The target's
// unsigned bytes clip what lands outside 0..1.
precision mediump float;

uniform sampler2D tex0;
uniform mat3 colorMatrix;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  gl_FragColor = vec4(colorMatrix * color.rgb, color.a);
}
