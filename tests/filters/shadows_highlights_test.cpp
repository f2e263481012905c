/*
 * Runs the shadows/highlights filter and the HDR filter on images and judges the pixels read back.
 * A generated picture with a dark and a bright half lets the tests measure mean level and fine
 * contrast in each half separately, while photo crops serve the HDR blend and the golden pictures.
 * The two helper functions build filters with their parameters already stored, so a test has only
 * to process an image. Processing changes the image in place, which is why cases start from a new
 * image or a clone.
 */
#include "filters/adjust/shadows_highlights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "tests/filters/against_blur_checks.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"

using testsupport::bufferImage;
using testsupport::meanAbsoluteDifference;
using testsupport::pixelsOf;

namespace shadows_highlights_test {

using Bytes = std::vector<uint8_t>;
using SH = PXShadowsHighlightsFilter;

// The shadows/highlights panel's start values but for the amounts (and
// radii, where given).
std::shared_ptr<SH> shadowsHighlights(float shadowsAmount, float highlightsAmount, float midtonesContrast = 0,
                                      float radiusToWidth = 5.0f / 640) {
  auto filter = std::make_shared<SH>();
  auto& c = *filter->parameterValueContainer();
  // The boundaries split the 0..1 range into thirds: 85/255 is the top of the shadows and 170/255
  // the bottom of the highlights. The test levels near 30 and 220 fall clearly into the outer
  // thirds.
  c.setFloatValue_forParameter(85.0f / 255, SH::kShadowsUpperBoundary);
  c.setFloatValue_forParameter(170.0f / 255, SH::kHighlightsLowerBoundary);
  c.setFloatValue_forParameter(shadowsAmount, SH::kShadowsAmount);
  c.setFloatValue_forParameter(0.5f, SH::kShadowsTonalWidth);
  // The radius is a fraction of the image's width: 8.0f / 128 means 8 pixels on the test picture,
  // where the default 5/640 comes to one pixel.
  c.setFloatValue_forParameter(radiusToWidth, SH::kShadowsRadiusToWidth);
  c.setFloatValue_forParameter(midtonesContrast, SH::kMidtonesContrast);
  c.setFloatValue_forParameter(highlightsAmount, SH::kHighlightsAmount);
  c.setFloatValue_forParameter(0.5f, SH::kHighlightsTonalWidth);
  c.setFloatValue_forParameter(radiusToWidth, SH::kHighlightsRadiusToWidth);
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
      // Pixels with an odd x + y get +6, the others -6, so the dark half alternates 24 and 36 and
      // the bright half 214 and 226. Horizontal neighbours differ by 12 and the mean stays at the
      // base.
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
// Reads the green byte, which equals the other two in a grey picture. The neighbour is at + 5, so
// x1 must stay below kWidth or the last column would be compared with the next row's first pixel.
// An empty range would divide by zero.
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

class ShadowsHighlights : public EngineGLTest {};

// ---------------------------------------------------------------- settings that change nothing

TEST_F(ShadowsHighlights, NeutralSettingsLeaveTheImageAsItWas) {
  testsupport::expectLeavesTheImageAsItWas(*shadowsHighlights(0, 0), halves(), kWidth, kHeight);
}

// ---------------------------------------------------------------- what each pass does

TEST_F(ShadowsHighlights, ShadowsLiftTheDarkHighlightsHoldBackTheBrightDetailStays) {
  const Bytes input = halves();
  // Both regions keep 16 columns away from the seam at x = 64, twice the blur radius used below,
  // so the mixing of dark and bright there does not disturb the means.
  const Region dark = region(input, 8, 48);
  const Region bright = region(input, 80, 120);
  struct Case {
    float shadows, highlights;
    // +1 means the region must brighten by more than 15 levels, -1 that it must darken by as much,
    // and 0 that it stays within one level.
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
    if (c.darkSign > 0) { EXPECT_GT(d.mean, dark.mean + 15); }
    if (c.darkSign == 0) { EXPECT_NEAR(d.mean, dark.mean, 1); }
    if (c.brightSign < 0) { EXPECT_LT(b.mean, bright.mean - 15); }
    if (c.brightSign == 0) { EXPECT_NEAR(b.mean, bright.mean, 1); }
    // Detail finer than the blur keeps its contrast.
    EXPECT_NEAR(d.detail, dark.detail, 1.5);
    // The input's neighbour difference is 12, so 10.5 to 13.5 passes.
    EXPECT_NEAR(b.detail, bright.detail, 1.5);
  }
}

TEST_F(ShadowsHighlights, MidtoneContrastAlone) {
  auto image = bufferImage(halves(), kWidth, kHeight);
  shadowsHighlights(0, 0, 0.5f)->process(*image);
  const Bytes out = pixelsOf(*image);
  // With both amounts at 0 the change comes from the midtone contrast: the dark mean of 30 must
  // fall below 20 and the bright mean of 220 rise above 230.
  EXPECT_LT(region(out, 8, 48).mean, region(halves(), 8, 48).mean - 10);
  EXPECT_GT(region(out, 80, 120).mean, region(halves(), 80, 120).mean + 10);
}

TEST_F(ShadowsHighlights, HDRBlendsWithItsInput) {
  const auto photo = testsupport::photoCrop("coffee.png", 150, 100, 200, 150);
  ASSERT_NE(photo, nullptr);
  const Bytes input = pixelsOf(*photo);
  Bytes results[3];
  const float blends[] = {0, 0.5f, 1};
  for (int i = 0; i < 3; ++i) {
    // A clone per blend value keeps the photo untouched as the common starting point.
    auto image = photo->clone();
    hdr(blends[i])->process(*image);
    results[i] = pixelsOf(*image);
  }
  EXPECT_LE(meanAbsoluteDifference(results[0], input), 0.01) << "blend 0 is the input";
  const double full = meanAbsoluteDifference(results[2], input);
  // Without this floor a filter that did nothing would pass the half-way check below, since 0 is
  // half of 0.
  EXPECT_GT(full, 5);
  // A linear blend puts the half-way result at half the full distance: if the full effect differs
  // by 20 on average, 7 to 13 passes.
  EXPECT_NEAR(meanAbsoluteDifference(results[1], input), full / 2, full * 0.15);
}

// ---------------------------------------------------------------- preview and export agree

TEST_F(ShadowsHighlights, ExportLooksLikeThePreview) {
  const std::shared_ptr<PXFilter> filters[] = {shadowsHighlights(1, 1), hdr(1)};
  testsupport::expectExportLooksLikeThePreview(filters);
}

// ---------------------------------------------------------------- looks

TEST_F(ShadowsHighlights, Looks) {
  struct Case {
    const char* golden;
    std::shared_ptr<PXFilter> filter;
  } cases[] = {
      {"shadows_highlights", shadowsHighlights(0.5f, 0.5f)},
      {"shadows_highlights_hdr_full", hdr(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // The crop is loaded again for each case, because the filter overwrites the image it is given.
    auto image = testsupport::photoCrop("chelsea.png", 100, 50, 200, 150);
    ASSERT_NE(image, nullptr);
    c.filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, c.golden, 2));
  }
}

}  // namespace
