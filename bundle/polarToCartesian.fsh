// The inverse of "cartesianToPolar": each pixel reads the polar picture at
// its angle (column) and distance (row). The polar picture's alpha is the
// blur strength, not a colour's, so the result is opaque.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform float aspectRatio;
varying vec2 v_texcoord0;

const float kTwoPi = 6.28318530718;

void main() {
  float maxDistance = 0.5 * sqrt(1.0 + aspectRatio * aspectRatio);
  vec2 offset = vec2(v_texcoord0.x - 0.5, (v_texcoord0.y - 0.5) * aspectRatio);
  float distance = length(offset);
  float angle = atan(offset.y, offset.x);
  if (angle < 0.0) angle += kTwoPi;
  vec2 polar = vec2(angle / kTwoPi, distance / maxDistance);
  gl_FragColor = vec4(texture2D(tex0, polar).rgb, 1.0);
}
