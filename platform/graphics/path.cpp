/*
 * Builds a path as a flat list of move, line, curve and close elements. Arcs, rounded rectangles,
 * ellipses and quadratic curves are reduced to these few appending calls, which also keep the
 * current point and the start of the subpath up to date. A drawing call made before there is a
 * current point supplies a starting move itself, so the list begins with a move. The tangent
 * geometry for a rounded corner is worked out separately, without touching a path.
 */
#include "platform/graphics/path.h"

#include <algorithm>
#include <cmath>

namespace gfx {
namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

void Path::moveTo(Point p) {
  elements_.push_back({Op::Move, {p, {}, {}}});
  current_ = subpathStart_ = p;
  hasCurrent_ = true;
}

void Path::lineTo(Point p) {
  if (!hasCurrent_) {
    moveTo(p);
    return;
  }
  elements_.push_back({Op::Line, {p, {}, {}}});
  current_ = p;
}

void Path::curveTo(Point c1, Point c2, Point end) {
  if (!hasCurrent_) moveTo(c1);
  elements_.push_back({Op::Curve, {c1, c2, end}});
  current_ = end;
}

void Path::quadCurveTo(Point c, Point end) {
  if (!hasCurrent_) moveTo(c);
  Point p0 = current_;
  // The same curve raised to cubic form: each control point lies two thirds of the way from an end
  // to c. With x of 0, 3 and 6 for start, c and end, the controls get x 2 and 4.
  Point c1{p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y)};
  Point c2{end.x + 2.0 / 3.0 * (c.x - end.x), end.y + 2.0 / 3.0 * (c.y - end.y)};
  curveTo(c1, c2, end);
}

void Path::addArc(Point center, double radius, double a0, double a1, ArcDirection direction) {
  // Written as a negated comparison so that a NaN radius is refused too; a zero radius passes and
  // collapses to the centre.
  if (!(radius >= 0) || !std::isfinite(a0) || !std::isfinite(a1)) return;
  if (direction == ArcDirection::Positive) {
    // fmod keeps the sign of its negative first argument, so adding a turn gives a sweep above 0
    // and at most one turn. From 0 to -pi/2 becomes 0 to 3pi/2.
    if (a1 < a0) a1 = a0 + std::fmod(a1 - a0, kTwoPi) + kTwoPi;
  } else {
    if (a1 > a0) a1 = a0 + std::fmod(a1 - a0, kTwoPi) - kTwoPi;
  }
  Point start{center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)};
  if (hasCurrent_) lineTo(start);
  else moveTo(start);
  double sweep = a1 - a0;
  // One cubic per quarter turn at most, so 3pi/2 takes three. The small subtraction keeps rounding
  // from adding a segment to an exact multiple, and the minimum of 1 avoids dividing by zero for
  // an empty sweep.
  int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (kTwoPi / 4) - 1e-9)));
  double step = sweep / segments;
  // Cubic approximation of an arc of `step` radians.
  double k = 4.0 / 3.0 * std::tan(step / 4);
  double a = a0;
  for (int i = 0; i < segments; ++i) {
    double b = a + step;
    double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // The controls lie on the tangents at a and b; k has the sign of step, so the same formulas
    // serve both directions.
    Point p1{center.x + radius * (ca - k * sa), center.y + radius * (sa + k * ca)};
    Point p2{center.x + radius * (cb + k * sb), center.y + radius * (sb - k * cb)};
    Point p3{center.x + radius * cb, center.y + radius * sb};
    curveTo(p1, p2, p3);
    a = b;
  }
}

void Path::addArcToPoint(Point p1, Point p2, double radius) {
  if (!hasCurrent_) moveTo(p1);
  pathgeom::ArcToPoint arc;
  if (!pathgeom::arcToPoint(current_, p1, p2, radius, arc)) {
    lineTo(p1);
    return;
  }
  lineTo(arc.tangent1);
  addArc(arc.center, radius, arc.startAngle, arc.endAngle, arc.direction);
}

void Path::addRect(const Rect& r) {
  moveTo({r.minX(), r.minY()});
  lineTo({r.maxX(), r.minY()});
  lineTo({r.maxX(), r.maxY()});
  lineTo({r.minX(), r.maxY()});
  closeSubpath();
}

