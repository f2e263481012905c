// Colour look-up through a 256 x 1 table whose R, G and B hold the final
// levels of the red, green and blue channels (the filter folds the master
// table into them before the pass), mixed with the input by blendFactor.
// Level l is read at the centre of texel round(l * 255), so the table
// returns each entry exactly.
precision mediump float;

uniform sampler2D tex0;
uniform sampler2D texLUT;
uniform float blendFactor;
varying vec2 v_texcoord0;

vec4 entry(float level) {
  return texture2D(texLUT, vec2((level * 255.0 + 0.5) / 256.0, 0.5));
}

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  vec3 mapped = vec3(entry(color.r).r, entry(color.g).g, entry(color.b).b);
  gl_FragColor = vec4(mix(color.rgb, mapped, blendFactor), color.a);
}
