#pragma once
// One line of a paragraph laid out by Pango, its glyphs placed at a size,
// ready to be measured, drawn or hit. Internal to the text layer.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/text.h"
#include "platform/ui/text_fonts.h"
#include "platform/ui/text_shaping.h"

namespace ui::detail {

// A glyph of a laid-out line, at its place on the line.
struct PlacedGlyph {
  unsigned long glyph;
  double x, y;  // its origin
  double advance;
  size_t font;  // index into Line::scaledFonts
  bool unknown;
};

// The advance a glyph of a shaping takes at a size: a glyph whose advance
// HarfBuzz left as the font gives it keeps the font's own advance at that
// size (Pango's are whole 1024ths of a point at the layout size), so Latin
// text is placed exactly as cairo places it; one that shaping moved keeps
// where shaping put it.
double placedAdvance(const Shaping::Glyph& glyph, const ScaledFont& scaled, double toPoints);

// The shaping's fonts at a size, as PlacedGlyph::font counts them.
using ScaledFonts = std::vector<ScaledFont>;
std::shared_ptr<const ScaledFonts> scaledFontsOf(const Shaping& shaping, double size);

// Line `index` of a shaping, its glyphs placed at the font's size with its
// left edge at x and its baseline at `baseline`.
class Line {
 public:
  Line(std::shared_ptr<const Shaping> shaping, std::shared_ptr<const ScaledFonts> scaled, size_t index,
       const Font& font, double x, double baseline);
  // The one line of shown text (valid UTF-8 without control characters).
  Line(std::string_view shown, const Font& font, double x, double baseline);
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  bool empty() const { return glyphs_.empty(); }
  double width() const { return width_; }
  const std::vector<PlacedGlyph>& glyphs() const { return glyphs_; }
  // The shaping's fonts at the line's size, as PlacedGlyph::font counts them.
  const std::vector<ScaledFont>& scaledFonts() const { return *scaled_; }
  // What the shaping found of each of those fonts.
  const Shaping::Face& fontInfo(size_t font) const { return shaping_->fonts[font]; }

  void shift(double dx, double dy = 0);

  // Where a place of the line in Pango's units (from its left edge, at the
  // layout size) lies among the placed glyphs, in points from the line's
  // left edge, and back: a glyph's edge maps to its edge, a place inside a
  // glyph to the same share of it.
  double pointsFromPango(int x) const;
  int pangoFromPoints(double x) const;

  // The glyphs whose boxes reach between x0 and x1, as a line of their own
  // (what a view shows of a line longer than itself).
  std::unique_ptr<Line> slice(double x0, double x1) const;

  LineInspection inspection() const;

 private:
  Line() = default;
  void place(size_t index, const Font& font, double x, double baseline);

  std::shared_ptr<const Shaping> shaping_;
  std::shared_ptr<const ScaledFonts> scaled_;
  std::vector<PlacedGlyph> glyphs_;
  // The pen before each glyph and after the last, in Pango's units and in
  // points from the left edge.
  std::vector<int> pangoEdges_;
  std::vector<double> pointEdges_;
  double toPoints_ = 0;  // points per Pango unit
  double width_ = 0;
};

}  // namespace ui::detail
