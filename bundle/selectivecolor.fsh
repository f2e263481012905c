// Selective colour: nine colour ranges, each with its own shift.
//
// A pixel belongs to a primary family (red, green, blue) by how far its
// largest channel stands above the middle one, and to a secondary family
// (yellow, cyan, magenta) by how far its middle channel stands above the
// smallest, so a pure hue belongs to one family alone and a grey to none.
// Whites, neutrals and blacks are measured by brightness and grey-ness:
// whites = max(0, 2 lo - 1), blacks = max(0, 1 - 2 hi) and neutrals =
// max(0, 1 - |hi + lo - 1| - (hi - lo)).
//
// Each range's amounts (cyan..red, magenta..green, yellow..blue, black) are
// summed per channel by membership, the black amount counting against all
// three, into a; a positive a moves the channel toward 1 and a negative one
// toward 0, each in proportion to the room left: out = c + max(a, 0) (1 - c)
// + min(a, 0) c. Zero amounts leave the pixel exactly as it was.
//
// The filter folds everything linear into the weights on the CPU, so the
// program only measures memberships and takes their weighted sums:
// - d = c - mid is the primary membership on the largest channel, minus the
//   secondary one on the smallest, and 0 on the middle one; a family's
//   membership is (|d| + d) / 2 or (|d| - d) / 2 of its channel, so the sum
//   over the six families is linear in |d| and d;
// - the weights are halved, h = a / 2, so out = c + h + |h| (1 - 2c).
// max and min of two pixel values are built from abs: a software rasteriser
// runs abs at full speed and max/min between two pixel values far slower.
// The weights arrive as varyings (see selectivecolor.vsh).

// Full float where the driver has it: a driver may run mediump as half
// floats, converting at every step, which costs more than it saves.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
varying vec2 v_texcoord0;
varying vec4 v_redDistance;
varying vec4 v_redSide;
varying vec4 v_greenDistance;
varying vec4 v_greenSide;
varying vec4 v_blueDistance;
varying vec4 v_blueSide;
varying vec3 v_blacks;

void main() {
  vec4 colour = texture2D(tex0, v_texcoord0);
  vec3 c = colour.rgb;
  float sumRG = c.r + c.g;
  float diffRG = abs(c.r - c.g);
  float maxRG = 0.5 * (sumRG + diffRG);
  float minRG = 0.5 * (sumRG - diffRG);
  float hi = 0.5 * (maxRG + c.b + abs(maxRG - c.b));
  float lo = 0.5 * (minRG + c.b - abs(minRG - c.b));
  float spread = hi - lo;
  float hiPlusLo = hi + lo;
  vec3 d = c - vec3(sumRG + c.b - hiPlusLo);
  vec3 tones = max(vec3(hiPlusLo - spread - 1.0, 1.0 - abs(hiPlusLo - 1.0) - spread, 1.0 - hiPlusLo - spread), 0.0);

  vec4 distanceTerms = vec4(abs(d), tones.x);
  vec4 sideTerms = vec4(d, tones.y);
  vec3 h = vec3(dot(v_redDistance, distanceTerms) + dot(v_redSide, sideTerms),
                dot(v_greenDistance, distanceTerms) + dot(v_greenSide, sideTerms),
                dot(v_blueDistance, distanceTerms) + dot(v_blueSide, sideTerms)) +
           tones.z * v_blacks;
  // Sums beyond -1..1 overshoot; the target's unsigned bytes clamp them.
  gl_FragColor = vec4(c + h + abs(h) * (1.0 - 2.0 * c), colour.a);
}
