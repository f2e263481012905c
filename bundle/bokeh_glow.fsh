// The glow sprite's grey level tints the light's colour; the result is
// added to the target by GL blending.
precision mediump float;
uniform sampler2D glowTex;
uniform float brightness;
varying vec2 v_texcoord0;
varying vec4 v_color;

void main() {
  float glow = texture2D(glowTex, v_texcoord0).r;
  gl_FragColor = vec4(v_color.rgb * glow * brightness, 0.0);
}
