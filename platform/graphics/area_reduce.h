#pragma once
// Reduction of packed RGB pixels by the mean of the area each new pixel
// covers: a box filter with fractional edges, for making a picture smaller
// (never larger). Safe on any thread.

#include <cstdint>
#include <vector>

namespace gfx {

// RGB, 3 bytes a pixel, rows packed.
struct PackedRGB {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The pixels reduced to width x height (each side no larger than the
// source's, and at least 1).
PackedRGB areaReduced(const PackedRGB& pixels, int width, int height);

}  // namespace gfx
