// A run of point steps drawn as one generated program gives what the steps
// give one by one, within a level: over the bundled film chains and every
// preset with point steps around them, and where a step clips what the next
// one would bring back. Contrast measures its input at the centre, which
// inside a run it reads from the centre texels of the steps before it. A
// preview fuses the same runs, and the thumbnails of the steps
// inside a run (made from the small image before it) stay near the
// thumbnails of the step-by-step render.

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
#include "filters/shared/gaussian_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/editor/chain_test_steps.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_support.h"

namespace {

using namespace chaintest;
using testsupport::pixelsOf;

constexpr int kWidth = 180, kHeight = 120;

class FusedPointSteps : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
    const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
    ASSERT_TRUE(source);
    photo_ = PXImageWrapper::initWithCGImage(gfx::scaleImage(*source, kWidth, kHeight, 1));
    // Previews at the photo's own size, so that a thumbnail is a reduction
    // of the preview as in the editor.
    previewPhoto_ = PXImageWrapper::initWithCGImage(source);
    ASSERT_TRUE(photo_ && previewPhoto_);
  }
  void TearDown() override {
    PXSetPointStepFusion(true);
    photo_.reset();
    previewPhoto_.reset();
    EngineGLTest::TearDown();
  }

  struct Render {
    Bytes image;
    std::vector<Bytes> thumbnails;
    size_t fusedPasses = 0;
  };

  // The chain run on copies of the steps, as an export runs it (no
  // thumbnails) or as a preview does (with each step's thumbnail).
  Render render(const Steps& steps, bool fuse, bool preview) {
    PXSetPointStepFusion(fuse);
    Steps copies;
    for (const auto& step : steps) copies.push_back(step->clone());
    const auto& photo = preview ? previewPhoto_ : photo_;
    PXEditChain chain(photo->clone(), {}, copies, photo->getSize());
    Render result;
    const size_t before = PXFusedPointPassCount();
    std::shared_ptr<PXImageWrapper> image;
    if (preview) {
      image = chain.generatePreviewImageAfterFiltered();
      for (const auto& step : copies) result.thumbnails.push_back(bytesOf(step->historyPreviewImage().get()));
    } else {
      image = photo->clone();
      if (!chain.process(*image)) image.reset();
    }
    result.fusedPasses = PXFusedPointPassCount() - before;
    PXSetPointStepFusion(true);
    if (image) result.image = pixelsOf(*image);
    return result;
  }

  // Fused and step by step within a level, as an export and as a preview,
  // the thumbnails within kThumbnailLevels; returns how many fused passes
  // the export ran.
  size_t expectFusedMatches(const std::string& what, const Steps& steps) {
    SCOPED_TRACE(what);
    const Render stepByStep = render(steps, false, false);
    const Render fused = render(steps, true, false);
    EXPECT_FALSE(stepByStep.image.empty());
    EXPECT_EQ(stepByStep.fusedPasses, 0u);
    expectWithin(fused.image, stepByStep.image, 1, "export");

    const Render previewStepByStep = render(steps, false, true);
    const Render preview = render(steps, true, true);
    EXPECT_EQ(preview.fusedPasses, fused.fusedPasses) << "a preview fuses the runs an export fuses";
    expectWithin(preview.image, previewStepByStep.image, 1, "preview");
    EXPECT_EQ(preview.thumbnails.size(), steps.size());
    for (size_t i = 0; i < preview.thumbnails.size() && i < previewStepByStep.thumbnails.size(); ++i) {
      EXPECT_FALSE(preview.thumbnails[i].empty()) << "thumbnail " << i;
      worstThumbnail_ = std::max(worstThumbnail_, expectWithin(preview.thumbnails[i], previewStepByStep.thumbnails[i],
                                                               kThumbnailLevels, "thumbnail " + std::to_string(i)));
    }
    return fused.fusedPasses;
  }

  static void TearDownTestSuite() {
    std::printf("worst thumbnail difference from the step-by-step preview: %d levels\n", worstThumbnail_);
  }

  static inline int worstThumbnail_ = 0;
  std::shared_ptr<PXImageWrapper> photo_;
  std::shared_ptr<PXImageWrapper> previewPhoto_;
};

