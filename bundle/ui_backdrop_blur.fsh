// The blur of the reduced screen under a blur view (compositor_geometry.h),
// along one axis: 25 taps one texel apart, weighed by binary fractions, so
// the sum of whole 8-bit levels is exact; rounded to a level. The edges of
// tex0's level stand in for what lies past them. A copy of a window's
// framebuffer (a blur that reduces nothing) is read turned over.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform vec2 textureSize;  // tex0's size in texels
uniform vec2 valid;        // the part of it that holds the level, from its first texel
uniform float flipRows;    // 1: tex0's rows run from the bottom of the screen
uniform vec2 axis;         // (1, 0) across, (0, 1) down
uniform float weights[25]; // the taps -12..12, summing to 1

vec3 levelsAt(vec2 at) {
  at = clamp(at, vec2(0.0), valid - 1.0);
  if (flipRows > 0.5) at.y = valid.y - 1.0 - at.y;
  return floor(texture2D(tex0, (at + 0.5) / textureSize).rgb * 255.0 + 0.5);
}

void main() {
  vec2 at = floor(gl_FragCoord.xy);
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 25; i++) {
    if (weights[i] > 0.0) sum += weights[i] * levelsAt(at + float(i - 12) * axis);
  }
  gl_FragColor = vec4(floor(sum + 0.5) * (1.0 / 255.0), 1.0);
}
