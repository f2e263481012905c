// Point steps on a large picture run on the CPU and give the GPU passes'
// bytes: the steps that map each channel by its own level through tables
// drawn by their own programs, the steps that mix the channels in the
// software rasteriser's own arithmetic; alone, in runs, between other
// steps, in the export's strips and bands, with contrast measuring the same
// centre texels and alpha kept. The threshold is set to 0 to run small
// pictures on the CPU, and out of reach for the GPU's render of the same
// chain.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/chain_rendering.h"
#include "engine/filter.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/point_steps_on_cpu.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/register_filters.h"
#include "platform/gl/gl.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/editor/chain_test_steps.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_support.h"

namespace {

using namespace chaintest;
using testsupport::pixelsOf;

constexpr double kNever = std::numeric_limits<double>::infinity();

// Every level in each channel, beside other levels in the other two.
std::shared_ptr<PXImageWrapper> everyLevel(bool withAlpha) {
  constexpr int side = 256;
  std::vector<uint8_t> pixels(size_t(side) * side * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* p = &pixels[(size_t(y) * side + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t((x * 7 + y * 13) % 256);
      p[3] = withAlpha ? uint8_t((x + y) % 256) : 255;
    }
  }
  return withAlpha ? testsupport::bufferImage(pixels, side, side)
                   : PXImageWrapper::initWithCGImage(
                         gfx::Image::createFromPixels(pixels.data(), size_t(side) * 4, side, side, gfx::PixelLayout::RGBX));
}

class PointStepsOnCPU : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
    source_ = gfx::decodeImageFile((testsupport::testdataDir() / "chelsea.png").string());
    ASSERT_TRUE(source_);
  }
  void TearDown() override {
    setPointStepsCPUMinimumPixels(kPointStepsCPUMinimumPixels);
    PXSetPointStepFusion(true);
    EngineGLTest::TearDown();
  }

  std::shared_ptr<PXImageWrapper> photo(int width, int height) const {
    auto image = PXImageWrapper::initWithCGImage(gfx::scaleImage(*source_, width, height, 1));
    // As the edit stack keeps its photo: the export reads the shared texture.
    if (image) image->keepTextureResident();
    return image;
  }

  // The chain exported (fused or step by step) on the CPU or on the GPU.
  static Bytes exported(const PXImageWrapper& photo, const Steps& steps, bool onCPU, bool fused) {
    setPointStepsCPUMinimumPixels(onCPU ? 0 : kNever);
    PXSetPointStepFusion(fused);
    Steps copies;
    for (const auto& step : steps) copies.push_back(step->clone());
    PXEditChain chain(photo.clone(), {}, copies, photo.getSize());
    PXScopedPreviewRendering exporting(false);
    auto image = photo.clone();
    const auto result = chain.processToImage(*image);
    setPointStepsCPUMinimumPixels(kPointStepsCPUMinimumPixels);
    PXSetPointStepFusion(true);
    return bytesOf(result.get());
  }

  // The chain run on the wrapper in place: a fused run on the CPU (the
  // buffer stays a buffer), or the steps one by one on the GPU.
  static Bytes processed(const PXImageWrapper& photo, const Steps& steps, bool onCPU) {
    setPointStepsCPUMinimumPixels(onCPU ? 0 : kNever);
    PXSetPointStepFusion(onCPU);
    Steps copies;
    for (const auto& step : steps) copies.push_back(step->clone());
    PXEditChain chain(photo.clone(), {}, copies, photo.getSize());
    auto image = photo.clone();
    const bool ok = chain.process(*image);
    setPointStepsCPUMinimumPixels(kPointStepsCPUMinimumPixels);
    PXSetPointStepFusion(true);
    return ok ? pixelsOf(*image) : Bytes{};
  }

