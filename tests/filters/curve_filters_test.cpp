/*
 * Checks the curve, fade and film grain filters by running them on small pictures and reading the
 * bytes back. For curve and fade the expected bytes are worked out on the CPU from 256-entry
 * tables, so the comparisons are exact; grain has no such table and is judged by statistics and by
 * repeatability. Small helpers build the input, store filter parameters and compute the expected
 * result, and the tests combine them. Filters change the image they are given, so the tests build
 * a new image or clone for each run. The last tests pin the registry values and compare whole
 * looks with golden pictures.
 */
#include "filters/adjust/curve_filters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/curve_model.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/log.h"
#include "tests/support/test_pictures.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"

namespace curve_filters_test {

using Bytes = std::vector<uint8_t>;
using Table = std::array<uint8_t, 256>;
using testsupport::pixelsOf;

constexpr int kW = 256;
constexpr int kH = 2;

Bytes ramp() { return testsupport::levelRamp(kW, kH, testsupport::RampAlpha::Opaque); }

// The defaults fit ramp() only. Any other picture must pass its own w and h, because the vector's
// size is not checked against them.
std::shared_ptr<PXImageWrapper> imageOf(const Bytes& pixels, int w = kW, int h = kH) {
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.data(), w, h);
  return image;
}

// The cast keeps just the low byte, so f must stay within 0..255; a result of 256 would be stored
// as 0.
Table tableOf(const std::function<int(int)>& f) {
  Table t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(f(i));
  return t;
}

const Table kIdentity = tableOf([](int i) { return i; });
const Table kInvert = tableOf([](int i) { return 255 - i; });
const Table kHalf = tableOf([](int i) { return i / 2; });
// Each table leaves its own mark on a level: 200 becomes 200, 55, 100 and 240 in the four tables.
// Giving channels different tables therefore exposes a swapped channel.
const Table kThreshold = tableOf([](int i) { return i < 128 ? 10 : 240; });

// Packs four tables into 256 entries of four bytes. The master is the first argument but goes into
// the fourth byte of each entry, after red, green and blue.
Bytes colorMap(const Table& all, const Table& red, const Table& green, const Table& blue) {
  Bytes map(1024);
  for (int i = 0; i < 256; ++i) {
    map[i * 4] = red[i];
    map[i * 4 + 1] = green[i];
    map[i * 4 + 2] = blue[i];
    map[i * 4 + 3] = all[i];
  }
  return map;
}

// The reference result: the channel's table is looked up first and the master is applied to its
// output. The order matters: with red kInvert and master kHalf, level 0 goes to 255 and then 127,
// while the reverse order would give 255. The fourth byte is left as it was.
Bytes mapped(Bytes p, const Table& all, const Table& red, const Table& green, const Table& blue) {
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = all[red[p[i]]];
    p[i + 1] = all[green[p[i + 1]]];
    p[i + 2] = all[blue[p[i + 2]]];
  }
  return p;
}

// Stores whatever length it is given, which lets the tests plant arrays that are too short.
void setBytes(PXFilter& filter, const char* name, const Bytes& bytes) {
  filter.parameterValueContainer()->setUnsignedCharCArrayValue_count_forParameter(
      bytes.data(), static_cast<uint32_t>(bytes.size()), name);
}

void setLegacy(PXFilter& filter, const Table& all, const Table& red, const Table& green, const Table& blue) {
  // This order has to match the order of the names in kLegacyColorMaps, since the two are paired
  // by index.
  const Table* tables[] = {&all, &red, &green, &blue};
  for (int c = 0; c < 4; ++c) setBytes(filter, PXCurveFilter::kLegacyColorMaps[c], Bytes(tables[c]->begin(), tables[c]->end()));
}

std::shared_ptr<PXFilter> fade(float amount) {
  auto filter = std::make_shared<PXFadeFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(amount, PXFadeFilter::kFadeAmount);
  return filter;
}

std::shared_ptr<PXFilter> grain(float amount, float size) {
  auto filter = std::make_shared<PXFilmGrainFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(amount, PXFilmGrainFilter::kGrainAmount);
  filter->parameterValueContainer()->setFloatValue_forParameter(size, PXFilmGrainFilter::kGrainSize);
  return filter;
}

class CurveFiltersTest : public EngineGLTest {};

// ---------------------------------------------------------------- curve

