/*
 * Builds the eight ink colours once, on first use, and hands them out as a shared array or as a
 * fresh vector the caller owns.
 */
#include "panels/art/ink_colours.h"

const std::array<gfx::Color, 8>& inkColorIconColors() {
  static const std::array<gfx::Color, 8> colors = [] {
    constexpr int rgb[8][3] = {{0, 0, 0},     {132, 73, 110}, {92, 138, 139}, {154, 98, 46},
                               {144, 172, 77}, {87, 131, 100}, {38, 43, 149},  {167, 165, 151}};
    std::array<gfx::Color, 8> out;
    for (size_t i = 0; i < out.size(); ++i) {
      // Scales 8-bit channels to 0 to 1, so 132 becomes about 0.518.
      out[i] = gfx::Color::rgb(rgb[i][0] / 255.0, rgb[i][1] / 255.0, rgb[i][2] / 255.0, 1.0);
    }
    return out;
  }();
  return colors;
}

std::vector<gfx::Color> inkColourRow() {
  const auto& colors = inkColorIconColors();
  return {colors.begin(), colors.end()};
}
