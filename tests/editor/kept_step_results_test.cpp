// A preview render that starts from the kept result of unchanged leading
// steps gives what running every step one by one gives: over the bundled
// film chains and every preset (followed by point steps), after a render
// that differed only in the last step, and again with the whole chain kept.
// Runs of point steps are fused in previews too, but never swallow the last
// step, whose change starts from the kept result before it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "editor/chain_rendering.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/frame/frame2_masks.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/editor/chain_test_steps.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace kept_step_results_test {

using namespace chaintest;
using testsupport::pixelsOf;

constexpr int kWidth = 180, kHeight = 120;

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
    PXSetPointStepFusion(true);
    PXEditChain::dropKeptStepResults();
    photo_.reset();
    EngineGLTest::TearDown();
  }

  struct Render {
    Bytes image;
    std::vector<Bytes> thumbnails;
  };

  // The chain's preview as the render queue makes it, on copies of the
  // steps, with their thumbnails.
  Render render(const Steps& steps) {
    Steps copies;
    for (const auto& step : steps) copies.push_back(step->clone());
    PXEditChain chain(photo_->clone(), {}, copies, {double(kWidth), double(kHeight)});
    const auto image = chain.generatePreviewImageAfterFiltered();
    Render result;
    if (!image) return result;
    result.image = pixelsOf(*image);
    for (const auto& step : copies) result.thumbnails.push_back(bytesOf(step->historyPreviewImage().get()));
    return result;
  }

  // Returns how many fused passes the render with another last step drew.
  size_t expectKeptRendersMatch(const std::string& what, const Steps& steps) {
    SCOPED_TRACE(what);
    PXEditChain::dropKeptStepResults();
    PXSetPointStepFusion(false);
    const Render stepByStep = render(steps);
    PXSetPointStepFusion(true);
    EXPECT_FALSE(stepByStep.image.empty());
    if (stepByStep.image.empty()) return 0;
    PXEditChain::dropKeptStepResults();
    Steps otherLast = steps;
    otherLast.back() = slider<PXBrightnessFilter>(0.8f);
    const size_t before = PXFusedPointPassCount();
    EXPECT_FALSE(render(otherLast).image.empty());
    const size_t fused = PXFusedPointPassCount() - before;
    expectNear(render(steps), stepByStep, "from the steps before the last");
    expectNear(render(steps), stepByStep, "the whole chain kept");
    EXPECT_EQ(PXFusedPointPassCount() - before, fused) << "only the last step ran again";
    return fused;
  }

  static void expectNear(const Render& got, const Render& want, const char* how) {
    expectWithin(got.image, want.image, 1, how, false);
    ASSERT_EQ(got.thumbnails.size(), want.thumbnails.size()) << how;
    for (size_t i = 0; i < got.thumbnails.size(); ++i) {
      EXPECT_FALSE(got.thumbnails[i].empty()) << how << ", thumbnail " << i;
      expectWithin(got.thumbnails[i], want.thumbnails[i], kThumbnailLevels,
                   std::string(how) + ", thumbnail " + std::to_string(i));
    }
  }

  std::shared_ptr<PXImageWrapper> photo_;
};

TEST_F(KeptStepResults, BundledChainsMatchTheStepByStepRender) {
  for (int i = 1; i <= kBundledChainCount; ++i) expectKeptRendersMatch(bundledChainName(i), bundledChain(i));
}

TEST_F(KeptStepResults, PresetsMatchTheStepByStepRender) {
  for (const char* name : kPresets) {
    auto preset = fnd::ClassRegistry<PXFilter>::shared().make(name);
    ASSERT_TRUE(preset) << name;
    Steps steps = {preset, slider<PXSaturationFilter>(1.3f)};
    for (const auto& step : pointSteps()) steps.push_back(step);
    steps.push_back(slider<PXBrightnessFilter>(1.1f));
    // Saturation .. the last table are one run, the last step apart.
    EXPECT_EQ(expectKeptRendersMatch(name, steps), 1u);
  }
}

