/*
 * Checks a glow filter at two levels: the arithmetic that turns its radius settings into a pixel
 * radius, and the pixels it leaves in an image. The pixel tests share one path: glow() builds a
 * configured filter, process() changes the image in place, and the bytes read back are compared
 * with the input, with fixed limits or with a stored picture.
 */
#include "filters/effect/glow.h"

#include <gtest/gtest.h>

#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/shared/blur_choice.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace glow_test {

class Glow : public EngineGLTest {};

std::shared_ptr<PXGlowFilter> glow(float radius, float contrast, float brightness) {
  auto filter = std::make_shared<PXGlowFilter>();
  auto& c = *filter->parameterValueContainer();
  c.setFloatValue_forParameter(radius, PXGlowFilter::kRadius);
  c.setFloatValue_forParameter(contrast, PXGlowFilter::kContrast);
  c.setFloatValue_forParameter(brightness, PXGlowFilter::kBrightness);
  return filter;
}

// kRadius is stated for a picture 640 pixels wide and scales with the width: 10 at width 3000
// gives 10 * 3000 / 640 = 46.875, rounded to 47. kRadiusToWidth is a plain share of the width, so
// 0.05 of 1000 gives 50.
TEST(GlowRadius, PinnedSizesAndTheBranch) {
  PXFilterParameterValueContainer none;
  EXPECT_EQ(PXGlowFilter::blurRadiusFor(none, 640), 1);  // neither key: still 1 pixel
  PXFilterParameterValueContainer zero;
  zero.setFloatValue_forParameter(0, PXGlowFilter::kRadius);
  EXPECT_EQ(PXGlowFilter::blurRadiusFor(zero, 640), 1);
  PXFilterParameterValueContainer ten;
  ten.setFloatValue_forParameter(10, PXGlowFilter::kRadius);
  EXPECT_EQ(PXGlowFilter::blurRadiusFor(ten, 640), 10);
  EXPECT_FALSE(blurRunsOnCPU(10));
  EXPECT_EQ(PXGlowFilter::blurRadiusFor(ten, 3000), 47);
  EXPECT_TRUE(blurRunsOnCPU(47));
  PXFilterParameterValueContainer fraction;
  fraction.setFloatValue_forParameter(0.05f, PXGlowFilter::kRadiusToWidth);
  EXPECT_EQ(PXGlowFilter::blurRadiusFor(fraction, 1000), 50);
}

TEST_F(Glow, AFlatImageStaysFlatOnBothBranches) {
  for (const int width : {64, 2400}) {  // radius 1 on the GPU, 38 on the CPU
    auto image = effecttest::flatImage(width, 60, 40, 150, 230);
    // Must be read before process(), which overwrites the image.
    const Bytes before = pixelsOf(*image);
    glow(10, 1, 1)->process(*image);
    EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), before), 2) << width;
  }
}

// Light spills from a bright square into the dark around it, and the
// bright square itself keeps its level.
TEST_F(Glow, BrightAreasSpreadLight) {
  const int side = 320;  // radius 10 at "radius" 20
  auto image = effecttest::flatImage(side, side, 20, 20, 20);
  {
    uint8_t* p = image->getPixelData();
    for (int y = 110; y < 210; ++y) {
      for (int x = 110; x < 210; ++x) p[(size_t(y) * side + x) * 4] = p[(size_t(y) * side + x) * 4 + 1] = p[(size_t(y) * side + x) * 4 + 2] = 240;
    }
  }
  glow(20, 1, 1)->process(*image);
  const Bytes after = pixelsOf(*image);
  // The last lit column is 209, so x = 213 lies 4 pixels outside the square, within the blur
  // radius of 10. Without any spill it would still hold the background's 20.
  EXPECT_GT(after[(size_t(160) * side + 213) * 4], 40);  // beside the square
  EXPECT_GE(after[(size_t(160) * side + 160) * 4], 238);
  EXPECT_LE(after[0], 21);  // far corner
}

TEST_F(Glow, Look) {
  auto image = effecttest::photoAtWidth("chelsea.png", 640);
  ASSERT_NE(image, nullptr);
  glow(10, 1.4f, 1.3f)->process(*image);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "glow", 3));
}

}  // namespace
