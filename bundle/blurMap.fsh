// The tilt shift's blur strength (0 sharp .. 1 full blur) in every channel,
// from the distance d to anchorPoint in fractions of the image width
// ("aspectRatio" = height / width turns vertical fractions into width
// units). Linear mode (blurMapType 1) measures across the band: the offset
// turned by rotationMatrix, its second component; circle mode (2) the plain
// distance. 0 up to clearAreaSize, 1 from transitionAreaSize, a smoothstep
// between. blurRadius is part of the interface and unused.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform int blurRadius;
uniform int blurMapType;
uniform float aspectRatio;
uniform vec2 anchorPoint;
uniform float clearAreaSize;
uniform float transitionAreaSize;
uniform mat2 rotationMatrix;
varying vec2 v_texcoord0;

void main() {
  vec2 offset = vec2(v_texcoord0.x - anchorPoint.x, (v_texcoord0.y - anchorPoint.y) * aspectRatio);
  float d = blurMapType == 1 ? abs((rotationMatrix * offset).y) : length(offset);
  float strength = smoothstep(clearAreaSize, max(transitionAreaSize, clearAreaSize + 1e-4), d);
  gl_FragColor = vec4(vec3(strength), 1.0);
}
