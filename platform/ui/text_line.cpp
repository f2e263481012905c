/*
 * Places the glyphs of one shaped line at a point size and converts positions between Pango's
 * units and points. The placing constructors hand over to place(), which walks the glyphs once and
 * fills the glyph list and two parallel edge arrays. Those arrays start at zero whatever the
 * line's x, so the conversions can search one and read the other at the same index. Shaping and
 * scaled fonts are shared between a line and its slices, not copied.
 */
#include "platform/ui/text_line.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "platform/foundation/log.h"

namespace ui::detail {

// The tolerance is two Pango units. With a 12 point font laid out at size 12 a unit is 1/1024
// point, so a font advance within about 0.002 points of the shaped one wins, while a kerned glyph
// keeps its shaped advance.
double placedAdvance(const Shaping::Glyph& glyph, const ScaledFont& scaled, double toPoints) {
  const double advance = glyph.width * toPoints;
  if (glyph.real && scaled.get()) {
    const double own = scaled.advance(glyph.glyph);
    if (std::fabs(own - advance) <= 2 * toPoints) return own;
  }
  return advance;
}

std::shared_ptr<const ScaledFonts> scaledFontsOf(const Shaping& shaping, double size) {
  // Kept in the order of shaping.fonts, since one glyph font index is used for both lists.
  auto scaled = std::make_shared<ScaledFonts>();
  scaled->reserve(shaping.fonts.size());
  for (const Shaping::Face& f : shaping.fonts) scaled->emplace_back(f.face, size);
  return scaled;
}

Line::Line(std::shared_ptr<const Shaping> shaping, std::shared_ptr<const ScaledFonts> scaled, size_t index,
           const Font& font, double x, double baseline)
    : shaping_(std::move(shaping)), scaled_(std::move(scaled)) {
  place(index, font, x, baseline);
}

Line::Line(std::string_view shown, const Font& font, double x, double baseline) {
  scaled_ = std::make_shared<ScaledFonts>();
  // Written as a negation so that a NaN size is refused too. The early returns leave a line with
  // no glyphs and zero width, but scaled_ is already set, so scaledFonts() can still be
  // dereferenced.
  if (shown.empty() || !(font.pointSize() > 0)) return;
  const FontFace& face = FontAccess::face(font);
  if (!face.usable) return;
  if (shown.size() > size_t(std::numeric_limits<int>::max() / 2)) {
    fnd::log("text: the text is too long to lay out");
    return;
  }
  shaping_ = shapingOf(face, shown);
  scaled_ = scaledFontsOf(*shaping_, font.pointSize());
  place(0, font, x, baseline);
}

void Line::place(size_t index, const Font& font, double x, double baseline) {
  // The leading zeros go in before the index check, so a line past the shaping's end still has a
  // front and back edge for the conversions.
  pangoEdges_.push_back(0);
  pointEdges_.push_back(0);
  if (!shaping_ || index >= shaping_->lines.size()) return;
  const Shaping& shaping = *shaping_;
  // For a 24 point font shaped at size 12, a width of 6144 units becomes 6144 * 24 / 12 / 1024 =
  // 12 points.
  toPoints_ = font.pointSize() / shaping.layoutSize / PANGO_SCALE;
  const auto [firstGlyph, endGlyph] = shaping.lineGlyphs(index);
  size_t glyph = firstGlyph;
  glyphs_.reserve(endGlyph - glyph);
  pangoEdges_.reserve(endGlyph - glyph + 1);
  pointEdges_.reserve(endGlyph - glyph + 1);
  // The pen from x, as drawn, and from 0, as the caret counts: each the
  // same sum, one glyph at a time, that a line alone at either place makes.
  double pen = x;
  double fromLeft = 0;
  int pango = 0;
  for (; glyph < endGlyph; ++glyph) {
    const Shaping::Glyph& g = shaping.glyphs[glyph];
    const double advance = placedAdvance(g, (*scaled_)[g.font], toPoints_);
    glyphs_.push_back(
        {g.glyph, pen + g.xOffset * toPoints_, baseline + g.yOffset * toPoints_, advance, g.font, g.unknown});
    pen += advance;
    fromLeft += advance;
    pango += g.width;
    pangoEdges_.push_back(pango);
    pointEdges_.push_back(fromLeft);
  }
  width_ = pen - x;
}

void Line::shift(double dx, double dy) {
  // Edges and width count from the line's left edge, so only the glyph origins move.
  for (PlacedGlyph& g : glyphs_) g.x += dx, g.y += dy;
}

double Line::pointsFromPango(int x) const {
  if (x <= pangoEdges_.front()) return pointEdges_.front() + (x - pangoEdges_.front()) * toPoints_;
  if (x >= pangoEdges_.back()) return pointEdges_.back() + (x - pangoEdges_.back()) * toPoints_;
  // The upper bound steps past equal edges left by zero-width glyphs, so edge k + 1 is greater
  // than x and the division below is not by zero. With unit edges 0, 1024, 1024, 3072 and point
  // edges 0, 1, 1, 3, x = 2048 gives k = 2, share 0.5 and 2 points.
  const size_t k = size_t(std::upper_bound(pangoEdges_.begin(), pangoEdges_.end(), x) - pangoEdges_.begin()) - 1;
  if (x == pangoEdges_[k]) return pointEdges_[k];
  const double share = double(x - pangoEdges_[k]) / double(pangoEdges_[k + 1] - pangoEdges_[k]);
  return pointEdges_[k] + share * (pointEdges_[k + 1] - pointEdges_[k]);
}

int Line::pangoFromPoints(double x) const {
  // Clamping to half the int range keeps a far-off click from overflowing the conversion to int.
  const auto toInt = [](double v) { return int(std::clamp(std::lround(v), long(INT_MIN / 2), long(INT_MAX / 2))); };
  if (!(toPoints_ > 0)) return 0;
  if (x <= pointEdges_.front()) return toInt(pangoEdges_.front() + (x - pointEdges_.front()) / toPoints_);
  if (x >= pointEdges_.back()) return toInt(pangoEdges_.back() + (x - pointEdges_.back()) / toPoints_);
  const size_t k = size_t(std::upper_bound(pointEdges_.begin(), pointEdges_.end(), x) - pointEdges_.begin()) - 1;
  const double span = pointEdges_[k + 1] - pointEdges_[k];
  const double share = span > 0 ? (x - pointEdges_[k]) / span : 0;
  return toInt(pangoEdges_[k] + share * (pangoEdges_[k + 1] - pangoEdges_[k]));
}

// x0 and x1 are in the glyphs' own coordinates, shifts included. The slice keeps the full line's
// width but no edges, so convert positions on the full line.
std::unique_ptr<Line> Line::slice(double x0, double x1) const {
  std::unique_ptr<Line> part(new Line);
  part->shaping_ = shaping_;
  part->scaled_ = scaled_;
  part->width_ = width_;
  part->toPoints_ = toPoints_;
  for (const PlacedGlyph& g : glyphs_) {
    if (g.x + std::max(g.advance, 0.0) >= x0 && g.x <= x1) part->glyphs_.push_back(g);
  }
  return part;
}

LineInspection Line::inspection() const {
  LineInspection result;
  // No font has this index, so the first glyph opens a run. Families are listed per run: fonts 0,
  // 0, 1, 0 give three entries.
  size_t previousFont = std::numeric_limits<size_t>::max();
  for (const PlacedGlyph& g : glyphs_) {
    ++result.glyphs;
    const Shaping::Face& font = shaping_->fonts[g.font];
    if (g.unknown) ++result.unknownGlyphs;
    if (font.colour && !g.unknown) ++result.colourGlyphs;
    if (g.font == previousFont) continue;
    previousFont = g.font;
    result.families.push_back(font.family);
    result.weights.push_back(font.weight);
    result.widths.push_back(font.width);
  }
  return result;
}

}  // namespace ui::detail
