/*
 * Runs the preset looks on small pictures and compares the pixels with references built from
 * simpler filters, from hand-worked numbers or from golden pictures. Filters are made by class
 * name through the registry, given a strength and run on a clone, so one input serves many runs.
 * The kPresets table drives the tests that cover all looks; it records which picture each look
 * falls back to at strength 0. Further tests cover the exact recipes, the reuse of pixel buffers,
 * a table file that cannot be loaded and the bundled tables themselves.
 */
#include "filters/lut/presets.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/image_wrapper.h"
#include "filters/adjust/cpu_corrections.h"
#include "filters/adjust/shadows_highlights.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/lut/lut_names.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/graphics/pixel_pool.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"

namespace presets_test {

using Bytes = std::vector<uint8_t>;
using testsupport::pixelsOf;

// Where a preset's mix goes back to, which is what strength 0 gives.
enum class ClonePoint { Input, Desaturated, SaturatedJapan, NoStrength };

// The class name is the key given to the registry; the clone point selects the reference for
// strength 0.
struct Preset {
  const char* className;
  ClonePoint clonePoint;
};

const Preset kPresets[] = {
    {"PXCafeFilter", ClonePoint::Input},           {"PXDawnFilter", ClonePoint::Input},
    {"PXBW4Filter", ClonePoint::NoStrength},       {"PXSilver1Filter", ClonePoint::Desaturated},
    {"PXJapan1Filter", ClonePoint::SaturatedJapan}, {"PXJapan2Filter", ClonePoint::SaturatedJapan},
    {"PXJapan3Filter", ClonePoint::SaturatedJapan}, {"PXBrilliant2Filter", ClonePoint::Input},
    {"PXBrilliant3Filter", ClonePoint::Input},     {"PXBrilliant4Filter", ClonePoint::Input},
    {"PXBrilliant5Filter", ClonePoint::Input},     {"PXExchangeGB1Filter", ClonePoint::Input},
    {"PXExchangeGB2Filter", ClonePoint::Input},    {"PXSahara2Filter", ClonePoint::Input},
    {"PXSahara3Filter", ClonePoint::Input},        {"PXRestrainColor2Filter", ClonePoint::Input},
    {"PXVelloFilter", ClonePoint::Input},          {"PXLandscape2Filter", ClonePoint::Input},
    {"PXLightSilverFilter", ClonePoint::Desaturated}, {"PXSilverFilter", ClonePoint::Desaturated},
    {"PXSepia1Filter", ClonePoint::Desaturated},   {"PXSepia2Filter", ClonePoint::Desaturated},
    {"PXSepia3Filter", ClonePoint::Desaturated},   {"PXSepia4Filter", ClonePoint::Desaturated},
    {"PXSepia5Filter", ClonePoint::Desaturated},   {"PXSepia6Filter", ClonePoint::Desaturated},
    {"PXSepia7Filter", ClonePoint::Desaturated},   {"PXSepia8Filter", ClonePoint::Desaturated},
    {"PXBW1Filter", ClonePoint::Desaturated},      {"PXBW2Filter", ClonePoint::Desaturated},
    {"PXBW3Filter", ClonePoint::Desaturated},      {"PXBW5Filter", ClonePoint::Desaturated},
    {"PXBW6Filter", ClonePoint::Desaturated},      {"PXBW7Filter", ClonePoint::Desaturated},
};
// Changing the number of presets means changing this figure too, so a row cannot be dropped from
// the list unnoticed.
static_assert(std::size(kPresets) == 34);

// Registers the classes on every call, so each test can run alone or in any order. Without a blend
// factor the filter keeps its own starting strength. An unknown name may give null, which is
// passed on to the caller.
std::shared_ptr<PXFilter> preset(const char* className, std::optional<float> blendFactor) {
  registerAllFilterClasses();
  auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  if (filter && blendFactor) {
    filter->parameterValueContainer()->setFloatValue_forParameter(*blendFactor, PXPresetBlendFactor);
  }
  return filter;
}

// Loads a new picture on each call, which the caller may change freely. The tests check it for
// null before use.
std::shared_ptr<PXImageWrapper> photo() { return testsupport::photoCrop("astronaut.png", 0, 140, 200, 150); }

std::shared_ptr<PXImageWrapper> imageOf(const Bytes& pixels, int w, int h) {
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.data(), w, h);
  return image;
}

