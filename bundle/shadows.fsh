// Lifts pixels whose local level (the luminance of the blurred copy) lies in
// the shadows. The weight is 1 up to shadowsUpperBoundary x (1 - width) and
// falls smoothly to 0 at the reach, the boundary plus half the tonal width
// of what lies above it; the lift shrinks toward the reach as well, so the
// tone curve of the local level stays smooth. The lift is added, not
// multiplied: detail finer than the blur keeps its contrast.
precision mediump float;

uniform sampler2D tex0;
uniform sampler2D texBlur;
uniform float shadowsUpperBoundary;
uniform float shadowsTonalWidth;
uniform float shadowsAmount;
varying vec2 v_texcoord0;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  float level = dot(texture2D(texBlur, v_texcoord0).rgb, kLuma);
  float start = shadowsUpperBoundary * (1.0 - shadowsTonalWidth);
  float reach = max(shadowsUpperBoundary + shadowsTonalWidth * (1.0 - shadowsUpperBoundary) * 0.5, start + 0.01);
  float weight = 1.0 - smoothstep(start, reach, level);
  float lift = shadowsAmount * weight * max(reach - level, 0.0) * 0.5;
  gl_FragColor = vec4(color.rgb + lift, color.a);
}
