#include "filters/adjust/shadows_highlights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/blurs.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"

using testsupport::pixelsOf;

namespace {

using Bytes = std::vector<uint8_t>;
using Form = PXImageWrapper::Form;
using SH = PXShadowsHighlightsFilter;

std::shared_ptr<PXImageWrapper> bufferImage(const Bytes& bytes, int width, int height) {
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return PXImageWrapper::initWithPixelData_width_height(std::move(copy), width, height);
}

// The shadows/highlights panel's start values but for the amounts (and
// radii, where given).
std::shared_ptr<SH> shadowsHighlights(float shadowsAmount, float highlightsAmount, float midtonesContrast = 0,
                                      float radiusToWidth = 5.0f / 640) {
  auto filter = std::make_shared<SH>();
  auto& c = *filter->parameterValueContainer();
  c.setFloatValue_forParameter(85.0f / 255, SH::kShadowsUpperBoundary);
  c.setFloatValue_forParameter(170.0f / 255, SH::kHighlightsLowerBoundary);
  c.setFloatValue_forParameter(shadowsAmount, SH::kShadowsAmount);
  c.setFloatValue_forParameter(0.5f, SH::kShadowsTonalWidth);
  c.setFloatValue_forParameter(radiusToWidth, SH::kShadowsRadiusToWidth);
  c.setFloatValue_forParameter(midtonesContrast, SH::kMidtonesContrast);
  c.setFloatValue_forParameter(highlightsAmount, SH::kHighlightsAmount);
  c.setFloatValue_forParameter(0.5f, SH::kHighlightsTonalWidth);
  c.setFloatValue_forParameter(radiusToWidth, SH::kHighlightsRadiusToWidth);
  return filter;
}

std::shared_ptr<PXUnsharpMaskFilter> unsharpMask(float amount, float radiusToWidth = 10.0f / 640,
                                                 float threshold = 0) {
  auto filter = std::make_shared<PXUnsharpMaskFilter>();
  auto& c = *filter->parameterValueContainer();
  c.setFloatValue_forParameter(amount, PXUnsharpMaskFilter::kAmount);
  c.setFloatValue_forParameter(radiusToWidth, PXUnsharpMaskFilter::kRadiusToWidth);
  c.setFloatValue_forParameter(threshold, PXUnsharpMaskFilter::kThreshold);
  return filter;
}

std::shared_ptr<PXHDRFilter> hdr(float blendFactor) {
  auto filter = std::make_shared<PXHDRFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(blendFactor, PXHDRFilter::kBlendFactor);
  return filter;
}

// 128 x 64: a dark left half (levels near 30) and a bright right half (near
// 220), each with a one-pixel checkerboard of +-6 as fine detail.
constexpr int kWidth = 128;
constexpr int kHeight = 64;
Bytes halves() {
  Bytes bytes(size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int base = x < kWidth / 2 ? 30 : 220;
      const int level = base + ((x + y) % 2 ? 6 : -6);
      uint8_t* p = &bytes[(size_t(y) * kWidth + x) * 4];
      p[0] = p[1] = p[2] = uint8_t(level);
      p[3] = 255;
    }
  }
  return bytes;
}

// The mean level over columns [x0, x1) of the middle rows, and the mean
// difference between horizontal neighbours there (the detail's contrast).
struct Region {
  double mean, detail;
};
Region region(const Bytes& bytes, int x0, int x1) {
  double sum = 0, detail = 0;
  int count = 0;
  for (int y = 16; y < 48; ++y) {
    for (int x = x0; x < x1; ++x, ++count) {
      const size_t at = (size_t(y) * kWidth + x) * 4;
      sum += bytes[at + 1];
      detail += std::abs(int(bytes[at + 1]) - int(bytes[at + 5]));
    }
  }
  return {sum / count, detail / count};
}

double meanAbsoluteDifference(const Bytes& a, const Bytes& b) {
  double total = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    for (int c = 0; c < 3; ++c) total += std::abs(int(a[i + c]) - int(b[i + c]));
  }
  return total / double(a.size() / 4 * 3);
}

class ShadowsHighlights : public EngineGLTest {};

// ---------------------------------------------------------------- settings that change nothing

