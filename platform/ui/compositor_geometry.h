#pragma once
// The screen geometry the two compositors (compositor.h with GL,
// software_compositor.h on the CPU) work out alike, so that their frames
// cover the same pixels: rectangles of whole pixels, the clip of a view that
// clips, and the pixels a blur view blurs and reads.

#include <algorithm>
#include <cmath>

#include "platform/graphics/geometry.h"

namespace ui::compositing {

// A pixel rectangle of the screen, top-based rows.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelRect intersect(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// Every pixel a box on the screen (pixels) touches.
inline PixelRect pixelsTouching(const gfx::Rect& box) {
  return {int(std::floor(box.minX())), int(std::floor(box.minY())), int(std::ceil(box.maxX())),
          int(std::ceil(box.maxY()))};
}

// The clip of a view that clips, its box on the screen in pixels: edges
// within a hundredth of a pixel of a pixel boundary stay there.
inline PixelRect clipOf(const gfx::Rect& box) {
  return {int(std::floor(box.minX() + 0.01)), int(std::floor(box.minY() + 0.01)), int(std::ceil(box.maxX() - 0.01)),
          int(std::ceil(box.maxY() - 0.01))};
}

// Under a blur view whose box on the screen is `box`: the pixels it covers
// within the clip, and the ones its blur of `sigma` pixels reads (three
// sigma around them, held to the screen's width x height).
struct BackdropArea {
  PixelRect covered;
  PixelRect source;
};
inline BackdropArea backdropArea(const gfx::Rect& box, const PixelRect& scissor, double sigma, int width,
                                 int height) {
  BackdropArea area;
  area.covered = scissor.intersect(pixelsTouching(box));
  const int margin = int(std::ceil(3 * sigma));
  const PixelRect& c = area.covered;
  area.source = PixelRect{c.x0 - margin, c.y0 - margin, c.x1 + margin, c.y1 + margin}.intersect({0, 0, width, height});
  return area;
}

}  // namespace ui::compositing
