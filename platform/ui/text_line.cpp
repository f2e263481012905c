#include "platform/ui/text_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/log.h"

namespace ui::detail {

Line::Line(std::string_view shown, const Font& font, double x, double baseline) {
  if (shown.empty() || !(font.pointSize() > 0)) return;
  const FontFace& face = FontAccess::face(font);
  if (!face.usable) return;
  if (shown.size() > size_t(std::numeric_limits<int>::max() / 2)) {
    fnd::log("text: the text is too long to lay out");
    return;
  }
  shaping_ = shapingOf(face, shown);
  for (const Shaping::Face& f : shaping_->fonts) scaled_.emplace_back(f.face, font.pointSize());

  const double toPoints = font.pointSize() / kLayoutSize / PANGO_SCALE;
  double pen = x;
  size_t glyph = 0;
  for (const Shaping::Run& run : shaping_->runs) {
    for (; glyph < run.glyphEnd; ++glyph) {
      const Shaping::Glyph& g = shaping_->glyphs[glyph];
      const ScaledFont& scaled = scaled_[g.font];
      double advance = g.width * toPoints;
      if (g.real && scaled.get()) {
        const double own = scaled.advance(g.glyph);
        if (std::fabs(own - advance) <= 2 * toPoints) advance = own;
      }
      glyphs_.push_back(
          {g.glyph, pen + g.xOffset * toPoints, baseline + g.yOffset * toPoints, advance, g.font, g.unknown});
      // A cluster is the glyphs with the same first byte; its bytes run
      // to the next cluster's start in logical order.
      if (g.sameCluster) {
        clusters_.back().x1 = pen + advance;
      } else {
        clusters_.push_back({g.start, 0, pen, pen + advance, g.rightToLeft});
      }
      pen += advance;
    }
    runItems_.push_back({run.start, run.end, clusters_.size()});
  }
  // Cluster ends: the smallest start above each start within its item.
  size_t first = 0;
  for (const RunItem& run : runItems_) {
    std::vector<size_t> starts;
    for (size_t c = first; c < run.clusterEnd; ++c) starts.push_back(clusters_[c].start);
    std::sort(starts.begin(), starts.end());
    for (size_t c = first; c < run.clusterEnd; ++c) {
      const auto next = std::upper_bound(starts.begin(), starts.end(), clusters_[c].start);
      clusters_[c].end = next == starts.end() ? run.end : *next;
    }
    first = run.clusterEnd;
  }
  width_ = pen - x;
}

LineInspection Line::inspection() const {
  LineInspection result;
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