// Works on a clone and leaves the input as it is. Value 0 gives the grey reference, 0.7 the base
// of the Japan looks and 2 the first step of Vello.
Bytes saturated(const PXImageWrapper& input, float value) {
  auto image = input.clone();
  PXSaturationFilter saturation;
  saturation.parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  saturation.process(*image);
  return pixelsOf(*image);
}

::testing::AssertionResult near(const Bytes& a, const Bytes& b, int tolerance) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " bytes vs " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    // Every fourth byte is alpha and is skipped, so even a tolerance of 0 says nothing about
    // alpha. Tests that compare the byte vectors directly do cover it.
    if (i % 4 == 3) continue;
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
      return ::testing::AssertionFailure() << "pixel " << i / 4 << " channel " << i % 4 << ": " << int(a[i])
                                           << " vs " << int(b[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Bytes of a and b that differ by more than 2 levels.
size_t differing(const Bytes& a, const Bytes& b) {
  size_t n = 0;
  // Counts colour bytes, not pixels. Alpha never counts, so a picture changed everywhere reaches
  // at most three quarters of its byte size.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += (i % 4 != 3 && std::abs(int(a[i]) - int(b[i])) > 2);
  return n;
}

class PresetsTest : public EngineGLTest {};

TEST_F(PresetsTest, EveryPresetAtZeroHalfAndFullStrength) {
  const auto input = photo();
  ASSERT_NE(input, nullptr);
  const Bytes original = pixelsOf(*input);
  // The references depend only on the input, so they are made once for all presets.
  const Bytes grey = saturated(*input, 0);
  const Bytes japanBase = saturated(*input, 0.7f);

  for (const Preset& p : kPresets) {
    SCOPED_TRACE(p.className);
    Bytes results[3];
    const float strengths[3] = {0, 0.5f, 1};
    for (int i = 0; i < 3; ++i) {
      // A new filter for each strength, so nothing kept from one run can reach the next.
      auto filter = preset(p.className, strengths[i]);
      ASSERT_NE(filter, nullptr);
      auto image = input->clone();
      // Capturing starts after the filter is made, so only messages from processing are counted. A
      // step skipped with a message, such as a missing table, fails here even if the picture looks
      // plausible.
      fnd::LogCapture log;
      filter->process(*image);
      EXPECT_EQ(log.count(), 0u) << "strength " << strengths[i];
      EXPECT_EQ(image->getWidth(), input->getWidth());
      EXPECT_EQ(image->getHeight(), input->getHeight());
      results[i] = pixelsOf(*image);
    }
    switch (p.clonePoint) {
      case ClonePoint::Input:
        // At strength 0 the input has to come back exactly in its colours; the two computed bases
        // below may differ by one level.
        EXPECT_TRUE(near(results[0], original, 0));
        break;
      case ClonePoint::Desaturated:
        EXPECT_TRUE(near(results[0], grey, 1));
        break;
      case ClonePoint::SaturatedJapan:
        EXPECT_TRUE(near(results[0], japanBase, 1));
        break;
      case ClonePoint::NoStrength:
        // These compare whole buffers, alpha included.
        EXPECT_EQ(results[0], results[2]);
        EXPECT_EQ(results[1], results[2]);
        // Moves on to the next preset, not just out of the switch: with three equal results the
        // difference checks below could not hold.
        continue;
    }
    // The look shows at full strength, and half is a look of its own.
    EXPECT_GT(differing(results[2], results[0]), original.size() / 20);
    // Half strength has to differ from both ends in more than a fortieth of all bytes, so a mix
    // that snaps to either end is caught.
    EXPECT_GT(differing(results[1], results[0]), original.size() / 40);
    EXPECT_GT(differing(results[1], results[2]), original.size() / 40);
  }
}

// Above 1 is the full look: no mix is made. Cafe and Dawn take the strength
// into their saturation step instead.
TEST_F(PresetsTest, StrengthAboveOneIsTheFullLook) {
  const auto input = photo();
  ASSERT_NE(input, nullptr);
  for (const Preset& p : kPresets) {
    const std::string name = p.className;
    if (name == "PXCafeFilter" || name == "PXDawnFilter") continue;
    SCOPED_TRACE(name);
    auto full = input->clone();
    auto beyond = input->clone();
    preset(p.className, 1)->process(*full);
    preset(p.className, 2)->process(*beyond);
    // Strength 2 has to match strength 1 byte for byte; a mix carried on past the full look would
    // differ.
    EXPECT_EQ(pixelsOf(*full), pixelsOf(*beyond));
  }
}

TEST_F(PresetsTest, BW4IsGreyWhateverTheStrength) {
  const auto input = photo();
  ASSERT_NE(input, nullptr);
  const Bytes grey = saturated(*input, 0);
  // The list type is spelled out because nullopt and floats give no common type to deduce. The
  // first entry leaves the strength unset.
  for (const std::optional<float> strength : std::initializer_list<std::optional<float>>{std::nullopt, 0.f, 0.3f, 1.f, 5.f}) {
    auto image = input->clone();
    preset("PXBW4Filter", strength)->process(*image);
    const Bytes out = pixelsOf(*image);
    // The -1 in the message stands for no strength set.
    EXPECT_EQ(out, grey) << (strength ? *strength : -1);
  }
  // Checks the reference itself: equal channels here, with the equality above, prove that the
  // filter's output is grey.
  for (size_t i = 0; i < grey.size(); i += 4) {
    ASSERT_TRUE(grey[i] == grey[i + 1] && grey[i + 1] == grey[i + 2]) << "pixel " << i / 4;
  }
}

// ---------------------------------------------------------------- pixel looks

TEST_F(PresetsTest, RestrainColor2ChangesEveryPixelOfTheImage) {
  // The examples twice, the second time in the last row.
  const Bytes in = {200, 100, 150, 255, 100, 200, 100, 255, 100, 100, 200, 255,
                    200, 100, 150, 255, 100, 200, 100, 255, 100, 100, 200, 255};
  // Only blue moves: from 150 to 100 in the first pixel and from 100 to 160 in the second. The
  // third pixel stays as it was, so a change applied blindly to every blue value fails.
  const Bytes full = {200, 100, 100, 255, 100, 200, 160, 255, 100, 100, 200, 255,
                      200, 100, 100, 255, 100, 200, 160, 255, 100, 100, 200, 255};
  struct Case {
    const char* form;
    std::function<std::shared_ptr<PXImageWrapper>()> make;
  };
  const Case forms[] = {
      {"buffer", [&] { return imageOf(in, 3, 2); }},
      {"texture",
       [&] {
         auto image = imageOf(in, 3, 2);
         // The returned texture is not needed; the call moves the picture into a texture, so the
         // filter starts from that form and not from a buffer.
         image->getTexture();
         return image;
       }},
  };
  for (const Case& c : forms) {
    SCOPED_TRACE(c.form);
    auto image = c.make();
    preset("PXRestrainColor2Filter", 1)->process(*image);
    EXPECT_EQ(pixelsOf(*image), full);

    // Half strength: blue halfway between the input and the full look.
    image = c.make();
    // The filter changes the image in place, so this run needs the fresh one made above.
    preset("PXRestrainColor2Filter", 0.5f)->process(*image);
    const Bytes half = pixelsOf(*image);
    // Halfway between 150 and 100.
    EXPECT_EQ(half[2], 125);
    // Halfway between 100 and 160.
    EXPECT_EQ(half[6], 130);
    // Byte 18 is blue of pixel 4, the middle of the second row at width 3, so the mix has to reach
    // the last row too.
    EXPECT_EQ(half[4 * 4 + 2], 130);
  }
}

TEST_F(PresetsTest, VelloWarmShiftAfterDoubleSaturation) {
  struct Case {
    std::array<uint8_t, 3> in, out;
  };
  // In each row the largest channel keeps its value and the lower ones move towards it or stay: in
  // the first, green goes from 100 to 140 and blue from 50 to 134 while red stays at 200. An even
  // grey does not change.
  const Case cases[] = {
      {{200, 100, 50}, {200, 140, 134}},
      {{100, 150, 50}, {100, 150, 141}},
      {{50, 50, 50}, {50, 50, 50}},
      {{255, 0, 0}, {255, 102, 96}},
  };
  for (const Case& c : cases) {
    // Alpha starts at 9, a value unlike the others, so that any write to it shows in the last
    // check.
    uint8_t p[4] = {c.in[0], c.in[1], c.in[2], 9};
    PXVelloFilter::warmShift(p);
    EXPECT_EQ(p[0], c.out[0]);
    EXPECT_EQ(p[1], c.out[1]);
    EXPECT_EQ(p[2], c.out[2]);
    EXPECT_EQ(p[3], 9);
  }

  // The whole look: saturation 2, then the shift on every pixel.
  const auto input = photo();
  ASSERT_NE(input, nullptr);
  Bytes expected = saturated(*input, 2);
  // The shift works on the four bytes it is pointed at, so the loop steps by whole pixels. It has
  // to come after the saturation, since it reads the saturated values.
  for (size_t i = 0; i < expected.size(); i += 4) PXVelloFilter::warmShift(&expected[i]);
  auto image = input->clone();
  preset("PXVelloFilter", 1)->process(*image);
  EXPECT_TRUE(near(pixelsOf(*image), expected, 0));
}

TEST_F(PresetsTest, RepeatRendersOfATextureTakeNoFreshBuffers) {
  // 1024 x 512 is 2 MB a buffer, large enough for the pixel pool. The looks
  // that work on pixels between GPU steps (Vello, Light Silver below full
  // strength) and one that works on pixels alone.
  const Bytes grey(size_t(1024) * 512 * 4, 128);
  for (const char* className : {"PXVelloFilter", "PXLightSilverFilter", "PXSepia1Filter"}) {
    SCOPED_TRACE(className);
    // One filter serves both renders. Strength 0.5 makes the mixing step run as well, so its
    // buffers are counted too.
    const auto filter = preset(className, 0.5f);
    ASSERT_NE(filter, nullptr);
    const auto render = [&] {
      auto image = imageOf(grey, 1024, 512);
      image->getTexture();
      filter->process(*image);
      // A picture that came in as a texture has to leave as one, even when the look works on
      // pixels in between.
      EXPECT_EQ(image->form(), PXImageWrapper::Form::Texture);
      return pixelsOf(*image);
    };
    const Bytes first = render();
    // Read after the first render, which may fill the pool; only the second has to manage without
    // fresh buffers.
    const uint64_t fresh = gfx::PixelPool::counters().freshBuffers;
    EXPECT_EQ(render(), first);
    EXPECT_EQ(gfx::PixelPool::counters().freshBuffers, fresh);
  }
}

// ---------------------------------------------------------------- Japan

TEST_F(PresetsTest, JapanTintsAndKeepsTheSize) {
  // The tint alone: black becomes 0.15 x the tint.
  EXPECT_EQ(PXJapanLookFilter::tintLevel(0, 0), 35);
  // The first argument is the channel. A level becomes 0.85 x level + 0.15 x tint, so red at 255
  // gives 216.75 + 35.25 = 252, and at 0 just the 35.25, rounded to 35.
  EXPECT_EQ(PXJapanLookFilter::tintLevel(1, 0), 33);
  EXPECT_EQ(PXJapanLookFilter::tintLevel(2, 0), 31);
  EXPECT_EQ(PXJapanLookFilter::tintLevel(0, 255), 252);

  // Black through the whole look: the tables' outputs for 0, then the tint;
  // an odd size comes out as it went in.
  constexpr int w = 37;
  constexpr int h = 23;
  // Opaque black: only bytes 3, 7, 11 and so on are set. The lambda can use w and h without
  // capturing them because they are compile-time constants.
  const Bytes black = [] {
    Bytes b(size_t(w) * h * 4, 0);
    for (size_t i = 3; i < b.size(); i += 4) b[i] = 255;
    return b;
  }();
  for (int look = 1; look <= 3; ++look) {
    SCOPED_TRACE(look);
    const char* names[] = {"PXJapan1Filter", "PXJapan2Filter", "PXJapan3Filter"};
    auto image = imageOf(black, w, h);
    preset(names[look - 1], 1)->process(*image);
    EXPECT_EQ(image->getWidth(), w);
    EXPECT_EQ(image->getHeight(), h);
    const PXJapanTables& tables = PXJapanLookupTables(look);
    // The order matters: the level goes through the channel's own table, that result through the
    // shared table, and the tint comes last.
    const uint8_t want[3] = {PXJapanLookFilter::tintLevel(0, tables.all[tables.red[0]]),
                             PXJapanLookFilter::tintLevel(1, tables.all[tables.green[0]]),
                             PXJapanLookFilter::tintLevel(2, tables.all[tables.blue[0]])};
    const Bytes out = pixelsOf(*image);
    // Every pixel is checked, so the last row and column of the odd size are covered as well.
    for (size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], want[0]) << "pixel " << i / 4;
      ASSERT_EQ(out[i + 1], want[1]) << "pixel " << i / 4;
      ASSERT_EQ(out[i + 2], want[2]) << "pixel " << i / 4;
    }
  }
  EXPECT_EQ(PXJapanLookFilter::lookTables(1)[0][0], 61);  // table 30, then 0.85 x 30 + 35.25
}

