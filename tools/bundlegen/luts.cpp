#include "tools/bundlegen/luts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "filters/lut/lut_names.h"
#include "tools/bundlegen/art_resources.h"

namespace bundlegen {
namespace {

// "lut_b1.tex" -> "b1": the generator names a table by its middle part.
constexpr std::string_view tableName(std::string_view fileName) {
  return fileName.substr(4, fileName.size() - 8);
}
static_assert(tableName("lut_b10.tex") == "b10");

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Contrast around the middle grey: k = 0 leaves x, 1 is the full smoothstep.
double sCurve(double x, double k) { return x + k * (x * x * (3 - 2 * x) - x); }

// A logistic curve through (0, 0) and (1, 1): a toe and a shoulder, steeper with a.
double filmic(double x, double a) {
  const auto s = [a](double t) { return 1 / (1 + std::exp(-a * (t - 0.5))); };
  return (s(x) - s(0)) / (s(1) - s(0));
}

// The grey tone curves of the monochrome looks, in file order. Each maps 0..1
// onto 0..1 and never falls, so a look keeps the order of the tones.
using ToneCurve = double (*)(double);
constexpr ToneCurve kToneCurves[] = {
    [](double x) { return sCurve(x, 0.5); },                         // soft contrast
    [](double x) { return filmic(x, 10); },                          // strong contrast
    [](double x) { return std::pow(x, 0.75); },                      // lighter
    [](double x) { return std::pow(x, 1.35); },                      // darker
    [](double x) { return 0.10 + 0.90 * sCurve(x, 0.4); },           // faded blacks
    [](double x) { return 0.08 + 0.82 * x; },                        // matte
    [](double x) { return std::pow(sCurve(x, 0.3), 0.6); },          // high key
    [](double x) { return std::pow(sCurve(x, 0.6), 1.6); },          // low key
    [](double x) { return filmic(x, 6); },                           // gentle toe and shoulder
    [](double x) { return sCurve(std::clamp((x - 0.12) / 0.76, 0.0, 1.0), 0.3); },  // clipped ends
    [](double x) { return 0.03 + 0.90 * std::pow(x, 1.1); },         // soft silver
};
static_assert(std::size(kToneCurves) == PXMonochromeToneLutFilenames.size());

static_assert(PXMonochromeTintColors.size() == PXMonochromeTintLutFilenames.size());

template <size_t I>
Rgba toneEntry(int level) {
  const uint8_t v = toByte(kToneCurves[I](level / 255.0));
  return Rgba{v, v, v, static_cast<uint8_t>(level)};
}

// Black -> tint -> white, with the tint placed at its own luminance: the
// line between the three keeps the luminance of every entry at its level,
// so a tint changes the colour of a grey image, not its tones.
template <size_t I>
Rgba tintEntry(int level) {
  const auto a = static_cast<uint8_t>(level);
  if constexpr (I == 0) {
    return Rgba{a, a, a, a};
  } else {
    const auto& bytes = PXMonochromeTintColors[I];
    const struct {
      double r, g, b;
    } t{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0};
    const double p = 0.299 * t.r + 0.587 * t.g + 0.114 * t.b;
    const double x = level / 255.0;
    const auto channel = [&](double c) { return x <= p ? c * x / p : c + (1 - c) * (x - p) / (1 - p); };
    return Rgba{toByte(channel(t.r)), toByte(channel(t.g)), toByte(channel(t.b)), a};
  }
}

// The colour tables of the preset looks, in the order of
// PXPresetLookLutFilenames: a curve per channel, each never falling.
struct ColourCurves {
  ToneCurve r, g, b;
};
constexpr ColourCurves kPresetLookCurves[] = {
    // cafe: warm and soft, blacks a little lifted, blue held back
    {[](double x) { return 0.06 + 0.94 * std::pow(sCurve(x, 0.25), 0.92); },
     [](double x) { return 0.03 + 0.92 * sCurve(x, 0.25); },
     [](double x) { return 0.02 + 0.80 * std::pow(x, 1.08); }},
    // darkblue: cool and dark, blue lifted in the shadows
    {[](double x) { return 0.90 * std::pow(x, 1.12); },
     [](double x) { return 0.02 + 0.93 * std::pow(x, 1.04); },
     [](double x) { return 0.10 + 0.90 * std::pow(x, 0.88); }},
    // silver: a neutral tone curve with a faint cool sheen in the highlights
    {[](double x) { return 0.04 + 0.92 * sCurve(x, 0.35); },
     [](double x) { return 0.04 + 0.92 * sCurve(x, 0.35); },
     [](double x) { return 0.04 + 0.92 * sCurve(x, 0.35) + 0.03 * x; }},
    // landscape: deeper contrast, greens and blues the most
    {[](double x) { return sCurve(x, 0.35); },
     [](double x) { return std::pow(sCurve(x, 0.45), 0.92); },
     [](double x) { return std::pow(sCurve(x, 0.4), 0.95); }},
    // enhance: gentle contrast and a touch brighter
    {[](double x) { return std::pow(sCurve(x, 0.35), 0.95); },
     [](double x) { return std::pow(sCurve(x, 0.35), 0.95); },
     [](double x) { return std::pow(sCurve(x, 0.35), 0.95); }},
    // enhance2: stronger contrast, brighter midtones
    {[](double x) { return std::pow(sCurve(x, 0.6), 0.9); },
     [](double x) { return std::pow(sCurve(x, 0.6), 0.9); },
     [](double x) { return std::pow(sCurve(x, 0.6), 0.9); }},
    // new: a film toe and shoulder, warm, blacks a little blue
    {[](double x) { return std::pow(filmic(x, 5), 0.9); },
     [](double x) { return std::pow(filmic(x, 5), 0.98); },
     [](double x) { return 0.06 + 0.86 * std::pow(filmic(x, 5), 1.05); }},
};
static_assert(std::size(kPresetLookCurves) == PXPresetLookLutFilenames.size());

// The colour panel's tables, in the order of PXColorLookLutFilenames.
constexpr ColourCurves kColorLookCurves[] = {
    // 70s: faded and warm, blacks lifted, blue sunk toward yellow
    {[](double x) { return 0.08 + 0.90 * sCurve(x, 0.2); },
     [](double x) { return 0.06 + 0.86 * x; },
     [](double x) { return 0.12 + 0.68 * std::pow(x, 1.1); }},
    // instant: soft and faded, cyan shadows, warm highlights
    {[](double x) { return 0.05 + 0.90 * sCurve(x, 0.3); },
     [](double x) { return 0.07 + 0.86 * sCurve(x, 0.25); },
     [](double x) { return 0.13 + 0.74 * x; }},
    // japan1: bright and airy, low contrast, a cool sky
    {[](double x) { return 0.05 + 0.92 * std::pow(x, 0.85); },
     [](double x) { return 0.06 + 0.93 * std::pow(x, 0.82); },
     [](double x) { return 0.10 + 0.90 * std::pow(x, 0.80); }},
    // japan3: bright and airy with a faint teal
    {[](double x) { return 0.04 + 0.90 * std::pow(x, 0.88); },
     [](double x) { return 0.07 + 0.93 * std::pow(x, 0.80); },
     [](double x) { return 0.08 + 0.90 * std::pow(x, 0.85); }},
    // mood: dark and contrasty, warm skin over cool shadows
    {[](double x) { return std::pow(sCurve(x, 0.5), 1.05); },
     [](double x) { return 0.02 + 0.95 * std::pow(sCurve(x, 0.45), 1.1); },
     [](double x) { return 0.08 + 0.80 * std::pow(sCurve(x, 0.4), 1.2); }},
    // moodgreen: soft, with a green cast
    {[](double x) { return 0.04 + 0.90 * sCurve(x, 0.3); },
     [](double x) { return 0.06 + 0.94 * std::pow(sCurve(x, 0.3), 0.9); },
     [](double x) { return 0.05 + 0.85 * sCurve(x, 0.3); }},
    // redscale: film loaded the wrong way round, red and orange throughout
    {[](double x) { return std::pow(x, 0.6); },
     [](double x) { return 0.85 * std::pow(x, 1.5); },
     [](double x) { return 0.35 * std::pow(x, 2.5); }},
    // warm
    {[](double x) { return std::pow(x, 0.88); },
     [](double x) { return std::pow(x, 0.97); },
     [](double x) { return 0.90 * std::pow(x, 1.12); }},
    // softwarm1: gentle, lifted and a little warm
    {[](double x) { return 0.06 + 0.92 * std::pow(x, 0.9); },
     [](double x) { return 0.05 + 0.90 * x; },
     [](double x) { return 0.05 + 0.82 * x; }},
    // new1: cold, blue light over a neutral scene
    {[](double x) { return 0.90 * std::pow(x, 1.1); },
     [](double x) { return 0.02 + 0.95 * x; },
     [](double x) { return 0.10 + 0.90 * std::pow(x, 0.85); }},
    // purple: lavender, blue and red lifted over green
    {[](double x) { return 0.05 + 0.90 * sCurve(x, 0.2); },
     [](double x) { return 0.02 + 0.85 * std::pow(x, 1.1); },
     [](double x) { return 0.10 + 0.90 * std::pow(x, 0.85); }},
    // xproc1: cross processed, hard red and green, flat yellowed blue
    {[](double x) { return sCurve(x, 0.7); },
     [](double x) { return std::pow(sCurve(x, 0.5), 0.9); },
     [](double x) { return 0.15 + 0.60 * x; }},
    // xproc2: cross processed toward cyan and magenta
    {[](double x) { return 0.05 + 0.95 * std::pow(sCurve(x, 0.6), 1.1); },
     [](double x) { return sCurve(x, 0.4); },
     [](double x) { return 0.20 + 0.65 * std::pow(x, 0.9); }},
    // green: a shaded green light
    {[](double x) { return 0.90 * std::pow(x, 1.05); },
     [](double x) { return 0.04 + 0.94 * std::pow(x, 0.92); },
     [](double x) { return 0.05 + 0.80 * x; }},
    // lemon: bright yellow
    {[](double x) { return 0.04 + 0.96 * std::pow(x, 0.85); },
     [](double x) { return 0.04 + 0.96 * std::pow(x, 0.85); },
     [](double x) { return 0.70 * std::pow(x, 1.15); }},
};
static_assert(std::size(kColorLookCurves) == PXColorLookLutFilenames.size());

template <size_t I>
Rgba colorLookEntry(int level) {
  const double x = level / 255.0;
  const ColourCurves& c = kColorLookCurves[I];
  return Rgba{toByte(c.r(x)), toByte(c.g(x)), toByte(c.b(x)), static_cast<uint8_t>(level)};
}

template <size_t... I>
void addColorLookTables(std::vector<LutSpec>& out, std::index_sequence<I...>) {
  (out.push_back({tableName(PXColorLookLutFilenames[I]), &colorLookEntry<I>}), ...);
}

template <size_t I>
Rgba presetLookEntry(int level) {
  const double x = level / 255.0;
  const ColourCurves& c = kPresetLookCurves[I];
  return Rgba{toByte(c.r(x)), toByte(c.g(x)), toByte(c.b(x)), static_cast<uint8_t>(level)};
}

template <size_t... I>
void addPresetLookTables(std::vector<LutSpec>& out, std::index_sequence<I...>) {
  (out.push_back({tableName(PXPresetLookLutFilenames[I]), &presetLookEntry<I>}), ...);
}

template <size_t... I>
void addToneTables(std::vector<LutSpec>& out, std::index_sequence<I...>) {
  (out.push_back({tableName(PXMonochromeToneLutFilenames[I]), &toneEntry<I>}), ...);
}

template <size_t... I>
void addTintTables(std::vector<LutSpec>& out, std::index_sequence<I...>) {
  (out.push_back({tableName(PXMonochromeTintLutFilenames[I]), &tintEntry<I>}), ...);
}

}  // namespace

std::span<const LutSpec> bundleLuts() {
  // Only names that the filters load belong here (filters/lut/lut_names.h):
  // the bundle carries no table that nothing reads.
  static const std::vector<LutSpec> tables = [] {
    std::vector<LutSpec> out;
    addToneTables(out, std::make_index_sequence<PXMonochromeToneLutFilenames.size()>());
    addTintTables(out, std::make_index_sequence<PXMonochromeTintLutFilenames.size()>());
    addPresetLookTables(out, std::make_index_sequence<PXPresetLookLutFilenames.size()>());
    addColorLookTables(out, std::make_index_sequence<PXColorLookLutFilenames.size()>());
    addArtTables(out);
    return out;
  }();
  return tables;
}

}  // namespace bundlegen
