/*
 * Checks how a blur is sized and which of two implementations runs it. A fraction of the image
 * width becomes a whole radius, the radius is compared with a device-dependent threshold, and the
 * result goes to the CPU stack blur or the GPU blur. The last test runs both ways on one photo,
 * since the two must be interchangeable.
 */
#include "filters/shared/blur_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/stack_blur.h"
#include "tests/filters/blur_checks.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace blur_choice_test {

using namespace blur_checks;
using testsupport::bufferImage;
using testsupport::meanAbsoluteDifference;
using testsupport::pixelsOf;
using testsupport::readTexels;

TEST(BlurChoice, ThresholdAndRadius) {
  // The whole model string counts: "iPad1,1" gets the low threshold, while the shortened "iPad1"
  // falls through to 30 like an empty one.
  EXPECT_EQ(stackBlurThresholdForDeviceModel("iPhone3,1"), 16);
  EXPECT_EQ(stackBlurThresholdForDeviceModel("iPad1,1"), 16);
  EXPECT_EQ(stackBlurThresholdForDeviceModel("iPhone4,1"), 30);
  EXPECT_EQ(stackBlurThresholdForDeviceModel("iPad1"), 30);
  EXPECT_EQ(stackBlurThresholdForDeviceModel(""), 30);
  EXPECT_EQ(stackBlurThreshold(), 30) << "this machine is no old device model";

  EXPECT_EQ(blurRadiusForFraction(5.0 / 640, 640), 5);
  EXPECT_EQ(blurRadiusForFraction(5.0 / 640, 4000), 31);  // trunc(31.25 + 0.5)
  EXPECT_EQ(blurRadiusForFraction(0, 4000), 0);
  // Negative and NaN fractions mean no blur. The huge one must be capped before it becomes an int,
  // which could not hold it.
  EXPECT_EQ(blurRadiusForFraction(-1, 4000), 0);
  EXPECT_EQ(blurRadiusForFraction(std::nan(""), 4000), 0);
  EXPECT_EQ(blurRadiusForFraction(1e30, 4000), StackBlur::kMaxRadius);

  EXPECT_FALSE(blurRunsOnCPU(0));
  // The threshold itself still belongs to the GPU; the CPU starts one above it.
  EXPECT_FALSE(blurRunsOnCPU(30));
  EXPECT_TRUE(blurRunsOnCPU(31));
  EXPECT_FALSE(blurRunsOnCPU(16, 16));
  EXPECT_TRUE(blurRunsOnCPU(17, 16));
}

// The stack blur's triangle has the variance r'(r' + 2) / 6; the radius it
// is run at must give the Gaussian's (r / 3)^2 to within a step.
TEST(BlurChoice, StackRadiusMatchesTheGaussiansSpread) {
  for (const int radius : {3, 31, 63, 500}) {
    const int stack = stackBlurRadiusMatchingGaussian(radius);
    const double want = std::pow(radius / 3.0, 2);
    // The bound is the variance gained by one more step of radius, (2r' + 3) / 6. For radius 3 the
    // target is 1, and r' = 2 gives 8 / 6, well within 7 / 6 of it.
    EXPECT_LE(std::abs(stack * (stack + 2) / 6.0 - want), (2 * stack + 3) / 6.0) << "radius " << radius;
  }
  EXPECT_EQ(stackBlurRadiusMatchingGaussian(0), 0);
}

// Both branches at one radius on one photo: what an export above the
// threshold gets must look like what the preview below it gets.
TEST_F(Blurs, BothBranchesGiveTheSameBlur) {
  const Bytes photo = photoBytes(300, 200);
  ASSERT_FALSE(photo.empty());
  for (const int radius : {8, 31}) {
    auto image = bufferImage(photo, 300, 200);
    // Thresholds of 1000 and 0 lie on either side of both radii, so the branch is forced whatever
    // the radius.
    const auto onGPU = blurredTextureOf(*image, radius, /*threshold=*/1000);
    const auto onCPU = blurredTextureOf(*image, radius, /*threshold=*/0);
    ASSERT_TRUE(onGPU && onCPU);
    EXPECT_EQ(pixelsOf(*image), photo) << "the caller's image changed";
    const Bytes gpu = readTexels(*onGPU);
    const Bytes cpu = readTexels(*onCPU);
    EXPECT_LT(meanAbsoluteDifference(gpu, cpu), 1.0) << "radius " << radius;
    // Guards the comparison above: two branches that both returned the photo untouched would agree
    // perfectly.
    EXPECT_GT(meanAbsoluteDifference(gpu, photo), 2.0) << "radius " << radius << " did not blur";
  }
}

}  // namespace blur_choice_test
