#pragma once
// gfx::Path: a reusable path in user space (move, line, cubic curve, close).
// Arcs, rounded rectangles and ellipses are stored as cubic curves. A context
// adds a path to its own current path with the context's transform at that
// moment (BitmapContext::addPath).

#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/graphics/transform.h"

namespace gfx {

// Which way an arc runs: Positive lets the angle grow (from +x toward +y:
// clockwise on screen in the y-down device space, counter-clockwise in a y-up
// space), Negative lets it shrink.
enum class ArcDirection { Positive, Negative };

class Path {
 public:
  enum class Op { Move, Line, Curve, Close };
  struct Element {
    Op op;
    Point p[3];  // Move/Line: p[0]; Curve: control 1, control 2, end
  };

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  void quadCurveTo(Point c, Point end);
  // A line from the current point to the arc's start (when there is a current
  // point), then the arc. An end angle behind the start in the arc's direction
  // is moved on by whole turns, so the arc is never longer than one turn.
  void addArc(Point center, double radius, double startAngle, double endAngle, ArcDirection direction);
  // The arc of `radius` tangent to the lines current point -> p1 and p1 -> p2,
  // preceded by a line to its first tangent point. Without a current point it
  // starts at p1; when the three points are on one line it is a line to p1.
  void addArcToPoint(Point p1, Point p2, double radius);
  void addRect(const Rect& r);
  // Corners of the given radius, clamped to half the shorter side.
  void addRoundedRect(const Rect& r, double radius);
  void addEllipseInRect(const Rect& r);
  void closeSubpath();

  bool isEmpty() const { return elements_.empty(); }
  bool hasCurrentPoint() const { return hasCurrent_; }
  Point currentPoint() const { return current_; }
  const std::vector<Element>& elements() const { return elements_; }
  // Bounding box of the points and control points; zero rect when empty.
  Rect boundingBox() const;
  Path transformed(const AffineTransform& t) const;

 private:
  std::vector<Element> elements_;
  Point current_;
  Point subpathStart_;
  bool hasCurrent_ = false;
};

namespace pathgeom {
// The tangent points and centre of the arc of addArcToPoint; false when the
// points are on one line (or the radius is not positive): then only a line to p1.
struct ArcToPoint {
  Point tangent1, tangent2, center;
  double startAngle, endAngle;
  ArcDirection direction;
};
bool arcToPoint(Point p0, Point p1, Point p2, double radius, ArcToPoint& out);
}  // namespace pathgeom

}  // namespace gfx