TEST_F(CurveFiltersTest, CurveMapsEachChannelThenTheMaster) {
  struct Case {
    const char* what;
    std::function<void(PXFilter&)> store;
    Bytes expected;
  };
  const Bytes in = ramp();
  const Case cases[] = {
      {"colormap", [](PXFilter& f) { setBytes(f, PXCurveFilter::kColorMap, colorMap(kHalf, kInvert, kThreshold, kIdentity)); },
       mapped(in, kHalf, kInvert, kThreshold, kIdentity)},
      {"legacy maps interleaved", [](PXFilter& f) { setLegacy(f, kThreshold, kHalf, kIdentity, kInvert); },
       mapped(in, kThreshold, kHalf, kIdentity, kInvert)},
      {"colormap wins over the legacy maps",
       [](PXFilter& f) {
         setLegacy(f, kThreshold, kHalf, kIdentity, kInvert);
         // Both kinds of map are valid here but give different pictures, so the output shows which
         // one was used. Red level 0 becomes 255 through the colormap, but would become 10 through
         // the legacy maps.
         setBytes(f, PXCurveFilter::kColorMap, colorMap(kIdentity, kInvert, kInvert, kInvert));
       },
       mapped(in, kIdentity, kInvert, kInvert, kInvert)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PXCurveFilter filter;
    c.store(filter);
    auto image = imageOf(in);
    fnd::LogCapture log;
    filter.process(*image);
    EXPECT_EQ(pixelsOf(*image), c.expected);
    // Maps that can be read must be applied without a log line; the unreadable ones further down
    // must log one.
    EXPECT_EQ(log.count(), 0u);
  }
}

TEST_F(CurveFiltersTest, IdentityMapsLeaveTheImageAsItIsInItsForm) {
  const Bytes in = ramp();
  std::vector<std::shared_ptr<PXFilter>> filters;
  auto identity = std::make_shared<PXCurveFilter>();
  setBytes(*identity, PXCurveFilter::kColorMap, colorMap(kIdentity, kIdentity, kIdentity, kIdentity));
  filters.push_back(identity);
  // Channels that undo each other through the master are a no-op too.
  auto inverted = std::make_shared<PXCurveFilter>();
  // For example, level 40 goes to 215 in its channel and back to 40 in the master, so a no-op has
  // to be recognised from the combined result and not from each table alone.
  setBytes(*inverted, PXCurveFilter::kColorMap, colorMap(kInvert, kInvert, kInvert, kInvert));
  filters.push_back(inverted);
  filters.push_back(fade(0));
  filters.push_back(grain(0, 2));
  for (const auto& filter : filters) {
    SCOPED_TRACE(filter->className());
    auto image = imageOf(in);
    filter->process(*image);
    // Equal pixels alone would not show that the picture had been moved to another form and back.
    // The form is checked before the pixels are read, so the readback cannot influence it.
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
    EXPECT_EQ(pixelsOf(*image), in);
  }
}

TEST_F(CurveFiltersTest, MapsThatCannotBeReadLeaveTheImageUnchanged) {
  struct Case {
    const char* what;
    std::function<void(PXFilter&)> store;
  };
  const Case cases[] = {
      {"nothing stored", [](PXFilter&) {}},
      {"colormap one entry short",
       [](PXFilter& f) { setBytes(f, PXCurveFilter::kColorMap, Bytes(1020, 0)); }},
      {"a short colormap is not covered by whole legacy maps",
       [](PXFilter& f) {
         // Whole inverting maps are stored first, so falling back to them would visibly change the
         // ramp. A colormap that is present but unreadable has to stop the filter instead.
         setLegacy(f, kInvert, kInvert, kInvert, kInvert);
         setBytes(f, PXCurveFilter::kColorMap, Bytes(16, 0));
       }},
      {"colormap of another type",
       [](PXFilter& f) { f.parameterValueContainer()->setFloatValue_forParameter(1, PXCurveFilter::kColorMap); }},
      {"three legacy maps",
       [](PXFilter& f) {
         setLegacy(f, kInvert, kInvert, kInvert, kInvert);
         f.parameterValueContainer()->removeParameter("colormap_blue");
       }},
      {"a short legacy map",
       [](PXFilter& f) {
         setLegacy(f, kInvert, kInvert, kInvert, kInvert);
         // Replaces one of the four whole maps with one a single byte short; the three good ones
         // must not be applied on their own.
         setBytes(f, "colormap_green", Bytes(255, 0));
       }},
  };
  const Bytes in = ramp();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PXCurveFilter filter;
    c.store(filter);
    auto image = imageOf(in);
    fnd::LogCapture log;
    filter.process(*image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
    EXPECT_EQ(pixelsOf(*image), in);
    EXPECT_EQ(log.countContaining("PXCurveFilter"), 1u);
  }
}

// ---------------------------------------------------------------- fade

TEST_F(CurveFiltersTest, FadeLiftsBlackThroughTheCurveModelsMap) {
  for (const float amount : {0.5f, 1.0f}) {
    SCOPED_TRACE(amount);
    PXCurveModel model;
    // The black point rises to 32 at half strength and 64 at full, while 70 and 255 stay fixed.
    // Only the master is set, so the expected picture uses identity tables for the channels.
    model.setInteractablePoints_ofCurveChannel({{0, amount * 64.0f}, {70, 70}, {255, 255}}, PXCurveChannelAll);
    Table master{};
    ASSERT_TRUE(model.getCurveChannel_colorMap(PXCurveChannelAll, master.data()));
    auto image = imageOf(ramp());
    fade(amount)->process(*image);
    EXPECT_EQ(pixelsOf(*image), mapped(ramp(), master, kIdentity, kIdentity, kIdentity));
    EXPECT_EQ(master[0], amount * 64);
    EXPECT_EQ(master[70], 70);
  }
  // The pinned start of the half-strength map, seen through the image.
  auto image = imageOf(ramp());
  fade(0.5f)->process(*image);
  const Bytes out = pixelsOf(*image);
  // The loop above takes its expectation from the curve model itself, so a change in the model
  // would move both sides together. These literal values catch that.
  const uint8_t start[] = {32, 32, 32, 33, 33, 34, 34, 35};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i * 4], start[i]) << "level " << i;
}

