#pragma once
// StackBlur (CPU): each of R, G and B along every row, then along every
// column, becomes the triangle-weighted mean
//   trunc( sum_{d=-r..r} (r + 1 - |d|) v[clamp(i + d)] / (r + 1)^2 )
// of the values before the pass, the edge value repeated past the ends. The
// cost per pixel does not depend on r (running sums), the passes use every
// core (rows, then columns, in bands), the sums are 64-bit so no radius can
// overflow them (up to radius 2897 they run as SSE2 vectors of 32-bit sums,
// which cannot overflow there, with the same results), and the working
// memory is kept by the calling thread between calls. The fourth byte of
// every pixel is never touched.
//
// The soft effects reach it through the choice of blur_choice.h, which takes
// it for the radii above the threshold; a few draw with it directly.

#include <cstdint>

class PXImageWrapper;

class StackBlur {
 public:
  // Larger radii are blurred at this one: no image side is longer, and the
  // exact division of the sums by (r + 1)^2 holds up to here.
  static constexpr int32_t kMaxRadius = 16384;

  StackBlur() = default;

  // Both passes; a radius of 0 or less leaves the image alone (in its form).
  // Otherwise the image ends in the pixel-buffer form.
  void blur_radius(PXImageWrapper& image, int32_t radius);
  void blurImageWrapper_radius(PXImageWrapper& image, int32_t radius) { blur_radius(image, radius); }
  void blurHorizontal_radius(PXImageWrapper& image, int32_t radius);
  void blurVertical_radius(PXImageWrapper& image, int32_t radius);

  // The same on a raw RGBA buffer of width x height pixels, rows packed;
  // roundToNearest rounds each pass's means instead of truncating them.
  static void blurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius, bool horizontal = true,
                         bool vertical = true, bool roundToNearest = false);
};
