// A preview render that starts from the kept result of unchanged leading
// steps gives what running every step gives: over the bundled film chains
// and every preset (followed by two adjustments), after a render that
// differed only in the last step, and again with the whole chain kept.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/chain_rendering.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/slider_adjustments.h"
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

std::shared_ptr<PXFilter> brightness(float value) {
  auto filter = std::make_shared<PXBrightnessFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}

std::shared_ptr<PXFilter> saturation(float value) {
  auto filter = std::make_shared<PXSaturationFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}

class KeptStepResults : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
    PXEditChain::dropKeptStepResults();
    const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
    ASSERT_TRUE(source);
    photo_ = PXImageWrapper::initWithCGImage(gfx::scaleImage(*source, kWidth, kHeight, 1));
    if (photo_) photo_->keepTextureResident();  // as the edit stack keeps its photo
    ASSERT_TRUE(photo_ && photo_->residentTextureKey()) << "kept results are keyed by the resident photo";
  }
  void TearDown() override {
    PXEditChain::dropKeptStepResults();
    photo_.reset();
    EngineGLTest::TearDown();
  }

  // The chain's preview as the render queue makes it, on copies of the steps.
  Bytes render(const Steps& steps) {
    Steps copies;
    for (const auto& step : steps) copies.push_back(step->clone());
    PXEditChain chain(photo_->clone(), {}, std::move(copies), {double(kWidth), double(kHeight)});
    const auto image = chain.generatePreviewImageAfterFiltered();
    return image ? pixelsOf(*image) : Bytes{};
  }

  void expectKeptRendersMatch(const std::string& what, const Steps& steps) {
    SCOPED_TRACE(what);
    PXEditChain::dropKeptStepResults();
    const Bytes stepByStep = render(steps);
    ASSERT_FALSE(stepByStep.empty());
    PXEditChain::dropKeptStepResults();
    Steps otherLast = steps;
    otherLast.back() = brightness(0.8f);
    ASSERT_FALSE(render(otherLast).empty());
    expectNear(render(steps), stepByStep, "from the steps before the last");
    expectNear(render(steps), stepByStep, "the whole chain kept");
  }

  static void expectNear(const Bytes& got, const Bytes& want, const char* how) {
    ASSERT_EQ(got.size(), want.size()) << how;
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (i % 4 != 3) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    }
    EXPECT_LE(worst, 1) << how;
  }

  std::shared_ptr<PXImageWrapper> photo_;
};

TEST_F(KeptStepResults, BundledChainsMatchTheStepByStepRender) {
  for (int i = 1; i <= 18; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.qtf", i);
    const auto chain = PXFilterIOManager::sharedSingleton().loadQTFFileFromResourceDir(name);
    ASSERT_TRUE(chain) << name;
    expectKeptRendersMatch(name, chain->getFiltersArray());
  }
}

TEST_F(KeptStepResults, PresetsMatchTheStepByStepRender) {
  for (const char* name : kPresets) {
    auto preset = fnd::ClassRegistry<PXFilter>::shared().make(name);
    ASSERT_TRUE(preset) << name;
    expectKeptRendersMatch(name, {preset, saturation(1.3f), brightness(1.1f)});
  }
}

}  // namespace
