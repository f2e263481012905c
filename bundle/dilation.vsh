// The vertex stage of the dilation programs: the quad of "base", the texture
// coordinate handed on as v_texcoord0.
attribute vec2 position;
attribute vec2 texcoord0;
uniform mat4 matrix;
varying vec2 v_texcoord0;

void main() {
  gl_Position = matrix * vec4(position, 0.0, 1.0);
  v_texcoord0 = texcoord0;
}
