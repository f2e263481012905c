// Colour balance, pass 3: each pixel is shifted by the impact table entry
// of its tone level. The table holds the colour that the tones add; the
// shift is that colour less its mean, so pushing toward red also takes from
// green and blue (and toward cyan takes from red) and the pixel's brightness
// stays where it was.

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform sampler2D texTonesImpactMap;
varying vec2 v_texcoord0;

// The impact table stores half the colour (tonesImpactMap.fsh).
const float kImpactUnscale = 2.0;

void main() {
  vec4 colour = texture2D(tex0, v_texcoord0);
  float level = dot(colour.rgb, vec3(0.299, 0.587, 0.114));
  vec3 added = texture2D(texTonesImpactMap, vec2((level * 255.0 + 0.5) / 256.0, 0.5)).rgb * kImpactUnscale;
  vec3 shift = added - vec3((added.r + added.g + added.b) / 3.0);
  gl_FragColor = vec4(clamp(colour.rgb + shift, 0.0, 1.0), colour.a);
}
