#pragma once
// Plain geometry values shared by the engine, the 2D layer and the UI layer.

namespace gfx {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return size.width; }
  double height() const { return size.height; }
};

inline Rect makeRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

// A rectangle of no width or height (or a NaN side) covers nothing.
inline bool isEmptyRect(const Rect& r) { return !(r.size.width > 0 && r.size.height > 0); }

// The box around both; an empty one adds nothing.
inline Rect unionRect(const Rect& a, const Rect& b) {
  if (isEmptyRect(a)) return isEmptyRect(b) ? Rect{} : b;
  if (isEmptyRect(b)) return a;
  const double x0 = a.minX() < b.minX() ? a.minX() : b.minX();
  const double y0 = a.minY() < b.minY() ? a.minY() : b.minY();
  const double x1 = a.maxX() > b.maxX() ? a.maxX() : b.maxX();
  const double y1 = a.maxY() > b.maxY() ? a.maxY() : b.maxY();
  return makeRect(x0, y0, x1 - x0, y1 - y0);
}

// Whether they share some area (touching edges do not).
inline bool rectsIntersect(const Rect& a, const Rect& b) {
  return !isEmptyRect(a) && !isEmptyRect(b) && a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() &&
         b.minY() < a.maxY();
}

}  // namespace gfx
