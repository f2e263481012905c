#pragma once
// FishEyeFilter: not a filter of the contract; CPU effects on an image's
// pixel buffer (4 bytes a pixel, colours R, G, B; results are opaque): a
// fish-eye bulge, horizontal scan lines, and the two together (old TV).

#include <cstdint>

class PXImageWrapper;

class FishEyeFilter {
 public:
  FishEyeFilter() = default;

  // The image's pixels at the real position (x, y), bilinear with integer
  // steps as the effect defines them; corners outside the image read black.
  static void bilinearInterpelate_srcX_srcY_red_green_blue(const PXImageWrapper& image, const uint8_t* pixels,
                                                           float x, float y, uint8_t& red, uint8_t& green,
                                                           uint8_t& blue);
  // The bulge of strength a; nothing for 0 (or an image without pixels).
  void convex_factor(PXImageWrapper& image, float factor);
  // Black lines at 20 % opacity across the width, from the top row down.
  void interlace(PXImageWrapper& image);
  // interlace, then convex; nothing for 0.
  void oldTV_factor(PXImageWrapper& image, float factor);

  struct LineSpacing {
    float lineWidth;
    int32_t spacing;
  };
  // b = height / 150: width 3 every 6 rows when b < 6, else b / 2 every b.
  static LineSpacing interlaceLinesFor(int32_t height);
};
