// One round sprite per bright spot: its corners at position + vertex x
// scaleFactor x bokehScale pixels from the image centre.
attribute vec2 vertex;
attribute vec2 position;
attribute vec2 texcoord0;
attribute vec4 color;
attribute float bokehScale;
uniform mat4 matrix;
uniform float scaleFactor;
varying vec2 v_texcoord0;
varying vec4 v_color;

void main() {
  gl_Position = matrix * vec4(position + vertex * scaleFactor * bokehScale, 0.0, 1.0);
  v_texcoord0 = texcoord0;
  v_color = color;
}
