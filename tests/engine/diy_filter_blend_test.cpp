// DIY filters: the GL suite that checks the blend of process() on pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "tests/support/engine_gl_test.h"

namespace diy_filter_blend_test {

// Two CPU steps that do not commute, so the run order shows in the result.
class PXTestHalveFilter : public PXFilter {
  PX_FILTER_CLASS(PXTestHalveFilter)

 public:
  void process(PXImageWrapper& image) override {
    uint8_t* p = image.getPixelData();
    for (int32_t i = 0; i < image.getWidth() * image.getHeight(); ++i) {
      // The loop stops at c = 2, so alpha is left alone. Integer division drops the remainder: 85
      // becomes 42.
      for (int c = 0; c < 3; ++c) p[4 * i + c] = static_cast<uint8_t>(p[4 * i + c] / 2);
    }
  }
};

class PXTestAddTenFilter : public PXFilter {
  PX_FILTER_CLASS(PXTestAddTenFilter)

 public:
  void process(PXImageWrapper& image) override {
    uint8_t* p = image.getPixelData();
    for (int32_t i = 0; i < image.getWidth() * image.getHeight(); ++i) {
      // The sum cannot wrap when this step runs after the halving, because the input is then at
      // most 127 and the result at most 137.
      for (int c = 0; c < 3; ++c) p[4 * i + c] = static_cast<uint8_t>(p[4 * i + c] + 10);
    }
  }
};

constexpr int32_t kWidth = 5;
constexpr int32_t kHeight = 3;

// Every pixel differs from its neighbours, so a flipped or shifted blend shows.
std::vector<uint8_t> inputPixels() {
  std::vector<uint8_t> pixels(kWidth * kHeight * 4);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      // Rows are tightly packed at four bytes a pixel: x = 2, y = 1 starts at byte 4 * (1 * 5 + 2)
      // = 28.
      uint8_t* p = &pixels[static_cast<size_t>(4 * (y * kWidth + x))];
      // The factors keep each channel inside a byte for this 5 by 3 image: red runs from 20 to
      // 180, green from 30 to 170, blue from 200 down to 100. A larger image would wrap.
      p[0] = static_cast<uint8_t>(20 + 40 * x);
      p[1] = static_cast<uint8_t>(30 + 70 * y);
      p[2] = static_cast<uint8_t>(200 - 10 * x - 30 * y);
      p[3] = 255;
    }
  }
  return pixels;
}

// Halve, then add ten.
uint8_t chainOf(uint8_t v) { return static_cast<uint8_t>(v / 2 + 10); }

std::shared_ptr<PXImageWrapper> inputImage() {
  const std::vector<uint8_t> pixels = inputPixels();
  auto buffer = std::make_unique<uint8_t[]>(pixels.size());
  std::copy(pixels.begin(), pixels.end(), buffer.get());
  return PXImageWrapper::initWithPixelData_width_height(std::move(buffer), kWidth, kHeight);
}

std::vector<uint8_t> pixelsOf(PXImageWrapper& image) {
  const uint8_t* p = image.getPixelData();
  // An empty result makes the size or content check fail, where a null pointer would crash the
  // test.
  if (!p) return {};
  return std::vector<uint8_t>(p, p + static_cast<size_t>(image.getWidth() * image.getHeight() * 4));
}

// No factor leaves the parameter unset, which is a case of its own and not the same as a factor of
// 0.
std::shared_ptr<PXDIYFilter> chain(std::optional<float> blendFactor) {
  auto filter = std::make_shared<PXDIYFilter>();
  filter->addSubFilter(std::make_shared<PXTestHalveFilter>());
  // Steps run in the order they are added. For a value of 100 this order gives 60, the reverse
  // would give 55.
  filter->addSubFilter(std::make_shared<PXTestAddTenFilter>());
  if (blendFactor) filter->parameterValueContainer()->setFloatValue_forParameter(*blendFactor, "blendFactor");
  return filter;
}

class DIYBlend : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    // Registered before each test, so a test that removes the blend function cannot affect the
    // next one.
    registerDIYFilterBlend();
  }
};

TEST_F(DIYBlend, FactorBelowOneMixesTheChainsResultIntoTheInput) {
  for (float factor : {0.5f, 0.25f, 0.0f}) {
    auto image = inputImage();
    chain(factor)->process(*image);
    ASSERT_EQ(image->getWidth(), kWidth);
    ASSERT_EQ(image->getHeight(), kHeight);
    const std::vector<uint8_t> in = inputPixels();
    const std::vector<uint8_t> out = pixelsOf(*image);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      // With factor 0.5 a red of 60 becomes 40 in the chain, and the mix is 50. Factor 0 has to
      // give the input back. The tolerance of 1.0 leaves room for rounding to bytes.
      const double expected = (i % 4 == 3) ? 255.0 : factor * chainOf(in[i]) + (1 - factor) * in[i];
      EXPECT_NEAR(out[i], expected, 1.0) << "factor " << factor << ", byte " << i;
    }
  }
}

TEST_F(DIYBlend, FactorOneOrMoreOrMissingRunsTheChainAlone) {
  // A factor of 2 must act like 1 and not push the result beyond that of the chain.
  for (std::optional<float> factor : {std::optional<float>(), std::optional<float>(1.0f), std::optional<float>(2.0f)}) {
    auto image = inputImage();
    chain(factor)->process(*image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData) << "no copy and no GPU pass";
    std::vector<uint8_t> expected = inputPixels();
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i % 4 != 3) expected[i] = chainOf(expected[i]);
    }
    EXPECT_EQ(pixelsOf(*image), expected) << (factor ? *factor : -1.0f);
  }
}

TEST_F(DIYBlend, WithoutTheGLBlendTheImageIsLeftAsItWas) {
  // The blend function is static, shared by all DIY filters, so the test puts it back at its end.
  PXDIYFilter::setBlendFunction(nullptr);
  auto image = inputImage();
  fnd::LogCapture log;
  chain(0.5f)->process(*image);
  EXPECT_EQ(log.count(), 1u);
  // The halved and raised values must not show either: without a blend the outcome is the input,
  // not the bare chain.
  EXPECT_EQ(pixelsOf(*image), inputPixels());
  registerDIYFilterBlend();
}

}  // namespace
