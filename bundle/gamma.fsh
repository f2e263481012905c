// A gamma curve on each colour channel, as the midtone of a levels control,
// read from a 256 x 1 table that the filter fills on the CPU (R = G = B =
// the curve's output for level i). pow per pixel costs a software
// rasteriser about four copies of the image; three nearest-filtered table
// reads cost well under two, and they are exact because every input is a
// byte level: level l is read at the centre of texel round(l * 255).

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D texGamma;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  vec3 texel = color.rgb * (255.0 / 256.0) + (0.5 / 256.0);
  gl_FragColor = vec4(texture2D(texGamma, vec2(texel.r, 0.5)).r, texture2D(texGamma, vec2(texel.g, 0.5)).g,
                      texture2D(texGamma, vec2(texel.b, 0.5)).b, color.a);
}