// ---------------------------------------------------------------- film grain

struct GrainStats {
  double meanShift = 0;     // of the grain: near 0
  double spread = 0;        // standard deviation of the grain
  double neighbourStep = 0; // mean |difference| between horizontal neighbours
};

// Adds grain to an even mid grey, so each pixel's difference from 128 is the grain itself, with
// room to move both up and down.
GrainStats grainOnGrey(float amount, float size) {
  constexpr int w = 128;
  constexpr int h = 96;
  const Bytes grey(static_cast<size_t>(w) * h * 4, 128);
  auto image = imageOf(grey, w, h);
  grain(amount, size)->process(*image);
  const Bytes out = pixelsOf(*image);
  GrainStats s;
  if (out.size() != grey.size()) {
    // ASSERT macros need a function returning void, so the failure is recorded by hand and zeroed
    // statistics are returned.
    ADD_FAILURE() << "no picture";
    return s;
  }
  double sum = 0;
  double squares = 0;
  double steps = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 4];
      // Equal channels are what allow the statistics below to be taken from the red byte alone.
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "grain is the same in every channel";
      const double d = double(p[0]) - 128;
      sum += d;
      squares += d * d;
      // p[-4] is the red byte of the pixel to the left. Skipping x = 0 avoids pairing it with the
      // end of the previous row, and reading before the buffer in the first row.
      if (x > 0) steps += std::abs(int(p[0]) - int(p[-4]));
    }
  }
  const double n = double(w) * h;
  s.meanShift = sum / n;
  // Variance as the mean of the squares minus the square of the mean, so an overall shift in
  // brightness does not count as grain.
  s.spread = std::sqrt(squares / n - s.meanShift * s.meanShift);
  // A row of 128 pixels has 127 neighbouring pairs, hence w - 1.
  s.neighbourStep = steps / (double(w - 1) * h);
  return s;
}

TEST_F(CurveFiltersTest, GrainFollowsAmountAndSize) {
  const GrainStats standard = grainOnGrey(0.075f, 1.725f);
  // Also keeps the divisor of the ratio below well away from zero.
  EXPECT_GT(standard.spread, 2.0);
  EXPECT_LT(std::abs(standard.meanShift), 2.0);

  const GrainStats strong = grainOnGrey(0.15f, 1.725f);
  // Twice the amount should give about twice the spread; 1.7 to 2.3 is accepted.
  EXPECT_NEAR(strong.spread / standard.spread, 2.0, 0.3);

  // Larger grain is smoother from one pixel to the next.
  const GrainStats fine = grainOnGrey(0.15f, 1.5f);
  // Uses the same amount as the fine grain, because the neighbour step also grows with strength.
  // The sizes are the two ends of the slider.
  const GrainStats coarse = grainOnGrey(0.15f, 2.5f);
  EXPECT_GT(fine.neighbourStep, coarse.neighbourStep * 1.2);
}

