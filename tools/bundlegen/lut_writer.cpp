/*
 * Turns a table's level function into 256 colours and writes them as one texture file, header
 * fields first and texels after; the name helpers build the file's name and check that a table
 * name fits in one.
 */
#include "tools/bundlegen/lut_writer.h"

namespace bundlegen {

LutTable buildLutTable(const LutSpec& spec) {
  LutTable table{};
  for (int level = 0; level < static_cast<int>(table.size()); ++level) table[level] = spec.entry(level);
  return table;
}

fnd::Data encodeLutFile(const LutTable& table) {
  // 256 x 1 must equal the table's entry count, or the header would announce a different number of
  // texels than follow.
  static_assert(kLutWidth * kLutHeight == static_cast<int32_t>(std::tuple_size_v<LutTable>));
  fnd::BinaryWriter writer;
  writer.writeMagic(kLutMagic);
  writer.writeString(kLutVersion);
  writer.writeInt32(kLutWidth);
  writer.writeInt32(kLutHeight);
  for (const Rgba& c : table) {
    const uint8_t texel[4] = {c.r, c.g, c.b, c.a};
    writer.writeBytes(texel, sizeof texel);
  }
  return writer.take();
}

std::string lutFileName(std::string_view tableName) {
  return "lut_" + std::string(tableName) + ".tex";
}

bool isValidLutName(std::string_view tableName) {
  if (tableName.empty()) return false;
  for (char c : tableName) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace bundlegen
