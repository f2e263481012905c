#pragma once
// Affine transforms of the 2D layer.
//
// A transform maps (x, y) to (a x + c y + tx, b x + d y + ty). Composition
// follows the usual rule of this layer: `t.translated(...)`, `t.scaled(...)`,
// `t.rotated(...)` put the new step BEFORE t (the step acts on the point first,
// then t), which is what the context's translateCTM/scaleCTM/rotateCTM do to the
// current transform. `concat(t1, t2)` applies t1 first, then t2.
//
// Angles are in radians; rotating by a maps (1, 0) to (cos a, sin a). In the
// y-down device space of the bitmap contexts a positive angle turns clockwise
// on screen.

#include <cmath>

#include "platform/graphics/geometry.h"

namespace gfx {

struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform makeRotation(double angle) {
    double s = std::sin(angle), co = std::cos(angle);
    return {co, s, -s, co, 0, 0};
  }

  // t1 first, then t2.
  static AffineTransform concat(const AffineTransform& t1, const AffineTransform& t2) {
    return {t1.a * t2.a + t1.b * t2.c,
            t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx,
            t1.tx * t2.b + t1.ty * t2.d + t2.ty};
  }

  AffineTransform translated(double x, double y) const { return concat(makeTranslation(x, y), *this); }
  AffineTransform scaled(double sx, double sy) const { return concat(makeScale(sx, sy), *this); }
  AffineTransform rotated(double angle) const { return concat(makeRotation(angle), *this); }

  bool isIdentity() const { return *this == AffineTransform{}; }
  double determinant() const { return a * d - b * c; }
  bool isInvertible() const { return determinant() != 0 && std::isfinite(determinant()); }

  // A singular transform has no inverse: the transform itself is returned, as
  // the platform this layer stands in for does.
  AffineTransform inverted() const {
    double det = determinant();
    if (det == 0 || !std::isfinite(det)) return *this;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }

  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // Sizes are vectors: no translation.
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const {
    Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                  apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
      x0 = std::fmin(x0, q.x);
      x1 = std::fmax(x1, q.x);
      y0 = std::fmin(y0, q.y);
      y1 = std::fmax(y1, q.y);
    }
    return makeRect(x0, y0, x1 - x0, y1 - y0);
  }
};

}  // namespace gfx