  // Exported on the CPU, fused and step by step: the bytes of the GPU's
  // steps one by one, and within a level of its fused program (which
  // rounds between its steps a little differently).
  static void expectAsTheGPU(const std::string& what, const PXImageWrapper& photo, const Steps& steps) {
    SCOPED_TRACE(what);
    const Bytes oneByOne = exported(photo, steps, false, false);
    EXPECT_FALSE(oneByOne.empty());
    expectWithin(exported(photo, steps, true, false), oneByOne, 0, "step by step");
    const Bytes fused = exported(photo, steps, true, true);
    expectWithin(fused, oneByOne, 0, "fused");
    expectWithin(fused, exported(photo, steps, false, true), 1, "fused on the GPU");
  }

  std::shared_ptr<gfx::Image> source_;
};

TEST_F(PointStepsOnCPU, ChannelStepsGiveThePassesBytes) {
  const auto levels = everyLevel(false);
  ASSERT_TRUE(levels);
  const std::pair<const char*, Steps> cases[] = {
      {"brightness up", {slider<PXBrightnessFilter>(1.3f)}},
      {"brightness down", {slider<PXBrightnessFilter>(0.45f)}},
      {"contrast up", {slider<PXContrastFilter>(1.6f)}},
      {"contrast down", {slider<PXContrastFilter>(0.3f)}},
      {"gamma", {slider<PXGammaFilter>(1.3f)}},
      {"temperature", {slider<PXTemperatureFilter>(0.4f)}},
      {"cool", {slider<PXTemperatureFilter>(-0.7f)}},
      {"table mixed", {lookupTable("lut_b3.tex", 0.6f)}},
      {"a run of them, clipping between steps",
       {slider<PXBrightnessFilter>(2.0f), slider<PXContrastFilter>(1.4f), slider<PXGammaFilter>(0.8f),
        slider<PXTemperatureFilter>(0.3f), lookupTable("lut_b5.tex", 1.0f), slider<PXBrightnessFilter>(0.5f)}},
  };
  for (const auto& [what, steps] : cases) {
    expectAsTheGPU(what, *levels, steps);
  }
}

// The steps that mix the channels work in the passes' own arithmetic: over
// every colour there is, the same bytes (an order of two sums or a rounding
// of the driver's taken differently shows in a few dozen of them).
TEST_F(PointStepsOnCPU, MixingStepsGiveThePassesBytesForEveryColour) {
  constexpr int side = 4096;
  std::vector<uint8_t> pixels(size_t(side) * side * 4);
  for (size_t i = 0; i < size_t(side) * side; ++i) {
    pixels[i * 4] = uint8_t(i);
    pixels[i * 4 + 1] = uint8_t(i >> 8);
    pixels[i * 4 + 2] = uint8_t(i >> 16);
    pixels[i * 4 + 3] = 255;
  }
  const auto everyColour = PXImageWrapper::initWithCGImage(
      gfx::Image::createFromPixels(pixels.data(), size_t(side) * 4, side, side, gfx::PixelLayout::RGBX));
  ASSERT_TRUE(everyColour);
  const std::pair<const char*, std::shared_ptr<PXFilter>> cases[] = {
      // Medium precision: half floats.
      {"saturation", slider<PXSaturationFilter>(1.4f)},
      // High precision: floats.
      {"vibrance", slider<PXVibranceFilter>(0.7f)},
  };
  for (const auto& [what, step] : cases) {
    const Bytes gpu = exported(*everyColour, {step}, false, false);
    const Bytes cpu = exported(*everyColour, {step}, true, false);
    ASSERT_EQ(gpu.size(), pixels.size()) << what;
    size_t differing = 0;
    for (size_t i = 0; i < gpu.size() && i < cpu.size(); ++i) differing += gpu[i] != cpu[i];
    EXPECT_EQ(differing, 0u) << what;
  }
}

TEST_F(PointStepsOnCPU, ChainsOfEveryKindMatchTheGPU) {
  const auto small = photo(180, 120);
  ASSERT_TRUE(small);
  expectAsTheGPU("every kind of point step", *small, pointSteps());
  for (int i = 1; i <= kBundledChainCount; ++i) {
    // Runs before, between and after the chain's other steps.
    Steps steps = pointSteps();
    for (const auto& step : bundledChain(i)) steps.push_back(step);
    for (const auto& step : pointSteps()) steps.push_back(step);
    expectAsTheGPU(bundledChainName(i), *small, steps);
  }
}

