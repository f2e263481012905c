#pragma once
// One line of shown text laid out by Pango at a size, its glyphs placed and
// its clusters known, ready to be measured, drawn or hit. Internal to the
// text layer.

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

// A run of glyphs that stand for a range of bytes, in visual order.
struct Cluster {
  size_t start, end;  // bytes of the shown text
  double x0, x1;      // left and right edge
  bool rightToLeft;
};

// One line of shown text laid out by Pango, its glyphs placed with exact
// advances: a glyph whose advance HarfBuzz left as the font gives it keeps
// the font's own advance at the line's size (Pango's positions are whole
// 1024ths of a point at kLayoutSize), so Latin text is placed exactly as
// cairo places it; one that shaping moved keeps where shaping put it.
class Line {
 public:
  Line(std::string_view shown, const Font& font, double x, double baseline);
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  bool empty() const { return glyphs_.empty(); }
  double width() const { return width_; }
  const std::vector<PlacedGlyph>& glyphs() const { return glyphs_; }
  const std::vector<Cluster>& clusters() const { return clusters_; }
  // The shaping's fonts at the line's size, as PlacedGlyph::font counts them.
  const std::vector<ScaledFont>& scaledFonts() const { return scaled_; }
  // What the shaping found of each of those fonts.
  const Shaping::Face& fontInfo(size_t font) const { return shaping_->fonts[font]; }

  void shift(double dx) {
    for (PlacedGlyph& g : glyphs_) g.x += dx;
    for (Cluster& c : clusters_) c.x0 += dx, c.x1 += dx;
  }

  LineInspection inspection() const;

 private:
  struct RunItem {
    size_t start, end;
    size_t clusterEnd;
  };

  std::shared_ptr<const Shaping> shaping_;
  std::vector<ScaledFont> scaled_;
  std::vector<PlacedGlyph> glyphs_;
  std::vector<Cluster> clusters_;
  std::vector<RunItem> runItems_;
  double width_ = 0;
};

}  // namespace ui::detail