TEST_F(ShadowsHighlights, NeutralSettingsLeaveTheImageAsItWas) {
  const std::shared_ptr<PXFilter> neutral[] = {
      shadowsHighlights(0, 0),
      unsharpMask(0),
      unsharpMask(0, 0.5f, 40),
  };
  for (const auto& filter : neutral) {
    auto buffer = bufferImage(halves(), kWidth, kHeight);
    filter->process(*buffer);
    EXPECT_EQ(buffer->form(), Form::PixelData) << filter->className();
    EXPECT_EQ(pixelsOf(*buffer), halves()) << filter->className();
    auto texture = PXImageWrapper::initWithTexture(PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
        {kWidth, kHeight}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, halves().data(), GL_CLAMP_TO_EDGE));
    const auto before = texture->getTexture();
    filter->process(*texture);
    EXPECT_EQ(texture->getTexture(), before) << filter->className();
  }
}

// ---------------------------------------------------------------- what each pass does

TEST_F(ShadowsHighlights, ShadowsLiftTheDarkHighlightsHoldBackTheBrightDetailStays) {
  const Bytes input = halves();
  const Region dark = region(input, 8, 48);
  const Region bright = region(input, 80, 120);
  struct Case {
    float shadows, highlights;
    int darkSign, brightSign;
  } cases[] = {{1, 0, +1, 0}, {0, 1, 0, -1}, {1, 1, +1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "shadows " << c.shadows << " highlights " << c.highlights);
    auto image = bufferImage(input, kWidth, kHeight);
    // An 8-pixel radius: the checkerboard is far finer than the blur.
    shadowsHighlights(c.shadows, c.highlights, 0, 8.0f / kWidth)->process(*image);
    const Bytes out = pixelsOf(*image);
    const Region d = region(out, 8, 48);
    const Region b = region(out, 80, 120);
    if (c.darkSign > 0) EXPECT_GT(d.mean, dark.mean + 15);
    if (c.darkSign == 0) EXPECT_NEAR(d.mean, dark.mean, 1);
    if (c.brightSign < 0) EXPECT_LT(b.mean, bright.mean - 15);
    if (c.brightSign == 0) EXPECT_NEAR(b.mean, bright.mean, 1);
    // Detail finer than the blur keeps its contrast.
    EXPECT_NEAR(d.detail, dark.detail, 1.5);
    EXPECT_NEAR(b.detail, bright.detail, 1.5);
  }
}

TEST_F(ShadowsHighlights, MidtoneContrastAlone) {
  auto image = bufferImage(halves(), kWidth, kHeight);
  shadowsHighlights(0, 0, 0.5f)->process(*image);
  const Bytes out = pixelsOf(*image);
  EXPECT_LT(region(out, 8, 48).mean, region(halves(), 8, 48).mean - 10);
  EXPECT_GT(region(out, 80, 120).mean, region(halves(), 80, 120).mean + 10);
}

TEST_F(ShadowsHighlights, UnsharpMaskSharpensAboveTheThreshold) {
  // A soft ramp from 60 to 190 across the middle: sharpening overshoots on
  // both sides of it, a threshold above the ramp's detail leaves it alone.
  Bytes ramp(size_t(kWidth) * kHeight * 4, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int level = std::clamp(60 + (x - 54) * 13, 60, 190);
      uint8_t* p = &ramp[(size_t(y) * kWidth + x) * 4];
      p[0] = p[1] = p[2] = uint8_t(level);
    }
  }
  auto sharpened = bufferImage(ramp, kWidth, kHeight);
  unsharpMask(100, 4.0f / kWidth)->process(*sharpened);
  const Bytes out = pixelsOf(*sharpened);
  const size_t row = size_t(32) * kWidth * 4;
  EXPECT_LT(out[row + 53 * 4], 60) << "no undershoot before the ramp";
  EXPECT_GT(out[row + 65 * 4], 190) << "no overshoot after the ramp";
  EXPECT_EQ(out[row + 5 * 4], 60) << "flat areas change";

  auto thresholded = bufferImage(ramp, kWidth, kHeight);
  unsharpMask(100, 4.0f / kWidth, 255)->process(*thresholded);
  EXPECT_LE(meanAbsoluteDifference(pixelsOf(*thresholded), ramp), 0.01);
}

