#pragma once
// Synthetic pictures the suites share, as RGBA bytes, first row first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

enum class RampAlpha { Opaque, Varying };

// Every level in every channel (with width 256), the channels out of step:
// red rises with x, green falls, blue steps by 7 along a row and by 50 from
// row to row. Varying: a fourth byte that differs from pixel to pixel.
inline std::vector<uint8_t> levelRamp(int width, int height, RampAlpha alpha) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = static_cast<uint8_t>(x);
      q[1] = static_cast<uint8_t>(255 - x);
      q[2] = static_cast<uint8_t>((x * 7 + y * 50) % 256);
      q[3] = alpha == RampAlpha::Opaque ? 255 : static_cast<uint8_t>(x ^ (y * 85));
    }
  }
  return p;
}

// One row of `width` pixels whose red rises from 0 to 255 (the rest 0): a
// strength map from nothing on the left to everything on the right.
inline std::vector<uint8_t> redRampRow(int width) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * 4);
  for (int x = 0; x < width; ++x) p[static_cast<size_t>(x) * 4] = static_cast<uint8_t>(x * 255 / (width - 1));
  return p;
}

// Opaque, and no two neighbouring pixels alike in any channel: a picture on
// which a sample taken from the wrong texel shows.
inline std::vector<uint8_t> everyTexelDiffers(int width, int height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = static_cast<uint8_t>((x * 37 + y * 91) % 256);
      q[1] = static_cast<uint8_t>((x * 53 + y * 17 + 80) % 256);
      q[2] = static_cast<uint8_t>((x * 11 + y * 71 + 160) % 256);
      q[3] = 255;
    }
  }
  return p;
}

}  // namespace testsupport
