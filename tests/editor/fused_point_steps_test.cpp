// A run of point steps drawn as one generated program gives what the steps
// give one by one, within a level: over the bundled film chains and every
// preset with point steps around them, and where a step clips what the next
// one would bring back. Contrast measures its own input, so it only starts
// a run.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/chain_rendering.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/shader_manager.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/lut/lookup.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Steps = std::vector<std::shared_ptr<PXFilter>>;
using testsupport::pixelsOf;

constexpr int kWidth = 180, kHeight = 120;

const char* const kPresets[] = {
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

template <class Filter>
std::shared_ptr<PXFilter> slider(float value) {
  auto filter = std::make_shared<Filter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}

std::shared_ptr<PXFilter> lookupTable(const char* name, float blend) {
  auto filter = std::make_shared<PXLookupFilter>();
  filter->parameterValueContainer()->setStringValue_forParameter(name, "lutFilename");
  filter->parameterValueContainer()->setFloatValue_forParameter(blend, "blendFactor");
  return filter;
}

// Every kind of point step, contrast (which starts a run) in the middle.
Steps pointSteps() {
  return {slider<PXBrightnessFilter>(1.15f), slider<PXGammaFilter>(1.3f),  slider<PXSaturationFilter>(1.4f),
          slider<PXVibranceFilter>(0.7f),    slider<PXContrastFilter>(1.3f), slider<PXTemperatureFilter>(-0.2f),
          lookupTable("lut_b3.tex", 0.6f),   slider<PXBrightnessFilter>(1.0f), lookupTable("lut_b5.tex", 1.0f)};
}

class FusedPointSteps : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
    const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
    ASSERT_TRUE(source);
    photo_ = PXImageWrapper::initWithCGImage(gfx::scaleImage(*source, kWidth, kHeight, 1));
    ASSERT_TRUE(photo_);
  }
  void TearDown() override {
    PXSetPointStepFusion(true);
    photo_.reset();
    EngineGLTest::TearDown();
  }

  // The chain run as an export runs it (no thumbnails), on copies.
  Bytes render(const Steps& steps, bool fuse) {
    PXSetPointStepFusion(fuse);
    Steps copies;
    for (const auto& step : steps) copies.push_back(step->clone());
    PXEditChain chain(photo_->clone(), {}, std::move(copies), {double(kWidth), double(kHeight)});
    auto image = photo_->clone();
    const bool ok = chain.process(*image);
    PXSetPointStepFusion(true);
    return ok ? pixelsOf(*image) : Bytes{};
  }

  // Fused and step by step within a level; returns how many fused passes ran.
  size_t expectFusedMatches(const std::string& what, const Steps& steps) {
    SCOPED_TRACE(what);
    const Bytes stepByStep = render(steps, false);
    const size_t before = PXFusedPointPassCount();
    const Bytes fused = render(steps, true);
    const size_t passes = PXFusedPointPassCount() - before;
    EXPECT_FALSE(stepByStep.empty());
    EXPECT_EQ(fused.size(), stepByStep.size());
    if (fused.size() != stepByStep.size()) return passes;
    int worst = 0;
    for (size_t i = 0; i < fused.size(); ++i) worst = std::max(worst, std::abs(int(fused[i]) - int(stepByStep[i])));
    EXPECT_LE(worst, 1);
    return passes;
  }

  std::shared_ptr<PXImageWrapper> photo_;
};

TEST_F(FusedPointSteps, EveryPointProgramFusesAndBuilds) {
  // Each program of the point steps, after another, as one generated program.
  for (const char* name : {"brightness", "contrast", "gamma", "saturation", "vibrance", "temperature", "lookup"}) {
    SCOPED_TRACE(name);
    const std::string fused = std::string(PXFusedPointProgramPrefix) + "brightness+" + name;
    EXPECT_NE(filterPassProgram(fused), 0u);
  }
  // Programs that read around their pixel, and names outside the bundle's
  // plain program names, make no program.
  EXPECT_FALSE(fusedPointProgramSource("fused+brightness+cartesianToPolar.fsh", loadShaderSource));
  EXPECT_FALSE(fusedPointProgramSource("fused+brightness+../brightness.fsh", loadShaderSource));
  EXPECT_FALSE(fusedPointProgramSource("fused+brightness.fsh", loadShaderSource)) << "one program is no fusion";
  EXPECT_FALSE(fusedPointProgramSource("fused+brightness+nosuchprogram.fsh", loadShaderSource));
}

TEST_F(FusedPointSteps, ARunIsOnePassAndMatchesTheSteps) {
  // Brightness 1.15 .. vibrance fuse; contrast starts the second run.
  EXPECT_EQ(expectFusedMatches("point steps", pointSteps()), 2u);
  // What a step clips stays clipped: doubling then halving is not the photo.
  EXPECT_EQ(expectFusedMatches("clip between steps",
                               {slider<PXBrightnessFilter>(2.0f), slider<PXBrightnessFilter>(0.5f),
                                slider<PXTemperatureFilter>(0.5f), slider<PXTemperatureFilter>(-0.5f)}),
            1u);
  // Neutral steps are left out; a lone changing step runs on its own.
  EXPECT_EQ(expectFusedMatches("one changing step",
                               {slider<PXBrightnessFilter>(1.0f), slider<PXGammaFilter>(1.4f),
                                lookupTable("lut_b3.tex", 0.0f)}),
            0u);
}

TEST_F(FusedPointSteps, BundledChainsMatchTheStepByStepRender) {
  for (int i = 1; i <= 18; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.qtf", i);
    const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFileFromResourceDir(name);
    ASSERT_TRUE(chain) << name;
    Steps steps = pointSteps();
    for (const auto& step : chain->getFiltersArray()) steps.push_back(step);
    for (const auto& step : pointSteps()) steps.push_back(step);
    expectFusedMatches(name, steps);
  }
}

TEST_F(FusedPointSteps, PresetsMatchTheStepByStepRender) {
  for (const char* name : kPresets) {
    auto preset = fnd::ClassRegistry<PXFilter>::shared().make(name);
    ASSERT_TRUE(preset) << name;
    Steps steps = {slider<PXSaturationFilter>(1.3f), slider<PXBrightnessFilter>(1.1f), preset};
    for (const auto& step : pointSteps()) steps.push_back(step);
    EXPECT_GE(expectFusedMatches(name, steps), 2u) << name;
  }
}

}  // namespace
