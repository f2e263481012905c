/*
 * Checks the curve and fade filters by running them on a small ramp of levels and comparing the
 * pixels with tables worked out on the CPU. The helpers at the top build the ramp, store tables in
 * a filter's parameter container and compute the expected bytes; each test then calls process,
 * which changes the image in place. The tests cover the two ways of storing maps, maps that do
 * nothing, maps that are refused, the fade's agreement with the curve model, names and sliders,
 * and golden pictures of a photo crop.
 */
#include "filters/adjust/curve.h"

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
#include "tests/filters/slider_items.h"
#include "tests/filters/tone_tables.h"

namespace curve_test {

using Bytes = std::vector<uint8_t>;
using namespace tonetables;
using testsupport::pixelsOf;

// At 256 wide, one row has room for every 8-bit level, so a single image exercises a whole table.
constexpr int kW = 256;
constexpr int kH = 2;

Bytes ramp() { return testsupport::levelRamp(kW, kH, testsupport::RampAlpha::Opaque); }

// Only a bare pointer is passed on, so pixels must hold w * h * 4 bytes. Callers may pass a
// temporary such as ramp(), which is gone before the image is processed.
std::shared_ptr<PXImageWrapper> imageOf(const Bytes& pixels, int w = kW, int h = kH) {
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.data(), w, h);
  return image;
}

// Packs four tables into 256 entries of four bytes, the master in the fourth. Entry 10 fills bytes
// 40 to 43: red[10], green[10], blue[10], all[10].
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

// The reference result: the channel's table first, then the master on its output. Swapping the two
// would give other values for tables that don't commute. Alpha is left alone, and p is a copy, so
// the caller's ramp stays intact for later cases.
Bytes mapped(Bytes p, const Table& all, const Table& red, const Table& green, const Table& blue) {
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = all[red[p[i]]];
    p[i + 1] = all[green[p[i + 1]]];
    p[i + 2] = all[blue[p[i + 2]]];
  }
  return p;
}

// The length stored is whatever the vector holds, which lets the refusal cases store maps of a
// wrong size.
void setBytes(PXFilter& filter, const char* name, const Bytes& bytes) {
  filter.parameterValueContainer()->setUnsignedCharCArrayValue_count_forParameter(
      bytes.data(), static_cast<uint32_t>(bytes.size()), name);
}

void setLegacy(PXFilter& filter, const Table& all, const Table& red, const Table& green, const Table& blue) {
  // This order must match kLegacyColorMaps, since index c picks both the table and the key it is
  // stored under.
  const Table* tables[] = {&all, &red, &green, &blue};
  for (int c = 0; c < 4; ++c) setBytes(filter, PXCurveFilter::kLegacyColorMaps[c], Bytes(tables[c]->begin(), tables[c]->end()));
}

std::shared_ptr<PXFilter> fade(float amount) {
  auto filter = std::make_shared<PXFadeFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(amount, PXFadeFilter::kFadeAmount);
  return filter;
}

class CurveTest : public EngineGLTest {};

// ---------------------------------------------------------------- curve