// ---------------------------------------------------------------- recipes

// Each look against its recipe made of the building blocks themselves: the
// right matrices, in the right order, and the right table file.
TEST_F(PresetsTest, LooksFollowTheirRecipes) {
  // All recipes start from clones of this one picture, as the presets do below, so the results can
  // be compared exactly.
  const auto input = photo();
  ASSERT_NE(input, nullptr);
  const auto matrixThenTable = [&](std::vector<const PXColorMatrixFilter::Matrix*> matrices, std::string_view lut) {
    auto image = input->clone();
    PXColorMatrixFilter matrix;
    // The matrices run in list order, each on the result of the one before. {B, B} applies the
    // same matrix twice, which is what sets PXBrilliant5Filter apart from PXBrilliant3Filter.
    for (const auto* m : matrices) {
      matrix.setColorMatrix(*m);
      matrix.process(*image);
    }
    // The table comes after the last matrix; swapping the two would give other colours, as a table
    // is not linear in general.
    PXLookupFilter().filter_byLUTFile(*image, lut);
    return pixelsOf(*image);
  };
  const auto saturationThenTable = [&](float saturation, std::string_view lut) {
    auto image = input->clone();
    PXSaturationFilter filter;
    filter.parameterValueContainer()->setFloatValue_forParameter(saturation, PXSliderAdjustmentParameter);
    filter.process(*image);
    PXLookupFilter().filter_byLUTFile(*image, lut);
    return pixelsOf(*image);
  };
  // Saturation 0 makes the three channels equal first, so a tint can only come from reference
  // distributions that differ between channels. BW1 and BW2 use the same one for all three and
  // stay grey.
  const auto saturationThenMatching = [&](PXPresetCDF reference) {
    auto image = input->clone();
    PXSaturationFilter filter;
    filter.parameterValueContainer()->setFloatValue_forParameter(0, PXSliderAdjustmentParameter);
    filter.process(*image);
    PXHistogramMatchingFilter matching;
    // The filter receives a bare pointer to the distribution's first value, with red, green and
    // blue following one another.
    matching.setReferenceCDF(PXPresetReferenceCDF(reference).data());
    matching.process(*image);
    return pixelsOf(*image);
  };
  const auto restrainThenTable = [&] {
    auto image = input->clone();
    PXRestrainColorFilter restrain;
    // Full strength, so the table gets the restrained picture and not a mix with the input.
    restrain.parameterValueContainer()->setFloatValue_forParameter(1, PXRestrainColorFilter::kBlendFactor);
    restrain.process(*image);
    PXLookupFilter().filter_byLUTFile(*image, PXLandscapeLutFilename);
    return pixelsOf(*image);
  };
  const auto lightSilver = [&] {
    auto image = input->clone();
    PXSaturationFilter filter;
    filter.parameterValueContainer()->setFloatValue_forParameter(0, PXSliderAdjustmentParameter);
    filter.process(*image);
    PXShadowsHighlightsFilter shadows;
    // A reference, so the values set below go into the filter's own container.
    PXFilterParameterValueContainer& settings = *shadows.parameterValueContainer();
    settings.setFloatValue_forParameter(0.33333334f, PXShadowsHighlightsFilter::kShadowsUpperBoundary);
    settings.setFloatValue_forParameter(0.6666667f, PXShadowsHighlightsFilter::kHighlightsLowerBoundary);
    settings.setFloatValue_forParameter(0.5f, PXShadowsHighlightsFilter::kShadowsAmount);
    settings.setFloatValue_forParameter(0.5f, PXShadowsHighlightsFilter::kShadowsTonalWidth);
    settings.setFloatValue_forParameter(0.0078125f, PXShadowsHighlightsFilter::kShadowsRadiusToWidth);
    // The midtone and highlight settings are put to 0 explicitly, so the recipe does not depend on
    // the values the filter starts with.
    for (const auto key : {PXShadowsHighlightsFilter::kMidtonesContrast, PXShadowsHighlightsFilter::kHighlightsAmount,
                           PXShadowsHighlightsFilter::kHighlightsTonalWidth,
                           PXShadowsHighlightsFilter::kHighlightsRadiusToWidth}) {
      settings.setFloatValue_forParameter(0, key);
    }
    shadows.process(*image);
    PXLookupFilter().filter_byLUTFile(*image, PXSilverLutFilename);
    return pixelsOf(*image);
  };
  const auto A = &PXPresetMatrixA;
  const auto B = &PXPresetMatrixB;
  const auto C = &PXPresetMatrixC;
  const auto D = &PXPresetMatrixD;
  // Holds the finished bytes, so every recipe runs while the table is being built, before the
  // first preset is processed.
  struct Case {
    const char* className;
    Bytes expected;
  };
  // The six presets not listed, the three Japan looks, Vello, RestrainColor2 and BW4, are checked
  // in tests of their own. PXBW7Filter uses the Sepia1 distribution, so it has to give the same
  // picture as PXSepia1Filter.
  const Case cases[] = {
      {"PXBrilliant2Filter", matrixThenTable({A}, PXEnhanceLutFilename)},
      {"PXBrilliant3Filter", matrixThenTable({B}, PXEnhanceLutFilename)},
      {"PXBrilliant4Filter", matrixThenTable({B, B}, PXEnhance2LutFilename)},
      {"PXBrilliant5Filter", matrixThenTable({B, B}, PXEnhanceLutFilename)},
      {"PXExchangeGB1Filter", matrixThenTable({C}, PXEnhanceLutFilename)},
      {"PXExchangeGB2Filter", matrixThenTable({C}, PXNewLutFilename)},
      {"PXSahara2Filter", matrixThenTable({A}, PXNewLutFilename)},
      {"PXSahara3Filter", matrixThenTable({A, D}, PXNewLutFilename)},
      {"PXCafeFilter", saturationThenTable(0.3f, PXCafeLutFilename)},
      {"PXDawnFilter", saturationThenTable(0.3f, PXDarkBlueLutFilename)},
      {"PXSilver1Filter", saturationThenTable(0, PXSilverLutFilename)},
      {"PXSilverFilter", saturationThenMatching(PXPresetCDF::Silver)},
      {"PXSepia1Filter", saturationThenMatching(PXPresetCDF::Sepia1)},
      {"PXSepia2Filter", saturationThenMatching(PXPresetCDF::Sepia2)},
      {"PXSepia3Filter", saturationThenMatching(PXPresetCDF::Sepia3)},
      {"PXSepia4Filter", saturationThenMatching(PXPresetCDF::Sepia4)},
      {"PXSepia5Filter", saturationThenMatching(PXPresetCDF::Sepia5)},
      {"PXSepia6Filter", saturationThenMatching(PXPresetCDF::Sepia6)},
      {"PXSepia7Filter", saturationThenMatching(PXPresetCDF::Sepia7)},
      {"PXSepia8Filter", saturationThenMatching(PXPresetCDF::Sepia8)},
      {"PXBW1Filter", saturationThenMatching(PXPresetCDF::BW1)},
      {"PXBW2Filter", saturationThenMatching(PXPresetCDF::BW2)},
      {"PXBW3Filter", saturationThenMatching(PXPresetCDF::BW3)},
      {"PXBW5Filter", saturationThenMatching(PXPresetCDF::BW5)},
      {"PXBW6Filter", saturationThenMatching(PXPresetCDF::BW6)},
      {"PXBW7Filter", saturationThenMatching(PXPresetCDF::Sepia1)},
      {"PXLandscape2Filter", restrainThenTable()},
      {"PXLightSilverFilter", lightSilver()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    auto image = input->clone();
    preset(c.className, 1)->process(*image);
    // Zero tolerance: a step in another order or another table would have to leave every colour
    // byte unchanged to pass.
    EXPECT_TRUE(near(pixelsOf(*image), c.expected, 0));
  }
}

// A look whose table file is missing keeps its other steps and is not darkened.
class MissingTableLook : public PXMatrixLookFilter {
  PX_FILTER_CLASS(MissingTableLook)

 public:
  MissingTableLook() : PXMatrixLookFilter(kMatrices, "lut_not_in_the_bundle.tex") {}

 private:
  // Static, because the base class is constructed before any member of this class and already
  // receives the list.
  static constexpr const PXColorMatrixFilter::Matrix* kMatrices[] = {&PXPresetMatrixA};
};

TEST_F(PresetsTest, AMissingTableFileSkipsItsStep) {
  const auto input = photo();
  ASSERT_NE(input, nullptr);
  // The expected picture has the matrix step alone, so the absent table has to leave the matrix
  // result as it is.
  auto expected = input->clone();
  PXColorMatrixFilter matrix;
  matrix.setColorMatrix(PXPresetMatrixA);
  matrix.process(*expected);

  MissingTableLook look;
  // Full strength, so no mix with the input hides what the missing table does.
  look.parameterValueContainer()->setFloatValue_forParameter(1, PXPresetBlendFactor);
  auto image = input->clone();
  fnd::LogCapture log;
  look.process(*image);
  EXPECT_EQ(pixelsOf(*image), pixelsOf(*expected));
  // At least one message naming the file; the number is left open.
  EXPECT_GE(log.countContaining("lut_not_in_the_bundle"), 1u);
}

// ---------------------------------------------------------------- tables and looks

TEST_F(PresetsTest, EveryLookTableIsInTheBundleAndRises) {
  // Keeps the tables already read, so that each new one is compared with all those before it.
  std::vector<Bytes> seen;
  for (const std::string_view name : PXPresetLookLutFilenames) {
    SCOPED_TRACE(std::string(name));
    fnd::LogCapture log;
    const auto table = PXTexture::loadLookupTable(name);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(log.count(), 0u);
    const Bytes t = testsupport::readTexels(*table);
    // 256 levels of four bytes each.
    ASSERT_EQ(t.size(), 1024u);
    for (int i = 1; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) ASSERT_GE(t[i * 4 + c], t[(i - 1) * 4 + c]) << "channel " << c << " at " << i;
      // The fourth byte holds its own level, so entry 0 has 0 and entry 255 has 255.
      ASSERT_EQ(t[i * 4 + 3], i) << "the master is the identity";
    }
    for (const Bytes& other : seen) EXPECT_NE(t, other) << "two looks share a table";
    seen.push_back(t);
  }
}

TEST_F(PresetsTest, LooksMatchTheirGoldenPictures) {
  const char* looks[] = {"PXCafeFilter",    "PXSilver1Filter",    "PXJapan1Filter",      "PXBrilliant4Filter",
                         "PXSahara3Filter", "PXVelloFilter",      "PXSepia4Filter",      "PXBW5Filter",
                         "PXSilverFilter",  "PXLightSilverFilter", "PXLandscape2Filter"};
  for (const char* look : looks) {
    SCOPED_TRACE(look);
    auto image = photo();
    ASSERT_NE(image, nullptr);
    preset(look, 1)->process(*image);
    // PXSepia4Filter becomes Sepia4Filter here, then presets_Sepia4 once the six letters of Filter
    // are cut off, and presets_sepia4 in lower case. A class name without that ending would lose
    // part of its real name.
    std::string name = std::string(look).substr(2);
    name = "presets_" + name.substr(0, name.size() - 6);
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(testsupport::matchesGolden(*image, name, 2));
  }
}

}  // namespace