void Path::addRoundedRect(const Rect& r, double radius) {
  double x0 = std::min(r.minX(), r.maxX()), x1 = std::max(r.minX(), r.maxX());
  double y0 = std::min(r.minY(), r.maxY()), y1 = std::max(r.minY(), r.maxY());
  // The sides were put in order first because clamp needs an upper bound that is not below 0. A
  // 100 x 40 rectangle asked for radius 30 gets 20.
  double rad = std::clamp(radius, 0.0, std::min(x1 - x0, y1 - y0) / 2);
  if (rad <= 0) {
    addRect(makeRect(x0, y0, x1 - x0, y1 - y0));
    return;
  }
  constexpr double kHalfPi = kTwoPi / 4;
  moveTo({x0 + rad, y0});
  // Each arc first draws a line from the current point to its own start, which produces the
  // straight sides; the last arc ends where the move began.
  addArc({x1 - rad, y0 + rad}, rad, -kHalfPi, 0, ArcDirection::Positive);
  addArc({x1 - rad, y1 - rad}, rad, 0, kHalfPi, ArcDirection::Positive);
  addArc({x0 + rad, y1 - rad}, rad, kHalfPi, 2 * kHalfPi, ArcDirection::Positive);
  addArc({x0 + rad, y0 + rad}, rad, 2 * kHalfPi, 3 * kHalfPi, ArcDirection::Positive);
  closeSubpath();
}

void Path::addEllipseInRect(const Rect& r) {
  constexpr double k = 0.5522847498307936;  // 4/3 (sqrt(2) - 1)
  double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
  moveTo({cx + rx, cy});
  curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  closeSubpath();
}

void Path::closeSubpath() {
  if (!hasCurrent_) return;
  elements_.push_back({Op::Close, {}});
  // hasCurrent_ stays true, so a line added after closing continues from the subpath's start
  // without a new move.
  current_ = subpathStart_;
}

Rect Path::boundingBox() const {
  if (elements_.empty()) return {};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Element& e : elements_) {
    // A close element carries no coordinates of the path, so its points must not enter the box.
    int n = e.op == Op::Curve ? 3 : e.op == Op::Close ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      x0 = std::min(x0, e.p[i].x);
      y0 = std::min(y0, e.p[i].y);
      x1 = std::max(x1, e.p[i].x);
      y1 = std::max(y1, e.p[i].y);
    }
  }
  // Still inverted when no coordinate won a comparison, as with NaN points.
  if (x0 > x1) return {};
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}

Path Path::transformed(const AffineTransform& t) const {
  Path out = *this;
  for (Element& e : out.elements_) {
    for (Point& p : e.p) p = t.apply(p);
  }
  // Moved along with the elements so that the copy can be extended from the right place.
  out.current_ = t.apply(current_);
  out.subpathStart_ = t.apply(subpathStart_);
  return out;
}

namespace pathgeom {

bool arcToPoint(Point p0, Point p1, Point p2, double radius, ArcToPoint& out) {
  double ux = p0.x - p1.x, uy = p0.y - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
  double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (!(radius > 0) || lu == 0 || lv == 0) return false;
  ux /= lu;
  uy /= lu;
  vx /= lv;
  vy /= lv;
  double cross = ux * vy - uy * vx;
  // Both legs have unit length here, so this is the sine of the angle between them and the
  // threshold does not depend on the distances. Past this test the divisions below have non-zero
  // divisors.
  if (std::fabs(cross) < 1e-12) return false;
  double cosTheta = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
  double half = std::acos(cosTheta) / 2;  // half the angle between the two legs
  double dist = radius / std::tan(half);  // from p1 to each tangent point
  // The distance is not limited by the leg's length, so a large radius puts the tangent point
  // beyond p0. For p1 (0,0), p0 (10,0), p2 (0,10) and radius 2, the tangent points are (2,0) and
  // (0,2) and the centre is (2,2).
  out.tangent1 = {p1.x + ux * dist, p1.y + uy * dist};
  out.tangent2 = {p1.x + vx * dist, p1.y + vy * dist};
  double bx = ux + vx, by = uy + vy;
  double lb = std::hypot(bx, by);
  double centerDist = radius / std::sin(half);
  out.center = {p1.x + bx / lb * centerDist, p1.y + by / lb * centerDist};
  out.startAngle = std::atan2(out.tangent1.y - out.center.y, out.tangent1.x - out.center.x);
  out.endAngle = std::atan2(out.tangent2.y - out.center.y, out.tangent2.x - out.center.x);
  // Turning from the first leg toward the second: the arc runs the short way.
  out.direction = cross < 0 ? ArcDirection::Positive : ArcDirection::Negative;
  return true;
}

}  // namespace pathgeom
}  // namespace gfx
