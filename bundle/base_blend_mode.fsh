// Draws a texture (premultiplied, as every image texture is) in a render
// target's blend mode.
// Mode 0 writes the colour itself (a transparent hole when it is 0, 0, 0, 0).
// Every other mode writes tex0 x colour, premultiplied, with the colour's
// alpha as opacity; GL blending, set for the mode by PXBlendModeState,
// combines it with the target: 1 source over, 2 plus-lighter, 3 multiply.
precision mediump float;

uniform sampler2D tex0;
uniform vec4 color;
uniform int blendMode;
varying vec2 v_texcoord0;

void main() {
  if (blendMode == 0) {
    gl_FragColor = color;
  } else {
    gl_FragColor = texture2D(tex0, v_texcoord0) * vec4(color.rgb * color.a, color.a);
  }
}
