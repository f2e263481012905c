#pragma once
// Tone tables (one output level per input level) that the curve and look-up
// suites build their expected pictures from.

#include <array>
#include <cstdint>
#include <functional>

namespace tonetables {

using Table = std::array<uint8_t, 256>;

inline Table tableOf(const std::function<int(int)>& f) {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(f(i));
  return t;
}

inline const Table kIdentity = tableOf([](int i) { return i; });
inline const Table kInvert = tableOf([](int i) { return 255 - i; });
inline const Table kHalf = tableOf([](int i) { return i / 2; });
inline const Table kThreshold = tableOf([](int i) { return i < 128 ? 10 : 240; });

}  // namespace tonetables
