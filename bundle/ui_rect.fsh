// Backgrounds, borders and shadows of views: a rounded rectangle given by
// its signed distance, filled, as a ring inside its edge, or blurred.
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

uniform vec4 color;            // premultiplied, the view's opacity included
uniform vec4 shape;            // centre x, y and half width, half height (points)
uniform float radius;          // corner radius (points)
uniform float border;          // > 0: only a ring this wide inside the edge
uniform float sigma;           // > 0: the edge blurred (a shadow), in points
uniform float pointsPerPixel;  // the width of the antialiased edge
varying vec2 v_local;

float roundedBoxDistance(vec2 p, vec2 halfSize, float r) {
  vec2 q = abs(p) - halfSize + vec2(r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

// A straight edge convolved with a Gaussian: 0.5 (1 - erf(d / (sigma sqrt 2))),
// with the error function approximated to about 1e-3.
float blurredCoverage(float d) {
  float x = d / (sigma * 1.41421356);
  float x2 = x * x;
  float a = 0.147;
  float e = sqrt(1.0 - exp(-x2 * (1.27323954 + a * x2) / (1.0 + a * x2)));
  return 0.5 - 0.5 * sign(x) * e;
}

float coverage(float d) {
  if (sigma > 0.0) return blurredCoverage(d);
  return clamp(0.5 - d / pointsPerPixel, 0.0, 1.0);
}

void main() {
  vec2 p = v_local - shape.xy;
  float r = min(radius, min(shape.z, shape.w));
  float c = coverage(roundedBoxDistance(p, shape.zw, r));
  if (border > 0.0) {
    vec2 innerHalf = max(shape.zw - vec2(border), vec2(0.0));
    float inner = coverage(roundedBoxDistance(p, innerHalf, max(r - border, 0.0)));
    if (innerHalf.x <= 0.0 || innerHalf.y <= 0.0) inner = 0.0;
    c = max(c - inner, 0.0);
  }
  gl_FragColor = color * c;
}
