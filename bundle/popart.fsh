// Pop art: the cartoon base made punchy (saturationMatrix, saturation 2),
// its hue turned by colorShift (a fraction of a full turn about the grey
// axis), its tone looked up in the style's table (lookupTex, one row:
// entry i the colour of tone i). originalColor brings the base's own colour
// back over the table's: 0 the table's colours alone, 1 the table's tone
// carrying the base's hues. Last the user's saturation (saturationMatrix1)
// and a contrast that follows it gently.
precision highp float;

uniform sampler2D tex0;
uniform sampler2D lookupTex;
uniform mat3 saturationMatrix;
uniform mat3 saturationMatrix1;
uniform float originalColor;
uniform float colorShift;
uniform float contrast;
varying vec2 v_texcoord0;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

vec3 turnHue(vec3 c, float turns) {
  float angle = turns * 6.2831853;
  vec3 k = vec3(0.57735);
  float cs = cos(angle);
  return c * cs + cross(k, c) * sin(angle) + k * dot(k, c) * (1.0 - cs);
}

void main() {
  vec3 base = texture2D(tex0, v_texcoord0).rgb;
  vec3 c = clamp(saturationMatrix * base, 0.0, 1.0);
  c = clamp(turnHue(c, colorShift), 0.0, 1.0);
  float tone = dot(c, kLuma);
  vec3 ink = texture2D(lookupTex, vec2((tone * 255.0 + 0.5) / 256.0, 0.5)).rgb;
  vec3 hue = c / max(tone, 0.02);
  vec3 coloured = clamp(ink * hue, 0.0, 1.0);
  vec3 result = mix(ink, coloured, clamp(originalColor, 0.0, 1.0));
  result = clamp(saturationMatrix1 * result, 0.0, 1.0);
  result = (result - 0.5) * (0.75 + 0.25 * contrast) + 0.5;
  gl_FragColor = vec4(clamp(result, 0.0, 1.0), 1.0);
}
