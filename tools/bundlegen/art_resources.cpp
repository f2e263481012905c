#include "tools/bundlegen/art_resources.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "filters/lut/lut_names.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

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
    {{72, 26, 62}, {228, 200, 166}},   // purple ink on brown paper
    {{8, 12, 16}, {176, 218, 222}},    // black ink on blue paper
    {{8, 16, 10}, {184, 226, 190}},    // black ink on green paper
    {{30, 26, 120}, {234, 232, 250}},  // purple
    {{38, 38, 36}, {232, 230, 220}},   // gray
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

namespace {

constexpr int kStrokeSide = 128;

// Ink laid on white: the darker of what is there and the stroke, so crossing
// strokes never lighten each other.
void ink(std::vector<uint8_t>& grey, int x, int y, double coverage) {
  x = ((x % kStrokeSide) + kStrokeSide) % kStrokeSide;
  y = ((y % kStrokeSide) + kStrokeSide) % kStrokeSide;
  uint8_t& v = grey[static_cast<size_t>(y) * kStrokeSide + x];
  v = std::min(v, toByte(255 * (1 - std::clamp(coverage, 0.0, 1.0))));
}

// Diagonal lines (x + y constant, wrapping, so the tile repeats), `spacing`
// pixels apart; darker tones add the crossing diagonal and then a third set.
std::vector<uint8_t> lineStrokes(int k) {
  std::vector<uint8_t> grey(kStrokeSide * kStrokeSide, 255);
  const int spacings[] = {4, 4, 8, 8, 8, 16, 16};
  const int sets = k <= 1 ? 3 : (k <= 3 ? 2 : 1);
  const int spacing = spacings[k];
  for (int set = 0; set < sets; ++set) {
    for (int y = 0; y < kStrokeSide; ++y) {
      for (int x = 0; x < kStrokeSide; ++x) {
        const int along = set == 0 ? x + y : (set == 1 ? x - y + kStrokeSide : x);
        const int d = along % spacing;
        const double distance = std::min(d, spacing - d);
        ink(grey, x, y, 1.0 - distance * 0.8);
      }
    }
  }
  return grey;
}

// Stippling: round dots at seeded random places, wrapping; darker tones many more.
std::vector<uint8_t> dotStrokes(int k) {
  std::vector<uint8_t> grey(kStrokeSide * kStrokeSide, 255);
  std::mt19937 random(1000 + k);
  std::uniform_int_distribution<int> place(0, kStrokeSide - 1);
  const int counts[] = {1400, 1000, 700, 450, 280, 150, 70};
  for (int i = 0; i < counts[k]; ++i) {
    const int cx = place(random), cy = place(random);
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const double r = std::sqrt(double(dx * dx + dy * dy));
        ink(grey, cx + dx, cy + dy, 1.6 - r * 0.7);
      }
    }
  }
  return grey;
}

fnd::Data strokePNG(const std::vector<uint8_t>& grey) {
  std::vector<uint8_t> rgba(grey.size() * 4);
  for (size_t i = 0; i < grey.size(); ++i) {
    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = grey[i];
    rgba[i * 4 + 3] = 255;
  }
  const auto image = gfx::Image::createFromPixels(rgba.data(), kStrokeSide * 4, kStrokeSide, kStrokeSide,
                                                  gfx::PixelLayout::RGBX);
  return gfx::encodePNG(*image);
}

}  // namespace

void addArtImages(std::vector<GeneratedFile>& out) {
  for (int k = 0; k < 7; ++k) {
    out.push_back({"hatching_line_" + std::to_string(k) + ".png", strokePNG(lineStrokes(k))});
    out.push_back({"hatching_dot_" + std::to_string(k) + ".png", strokePNG(dotStrokes(k))});
  }
}

}  // namespace bundlegen
