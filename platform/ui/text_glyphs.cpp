#include "platform/ui/text_glyphs.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/text.h"
#include "platform/ui/text_line.h"

namespace ui::detail {
namespace {

void appendPath(gfx::Path& result, const cairo_path_t* path) {
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO: result.moveTo({d[1].point.x, d[1].point.y}); break;
      case CAIRO_PATH_LINE_TO: result.lineTo({d[1].point.x, d[1].point.y}); break;
      case CAIRO_PATH_CURVE_TO:
        result.curveTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
        break;
      case CAIRO_PATH_CLOSE_PATH: result.closeSubpath(); break;
    }
  }
}

bool isColourGlyph(const Line& line, const PlacedGlyph& g) {
  return !g.unknown && g.glyph != PANGO_GLYPH_EMPTY && line.fontInfo(g.font).colour;
}

// The outlines' control points hold the curves; a colour glyph is a
// picture that cairo may filter a little past its edge.
gfx::Rect inkOf(const Line& line, const gfx::Path& outline) {
  gfx::Rect ink = outline.boundingBox();
  std::vector<cairo_glyph_t> run;
  size_t runFont = 0;
  const auto flush = [&] {
    cairo_scaled_font_t* font = run.empty() ? nullptr : line.scaledFonts()[runFont].get();
    if (font) {
      cairo_text_extents_t extents;
      cairo_scaled_font_glyph_extents(font, run.data(), int(run.size()), &extents);
      // Measured from the first glyph's origin.
      const double x = run.front().x + extents.x_bearing;
      const double y = run.front().y + extents.y_bearing;
      constexpr double kFiltered = 1;
      ink = gfx::unionRect(ink, gfx::makeRect(x - kFiltered, y - kFiltered, extents.width + 2 * kFiltered,
                                              extents.height + 2 * kFiltered));
    }
    run.clear();
  };
  for (const PlacedGlyph& g : line.glyphs()) {
    if (!isColourGlyph(line, g)) continue;
    if (!run.empty() && g.font != runFont) flush();
    runFont = g.font;
    run.push_back({g.glyph, g.x, g.y});
  }
  flush();
  if (gfx::isEmptyRect(ink)) return {};
  // Room for the rounding between a line placed at one x and at another,
  // and for cairo's own to its fixed point.
  constexpr double kSlack = 1.0 / 64;
  return gfx::makeRect(ink.minX() - kSlack, ink.minY() - kSlack, ink.width() + 2 * kSlack, ink.height() + 2 * kSlack);
}

}  // namespace

gfx::Path glyphOutline(const Line& line) {
  gfx::Path result;
  const std::vector<PlacedGlyph>& glyphs = line.glyphs();
  const std::vector<ScaledFont>& scaled = line.scaledFonts();
  if (glyphs.empty()) return result;
  // Glyph outlines are only handed out through a cairo context. Its surface
  // must be unbounded: cairo drops glyphs that lie far outside a bounded one.
  cairo_surface_t* scratch = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
  cairo_t* cr = cairo_create(scratch);
  std::vector<cairo_glyph_t> run;
  const auto flush = [&](size_t fontIndex) {
    if (run.empty()) return;
    if (scaled[fontIndex].get()) {
      cairo_set_scaled_font(cr, scaled[fontIndex].get());
      cairo_glyph_path(cr, run.data(), int(run.size()));
    }
    run.clear();
  };
  size_t current = 0;
  std::vector<const PlacedGlyph*> unknown;
  for (const PlacedGlyph& g : glyphs) {
    if (g.font != current) flush(current), current = g.font;
    if (g.unknown) {
      unknown.push_back(&g);
    } else if (g.glyph != PANGO_GLYPH_EMPTY && !line.fontInfo(g.font).colour) {
      run.push_back({g.glyph, g.x, g.y});
    }
  }
  flush(current);
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) {
    appendPath(result, path);
  } else {
    fnd::logf("text: cannot outline the glyphs: %s", cairo_status_to_string(path->status));
  }
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);

  // A character no installed font has shows as an empty box, so that it is
  // seen to be there: within its advance, and between the ascender and the
  // descender of the font Pango gave it (the line's own), so inside the line.
  for (const PlacedGlyph* g : unknown) {
    const double w = g->advance;
    double top = g->y - w, bottom = g->y;
    if (cairo_scaled_font_t* font = scaled[g->font].get()) {
      cairo_font_extents_t extents;
      cairo_scaled_font_extents(font, &extents);
      const double inset = (extents.ascent + extents.descent) * 0.1;
      top = g->y - extents.ascent + inset;
      bottom = g->y + extents.descent - inset;
    }
    const double stroke = std::max(std::min(w, bottom - top) * 0.08, 1e-3);
    const gfx::Rect outer = gfx::makeRect(g->x + w * 0.1, top, w * 0.8, bottom - top);
    const gfx::Rect inner = gfx::makeRect(outer.minX() + stroke, outer.minY() + stroke, outer.width() - 2 * stroke,
                                          outer.height() - 2 * stroke);
    result.moveTo({outer.minX(), outer.minY()});
    result.lineTo({outer.maxX(), outer.minY()});
    result.lineTo({outer.maxX(), outer.maxY()});
    result.lineTo({outer.minX(), outer.maxY()});
    result.closeSubpath();
    result.moveTo({inner.minX(), inner.minY()});
    result.lineTo({inner.minX(), inner.maxY()});
    result.lineTo({inner.maxX(), inner.maxY()});
    result.lineTo({inner.maxX(), inner.minY()});
    result.closeSubpath();
  }
  return result;
}

gfx::Rect lineInk(const Line& line) { return inkOf(line, glyphOutline(line)); }

void drawLine(gfx::BitmapContext& context, const Line& line, const gfx::Color& color, const TextShadow* shadow,
              gfx::Rect* ink) {
  const gfx::Path outline = glyphOutline(line);
  if (ink) *ink = inkOf(line, outline);
  // The glyphs of colour fonts, by runs of one font, which cairo draws as
  // the font has them.
  std::vector<gfx::Glyph> colourGlyphs;
  std::vector<std::pair<size_t, size_t>> colourRuns;  // font, glyphs in the run
  for (const PlacedGlyph& g : line.glyphs()) {
    if (!isColourGlyph(line, g)) continue;
    if (colourRuns.empty() || colourRuns.back().first != g.font) colourRuns.emplace_back(g.font, 0);
    ++colourRuns.back().second;
    colourGlyphs.push_back({g.glyph, {g.x, g.y}});
  }
  if (outline.isEmpty() && colourGlyphs.empty()) return;
  context.saveGState();
  context.setFillColor(color);
  if (shadow && shadow->color.a > 0) {
    // The context takes shadow geometry in device pixels.
    const gfx::AffineTransform ctm = context.ctm();
    const double scale = std::sqrt(std::fabs(ctm.determinant()));
    context.setShadow(ctm.apply(shadow->offset), std::max(0.0, shadow->blur) * scale, shadow->color);
  }
  context.beginPath();
  context.addPath(outline);
  if (colourGlyphs.empty()) {
    context.fillPath(gfx::FillRule::NonZero);
  } else {
    std::vector<gfx::GlyphRun> runs;
    size_t first = 0;
    for (const auto& [font, count] : colourRuns) {
      runs.push_back({line.scaledFonts()[font].get(), std::span<const gfx::Glyph>(colourGlyphs).subspan(first, count)});
      first += count;
    }
    context.fillPathAndGlyphs(runs, gfx::FillRule::NonZero);
  }
  context.restoreGState();
}

}  // namespace ui::detail
