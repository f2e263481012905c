// The sprite tinted by the spot's colour, its alpha the sprite's times the
// spot's; GL blends it over the target (source alpha, one minus source alpha).
precision mediump float;
uniform sampler2D bokehTex;
varying vec2 v_texcoord0;
varying vec4 v_color;

void main() {
  float coverage = texture2D(bokehTex, v_texcoord0).a;
  gl_FragColor = vec4(v_color.rgb, v_color.a * coverage);
}
