#pragma once
// Colours of the 2D layer: device RGB components and an alpha, each 0..1, not
// premultiplied. Gray contexts store the colour's luminance.

namespace gfx {

struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
  friend bool operator==(const Color&, const Color&) = default;

  static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  static Color white(double w, double a = 1) { return {w, w, w, a}; }
  static Color clear() { return {0, 0, 0, 0}; }
};

}  // namespace gfx
