// One pass of the blur under a blur view: a Gaussian along one axis (taps a
// quarter sigma apart, out to three sigma) of tex0, a copy of what was drawn
// so far, around the fragment's own pixel. The first pass blurs across into
// a texture, the second down onto the screen under the view. The result is
// opaque: it stands in for the screen under the view, and the view's tint
// goes over it.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform sampler2D tex0;
uniform vec2 origin;           // the framebuffer pixel over tex0's first texel
uniform vec2 textureSize;      // tex0's size in pixels
uniform vec2 copied;           // the size of tex0's valid region, from its first texel
uniform vec2 tapStep;          // a quarter sigma in pixels, along the pass's axis
uniform float opacity;
uniform vec4 shape;            // centre x, y and half width, half height (points)
uniform float radius;          // > 0: cut to this corner radius
uniform float pointsPerPixel;
varying vec2 v_local;

float roundedBoxDistance(vec2 p, vec2 halfSize, float r) {
  vec2 q = abs(p) - halfSize + vec2(r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main() {
  vec2 at = gl_FragCoord.xy - origin;
  vec3 sum = vec3(0.0);
  float total = 0.0;
  // The weights exp(-(d / sigma)^2 / 2), d = sigma / 4 x the tap's index,
  // go from tap to tap by products: exp(-i^2 / 32) grows by exp((-2i - 1) / 32).
  // An exp per tap would run the software driver's exp for every tap of
  // every pixel.
  float w = exp(-4.5);
  float ratio = exp(0.71875);
  const float ratioStep = exp(-0.0625);
  for (int i = -12; i <= 12; i++) {
    vec2 p = clamp(at + float(i) * tapStep, vec2(0.5), copied - vec2(0.5));
    sum += w * texture2D(tex0, p / textureSize).rgb;
    total += w;
    w *= ratio;
    ratio *= ratioStep;
  }
  float mask = 1.0;
  if (radius > 0.0) {
    float r = min(radius, min(shape.z, shape.w));
    mask = clamp(0.5 - roundedBoxDistance(v_local - shape.xy, shape.zw, r) / pointsPerPixel, 0.0, 1.0);
  }
  gl_FragColor = vec4(sum / total, 1.0) * (opacity * mask);
}
