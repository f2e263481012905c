// Draws a soft-edged line or ring in a render target's blend mode. tex0 is
// the line texture: white texels whose (straight) alpha falls off across the
// line's width, so it is premultiplied here.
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
    vec4 line = texture2D(tex0, v_texcoord0);
    gl_FragColor = vec4(line.rgb * line.a, line.a) * vec4(color.rgb * color.a, color.a);
  }
}
