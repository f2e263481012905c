/*
 * Turns painters into PNG files and supplies the line and text helpers they share. addPicture
 * makes a fresh context for each scale, so no drawing state passes from one picture to the next.
 */
#include "tools/bundlegen/drawing.h"

#include <cmath>

#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/ui/text.h"

namespace bundlegen {

void addPicture(std::vector<GeneratedFile>& files, const std::string& name, gfx::Size points, const Painter& paint) {
  for (int scale : {2, 3}) {
    auto context = gfx::BitmapContext::create(int(std::lround(points.width * scale)),
                                              int(std::lround(points.height * scale)),
                                              gfx::PixelLayout::RGBAPremultiplied);
    if (!context) {
      fnd::logf("bundlegen: cannot draw %s", name.c_str());
      // Skips this scale only; the other one is still tried.
      continue;
    }
    context->scaleCTM(scale, scale);
    // Starting values for painters that call strokePath themselves after setting just colour and
    // width; roundStroke sets both again.
    context->setLineCap(gfx::LineCap::Round);
    context->setLineJoin(gfx::LineJoin::Round);
    paint(*context);
    files.push_back({name + "@" + std::to_string(scale) + "x.png", gfx::encodePNG(*context->takeImage(scale))});
  }
}

// Does not begin a new path: without a beginPath before it, the points join whatever path is
// current.
void addPolyline(gfx::BitmapContext& c, std::initializer_list<gfx::Point> points, bool closed) {
  bool first = true;
  for (gfx::Point p : points) {
    first ? c.moveTo(p.x, p.y) : c.addLineTo(p.x, p.y);
    first = false;
  }
  if (closed) c.closePath();
}

void roundStroke(gfx::BitmapContext& c, const gfx::Color& color, double width) {
  c.setStrokeColor(color);
  c.setLineWidth(width);
  c.setLineCap(gfx::LineCap::Round);
  c.setLineJoin(gfx::LineJoin::Round);
  c.strokePath();
}

void strokePolyline(gfx::BitmapContext& c, std::initializer_list<gfx::Point> points, const gfx::Color& color,
                    double width) {
  c.beginPath();
  addPolyline(c, points);
  roundStroke(c, color, width);
}

void drawCentredText(gfx::BitmapContext& c, const std::string& text, double size, const gfx::Rect& box,
                     const gfx::Color& color) {
  const ui::Font font = ui::Font::named("Futura-Medium", size);
  // Half the spare height goes above the line. If the line is taller than the box, the offset is
  // negative and the text overhangs equally above and below.
  const double top = box.minY() + (box.height() - font.lineHeight()) / 2;
  ui::drawText(c, text, font, gfx::makeRect(box.minX(), top, box.width(), font.lineHeight()),
               ui::TextAlignment::Center, color);
}

}  // namespace bundlegen
