// Selective colour: nine colour ranges, each with its own shift.
//
// A pixel belongs to a primary family (red, green, blue) by how far its
// largest channel stands above the middle one, and to a secondary family
// (yellow, cyan, magenta) by how far its middle channel stands above the
// smallest, so a pure hue belongs to one family alone and a grey to none.
// Whites, neutrals and blacks are measured by brightness and grey-ness.
//
// parameters[i] = (cyan..red, magenta..green, yellow..blue, black), -1..1.
// The amounts of every range the pixel belongs to are summed per channel
// (the black amount counts against all three); a positive sum moves the
// channel toward 1 and a negative one toward 0, each in proportion to the
// room left, so the shift never leaves the range and zero amounts leave the
// pixel exactly as it was.

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
// red, yellow, green, cyan, blue, magenta, whites, neutrals, blacks
uniform vec4 parameters[9];
varying vec2 v_texcoord0;

void main() {
  vec4 colour = texture2D(tex0, v_texcoord0);
  vec3 c = colour.rgb;
  float hi = max(c.r, max(c.g, c.b));
  float lo = min(c.r, min(c.g, c.b));
  float mid = c.r + c.g + c.b - hi - lo;

  // Only the largest channel stands above the middle one (red, green, blue
  // families) and only the smallest below it (cyan, magenta, yellow); a tie
  // gives 0.
  vec3 primary = max(c - vec3(mid), 0.0);
  vec3 secondary = max(vec3(mid) - c, 0.0);
  float whites = max(0.0, lo * 2.0 - 1.0);
  float neutrals = max(0.0, 1.0 - abs(hi + lo - 1.0) - (hi - lo));
  float blacks = max(0.0, 1.0 - hi * 2.0);

  vec4 sum = primary.r * parameters[0] + secondary.b * parameters[1] + primary.g * parameters[2] +
             secondary.r * parameters[3] + primary.b * parameters[4] + secondary.g * parameters[5] +
             whites * parameters[6] + neutrals * parameters[7] + blacks * parameters[8];
  vec3 amount = sum.xyz - vec3(sum.w);
  // Sums beyond -1..1 overshoot; the target's unsigned bytes clamp them.
  gl_FragColor = vec4(c + max(amount, 0.0) * (vec3(1.0) - c) + min(amount, 0.0) * c, colour.a);
}