// With its blur made on the CPU the sharpening looks the same: a level or
// two at most, where the GPU Gaussian's own rounding differs.
TEST_F(ShadowsHighlights, UnsharpMaskWithTheBlurOnTheCPU) {
  const auto photo = testsupport::photoCrop("chelsea.png", 100, 50, 200, 150);
  ASSERT_NE(photo, nullptr);
  const Bytes input = pixelsOf(*photo);
  auto gpu = bufferImage(input, 200, 150), cpu = bufferImage(input, 200, 150);
  const auto filter = unsharpMask(50, 10.0f / 200);
  filter->process(*gpu);
  filter->setBlurOnCPU(true);
  filter->process(*cpu);
  const Bytes a = pixelsOf(*gpu), b = pixelsOf(*cpu);
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  EXPECT_LE(worst, 2);
  EXPECT_LT(meanAbsoluteDifference(a, b), 0.1);
  EXPECT_GT(meanAbsoluteDifference(b, input), 1) << "not sharpened";
}

TEST_F(ShadowsHighlights, HDRBlendsWithItsInput) {
  const auto photo = testsupport::photoCrop("coffee.png", 150, 100, 200, 150);
  ASSERT_NE(photo, nullptr);
  const Bytes input = pixelsOf(*photo);
  Bytes results[3];
  const float blends[] = {0, 0.5f, 1};
  for (int i = 0; i < 3; ++i) {
    auto image = photo->clone();
    hdr(blends[i])->process(*image);
    results[i] = pixelsOf(*image);
  }
  EXPECT_LE(meanAbsoluteDifference(results[0], input), 0.01) << "blend 0 is the input";
  const double full = meanAbsoluteDifference(results[2], input);
  EXPECT_GT(full, 5);
  EXPECT_NEAR(meanAbsoluteDifference(results[1], input), full / 2, full * 0.15);
}

// ---------------------------------------------------------------- preview and export agree

// The panel's radii blur the preview (640 wide: 5 pixels) on the GPU and a
// 12-megapixel export (31 pixels) on the CPU. Scaled to the same size the
// two must differ little more than the unfiltered photo does (a stack blur
// at the Gaussian's radius, 3 times the variance, is 0.5 to 1.5 further off).
TEST_F(ShadowsHighlights, ExportLooksLikeThePreview) {
  const auto photo = gfx::decodeImageFile((testsupport::testdataDir() / "coffee.png").string());
  ASSERT_NE(photo, nullptr);
  auto previewPhoto = PXImageWrapper::initWithCGImage(gfx::scaleImage(*photo, 640, 427, 1));
  auto exportPhoto = PXImageWrapper::initWithCGImage(gfx::scaleImage(*photo, 4000, 2669, 1));
  ASSERT_TRUE(blurRunsOnCPU(blurRadiusForFraction(5.0 / 640, 4000)));
  ASSERT_FALSE(blurRunsOnCPU(blurRadiusForFraction(5.0 / 640, 640)));

  auto shrink = [](PXImageWrapper& image) {
    image.scaleToFitMaxSize({640, 427});
    return pixelsOf(image);
  };
  auto exportOriginal = exportPhoto->clone();
  const double baseline = meanAbsoluteDifference(shrink(*exportOriginal), pixelsOf(*previewPhoto));

  const std::shared_ptr<PXFilter> filters[] = {shadowsHighlights(1, 1), hdr(1), unsharpMask(100)};
  for (const auto& filter : filters) {
    auto preview = previewPhoto->clone();
    auto exported = exportPhoto->clone();
    filter->process(*preview);
    filter->process(*exported);
    const Bytes previewBytes = pixelsOf(*preview);
    const double apart = meanAbsoluteDifference(shrink(*exported), previewBytes);
    EXPECT_LT(apart, baseline + 0.5) << filter->className() << " (the unfiltered photo: " << baseline << ")";
    EXPECT_GT(meanAbsoluteDifference(previewBytes, pixelsOf(*previewPhoto)), 3) << filter->className();
  }
}

// ---------------------------------------------------------------- looks

TEST_F(ShadowsHighlights, Looks) {
  struct Case {
    const char* golden;
    std::shared_ptr<PXFilter> filter;
  } cases[] = {
      {"shadows_highlights", shadowsHighlights(0.5f, 0.5f)},
      {"hdr_full", hdr(1)},
      {"unsharp_mask", unsharpMask(50)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    auto image = testsupport::photoCrop("chelsea.png", 100, 50, 200, 150);
    ASSERT_NE(image, nullptr);
    c.filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, c.golden, 2));
  }
}

}  // namespace
