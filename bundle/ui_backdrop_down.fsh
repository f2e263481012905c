// A halving of the screen under a blur view (compositor_geometry.h): each
// texel the mean of the four under it, in whole 8-bit levels, rounded.
// tex0 is the copy of the screen or the level above; its last row and
// column stand in for those past its edge. A copy of a window's
// framebuffer has its rows from the bottom up, and is read turned over.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform vec2 textureSize;  // tex0's size in texels
uniform vec2 valid;        // the part of it that holds the level, from its first texel
uniform float flipRows;    // 1: tex0's rows run from the bottom of the screen

vec3 levelsAt(vec2 at) {
  at = clamp(at, vec2(0.0), valid - 1.0);
  if (flipRows > 0.5) at.y = valid.y - 1.0 - at.y;
  return floor(texture2D(tex0, (at + 0.5) / textureSize).rgb * 255.0 + 0.5);
}

void main() {
  vec2 at = floor(gl_FragCoord.xy) * 2.0;
  vec3 sum = levelsAt(at) + levelsAt(at + vec2(1.0, 0.0)) + levelsAt(at + vec2(0.0, 1.0)) +
             levelsAt(at + vec2(1.0, 1.0));
  gl_FragColor = vec4(floor(sum * 0.25 + 0.5) * (1.0 / 255.0), 1.0);
}