TEST_F(CurveTest, CurveMapsEachChannelThenTheMaster) {
  struct Case {
    const char* what;
    std::function<void(PXFilter&)> store;
    Bytes expected;
  };
  const Bytes in = ramp();
  // Neighbouring channels get different tables, so a mix-up of channels or of master and channel
  // shows in the pixels. The last case stores both kinds of map and expects only the colormap to
  // count.
  const Case cases[] = {
      {"colormap", [](PXFilter& f) { setBytes(f, PXCurveFilter::kColorMap, colorMap(kHalf, kInvert, kThreshold, kIdentity)); },
       mapped(in, kHalf, kInvert, kThreshold, kIdentity)},
      {"legacy maps interleaved", [](PXFilter& f) { setLegacy(f, kThreshold, kHalf, kIdentity, kInvert); },
       mapped(in, kThreshold, kHalf, kIdentity, kInvert)},
      {"colormap wins over the legacy maps",
       [](PXFilter& f) {
         setLegacy(f, kThreshold, kHalf, kIdentity, kInvert);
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
    EXPECT_EQ(log.count(), 0u);
  }
}

TEST_F(CurveTest, IdentityMapsLeaveTheImageAsItIsInItsForm) {
  const Bytes in = ramp();
  std::vector<std::shared_ptr<PXFilter>> filters;
  auto identity = std::make_shared<PXCurveFilter>();
  setBytes(*identity, PXCurveFilter::kColorMap, colorMap(kIdentity, kIdentity, kIdentity, kIdentity));
  filters.push_back(identity);
  // Channels that undo each other through the master are a no-op too.
  auto inverted = std::make_shared<PXCurveFilter>();
  // This map isn't an identity entry by entry; it only becomes one once channel and master are
  // combined, so checking each table alone would miss it.
  setBytes(*inverted, PXCurveFilter::kColorMap, colorMap(kInvert, kInvert, kInvert, kInvert));
  filters.push_back(inverted);
  filters.push_back(fade(0));
  for (const auto& filter : filters) {
    SCOPED_TRACE(filter->className());
    auto image = imageOf(in);
    filter->process(*image);
    // A no-op must also leave the picture as plain pixel data, not just give equal bytes after a
    // trip through another form.
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
    EXPECT_EQ(pixelsOf(*image), in);
  }
}

TEST_F(CurveTest, MapsThatCannotBeReadLeaveTheImageUnchanged) {
  struct Case {
    const char* what;
    std::function<void(PXFilter&)> store;
  };
  // A full colormap is 1024 bytes, so 1020 is 255 entries, one too few. Where legacy maps are
  // stored they invert, so wrongly using them would visibly change the ramp.
  const Case cases[] = {
      {"nothing stored", [](PXFilter&) {}},
      {"colormap one entry short",
       [](PXFilter& f) { setBytes(f, PXCurveFilter::kColorMap, Bytes(1020, 0)); }},
      {"a short colormap is not covered by whole legacy maps",
       [](PXFilter& f) {
         setLegacy(f, kInvert, kInvert, kInvert, kInvert);
         setBytes(f, PXCurveFilter::kColorMap, Bytes(16, 0));
       }},
      {"colormap of another type",
       [](PXFilter& f) { f.parameterValueContainer()->setFloatValue_forParameter(1, PXCurveFilter::kColorMap); }},
      {"three legacy maps",
       [](PXFilter& f) {
         // Stores all four and then removes one, leaving the other three whole.
         setLegacy(f, kInvert, kInvert, kInvert, kInvert);
         f.parameterValueContainer()->removeParameter("colormap_blue");
       }},
      {"a short legacy map",
       [](PXFilter& f) {
         setLegacy(f, kInvert, kInvert, kInvert, kInvert);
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
    // Exactly one line naming the filter: a refusal is neither silent nor reported once per map.
    EXPECT_EQ(log.countContaining("PXCurveFilter"), 1u);
  }
}

// ---------------------------------------------------------------- fade

TEST_F(CurveTest, FadeLiftsBlackThroughTheCurveModelsMap) {
  for (const float amount : {0.5f, 1.0f}) {
    SCOPED_TRACE(amount);
    PXCurveModel model;
    // The black point rises to amount * 64, so 32 at half strength and 64 at full, while the point
    // at 70 pins the tones from there up.
    model.setInteractablePoints_ofCurveChannel({{0, amount * 64.0f}, {70, 70}, {255, 255}}, PXCurveChannelAll);
    Table master{};
    ASSERT_TRUE(model.getCurveChannel_colorMap(PXCurveChannelAll, master.data()));
    auto image = imageOf(ramp());
    fade(amount)->process(*image);
    // Identity channel tables leave just the master, applied alike to red, green and blue.
    EXPECT_EQ(pixelsOf(*image), mapped(ramp(), master, kIdentity, kIdentity, kIdentity));
    EXPECT_EQ(master[0], amount * 64);
    EXPECT_EQ(master[70], 70);
  }
  // The pinned start of the half-strength map, seen through the image.
  auto image = imageOf(ramp());
  fade(0.5f)->process(*image);
  const Bytes out = pixelsOf(*image);
  // Literal values, because the comparison above takes its expectation from the same model and
  // would not notice if the model itself drifted. Level 0 becomes 32 and level 7 becomes 35.
  const uint8_t start[] = {32, 32, 32, 33, 33, 34, 34, 35};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i * 4], start[i]) << "level " << i;
}

// ---------------------------------------------------------------- registry

TEST_F(CurveTest, NamesAndSliders) {
  PXCurveFilter curve;
  EXPECT_EQ(curve.internalName(), "curve");
  EXPECT_EQ(curve.name(), "Curve");
  EXPECT_EQ(curve.getFilterParameterRegistryItemCount(), 0u);

  // This local hides the fade() helper for the rest of the test.
  PXFadeFilter fade;
  EXPECT_EQ(fade.internalName(), "fade");
  EXPECT_EQ(fade.name(), "Fade");
  const slider_items::SliderItem items[] = {{"fadeAmount", "", 0.5, 0, 1, 0, 100}};
  slider_items::expectSliderItems(fade, items);
}

// ---------------------------------------------------------------- looks

TEST_F(CurveTest, LooksMatchTheirGoldenPictures) {
  // A strong S on the master with a cooler blue: the map the curve panel would store.
  PXCurveModel model;
  // Pulls 64 down to 40 and pushes 192 up to 215, which deepens shadows and brightens highlights.
  model.setInteractablePoints_ofCurveChannel({{0, 0}, {64, 40}, {192, 215}, {255, 255}}, PXCurveChannelAll);
  model.setInteractablePoints_ofCurveChannel({{0, 20}, {128, 150}, {255, 255}}, PXCurveChannelBlue);
  // getColorMap gets no length, so the buffer must already have room for 256 entries of four
  // bytes.
  Bytes map(1024);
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // Cropped anew for each case, since process overwrites the image it is given.
    auto image = testsupport::photoCrop("astronaut.png", 0, 140, 200, 150);
    ASSERT_NE(image, nullptr);
    c.filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, c.golden, 2));
  }
}

}  // namespace
