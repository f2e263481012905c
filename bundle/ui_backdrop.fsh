// What lies under a blur view, blurred (compositor_geometry.h): the blurred
// reduced screen in tex0, taken up to the screen's pixels. Each pixel weighs
// the four texels nearest its centre bilinearly; with a factor that is a
// power of two the weights are binary fractions and the sum of whole levels
// is exact, rounded to a level. The result is opaque: it stands in for the
// screen under the view, and the view's tint goes over it.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform vec2 textureSize;   // tex0's size in texels
uniform vec2 valid;         // the reduced size, from its first texel
uniform vec4 toScreen;      // gl_FragCoord.xy * toScreen.xy + toScreen.zw: the pixel's centre on the screen, top-based
uniform vec2 sourceOrigin;  // the top left pixel of what was reduced
uniform float factor;       // screen pixels a texel
uniform float opacity;
uniform vec4 shape;         // centre x, y and half width, half height (points)
uniform float radius;       // > 0: cut to this corner radius
uniform float pointsPerPixel;
varying vec2 v_local;

float roundedBoxDistance(vec2 p, vec2 halfSize, float r) {
  vec2 q = abs(p) - halfSize + vec2(r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

vec3 levelsAt(vec2 at) {
  at = clamp(at, vec2(0.0), valid - 1.0);
  return floor(texture2D(tex0, (at + 0.5) / textureSize).rgb * 255.0 + 0.5);
}

void main() {
  vec2 pixel = gl_FragCoord.xy * toScreen.xy + toScreen.zw;
  vec2 u = (pixel - sourceOrigin) / factor - 0.5;
  vec2 first = floor(u);
  vec2 next = u - first;
  vec2 own = 1.0 - next;
  vec3 top = levelsAt(first) * own.x + levelsAt(first + vec2(1.0, 0.0)) * next.x;
  vec3 bottom = levelsAt(first + vec2(0.0, 1.0)) * own.x + levelsAt(first + vec2(1.0, 1.0)) * next.x;
  vec3 blurred = floor(top * own.y + bottom * next.y + 0.5) * (1.0 / 255.0);
  float mask = 1.0;
  if (radius > 0.0) {
    float r = min(radius, min(shape.z, shape.w));
    mask = clamp(0.5 - roundedBoxDistance(v_local - shape.xy, shape.zw, r) / pointsPerPixel, 0.0, 1.0);
  }
  gl_FragColor = vec4(blurred, 1.0) * (opacity * mask);
}
