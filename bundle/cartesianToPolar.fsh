// The picture resampled about its centre into polar form: the column is the
// angle (a full turn over the width, from the +x axis towards +y, y down),
// the row the distance from the centre, from 0 on the first row to half the
// diagonal on the last, in fractions of the image width ("aspectRatio" is
// height / width). Alpha carries the blur strength of that distance: 0 up to
// clearAreaSize, 1 from transitionAreaSize on, a smoothstep between.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform float aspectRatio;
uniform float clearAreaSize;
uniform float transitionAreaSize;
varying vec2 v_texcoord0;

const float kTwoPi = 6.28318530718;

void main() {
  float maxDistance = 0.5 * sqrt(1.0 + aspectRatio * aspectRatio);
  float distance = v_texcoord0.y * maxDistance;
  float angle = v_texcoord0.x * kTwoPi;
  vec2 offset = vec2(cos(angle), sin(angle)) * distance;
  vec2 source = vec2(0.5 + offset.x, 0.5 + offset.y / aspectRatio);
  float strength = smoothstep(clearAreaSize, transitionAreaSize, distance);
  gl_FragColor = vec4(texture2D(tex0, source).rgb, strength);
}
