// The vertex stage of "selectivecolor": "base" plus the filter's weights,
// handed on as varyings. On a software rasteriser each uniform component a
// fragment program reads costs some 4% of a copy pass, and this
// program needs 27; a varying that is the same at every corner costs next
// to nothing. Eight varying rows, the least any OpenGL ES 2.0 driver offers.
attribute vec2 position;
attribute vec2 texcoord0;
uniform mat4 matrix;
// Per output channel (red, green, blue): the weights of (|d|, whites) and of
// (d, neutrals); then the three channels' weights of blacks.
uniform vec4 rangeWeights[6];
uniform vec3 blackWeights;
varying vec2 v_texcoord0;
varying vec4 v_redDistance;
varying vec4 v_redSide;
varying vec4 v_greenDistance;
varying vec4 v_greenSide;
varying vec4 v_blueDistance;
varying vec4 v_blueSide;
varying vec3 v_blacks;

void main() {
  gl_Position = matrix * vec4(position, 0.0, 1.0);
  v_texcoord0 = texcoord0;
  v_redDistance = rangeWeights[0];
  v_redSide = rangeWeights[1];
  v_greenDistance = rangeWeights[2];
  v_greenSide = rangeWeights[3];
  v_blueDistance = rangeWeights[4];
  v_blueSide = rangeWeights[5];
  v_blacks = blackWeights;
}
