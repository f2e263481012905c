#pragma once
// The screen geometry the two compositors (compositor.h with GL,
// software_compositor.h on the CPU) work out alike, so that their frames
// cover the same pixels: rectangles of whole pixels, the clip of a view that
// clips, and how a blur view's backdrop is blurred.

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/graphics/geometry.h"

namespace ui::compositing {

// A pixel rectangle of the screen, top-based rows.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  PixelRect intersect(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  bool intersects(const PixelRect& o) const { return !empty() && !o.empty() && !intersect(o).empty(); }
  // The smallest rectangle holding both; an empty one adds nothing.
  PixelRect unite(const PixelRect& o) const {
    if (o.empty()) return *this;
    if (empty()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  bool contains(const PixelRect& o) const {
    return o.empty() || (!empty() && o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1);
  }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Every pixel a box on the screen (pixels) touches.
inline PixelRect pixelsTouching(const gfx::Rect& box) {
  return {int(std::floor(box.minX())), int(std::floor(box.minY())), int(std::ceil(box.maxX())),
          int(std::ceil(box.maxY()))};
}

// The pixels a box on the screen (pixels) covers whole.
inline PixelRect pixelsInside(const gfx::Rect& box) {
  return {int(std::ceil(box.minX())), int(std::ceil(box.minY())), int(std::floor(box.maxX())),
          int(std::floor(box.maxY()))};
}

// The clip of a view that clips, its box on the screen in pixels: edges
// within a hundredth of a pixel of a pixel boundary stay there.
inline PixelRect clipOf(const gfx::Rect& box) {
  return {int(std::floor(box.minX() + 0.01)), int(std::floor(box.minY() + 0.01)), int(std::ceil(box.maxX() - 0.01)),
          int(std::ceil(box.maxY() - 0.01))};
}

// How what lies under a blur view is blurred, alike on both compositors,
// at a cost that does not grow with the blur's radius:
//
// 1. The screen drawn so far is read over `source`: the pixels the view
//    covers and the blur's reach around them, out to multiples of `factor`
//    from the screen's top left corner (so that a moving view shows the same
//    blur of what stays still beneath it), held to the screen.
// 2. It is halved `levels` times, each texel of a level the mean of the four
//    of the level above it (the last row and column held where a level has
//    an odd size), down to reducedWidth x reducedHeight.
// 3. That is blurred across, then down, by `weights` (out of 4096, the taps
//    -kBackdropReach..kBackdropReach around each texel, the edges held): a
//    Gaussian whose sigma, with the spread of the halvings and of step 4,
//    makes the blur's own.
// 4. Each pixel under the view takes the four nearest texels of that,
//    weighed bilinearly by its centre's place among them.
//
// Every step rounds to 8-bit levels and works on whole levels with weights
// that are exact binary fractions, so that its sums are exact in single
// precision whatever order a driver adds them in: the CPU gets GL's bytes.
//
// A covered pixel reads the screen within the reach the source holds around
// it, through whole blocks of the grid that the screen's corner fixes; so
// what it shows depends on the screen there alone, not on how far the
// source reaches beyond: a blur of any larger source (on the grid, or out
// to the screen's edges) gives it the same levels.
inline constexpr int kBackdropReach = 12;
inline constexpr int kBackdropWeightTotal = 4096;

struct BackdropPlan {
  PixelRect covered;  // the pixels the view covers within the clip; empty: nothing to draw
  PixelRect source;
  int levels = 0;
  int factor = 1;  // 2 ^ levels
  int reducedWidth = 0;
  int reducedHeight = 0;
  std::array<int, 2 * kBackdropReach + 1> weights{};
  friend bool operator==(const BackdropPlan&, const BackdropPlan&) = default;
};

// For a blur view whose box on the screen is `box` (pixels), inside the clip
// `scissor`, blurred by a Gaussian of `sigma` pixels, on a screen of width x
// height pixels.
BackdropPlan backdropPlan(const gfx::Rect& box, const PixelRect& scissor, double sigma, int width, int height);
// The plan's blur over a larger source, which holds the plan's and has its
// edges on the plan's grid or on the screen's edges (the source of another
// plan of the same blur, or the union of such).
BackdropPlan backdropPlanOver(const BackdropPlan& plan, const PixelRect& source);
// Whether the blur `made` made gives the pixels `wanted` covers: the same
// steps over a source that holds wanted's.
bool backdropServes(const BackdropPlan& made, const BackdropPlan& wanted);

}  // namespace ui::compositing
