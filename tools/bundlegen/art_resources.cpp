#include "tools/bundlegen/art_resources.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "filters/lut/lut_names.h"

namespace bundlegen {

namespace {

struct Ink {
  double dark[3];
  double paper[3];
};

// Ink and paper of each tinted table, in the order of PXArtLutFilenames
// after "lut_original.tex".
constexpr Ink kInks[] = {
    {{58, 34, 18}, {247, 236, 214}},   // brown
    {{20, 36, 82}, {236, 242, 250}},   // blue
    {{110, 18, 20}, {250, 236, 228}},  // red
    {{22, 60, 34}, {238, 246, 232}},   // green
};
static_assert(std::size(kInks) + 1 == PXArtLutFilenames.size());

uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

Rgba originalEntry(int level) {
  const auto v = static_cast<uint8_t>(level);
  return {v, v, v, v};
}

// Ink to paper with a slight S, so mid tones keep their separation.
template <size_t I>
Rgba inkEntry(int level) {
  const double x = level / 255.0;
  const double t = x * x * (3 - 2 * x) * 0.35 + x * 0.65;
  const Ink& ink = kInks[I];
  Rgba out;
  out.r = toByte(ink.dark[0] + (ink.paper[0] - ink.dark[0]) * t);
  out.g = toByte(ink.dark[1] + (ink.paper[1] - ink.dark[1]) * t);
  out.b = toByte(ink.dark[2] + (ink.paper[2] - ink.dark[2]) * t);
  out.a = static_cast<uint8_t>(level);
  return out;
}

std::string_view tableName(std::string_view fileName) {
  // "lut_<name>.tex" -> "<name>"
  return fileName.substr(4, fileName.size() - 8);
}

template <size_t... I>
void addInkTables(std::vector<LutSpec>& out, std::index_sequence<I...>) {
  (out.push_back({tableName(PXArtLutFilenames[I + 1]), &inkEntry<I>}), ...);
}

}  // namespace

void addArtTables(std::vector<LutSpec>& out) {
  out.push_back({tableName(PXOriginalLutFilename), &originalEntry});
  addInkTables(out, std::make_index_sequence<std::size(kInks)>());
}

}  // namespace bundlegen
