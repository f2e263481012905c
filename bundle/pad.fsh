// The polar picture in the middle of a wider one, each margin filled with
// the columns of the opposite end, so the angle runs on across both edges.
// padWidth and texWidth are the margin's and the picture's fractions of the
// new width.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform float padWidth;
uniform float texWidth;
varying vec2 v_texcoord0;

void main() {
  float u = (v_texcoord0.x - padWidth) / texWidth;
  if (u < 0.0) u += 1.0;
  if (u > 1.0) u -= 1.0;
  gl_FragColor = texture2D(tex0, vec2(u, v_texcoord0.y));
}
