// A light: the shape sprite coloured in two tones, shaded by a gradient,
// with colour fringes at its rim, brightened, saturated and handed to GL
// blending (add, or screen when blendMode is 1).
//
// Secondary colour patterns (index): 0 the primary alone, 1 a sharp split
// across the direction, 2 a secondary core, 3 a secondary rim, 4 a soft
// ramp along the direction.
// Gradients (index): 0 none, 1 a fade along the direction, 2 a bright rim,
// 3 a bright core, 4 bands across the direction.
precision mediump float;
uniform sampler2D bokehTex;
uniform sampler2D colorDispersionTex;
uniform float dispersion;
uniform float brightness;
uniform mat3 saturationMatrix;
uniform int blendMode;
varying vec2 v_texcoord0;
varying vec4 v_primary;
varying vec4 v_secondary;
varying vec3 v_secondaryPattern;
varying vec3 v_gradientPattern;
varying float v_dispersion;

float secondaryWeight(vec2 p) {
  float index = floor(v_secondaryPattern.z + 0.5);
  float along = dot(p, v_secondaryPattern.xy);
  float r = length(p) * 2.0;
  if (index < 0.5) return 0.0;
  if (index < 1.5) return smoothstep(-0.04, 0.04, along);
  if (index < 2.5) return 1.0 - smoothstep(0.0, 0.7, r);
  if (index < 3.5) return smoothstep(0.5, 1.0, r);
  return clamp(along + 0.5, 0.0, 1.0);
}

float gradientShade(vec2 p) {
  float index = floor(v_gradientPattern.z + 0.5);
  float along = dot(p, v_gradientPattern.xy);
  float r = clamp(length(p) * 2.0, 0.0, 1.0);
  if (index < 0.5) return 1.0;
  if (index < 1.5) return 0.45 + 0.55 * clamp(along + 0.5, 0.0, 1.0);
  if (index < 2.5) return 0.6 + 0.4 * r;
  if (index < 3.5) return 1.0 - 0.45 * r;
  return 0.75 + 0.25 * cos(along * 18.0);
}

void main() {
  vec2 p = v_texcoord0 - 0.5;
  float shape = texture2D(bokehTex, v_texcoord0).a;
  if (shape <= 0.0) discard;
  // The rim where a slightly smaller copy of the shape ends takes the
  // colours of the dispersion ramp.
  float fringe = clamp(dispersion * v_dispersion, 0.0, 1.0);
  float inner = texture2D(bokehTex, 0.5 + p * (1.0 + 0.25 * fringe)).a;
  vec3 rimColour = texture2D(colorDispersionTex, vec2(clamp(length(p) * 2.0, 0.0, 1.0), 0.5)).rgb;
  vec3 colour = mix(v_primary.rgb, v_secondary.rgb, secondaryWeight(p)) * gradientShade(p);
  colour = mix(colour, rimColour, clamp((shape - inner) * fringe * 2.0, 0.0, 1.0));
  colour = saturationMatrix * (colour * brightness * shape);
  if (blendMode == 1) colour = clamp(colour, 0.0, 1.0);
  gl_FragColor = vec4(max(colour, 0.0), 0.0);
}
