/*
 * Checks an unsharp mask filter by the pixels it leaves. unsharpMask() builds a filter with its
 * three parameters set, and process() changes the image it is given, so a case keeps the input
 * bytes and wraps them anew for each render. A synthetic ramp with known levels serves the checks
 * by number, and a crop of a photo serves the CPU blur and the stored picture.
 */
#include "filters/adjust/unsharp_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace unsharp_mask_test {

using Bytes = std::vector<uint8_t>;

std::shared_ptr<PXUnsharpMaskFilter> unsharpMask(float amount, float radiusToWidth = 10.0f / 640,
                                                 float threshold = 0) {
  auto filter = std::make_shared<PXUnsharpMaskFilter>();
  auto& c = *filter->parameterValueContainer();
  c.setFloatValue_forParameter(amount, PXUnsharpMaskFilter::kAmount);
  c.setFloatValue_forParameter(radiusToWidth, PXUnsharpMaskFilter::kRadiusToWidth);
  c.setFloatValue_forParameter(threshold, PXUnsharpMaskFilter::kThreshold);
  return filter;
}

// 128 x 64: a soft ramp from 60 to 190 across the middle.
constexpr int kWidth = 128;
constexpr int kHeight = 64;
Bytes ramp() {
  // Filling with 255 makes the picture opaque; the loop then writes the three colour bytes and
  // leaves alpha alone.
  Bytes bytes(size_t(kWidth) * kHeight * 4, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The slope is 13 levels a column: x = 54 gives 60, x = 55 gives 73 and x = 64 gives 60 +
      // 130 = 190. Columns outside 54 to 64 are clamped flat.
      const int level = std::clamp(60 + (x - 54) * 13, 60, 190);
      uint8_t* p = &bytes[(size_t(y) * kWidth + x) * 4];
      p[0] = p[1] = p[2] = uint8_t(level);
    }
  }
  return bytes;
}

class UnsharpMask : public EngineGLTest {};

TEST_F(UnsharpMask, AmountZeroLeavesTheImageAsItWas) {
  testsupport::expectLeavesTheImageAsItWas(*unsharpMask(0), ramp(), kWidth, kHeight);
  // A wide radius and a threshold must make no difference while the amount is zero.
  testsupport::expectLeavesTheImageAsItWas(*unsharpMask(0, 0.5f, 40), ramp(), kWidth, kHeight);
}

// Sharpening overshoots on both sides of the ramp; a threshold above the
// ramp's detail leaves it alone.
TEST_F(UnsharpMask, SharpensAboveTheThreshold) {
  const Bytes input = ramp();
  auto sharpened = bufferImage(input, kWidth, kHeight);
  unsharpMask(100, 4.0f / kWidth)->process(*sharpened);
  const Bytes out = pixelsOf(*sharpened);
  const size_t row = size_t(32) * kWidth * 4;
  // Columns 53 and 65 lie just outside the ramp, flat at 60 and 190 in the input, so a change
  // there comes from the blur reaching across the edge.
  EXPECT_LT(out[row + 53 * 4], 60) << "no undershoot before the ramp";
  EXPECT_GT(out[row + 65 * 4], 190) << "no overshoot after the ramp";
  EXPECT_EQ(out[row + 5 * 4], 60) << "flat areas change";

  auto thresholded = bufferImage(input, kWidth, kHeight);
  unsharpMask(100, 4.0f / kWidth, 255)->process(*thresholded);
  EXPECT_LE(meanAbsoluteDifference(pixelsOf(*thresholded), input), 0.01);
}

// With its blur made on the CPU the sharpening looks the same: a level or
// two at most, where the GPU Gaussian's own rounding differs.
TEST_F(UnsharpMask, WithTheBlurOnTheCPU) {
  const auto photo = testsupport::photoCrop("chelsea.png", 100, 50, 200, 150);
  ASSERT_NE(photo, nullptr);
  const Bytes input = pixelsOf(*photo);
  auto gpu = bufferImage(input, 200, 150), cpu = bufferImage(input, 200, 150);
  const auto filter = unsharpMask(50, 10.0f / 200);
  filter->process(*gpu);
  // The same filter object runs again, so where the blur is made is the one difference between the
  // two renders.
  filter->setBlurOnCPU(true);
  filter->process(*cpu);
  const Bytes a = pixelsOf(*gpu), b = pixelsOf(*cpu);
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  EXPECT_LE(worst, 2);
  EXPECT_LT(meanAbsoluteDifference(a, b), 0.1);
  // Two pictures left unsharpened would agree as well, so the result must also differ from the
  // input.
  EXPECT_GT(meanAbsoluteDifference(b, input), 1) << "not sharpened";
}

TEST_F(UnsharpMask, ExportLooksLikeThePreview) {
  const std::shared_ptr<PXFilter> filters[] = {unsharpMask(100)};
  testsupport::expectExportLooksLikeThePreview(filters);
}

TEST_F(UnsharpMask, Looks) {
  auto image = testsupport::photoCrop("chelsea.png", 100, 50, 200, 150);
  ASSERT_NE(image, nullptr);
  unsharpMask(50)->process(*image);
  EXPECT_TRUE(testsupport::matchesGolden(*image, "unsharp_mask", 2));
}

}  // namespace
