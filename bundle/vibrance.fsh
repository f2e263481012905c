// Saturation that spares colours which are already saturated. The colour
// moves towards colorMatrix x colour (the saturation matrix of the same
// factor) by a weight that falls with its own saturation (max - min
// channel). Raising vibrance boosts muted colours most; lowering it mutes
// them first, and the shield fades as the factor approaches 0, where every
// colour reaches its grey as with saturation 0. The target's unsigned bytes
// clip what lands outside 0..1.
precision mediump float;

uniform sampler2D tex0;
uniform float vibranceFactor;
uniform mat3 colorMatrix;
varying vec2 v_texcoord0;

void main() {
  vec4 color = texture2D(tex0, v_texcoord0);
  float saturation = max(max(color.r, color.g), color.b) - min(min(color.r, color.g), color.b);
  float weight = 1.0 - saturation * min(vibranceFactor, 1.0);
  vec3 saturated = colorMatrix * color.rgb;
  gl_FragColor = vec4(mix(color.rgb, saturated, weight), color.a);
}