TEST_F(FusedPointSteps, EveryPointProgramFusesAndBuilds) {
  // Each program of the point steps, after another, as one generated program.
  PXRegisterFusedPointPrograms();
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
  // Every step, contrast in the middle too, in one run.
  EXPECT_EQ(expectFusedMatches("point steps", pointSteps()), 1u);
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

// Inside a run contrast measures the centre of what the steps before it
// leave from those texels alone: one or two on each side, as the side is
// odd or even. On a picture whose every texel differs, a strong contrast
// shows a pivot taken from any other texels.
TEST_F(FusedPointSteps, ContrastInsideARunMeasuresTheSameCentre) {
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{65, 49}, std::pair{64, 49}, std::pair{1, 2}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    std::vector<uint8_t> pixels = testsupport::everyTexelDiffers(w, h);
    photo_ = PXImageWrapper::initWithCGImage(
        gfx::Image::createFromPixels(pixels.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX));
    ASSERT_TRUE(photo_);
    const Steps steps = {slider<PXBrightnessFilter>(0.8f), slider<PXContrastFilter>(4.0f)};
    const Render stepByStep = render(steps, false, false);
    const Render fused = render(steps, true, false);
    EXPECT_EQ(fused.fusedPasses, 1u);
    expectWithin(fused.image, stepByStep.image, 1, "contrast after brightness");
  }
}

TEST_F(FusedPointSteps, BundledChainsMatchTheStepByStepRender) {
  for (int i = 1; i <= kBundledChainCount; ++i) {
    Steps steps = pointSteps();
    for (const auto& step : bundledChain(i)) steps.push_back(step);
    for (const auto& step : pointSteps()) steps.push_back(step);
    expectFusedMatches(bundledChainName(i), steps);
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

// The export draws the point steps that end a chain band by band into the
// image it hands out: the very bytes of drawing them over the whole picture
// and reading that back. The picture is larger than one band holds, so the
// last band is a part band.
TEST_F(FusedPointSteps, TheExportsBandsAreTheWholePicturesBytes) {
  const auto source = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
  ASSERT_TRUE(source);
  const auto large = PXImageWrapper::initWithCGImage(gfx::scaleImage(*source, 1100, 1001, 1));
  ASSERT_TRUE(large);
  // Kept as the edit stack keeps its photo: a chain of point steps alone
  // then draws its bands straight from the photo's shared texture.
  large->keepTextureResident();
  auto withBlur = [] {
    auto blur = std::make_shared<PXGaussianBlur2Filter>();
    blur->setBlurRadius(4);
    Steps steps = {slider<PXBrightnessFilter>(1.2f), blur};
    steps.push_back(slider<PXSaturationFilter>(1.4f));
    steps.push_back(lookupTable("lut_b3.tex", 0.7f));
    return steps;
  };
  const std::pair<const char*, Steps> cases[] = {
      {"every kind of point step", pointSteps()},
      {"one point step at the end", {slider<PXContrastFilter>(1.3f), slider<PXGammaFilter>(1.0f)}},
      {"point steps after another step", withBlur()},
      {"nothing but neutral steps", {slider<PXBrightnessFilter>(1.0f)}},
  };
  for (const auto& testCase : cases) {
    const char* what = testCase.first;
    const Steps& steps = testCase.second;
    SCOPED_TRACE(what);
    const auto run = [&](bool banded) {
      Steps copies;
      for (const auto& step : steps) copies.push_back(step->clone());
      PXEditChain chain(large->clone(), {}, copies, large->getSize());
      PXScopedPreviewRendering exporting(false);
      auto image = large->clone();
      std::shared_ptr<gfx::Image> result;
      if (banded) {
        result = chain.processToImage(*image);
      } else if (chain.process(*image)) {
        result = image->getCGImage();
      }
      return bytesOf(result.get());
    };
    const Bytes whole = run(false);
    ASSERT_EQ(whole.size(), size_t(1100) * 1001 * 4);
    EXPECT_EQ(worstLevelDifference(run(true), whole), 0);
  }
}
