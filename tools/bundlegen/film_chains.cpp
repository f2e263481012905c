#include "tools/bundlegen/film_chains.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "platform/foundation/log.h"

namespace bundlegen {
namespace {

// A step of a chain as the file stores it: the class name the reader builds
// it by, its names and its settings. The generator does not run filters, so
// it needs none of their code.
class Step : public PXFilter {
 public:
  explicit Step(std::string className) : className_(std::move(className)) {}
  const char* className() const override { return className_.c_str(); }

 protected:
  std::shared_ptr<PXFilter> newInstance() const override { return std::make_shared<Step>(className_); }

 private:
  std::string className_;
};

std::shared_ptr<Step> step(const char* className, const char* internalName, const char* name) {
  auto s = std::make_shared<Step>(className);
  s->setInternalName(internalName);
  s->setName(name);
  return s;
}

PXFilterParameterValueContainer& settings(const std::shared_ptr<Step>& s) { return *s->parameterValueContainer(); }

// ---------------------------------------------------------------- the steps

// A preset look of the colour or monochrome lists at a strength, named as
// those panels name their steps.
std::shared_ptr<Step> preset(const char* className, const char* name, float strength, bool monochrome = false) {
  auto s = step(className, monochrome ? "monochromeFilter2" : "colorFilter", name);
  settings(s).setStringValue_forParameter(className, "currentFilterClassName");
  settings(s).setFloatValue_forParameter(strength, kPXBlendFactor);
  return s;
}

std::shared_ptr<Step> fade(float amount) {
  auto s = step("PXFadeFilter", "fade", "Fade");
  settings(s).setFloatValue_forParameter(amount, "fadeAmount");
  return s;
}

std::shared_ptr<Step> grain(float amount, float size) {
  auto s = step("PXFilmGrainFilter", "filmGrain", "Film Grain");
  settings(s).setFloatValue_forParameter(amount, "grainAmount");
  settings(s).setFloatValue_forParameter(size, "grainSize");
  return s;
}

// One of the one-slider adjustments ("saturation", "temperature", ...).
std::shared_ptr<Step> slider(const char* className, const char* internalName, const char* name, float value) {
  auto s = step(className, internalName, name);
  settings(s).setFloatValue_forParameter(value, "parameter");
  return s;
}

std::shared_ptr<Step> darkCorners(float strength) {
  auto s = step("PXVignetteFilter", "vignette", "Vignette");
  settings(s).setFloatValue_forParameter(strength, "parameter");
  return s;
}

// An overlay step as the overlay panels write it: a stretched image with
// the identity matrices, so its blend mode is read as it stands (1 multiply,
// 2 add, 3 screen, 4 overlay). A tiled paper is written without matrices,
// and the filter lays its tiles for the photo's size.
std::shared_ptr<Step> overlay(const char* panel, const char* image, int decorateMode, int blendMode, float strength) {
  auto s = step("PXOverlayFilter", panel, image);
  auto& c = settings(s);
  c.setStringValue_forParameter(image, "overlayImage");
  c.setIntValue_forParameter(decorateMode, "decorateMode");
  c.setIntValue_forParameter(blendMode, "blendMode");
  c.setFloatValue_forParameter(strength, kPXBlendFactor);
  if (decorateMode != 0) {
    constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.setIntValue_forParameter(0, "rotateCount");
    c.setFloat32CArrayValue_count_forParameter(kIdentity, 9, "rotateMatrix");
    c.setFloat32CArrayValue_count_forParameter(kIdentity, 9, "overlayMatrix");
  }
  return s;
}

std::shared_ptr<Step> paper(const char* image, float strength) { return overlay("paper", image, 0, 1, strength); }
std::shared_ptr<Step> leak(const char* image, int blendMode, float strength) {
  return overlay("lightleak", image, 1, blendMode, strength);
}
std::shared_ptr<Step> vignette(const char* image, int blendMode, float strength) {
  return overlay("vignette", image, 1, blendMode, strength);
}
std::shared_ptr<Step> noise(const char* image, int blendMode, float strength) {
  return overlay("noise", image, 1, blendMode, strength);
}

// ---------------------------------------------------------------- tone curves

using Points = std::initializer_list<std::pair<double, double>>;

// A smooth curve through the points (levels 0 to 255, x rising) that never
// overshoots between them: monotone cubic interpolation.
std::array<uint8_t, 256> curve(Points pointList) {
  const std::vector<std::pair<double, double>> p(pointList);
  const size_t n = p.size();
  std::vector<double> slope(n - 1), tangent(n);
  for (size_t i = 0; i + 1 < n; ++i) slope[i] = (p[i + 1].second - p[i].second) / (p[i + 1].first - p[i].first);
  tangent[0] = slope[0];
  tangent[n - 1] = slope[n - 2];
  for (size_t i = 1; i + 1 < n; ++i) {
    tangent[i] = slope[i - 1] * slope[i] <= 0 ? 0 : (slope[i - 1] + slope[i]) / 2;
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    if (slope[i] == 0) {
      tangent[i] = tangent[i + 1] = 0;
      continue;
    }
    const double a = tangent[i] / slope[i], b = tangent[i + 1] / slope[i];
    const double h = std::hypot(a, b);
    if (h > 3) {
      tangent[i] = 3 * a / h * slope[i];
      tangent[i + 1] = 3 * b / h * slope[i];
    }
  }
  std::array<uint8_t, 256> out{};
  for (int level = 0; level < 256; ++level) {
    size_t i = 0;
    while (i + 2 < n && level > p[i + 1].first) ++i;
    const double x0 = p[i].first, x1 = p[i + 1].first, dx = x1 - x0;
    const double t = std::clamp((level - x0) / dx, 0.0, 1.0);
    const double t2 = t * t, t3 = t2 * t;
    const double y = (2 * t3 - 3 * t2 + 1) * p[i].second + (t3 - 2 * t2 + t) * dx * tangent[i] +
                     (-2 * t3 + 3 * t2) * p[i + 1].second + (t3 - t2) * dx * tangent[i + 1];
    out[level] = static_cast<uint8_t>(std::lround(std::clamp(y, 0.0, 255.0)));
  }
  return out;
}

constexpr Points kStraight = {{0, 0}, {255, 255}};

// The curve filter's map: entry i is the red, green, blue and master outputs of level i.
std::shared_ptr<Step> curves(Points red, Points green, Points blue, Points master) {
  const auto r = curve(red), g = curve(green), b = curve(blue), m = curve(master);
  uint8_t map[1024];
  for (int i = 0; i < 256; ++i) {
    map[i * 4] = r[i];
    map[i * 4 + 1] = g[i];
    map[i * 4 + 2] = b[i];
    map[i * 4 + 3] = m[i];
  }
  auto s = step("PXCurveFilter", "curve", "Curves");
  settings(s).setUnsignedCharCArrayValue_count_forParameter(map, sizeof map, "colormap");
  return s;
}

std::shared_ptr<Step> tone(Points master) { return curves(kStraight, kStraight, kStraight, master); }

// ---------------------------------------------------------------- the looks

using Chain = std::vector<std::shared_ptr<PXFilter>>;

std::vector<Chain> looks() {
  return {
      // 01 warm print: the cafe table, lifted blacks, fine grain, soft corners.
      {preset("PXCafeFilter", "Cafe", 0.8f), fade(0.15f), grain(0.04f, 1.6f), vignette("vignette1", 1, 0.6f)},
      // 02 faded summer: warm highlights, milky shadows and a leak from the left.
      {curves({{0, 18}, {128, 140}, {255, 255}}, {{0, 10}, {128, 130}, {255, 246}}, {{0, 30}, {128, 118}, {255, 220}},
              kStraight),
       fade(0.35f), leak("lightleak1", 3, 0.6f), grain(0.05f, 1.7f)},
      // 03 cross-processed: hard red and green, blue lifted and flattened.
      {curves({{0, 0}, {64, 50}, {192, 210}, {255, 255}}, {{0, 0}, {64, 56}, {192, 212}, {255, 255}},
              {{0, 50}, {128, 120}, {255, 190}}, kStraight),
       slider("PXSaturationFilter", "saturation", "Saturation", 1.3f), vignette("vignette2", 1, 0.4f)},
      // 04 cool slide: crisp contrast, blue shadows.
      {preset("PXBrilliant3Filter", "Brilliant3", 0.6f),
       curves(kStraight, kStraight, {{0, 24}, {128, 132}, {255, 250}}, {{0, 0}, {64, 52}, {192, 204}, {255, 255}}),
       grain(0.03f, 1.5f)},
      // 05 silver gelatin: deep blacks, coarse grain, dark corners.
      {preset("PXSilver1Filter", "Silver1", 1.0f, true), tone({{0, 0}, {70, 50}, {180, 200}, {255, 255}}),
       grain(0.09f, 2.2f), vignette("vignette1", 1, 0.7f)},
      // 06 sepia on canvas.
      {preset("PXSepia4Filter", "Sepia4", 1.0f, true), paper("canvas1", 0.5f), vignette("vignette1", 1, 0.5f)},
      // 07 instant: green-cyan shadows, cream highlights, hazy edges.
      {curves({{0, 20}, {128, 134}, {255, 248}}, {{0, 34}, {128, 132}, {255, 244}}, {{0, 40}, {128, 122}, {255, 214}},
              kStraight),
       fade(0.4f), slider("PXSaturationFilter", "saturation", "Saturation", 0.8f),
       vignette("vignette3", 2, 0.4f)},
      // 08 expired stock: magenta cast, a corner leak, stains.
      {curves({{0, 12}, {128, 140}, {255, 255}}, {{0, 0}, {128, 116}, {255, 236}}, {{0, 20}, {128, 136}, {255, 240}},
              kStraight),
       leak("lightleak8", 3, 0.7f), noise("grunge01", 4, 0.5f), grain(0.1f, 2.0f)},
      // 09 golden hour: the landscape table, warmth, a leak from above.
      {preset("PXLandscape2Filter", "Landscape2", 0.6f),
       slider("PXTemperatureFilter", "temperature", "Temperature", 0.4f), leak("lightleak5", 3, 0.5f)},
      // 10 noir: hard black and white, dust, heavy corners.
      {preset("PXBW5Filter", "BW5", 1.0f, true), tone({{0, 0}, {90, 60}, {170, 200}, {255, 255}}),
       noise("grunge06", 3, 0.5f), vignette("vignette2", 1, 0.8f), grain(0.12f, 2.4f)},
      // 11 teal and orange.
      {curves({{0, 0}, {100, 90}, {200, 222}, {255, 255}}, {{0, 10}, {128, 128}, {255, 240}},
              {{0, 40}, {100, 110}, {200, 180}, {255, 220}}, kStraight),
       slider("PXVibranceFilter", "vibrance", "Vibrance", 1.3f), darkCorners(0.4f)},
      // 12 pastel on washi paper.
      {preset("PXJapan2Filter", "Japan2", 0.8f), fade(0.25f), paper("japanese", 0.4f)},
      // 13 desert: the Sahara matrices, grain, a leak from the corner.
      {preset("PXSahara3Filter", "Sahara3", 0.7f), grain(0.05f, 1.8f), leak("lightleak4", 3, 0.5f)},
      // 14 toy camera: loud colour, hard curve, black corners, a red leak.
      {slider("PXSaturationFilter", "saturation", "Saturation", 1.45f),
       tone({{0, 0}, {64, 40}, {192, 222}, {255, 255}}), vignette("vignette2", 1, 1.0f), leak("lightleak3", 3, 0.5f)},
      // 15 bleach bypass: little colour, much contrast, plaster.
      {slider("PXSaturationFilter", "saturation", "Saturation", 0.45f),
       slider("PXContrastFilter", "contrast", "Contrast", 1.4f), grain(0.06f, 1.9f), paper("structure2", 0.5f)},
      // 16 old postcard: warm and faded on recycled card, stained.
      {preset("PXVelloFilter", "Vello", 0.7f), fade(0.3f), paper("recycle", 0.6f), noise("grunge", 1, 0.45f)},
      // 17 blue hour: cold cast, a pale glow round the edges.
      {curves({{0, 0}, {128, 112}, {255, 236}}, {{0, 6}, {128, 126}, {255, 248}}, {{0, 36}, {128, 150}, {255, 255}},
              kStraight),
       slider("PXTemperatureFilter", "temperature", "Temperature", -0.4f), vignette("vignette4", 2, 0.3f),
       grain(0.04f, 1.6f)},
      // 18 old movie: sepia, faded, scratched and dusty.
      {preset("PXSepia1Filter", "Sepia1", 0.7f, true), fade(0.2f), noise("grunge03", 4, 0.7f),
       noise("etching", 2, 0.4f), vignette("vignette2", 1, 0.6f), grain(0.1f, 2.1f)},
  };
}

}  // namespace

void addFilmChains(std::vector<GeneratedFile>& files) {
  const std::vector<Chain> chains = looks();
  for (size_t i = 0; i < chains.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", i + 1);
    const std::string name = number + std::string(PXFilterIOManager::kFileExtension);
    std::string reason;
    fnd::Data bytes = PXFilterIOManager::fileDataForFilterArray(chains[i], reason);
    if (bytes.empty()) {
      fnd::logf("bundlegen: the chain %s could not be written: %s", name.c_str(), reason.c_str());
      continue;
    }
    files.push_back({name, std::move(bytes)});
  }
}

}  // namespace bundlegen
