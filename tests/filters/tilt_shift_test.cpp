/*
 * Tests the tilt-shift filter from its size arithmetic up to finished pictures. tiltShift builds a
 * configured filter and process applies it to the image in place; results are then compared with
 * the earlier bytes, a flat colour or stored pictures. The map test calls process first, because
 * the sizes and the map it inspects depend on parameters read there.
 */
#include "filters/effect/tilt_shift.h"

#include <gtest/gtest.h>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/stack_blur.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace tilt_shift_test {

class TiltShift : public EngineGLTest {};

// Fixes the geometry for the tests: anchor in the centre, no rotation, clear area 0.4 and
// transition 0.2. Callers vary only the shape (mode 1 a band, 2 a disc, 0 no effect), the blur (0
// lens, 1 Gaussian) and its strength.
std::shared_ptr<PXTiltShiftFilter> tiltShift(int mode, int blurMode, float blurValue) {
  auto filter = std::make_shared<PXTiltShiftFilter>();
  auto& c = *filter->parameterValueContainer();
  c.setIntValue_forParameter(mode, PXTiltShiftFilter::kMode);
  c.setIntValue_forParameter(blurMode, PXTiltShiftFilter::kBlurMode);
  c.setFloatValue_forParameter(blurValue, PXTiltShiftFilter::kBlurValue);
  c.setFloatValue_forParameter(0.5f, PXTiltShiftFilter::kAnchorPointX);
  c.setFloatValue_forParameter(0.5f, PXTiltShiftFilter::kAnchorPointY);
  c.setFloatValue_forParameter(0.4f, PXTiltShiftFilter::kClearAreaSize);
  c.setFloatValue_forParameter(0.2f, PXTiltShiftFilter::kTransitionAreaSize);
  c.setFloatValue_forParameter(0.0f, PXTiltShiftFilter::kRotate);
  return filter;
}

// The pinned radii fit strength times side over 32, cut to a whole number: 0.5 * 3000 / 32 =
// 46.875 gives 46. Map sides are a quarter of the image's, also cut, but at least 1: 750 gives
// 187, and 3 gives 1 rather than 0.
TEST(TiltShiftSizes, PinnedRadiiAndMapSizes) {
  EXPECT_EQ(PXTiltShiftFilter::gaussianRadiusFor(0.5, 640), 10);
  EXPECT_EQ(PXTiltShiftFilter::gaussianRadiusFor(0.5, 3000), 46);
  EXPECT_EQ(PXTiltShiftFilter::gaussianRadiusFor(0, 3000), 0);
  struct Case {
    gfx::Size image, map;
  } cases[] = {{{1000, 750}, {250, 187}}, {{3, 2}, {1, 1}}, {{640, 3}, {160, 1}}};
  for (const auto& c : cases) EXPECT_EQ(PXTiltShiftFilter::blurMapSizeFor(c.image), c.map);
}

TEST_F(TiltShift, ModeZeroAndStrengthZeroLeaveTheImage) {
  auto image = effecttest::photoAtWidth("coffee.png", 64);
  ASSERT_NE(image, nullptr);
  const Bytes before = pixelsOf(*image);
  tiltShift(0, 1, 1)->process(*image);
  // The image must still be in pixel form, so mode 0 has to return without converting it to a
  // texture.
  EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
  EXPECT_EQ(pixelsOf(*image), before);
  tiltShift(2, 1, 0)->process(*image);  // a Gaussian of radius 0
  EXPECT_EQ(pixelsOf(*image), before);
}

// The map: 0 at the anchor, 1 beyond the transition, in both shapes; the
// panel's sizes are halved and summed on the way to the program.
TEST_F(TiltShift, TheMapIsSharpAtTheAnchorAndFullOutside) {
  for (const int mode : {1, 2}) {
    auto filter = tiltShift(mode, 1, 0.5f);
    auto image = effecttest::flatImage(400, 300, 10, 10, 10);
    filter->process(*image);  // reads the fields
    // The panel's 0.4 is halved to 0.2, and the outer edge is that half plus the transition, 0.2 +
    // 0.2 = 0.4.
    EXPECT_FLOAT_EQ(filter->clearAreaSize(), 0.2f);
    EXPECT_FLOAT_EQ(filter->outerTransitionSize(), 0.4f);
    const auto map = filter->generateBlurMap(*image);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), (gfx::Size{100, 75}));
    const Bytes texels = testsupport::readTexels(*map);
    // Row 37 and column 50 are the middle of the 100 x 75 map, where the anchor at 0.5, 0.5 falls.
    EXPECT_EQ(texels[(size_t(37) * 100 + 50) * 4], 0) << mode;  // the anchor
    EXPECT_EQ(texels[(size_t(37) * 100 + 0) * 4], mode == 1 ? 0 : 255) << mode;  // beside: in the band, out of the disc
  }
}

// Any weighted mean of equal pixels is that same colour, so whatever the map mixes, only rounding
// may show; the limit of 2 levels leaves room for that.
TEST_F(TiltShift, AFlatImageStaysFlat) {
  struct Case {
    int blurMode;
    float blurValue;
    int width;
  } cases[] = {{0, 1, 320}, {0, 1, 2000}, {1, 0.5f, 640}, {1, 1, 2000}};  // lens full and reduced; Gaussian 10, 62
  for (const auto& c : cases) {
    auto image = effecttest::flatImage(c.width, c.width * 3 / 4, 200, 90, 30);
    const Bytes before = pixelsOf(*image);
    tiltShift(2, c.blurMode, c.blurValue)->process(*image);
    EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), before), 2) << c.blurMode << " at " << c.width;
  }
}

TEST_F(TiltShift, ATinyImageGetsAOnePixelMap) {
  auto image = effecttest::flatImage(3, 2, 50, 60, 70);
  tiltShift(2, 1, 1)->process(*image);
  EXPECT_EQ(image->getWidth(), 3);
  // The expected colour comes from a fresh flat image, since process has already written over the
  // first one.
  EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), pixelsOf(*effecttest::flatImage(3, 2, 50, 60, 70))), 2);
}

TEST_F(TiltShift, Looks) {
  struct Case {
    const char* golden;
    std::shared_ptr<PXFilter> filter;
  } cases[] = {
      {"tilt_shift_lens_circle", tiltShift(2, 0, 0.5f)},
      {"tilt_shift_gaussian_band", tiltShift(1, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // The photo is loaded again for each case because process changes it in place. The filter runs
    // at width 640, and only the finished result is shrunk to 320 for the comparison.
    auto image = effecttest::photoAtWidth("coffee.png", 640);
    ASSERT_NE(image, nullptr);
    c.filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 320), c.golden, 3));
  }
}

}  // namespace
