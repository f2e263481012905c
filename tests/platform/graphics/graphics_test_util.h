/*
 * Reads single pixels out of contexts and images, compares them within a tolerance and builds
 * opaque test images from a colour function. Both readers convert to premultiplied RGBA first, so
 * expected values take one form whatever the storage layout.
 */
#pragma once
// Small helpers shared by the 2D layer's suites.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace gfxtest {

using Rgba = std::array<int, 4>;  // R, G, B, A premultiplied, 0..255

// The whole bitmap is converted for each pixel asked for, which suits only small test sizes. The
// caller must keep x and y inside the bitmap, as neither is checked.
inline Rgba pixelAt(const gfx::BitmapContext& ctx, int x, int y) {
  std::vector<uint8_t> px(size_t(ctx.width()) * 4 * size_t(ctx.height()));
  EXPECT_TRUE(ctx.readPixels(px.data(), size_t(ctx.width()) * 4, gfx::PixelLayout::RGBAPremultiplied));
  const uint8_t* p = px.data() + (size_t(y) * size_t(ctx.width()) + size_t(x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline Rgba pixelAt(const gfx::Image& image, int x, int y) {
  // The copied rows are indexed as tightly packed, four bytes a pixel.
  fnd::Data px = image.copyPixels(gfx::PixelLayout::RGBAPremultiplied);
  const uint8_t* p = px.data() + (size_t(y) * size_t(image.pixelWidth()) + size_t(x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
  for (int i = 0; i < 4; ++i) {
    // The tolerance applies to each channel separately, alpha included.
    if (std::abs(actual[size_t(i)] - expected[size_t(i)]) > tolerance) {
      return ::testing::AssertionFailure()
             << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3] << "), want ("
             << expected[0] << ", " << expected[1] << ", " << expected[2] << ", " << expected[3] << ") +-"
             << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

// An opaque image whose pixel (x, y) is colour(x, y).
template <typename F>
std::shared_ptr<gfx::Image> opaqueImage(int w, int h, F colour) {
  std::vector<uint8_t> px(size_t(w) * 4 * size_t(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Only the first three values are used; alpha is fixed at 255.
      Rgba c = colour(x, y);
      uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      p[0] = uint8_t(c[0]);
      p[1] = uint8_t(c[1]);
      p[2] = uint8_t(c[2]);
      p[3] = 255;
    }
  }
  return gfx::Image::createFromPixels(px.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX);
}

}  // namespace gfxtest
