/*
 * Runs the filter over two photos on the GL fixture, once measuring how far the colour channels
 * spread apart and once comparing with a stored picture. Each test fills the parameter container
 * before calling process. That call changes the wrapper it is given, so the original's figure must
 * be taken first.
 */
#include "filters/effect/absurd.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/image_wrapper.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace absurd_test {

class Absurd : public EngineGLTest {};

// Averages the largest minus the smallest of a pixel's first three bytes: (200, 150, 100) adds 100
// and any grey adds 0. The fourth byte is skipped, and empty input gives NaN.
double meanSaturation(const Bytes& bytes) {
  double total = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    total += std::max({bytes[i], bytes[i + 1], bytes[i + 2]}) - std::min({bytes[i], bytes[i + 1], bytes[i + 2]});
  }
  return total / double(bytes.size() / 4);
}

TEST_F(Absurd, IsAlwaysStronglySaturated) {
  auto photo = effecttest::photoAtWidth("coffee.png", 200);
  ASSERT_NE(photo, nullptr);
  const double original = meanSaturation(pixelsOf(*photo));
  PXAbsurdFilter absurd;
  auto& c = *absurd.parameterValueContainer();
  c.setFloatValue_forParameter(0.8f / 640, PXAbsurdFilter::kDilationStrengthToWidth);
  c.setFloatValue_forParameter(3.0f / 640, PXAbsurdFilter::kBlurRadiusToWidth);
  c.setFloatValue_forParameter(1, PXAbsurdFilter::kSaturation);
  absurd.process(*photo);
  EXPECT_GT(meanSaturation(pixelsOf(*photo)), 1.5 * original);
  EXPECT_TRUE(PXAbsurdFilter::GPUSupported());
}

TEST_F(Absurd, Looks) {
  auto image = effecttest::photoAtWidth("chelsea.png", 640);
  PXAbsurdFilter absurd;
  auto& c = *absurd.parameterValueContainer();
  c.setFloatValue_forParameter(0.8f / 640, PXAbsurdFilter::kDilationStrengthToWidth);
  c.setFloatValue_forParameter(3.0f / 640, PXAbsurdFilter::kBlurRadiusToWidth);
  c.setFloatValue_forParameter(0.5f, PXAbsurdFilter::kSaturation);
  absurd.process(*image);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "absurd", 3));
}

}  // namespace absurd_test
