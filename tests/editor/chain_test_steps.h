#pragma once
// The chains the fused and kept-result suites render: the 34 presets, the
// bundled film chains, every kind of point step, and how far two renders
// are apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/lut/lookup.h"
#include "platform/graphics/image.h"

namespace chaintest {

using Bytes = std::vector<uint8_t>;
using Steps = std::vector<std::shared_ptr<PXFilter>>;

inline constexpr const char* kPresets[] = {
    "PXCafeFilter",       "PXDawnFilter",         "PXBW4Filter",           "PXSilver1Filter",
    "PXJapan1Filter",     "PXJapan2Filter",       "PXJapan3Filter",        "PXBrilliant2Filter",
    "PXBrilliant3Filter", "PXBrilliant4Filter",   "PXBrilliant5Filter",    "PXExchangeGB1Filter",
    "PXExchangeGB2Filter", "PXSahara2Filter",     "PXSahara3Filter",       "PXRestrainColor2Filter",
    "PXVelloFilter",      "PXLandscape2Filter",   "PXLightSilverFilter",   "PXSilverFilter",
    "PXSepia1Filter",     "PXSepia2Filter",       "PXSepia3Filter",        "PXSepia4Filter",
    "PXSepia5Filter",     "PXSepia6Filter",       "PXSepia7Filter",        "PXSepia8Filter",
    "PXBW1Filter",        "PXBW2Filter",          "PXBW3Filter",           "PXBW5Filter",
    "PXBW6Filter",        "PXBW7Filter",
};
static_assert(std::size(kPresets) == 34);

inline constexpr int kBundledChainCount = 18;

template <class Filter>
std::shared_ptr<PXFilter> slider(float value) {
  auto filter = std::make_shared<Filter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}

inline std::shared_ptr<PXFilter> lookupTable(const char* name, float blend) {
  auto filter = std::make_shared<PXLookupFilter>();
  filter->parameterValueContainer()->setStringValue_forParameter(name, "lutFilename");
  filter->parameterValueContainer()->setFloatValue_forParameter(blend, "blendFactor");
  return filter;
}

// Every kind of point step, contrast (which measures its input) in the middle.
inline Steps pointSteps() {
  return {slider<PXBrightnessFilter>(1.15f), slider<PXGammaFilter>(1.3f),  slider<PXSaturationFilter>(1.4f),
          slider<PXVibranceFilter>(0.7f),    slider<PXContrastFilter>(1.3f), slider<PXTemperatureFilter>(-0.2f),
          lookupTable("lut_b3.tex", 0.6f),   slider<PXBrightnessFilter>(1.0f), lookupTable("lut_b5.tex", 1.0f)};
}

// "01.qtf" .. "18.qtf" by number (1-based); empty name when out of range.
inline std::string bundledChainName(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%02d.qtf", number);
  return name;
}

// The steps of a bundled chain, or none (a failed expectation).
inline Steps bundledChain(int number) {
  const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFileFromResourceDir(bundledChainName(number));
  EXPECT_TRUE(chain) << bundledChainName(number);
  return chain ? chain->getFiltersArray() : Steps{};
}

// The largest difference of a byte of two RGBA images (alpha too, unless
// left out); -1 when the sizes differ.
inline int worstLevelDifference(const Bytes& a, const Bytes& b, bool alpha = true) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (alpha || i % 4 != 3) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  }
  return worst;
}

// How far a thumbnail made inside a fused run may be from the thumbnail of
// the step's own result: the run's steps are drawn on the small image
// before it, so they act on pixels already mixed by the scaling.
inline constexpr int kThumbnailLevels = 2;

// Expects two renders of one size within `levels`; returns the worst
// difference (-1 for sizes that differ).
inline int expectWithin(const Bytes& got, const Bytes& want, int levels, const std::string& what,
                        bool alpha = true) {
  EXPECT_EQ(got.size(), want.size()) << what;
  const int worst = worstLevelDifference(got, want, alpha);
  EXPECT_LE(worst, levels) << what;
  return worst;
}

// A history thumbnail's bytes (RGBA); empty for none.
inline Bytes bytesOf(const gfx::Image* image) {
  if (!image) return {};
  const fnd::Data data = image->copyPixels(gfx::PixelLayout::RGBAStraight);
  return Bytes(data.begin(), data.end());
}

}  // namespace chaintest