// Contrast measures the centre texels of its input (one or two a side, as
// the side is odd or even), also from a buffer the step before it left on
// the CPU; a strong contrast on a picture whose every texel differs shows
// any other sample.
TEST_F(PointStepsOnCPU, ContrastMeasuresTheSameCentre) {
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{65, 49}, std::pair{64, 49}, std::pair{1, 2}}) {
    const std::string what = std::to_string(w) + " x " + std::to_string(h);
    std::vector<uint8_t> pixels = testsupport::everyTexelDiffers(w, h);
    const auto image = PXImageWrapper::initWithCGImage(
        gfx::Image::createFromPixels(pixels.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX));
    ASSERT_TRUE(image);
    expectAsTheGPU(what, *image, {slider<PXBrightnessFilter>(0.8f), slider<PXContrastFilter>(4.0f)});
  }
}

// A buffer with alpha worked in place by a fused run: alpha is kept and the
// colours are the passes' (the GPU's render uploads the same bytes).
TEST_F(PointStepsOnCPU, ABufferKeepsItsAlpha) {
  const auto levels = everyLevel(true);
  ASSERT_TRUE(levels);
  const Steps steps = {slider<PXBrightnessFilter>(1.2f), slider<PXVibranceFilter>(1.4f),
                       lookupTable("lut_b3.tex", 0.8f)};
  const Bytes gpu = processed(*levels, steps, false);
  const Bytes cpu = processed(*levels, steps, true);
  ASSERT_FALSE(gpu.empty());
  expectWithin(cpu, gpu, 0, "colours and alpha");
  const Bytes before = pixelsOf(*levels);
  ASSERT_EQ(cpu.size(), before.size());
  for (size_t i = 3; i < cpu.size(); i += 4) ASSERT_EQ(cpu[i], before[i]) << "alpha of pixel " << i / 4;
}

// At the default threshold a picture above it runs on the CPU: read back in
// strips while the bands are worked, the last strip and the last band part
// ones (2048 wide: bands of 32 rows, strips of 512).
TEST_F(PointStepsOnCPU, ALargePictureInStripsAndBands) {
  const auto large = photo(2048, 1100);
  ASSERT_TRUE(large);
  ASSERT_TRUE(pointStepsRunOnCPU(large->getSize()));
  const Steps steps = pointSteps();
  const Bytes gpu = exported(*large, steps, false, false);
  setPointStepsCPUMinimumPixels(kPointStepsCPUMinimumPixels);
  Steps copies;
  for (const auto& step : steps) copies.push_back(step->clone());
  PXEditChain chain(large->clone(), {}, copies, large->getSize());
  PXScopedPreviewRendering exporting(false);
  auto image = large->clone();
  const Bytes cpu = bytesOf(chain.processToImage(*image).get());
  ASSERT_EQ(cpu.size(), size_t(2048) * 1100 * 4);
  expectWithin(cpu, gpu, 0, "export");
}