// Results are kept at every step boundary, but large previews keep no more
// pixels than one 12-megapixel picture's, and what they render still
// starts from the results they keep.
TEST_F(KeptStepResults, LargePreviewsKeepFewerResults) {
  constexpr int kSide = 2048;  // 16 MB a result
  const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
  ASSERT_TRUE(source);
  auto large = PXImageWrapper::initWithCGImage(gfx::scaleImage(*source, kSide, kSide, 1));
  large->keepTextureResident();
  Steps steps = {slider<PXBrightnessFilter>(1.2f), slider<PXSaturationFilter>(0.5f), slider<PXGammaFilter>(1.3f)};
  const auto render = [&](float last) {
    steps.back() = slider<PXGammaFilter>(last);
    Steps copies;
    for (const auto& step : steps) copies.push_back(step->clone());
    PXEditChain chain(large->clone(), {}, copies, {double(kSide), double(kSide)});
    return chain.generatePreviewImageAfterFiltered() != nullptr;
  };
  for (const float last : {1.3f, 1.4f, 1.5f, 1.6f, 1.7f}) {
    ASSERT_TRUE(render(last));
    EXPECT_LE(PXEditChain::keptStepResultBytes(), PXEditChain::kKeptStepResultMaxBytes);
  }
  EXPECT_GT(PXEditChain::keptStepResultBytes(), 0u);
  const size_t before = PXFusedPointPassCount();
  ASSERT_TRUE(render(1.8f));
  EXPECT_EQ(PXFusedPointPassCount(), before) << "only the last step ran, from the result kept before it";
}

// The export render of the edit stack: frame steps are bounded against the
// picture the chain started from, so three zoomed-out outside frames (each
// four times its input on its own) leave at most four times the photo.
TEST_F(KeptStepResults, FrameStepsCannotCompoundThroughTheChain) {
  Steps steps;
  for (int i = 0; i < 3; ++i) {
    auto frame = std::make_shared<PXFrameOutsideFilter>();
    auto& c = *frame->parameterValueContainer();
    c.setFloatValue_forParameter(1.0f / 64, PXFrame2Filter::kZoomScale);
    c.setFloatValue_forParameter(1, PXFrame2Filter::kInitZoomScale);
    c.setFloatValue_forParameter(float(kWidth), PXFrame2Filter::kPreviewImageWidth);
    c.setIntValue_forParameter(frameMaskTexture, PXFrame2Filter::kFrameType);
    steps.push_back(frame);
  }
  PXEditChain chain(photo_->clone(), {}, steps, {double(kWidth), double(kHeight)});
  auto image = photo_->clone();
  ASSERT_TRUE(chain.process(*image));
  EXPECT_LE(image->getWidth(), 4 * kWidth + 1);
  EXPECT_LE(image->getHeight(), 4 * kWidth + 1);
}

// Thumbnails left for later are drawn by whoever asks first, while other
// threads may ask whether they are drawn: the piece's lock is not held
// across the draw (GL calls take the driver's own locks), so those answer
// at once. Asked from inside the draw (the stop check between its passes).
TEST_F(KeptStepResults, ThumbnailsAreDrawnWithoutHoldingTheirLock) {
  Steps steps = pointSteps();
  PXEditChain chain(photo_->clone(), {}, steps, {double(kWidth), double(kHeight)});
  PXStepThumbnails pending;
  ASSERT_TRUE(chain.generatePreviewImageLeavingThumbnails(pending));
  ASSERT_FALSE(pending.isDrawn()) << "nothing left to draw later";
  int asked = 0;
  // Joined once the draw is over: one that waited on the lock can only
  // answer then.
  std::vector<std::thread> askers;
  const auto stop = [&] {
    ++asked;
    std::promise<bool> answer;
    auto answered = answer.get_future();
    askers.emplace_back([&pending, answer = std::move(answer)]() mutable { answer.set_value(pending.isDrawn()); });
    const bool waited = answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready;
    EXPECT_FALSE(waited) << "another thread waited on the draw, stop check " << asked;
    return waited;
  };
  const auto images = pending.images(stop);
  for (auto& asker : askers) asker.join();
  EXPECT_GT(asked, 1) << "the run was not drawn as one piece";
  ASSERT_EQ(images.size(), steps.size());
  for (size_t i = 0; i < images.size(); ++i) EXPECT_NE(images[i], nullptr) << "thumbnail " << i;
  EXPECT_TRUE(pending.isDrawn());
}

}  // namespace
