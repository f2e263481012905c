// Colour balance, pass 2: for each tone level, the colour the nine weighted
// tone colours add at that level (drawn 256 x 1 from the distribution
// table). Index 3 t + a: tone t (shadows, midtones, highlights), axis a
// (cyan-red, magenta-green, yellow-blue).
//
// One tone can add up to 3 x 100/255 to a channel, more than a byte holds,
// so the table stores half the colour; colorBalance.fsh doubles it back.
// All factors 0 give an all-zero table.

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D texTonesDistributionMap;
uniform vec3 tonesColor[9];
uniform float tonesFactor[9];
varying vec2 v_texcoord0;

const float kImpactScale = 0.5;

void main() {
  vec3 shares = texture2D(texTonesDistributionMap, v_texcoord0).rgb;
  vec3 added = vec3(0.0);
  for (int i = 0; i < 3; ++i) {
    added += shares.r * tonesFactor[i] * tonesColor[i];
    added += shares.g * tonesFactor[i + 3] * tonesColor[i + 3];
    added += shares.b * tonesFactor[i + 6] * tonesColor[i + 6];
  }
  gl_FragColor = vec4(added * kImpactScale, 1.0);
}
