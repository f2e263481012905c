// Colour balance, pass 1: for each of the 256 tone levels (one texel each,
// drawn 256 x 1), how much the level belongs to the shadows (R), the
// midtones (G) and the highlights (B). The two boundaries split the levels
// with a soft edge, so a shift does not band where the tones meet; the three
// shares never add up to more than 1.

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform float shadowsUpperBoundary;
uniform float highlightsLowerBoundary;
varying vec2 v_texcoord0;

// Half the width of the soft edge, in tone levels / 255 (about 25 levels).
const float kSoftEdge = 0.1;

void main() {
  float level = floor(v_texcoord0.x * 256.0) / 255.0;
  float shadows = 1.0 - smoothstep(shadowsUpperBoundary - kSoftEdge, shadowsUpperBoundary + kSoftEdge, level);
  float highlights = smoothstep(highlightsLowerBoundary - kSoftEdge, highlightsLowerBoundary + kSoftEdge, level);
  float midtones = max(0.0, 1.0 - shadows - highlights);
  vec3 shares = vec3(shadows, midtones, highlights);
  shares /= max(1.0, shadows + midtones + highlights);
  gl_FragColor = vec4(shares, 1.0);
}
