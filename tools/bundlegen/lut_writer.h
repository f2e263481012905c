#pragma once
// Look-up-table files ("lut_<table>.tex"): 256 RGBA entries, entry i being the
// colour for input level i, laid out as a 256 x 1 texture.
//
// Byte form (int32 little-endian): "PXLUTTEX" (8 bytes, no length) |
// int32 3, "1.0" | int32 width 256 | int32 height 1 | 1024 bytes R,G,B,A.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/binary.h"

namespace bundlegen {

inline constexpr std::string_view kLutMagic = "PXLUTTEX";
inline constexpr std::string_view kLutVersion = "1.0";
inline constexpr int32_t kLutWidth = 256;
inline constexpr int32_t kLutHeight = 1;
inline constexpr size_t kLutFileBytes = 1047;

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;
};

using LutTable = std::array<Rgba, 256>;

// One table of the bundle: its name (the file is lut_<name>.tex) and the
// colour of each input level 0...255. A plain function, so a table cannot
// depend on anything but the level and the bytes stay the same on every build.
struct LutSpec {
  std::string_view name;
  Rgba (*entry)(int level);
};

LutTable buildLutTable(const LutSpec& spec);
fnd::Data encodeLutFile(const LutTable& table);
std::string lutFileName(std::string_view tableName);
// Table names become file names: lower-case letters, digits and '_' only.
bool isValidLutName(std::string_view tableName);

}  // namespace bundlegen