// A lone step on a picture held as a texture: read back in strips while
// the bands already read are worked (2048 wide: bands of 32 rows, strips of
// 512, the last of each a part one), the result the bytes of its pass.
TEST_F(PointStepsOnCPU, ALoneStepOnATextureIsWorkedWhileItIsRead) {
  const auto large = photo(2048, 1100);
  ASSERT_TRUE(large);
  const std::shared_ptr<PXTexture> texture = large->getTexture();
  ASSERT_TRUE(texture);
  ASSERT_TRUE(pointStepsRunOnCPU(large->getSize()));
  struct Case {
    const char* name;
    std::shared_ptr<PXFilter> step;
  } const cases[] = {{"gamma (a table of its own)", slider<PXGammaFilter>(1.3f)},
                     {"look-up table", lookupTable("lut_b3.tex", 1.0f)},
                     {"brightness (tables drawn by its program)", slider<PXBrightnessFilter>(1.2f)},
                     {"saturation (code for the pixels)", slider<PXSaturationFilter>(1.4f)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setPointStepsCPUMinimumPixels(kNever);
    auto drawn = PXImageWrapper::initWithTexture(texture);
    c.step->process(*drawn);
    ASSERT_EQ(drawn->form(), PXImageWrapper::Form::Texture);
    setPointStepsCPUMinimumPixels(kPointStepsCPUMinimumPixels);
    auto worked = PXImageWrapper::initWithTexture(texture);
    c.step->process(*worked);
    EXPECT_EQ(worked->form(), PXImageWrapper::Form::PixelData);
    const Bytes expected = pixelsOf(*drawn);
    ASSERT_EQ(expected.size(), size_t(2048) * 1100 * 4);
    EXPECT_NE(expected, pixelsOf(*PXImageWrapper::initWithTexture(texture)));
    expectWithin(pixelsOf(*worked), expected, 0, c.name);
  }
}

// A texture drawn just before, read back in strips on several threads with
// each band worked once: the bytes of one read, worked. Odd sides (1001
// wide: bands of 65 rows, strips of 260, the last of each a part one), and
// a picture shorter than one band.
TEST_F(PointStepsOnCPU, AReadInParallelStripsGivesTheBytesOfOneRead) {
  for (const auto& side : {std::pair{1001, 1999}, std::pair{1001, 3}}) {
    const int width = side.first, height = side.second;
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    const size_t count = size_t(width) * size_t(height);
    Bytes texels(count * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t((i * 37 + i / 4093) % 256);
    const auto source = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
        {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, texels.data(), GL_CLAMP_TO_EDGE);
    ASSERT_TRUE(source);
    // Drawn now, not finished: the helpers must see it all the same.
    auto drawn = PXImageWrapper::initWithTexture(source);
    runFilterPass(*drawn, "base", {});
    const std::shared_ptr<PXTexture> texture = drawn->getTexture();
    ASSERT_TRUE(texture);
    // Each byte flipped by a mask: a band worked twice or never shows.
    Bytes worked(count * 4);
    std::atomic<int64_t> rowsWorked{0};
    ASSERT_TRUE(PXReadTextureWorkingBands(texture->texture(), width, height, worked.data(),
                                          [&](uint8_t* rows, int64_t n) {
                                            for (size_t i = 0; i < size_t(n) * size_t(width) * 4; ++i) rows[i] ^= 0x5A;
                                            rowsWorked += n;
                                          }));
    EXPECT_EQ(rowsWorked.load(), height);
    Bytes expected = texels;
    for (uint8_t& byte : expected) byte ^= 0x5A;
    EXPECT_TRUE(worked == expected);
  }
  EXPECT_GT(gl::Context::current()->helperCount(), 0) << "the strips were read on helper contexts";
}

// Each channel through its own table and alpha kept, whatever the bytes.
TEST(PointStepsTables, MapChannelsKeepsAlphaAndTheChannelsApart) {
  std::array<uint8_t, 256> red, green, blue;
  for (int i = 0; i < 256; ++i) {
    red[i] = uint8_t(255 - i);
    green[i] = uint8_t(i / 2);
    blue[i] = uint8_t(i ^ 0x5A);
  }
  std::vector<uint8_t> pixels(256 * 4 + 4 * 3);  // a count no vector width divides
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + i / 4);
  const std::vector<uint8_t> before = pixels;
  PXMapChannels(pixels.data(), pixels.size() / 4, red.data(), green.data(), blue.data());
  for (size_t i = 0; i < pixels.size(); i += 4) {
    SCOPED_TRACE(i / 4);
    ASSERT_EQ(pixels[i], red[before[i]]);
    ASSERT_EQ(pixels[i + 1], green[before[i + 1]]);
    ASSERT_EQ(pixels[i + 2], blue[before[i + 2]]);
    ASSERT_EQ(pixels[i + 3], before[i + 3]);
  }
}

}  // namespace
