// Darkens pixels whose local level (the luminance of the blurred copy) lies
// in the highlights: the mirror of "shadows" about the middle grey, with
// highlightsLowerBoundary where the highlights begin.
precision mediump float;

uniform sampler2D tex0;
uniform sampler2D texBlur;
uniform float highlightsLowerBoundary;
uniform float highlightsTonalWidth;
uniform float highlightsAmount;
varying vec2 v_texcoord0;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  float depth = 1.0 - dot(texture2D(texBlur, v_texcoord0).rgb, kLuma);
  float boundary = 1.0 - highlightsLowerBoundary;
  float start = boundary * (1.0 - highlightsTonalWidth);
  float reach = max(boundary + highlightsTonalWidth * (1.0 - boundary) * 0.5, start + 0.01);
  float weight = 1.0 - smoothstep(start, reach, depth);
  float drop = highlightsAmount * weight * max(reach - depth, 0.0) * 0.5;
  gl_FragColor = vec4(color.rgb - drop, color.a);
}
