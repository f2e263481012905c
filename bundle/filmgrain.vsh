// The quad of the film grain pass; the fragment stage works in pixels of
// the texture, from the texture coordinate and the texture's size.
attribute vec2 position;
attribute vec2 texcoord0;
uniform mat4 matrix;
varying vec2 v_texcoord0;

void main() {
  gl_Position = matrix * vec4(position, 0.0, 1.0);
  v_texcoord0 = texcoord0;
}
