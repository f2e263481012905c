#pragma once
// Reads back what a view drew into its cached bitmap, for pixel probes.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

namespace uitest {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // premultiplied

  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
  uint8_t alpha(int x, int y) const { return at(x, y)[3]; }

  // The first and last column (row) holding any pixel with alpha above
  // `threshold`; -1, -1 when there is none.
  std::pair<int, int> inkColumns(uint8_t threshold = 0) const {
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        if (alpha(x, y) > threshold) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    return {first, last};
  }
  std::pair<int, int> inkRows(uint8_t threshold = 0) const {
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (alpha(x, y) > threshold) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    return {first, last};
  }
};

// Redraws the view when it is marked and returns its bitmap (empty when it
// has none).
inline Pixels drawn(ui::View& view) {
  view.displayIfNeeded();
  Pixels p;
  const auto& image = view.contents();
  if (!image) return p;
  p.width = image->pixelWidth();
  p.height = image->pixelHeight();
  p.rgba = image->copyPixels(gfx::PixelLayout::RGBAPremultiplied);
  return p;
}

}  // namespace uitest
