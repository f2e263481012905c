#pragma once
// The row of eight ink colours the ink drawing and the woodcut panels share.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"

// The colours of the discs, 8-bit RGB, in row order.
const std::array<gfx::Color, 8>& inkColorIconColors();

// The same colours, as a colour row takes them.
std::vector<gfx::Color> inkColourRow();

// The row position of a recorded table name, or -1.
template <std::size_t N>
int inkRowIndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}
