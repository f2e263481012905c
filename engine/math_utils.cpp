#include "engine/math_utils.h"

#include <cmath>
#include <limits>

bool isPowerOfTwo(int32_t x) {
  // Unsigned arithmetic gives the two's-complement bit pattern without the
  // signed overflow that x - 1 would be for INT32_MIN.
  const uint32_t u = static_cast<uint32_t>(x);
  return u != 0 && (u & (u - 1)) == 0;
}

gfx::Point cubicBezierPoint(gfx::Point p0, gfx::Point p1, gfx::Point p2, gfx::Point p3, double t) {
  const double u = 1 - t;
  const double w0 = u * u * u;
  const double w1 = 3 * t * u * u;
  const double w2 = 3 * t * t * u;
  const double w3 = t * t * t;
  return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

void hsvToRgb(double h, double s, double v, double& r, double& g, double& b) {
  // The sector arithmetic only holds for hues in [0, 360): a hue of 360 or more
  // would push the fraction past 1 and a negative one would match no sector.
  if (!std::isfinite(h)) {
    h = 0;
  } else if (h < 0 || h >= 360) {
    h = std::fmod(h, 360.0);
    if (h < 0) h += 360;
    if (h >= 360) h = 0;  // a tiny negative hue rounds up to exactly 360
  }
  const double q = h / 60;
  const int i = static_cast<int>(q) % 6;
  const double f = q - i;
  const double p = v * (1 - s);
  const double qq = v * (1 - f * s);
  const double t = v * (1 - (1 - f) * s);
  switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = qq; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = qq; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = qq; break;
  }
}

void rgbToHsv(double r, double g, double b, double& h, double& s, double& v) {
  const double mx = std::fmax(r, std::fmax(g, b));
  const double mn = std::fmin(r, std::fmin(g, b));
  const double d = mx - mn;
  if (mx == mn) {
    h = 0;
  } else if (mx == r) {
    h = 60 * (g - b) / d;
    if (g < b) h += 360;
  } else if (mx == g) {
    h = 60 * (b - r) / d + 120;
  } else {
    h = 60 * (r - g) / d + 240;
  }
  s = mx == 0 ? 0 : d / mx;
  v = mx;
}

double smoothStep(double e0, double e1, double x) {
  if (e0 == e1) return x < e0 ? 0.0 : 1.0;  // 0/0 would otherwise leak NaN
  double t = (x - e0) / (e1 - e0);
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  return t * t * (3 - 2 * t);
}

gfx::Point rotatePoint(gfx::Point p, double a) {
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {p.x * c - p.y * s, p.x * s + p.y * c};
}

gfx::Point lineIntersection(gfx::Point p1, gfx::Point p2, gfx::Point p3, gfx::Point p4) {
  const double den = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
  if (den == 0) {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf};
  }
  const double a = p1.x * p2.y - p1.y * p2.x;
  const double b = p3.x * p4.y - p3.y * p4.x;
  const double nx = a * (p3.x - p4.x) - (p1.x - p2.x) * b;
  const double ny = a * (p3.y - p4.y) - (p1.y - p2.y) * b;
  const double k = 1 / den;
  if (std::isfinite(k)) return {k * nx, k * ny};
  // A subnormal denominator overflows k, and inf * 0 would be NaN where
  // dividing directly still gives the true crossing.
  return {nx / den, ny / den};
}