TEST_F(CurveFiltersTest, GrainIsTheSameForTheSameSettings) {
  const auto photo = testsupport::photoCrop("astronaut.png", 0, 140, 200, 150);
  ASSERT_NE(photo, nullptr);
  auto first = photo->clone();
  auto second = photo->clone();
  grain(0.1f, 2.0f)->process(*first);
  // grain() builds a new filter for each call, so equal output shows that the pattern does not
  // depend on the filter object or on an earlier run.
  grain(0.1f, 2.0f)->process(*second);
  const Bytes a = pixelsOf(*first);
  EXPECT_EQ(a, pixelsOf(*second));
  EXPECT_NE(a, pixelsOf(*photo));
  // Other settings seed another pattern.
  auto other = photo->clone();
  grain(0.1f, 2.1f)->process(*other);
  EXPECT_NE(a, pixelsOf(*other));
}

// ---------------------------------------------------------------- registry

TEST_F(CurveFiltersTest, NamesAndSliders) {
  PXCurveFilter curve;
  EXPECT_EQ(curve.internalName(), "curve");
  EXPECT_EQ(curve.name(), "Curve");
  EXPECT_EQ(curve.getFilterParameterRegistryItemCount(), 0u);

  struct Item {
    const char* name;
    const char* display;
    double def, min, max, minShown, maxShown;
  };
  struct Case {
    std::shared_ptr<PXFilter> filter;
    const char* internalName;
    const char* displayName;
    std::vector<Item> items;
  };
  const Case cases[] = {
      {std::make_shared<PXFadeFilter>(), "fade", "Fade", {{"fadeAmount", "", 0.5, 0, 1, 0, 100}}},
      {std::make_shared<PXFilmGrainFilter>(),
       "filmGrain",
       "Film Grain",
       {{"grainAmount", "Amount", 0.075, 0, 0.15, 0, 100}, {"grainSize", "Size", 1.725, 1.5, 2.5, 10, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internalName);
    EXPECT_EQ(c.filter->internalName(), c.internalName);
    EXPECT_EQ(c.filter->name(), c.displayName);
    // Stops here on a mismatch, so the loop never asks the registry for an index it does not have.
    // The order of the items is part of the check.
    ASSERT_EQ(c.filter->getFilterParameterRegistryItemCount(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      const auto item = c.filter->getFilterParameterRegistryItemByIndex(i);
      const Item& want = c.items[i];
      EXPECT_EQ(item->internalName(), want.name);
      EXPECT_EQ(item->displayName(), want.display);
      EXPECT_EQ(item->controlType(), 1);
      // Compared as doubles: a default such as 0.075 that had passed through a float would no
      // longer match.
      EXPECT_DOUBLE_EQ(item->defaultValue(), want.def);
      EXPECT_DOUBLE_EQ(item->minValue(), want.min);
      EXPECT_DOUBLE_EQ(item->maxValue(), want.max);
      EXPECT_DOUBLE_EQ(item->minDisplayValue(), want.minShown);
      EXPECT_DOUBLE_EQ(item->maxDisplayValue(), want.maxShown);
    }
  }
  EXPECT_TRUE(PXFilmGrainFilter::GPUSupported());
}

// ---------------------------------------------------------------- looks

TEST_F(CurveFiltersTest, LooksMatchTheirGoldenPictures) {
  // A strong S on the master with a cooler blue: the map the curve panel would store.
  PXCurveModel model;
  model.setInteractablePoints_ofCurveChannel({{0, 0}, {64, 40}, {192, 215}, {255, 255}}, PXCurveChannelAll);
  model.setInteractablePoints_ofCurveChannel({{0, 20}, {128, 150}, {255, 255}}, PXCurveChannelBlue);
  Bytes map(1024);
  // Writes the master and the three channels in one go, so the buffer needs all 1024 bytes, the
  // same size the filter expects under kColorMap.
  model.getColorMap(map.data());
  auto curve = std::make_shared<PXCurveFilter>();
  setBytes(*curve, PXCurveFilter::kColorMap, map);

  struct Case {
    const char* golden;
    std::shared_ptr<PXFilter> filter;
  };
  const Case cases[] = {
      {"curve_s", curve},
      {"fade_full", fade(1)},
      {"film_grain_default", grain(0.075f, 1.725f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // Cropped again for each look, since process() works in place and looks would otherwise pile
    // up.
    auto image = testsupport::photoCrop("astronaut.png", 0, 140, 200, 150);
    ASSERT_NE(image, nullptr);
    c.filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, c.golden, 2));
  }
}

}  // namespace
