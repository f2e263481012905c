#include "filters/effect/polar_blurs.h"

#include <gtest/gtest.h>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/stack_blur.h"
#include "filters/shared/map_blur.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace polar_blurs_test {

class PolarBlurs : public EngineGLTest {
 protected:
  void TearDown() override { gl::Caps::resetOverrides(); }
};

template <class Filter>
std::shared_ptr<Filter> polarBlur(float parameter) {
  auto filter = std::make_shared<Filter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(parameter, PXPolarBlurFilter::kParameter);
  return filter;
}

TEST(PolarBlurRadii, PinnedSizes) {
  struct Case {
    float parameter;
    int width, radial, circular;
  } cases[] = {{0.5f, 640, 85, 37}, {1.0f, 1000, 255, 105}, {0.0f, 640, 5, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(PXRadialBlurFilter::radiusFor(c.parameter, c.width), c.radial) << c.width;
    EXPECT_EQ(PXCircularBlurFilter::radiusFor(c.parameter, c.width), c.circular) << c.width;
  }
}

// A value set through the filter's own setter never passes the record
// reader's bounds: whatever it is, the radius stays within the stack blur's
// largest (1048576 asked for rows of gigabytes; past 2^31 the int overflowed).
TEST(PolarBlurRadii, HostileParametersAreHeldToTheLargestRadius) {
  const float hostile[] = {1048576.0f, 1e9f, 3.4e38f, -3.4e38f};
  for (const float parameter : hostile) {
    for (const int width : {3, 640, 16384}) {
      for (const int32_t radius :
           {PXRadialBlurFilter::radiusFor(parameter, width), PXCircularBlurFilter::radiusFor(parameter, width)}) {
        EXPECT_LE(radius, StackBlur::kMaxRadius) << parameter << " at " << width;
        EXPECT_GE(radius, -StackBlur::kMaxRadius) << parameter << " at " << width;
      }
    }
  }
}

TEST_F(PolarBlurs, CircularBlurOfAHugeParameterRunsInBoundedMemory) {
  auto filter = polarBlur<PXCircularBlurFilter>(1048576.0f);
  auto image = effecttest::flatImage(64, 48, 30, 140, 220);
  const Bytes before = pixelsOf(*image);
  filter->process(*image);
  EXPECT_EQ(image->getWidth(), 64);
  EXPECT_EQ(image->getHeight(), 48);
  EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), before), 2);
}

// The wrapped rows are held to the largest radius where they are made, for
// any caller: a margin of 2^30 would make the row length overflow.
TEST(MapBlurRowsWrapped, AHugeMarginIsHeldToTheLargestRadius) {
  std::vector<uint8_t> pixels(8 * 2 * 4, 200);
  const float strengths[] = {1.0f, 1.0f};
  mapBlurRowsWrapped(pixels.data(), 8, 2, strengths, 1e12, 1 << 30);
  for (const uint8_t p : pixels) EXPECT_NEAR(p, 200, 1);
}

// The circular blur's steps one by one at 1000 pixels: the padded picture is
// 1210 wide and the result 1000 again; the whole filter keeps the size.
TEST_F(PolarBlurs, CircularPadsByTheRadiusAndClipsBack) {
  auto filter = polarBlur<PXCircularBlurFilter>(1.0f);
  auto image = effecttest::flatImage(1000, 750, 90, 120, 150);
  auto steps = image->clone();
  filter->process(*image);
  EXPECT_EQ(image->getWidth(), 1000);
  EXPECT_EQ(image->getHeight(), 750);
  ASSERT_EQ(filter->getBlurRadius(*steps), 105);
  ASSERT_TRUE(filter->cartesianToPolar(*steps));
  ASSERT_TRUE(filter->pad(*steps));
  EXPECT_EQ(steps->getWidth(), 1210);
  ASSERT_TRUE(filter->blurHorizontal(*steps));
  ASSERT_TRUE(filter->clip(*steps));
  EXPECT_EQ(steps->getWidth(), 1000);
}

// Above the stack-blur threshold the circular blur widens each row as the
// CPU reads it instead of drawing the widened picture: the result is the
// one of the steps (pad, blurHorizontal, clip), byte for byte.
TEST_F(PolarBlurs, CircularRowsWidenedOnTheCPUGiveThePaddedResult) {
  auto filter = polarBlur<PXCircularBlurFilter>(0.5f);
  auto image = effecttest::photoAtWidth("coffee.png", 640);
  ASSERT_NE(image, nullptr);
  auto steps = image->clone();
  filter->process(*image);
  ASSERT_EQ(filter->getBlurRadius(*steps), 37);
  ASSERT_TRUE(filter->cartesianToPolar(*steps) && filter->pad(*steps) && filter->blurHorizontal(*steps) &&
              filter->clip(*steps) && filter->polarToCartesian(*steps));
  EXPECT_EQ(pixelsOf(*image), pixelsOf(*steps));
}

TEST_F(PolarBlurs, ParameterZeroLeavesTheImageAsItCame) {
  for (const auto& filter : {std::shared_ptr<PXFilter>(polarBlur<PXRadialBlurFilter>(0)),
                             std::shared_ptr<PXFilter>(polarBlur<PXCircularBlurFilter>(0))}) {
    auto image = effecttest::photoAtWidth("coffee.png", 64);
    ASSERT_NE(image, nullptr);
    const Bytes before = pixelsOf(*image);
    filter->process(*image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData) << filter->className();
    EXPECT_EQ(pixelsOf(*image), before) << filter->className();
  }
}

// Both branches of the blur (GPU up to the threshold, CPU above) and both
// resamplings keep a flat picture flat.
TEST_F(PolarBlurs, AFlatImageStaysFlat) {
  struct Case {
    std::shared_ptr<PXFilter> filter;
    int width;
  } cases[] = {
      {polarBlur<PXRadialBlurFilter>(0.5f), 60},    // radius 12: the GPU program
      {polarBlur<PXRadialBlurFilter>(1.0f), 400},   // radius 105: the CPU blur
      {polarBlur<PXCircularBlurFilter>(0.5f), 100},  // radius 10
      {polarBlur<PXCircularBlurFilter>(1.0f), 640},  // radius 69
  };
  for (const auto& c : cases) {
    auto image = effecttest::flatImage(c.width, c.width * 3 / 4, 30, 140, 220);
    const Bytes before = pixelsOf(*image);
    c.filter->process(*image);
    EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), before), 2)
        << c.filter->className() << " at " << c.width;
  }
}

// The round area in the middle stays sharp; the corners are blurred.
TEST_F(PolarBlurs, TheCentreStaysSharp) {
  for (const auto& filter : {std::shared_ptr<PXFilter>(polarBlur<PXRadialBlurFilter>(1)),
                             std::shared_ptr<PXFilter>(polarBlur<PXCircularBlurFilter>(1))}) {
    auto image = effecttest::photoAtWidth("astronaut.png", 400);
    ASSERT_NE(image, nullptr);
    const Bytes before = pixelsOf(*image);
    filter->process(*image);
    const Bytes after = pixelsOf(*image);
    const int w = image->getWidth(), h = image->getHeight();
    const auto meanIn = [&](int x0, int y0, int side) {
      double total = 0;
      for (int y = y0; y < y0 + side; ++y) {
        for (int x = x0; x < x0 + side; ++x) {
          for (int c = 0; c < 3; ++c) total += std::abs(after[(size_t(y) * w + x) * 4 + c] - before[(size_t(y) * w + x) * 4 + c]);
        }
      }
      return total / (side * side * 3);
    };
    EXPECT_LT(meanIn(w / 2 - 20, h / 2 - 20, 40), 4) << filter->className();
    EXPECT_GT(meanIn(0, 0, 60), 8) << filter->className();
  }
}

TEST_F(PolarBlurs, APaddedPictureBeyondTheLargestTextureIsRefused) {
  auto filter = polarBlur<PXCircularBlurFilter>(1.0f);
  auto image = effecttest::photoAtWidth("coffee.png", 200);  // padded: 200 + 2 x 25
  ASSERT_NE(image, nullptr);
  const Bytes before = pixelsOf(*image);
  gl::Caps::overrideMaxTextureSize(240);
  fnd::LogCapture log;
  filter->process(*image);
  gl::Caps::resetOverrides();
  EXPECT_EQ(log.countContaining("exceeds the largest texture"), 1u);
  EXPECT_EQ(pixelsOf(*image), before);
}

TEST_F(PolarBlurs, Looks) {
  struct Case {
    const char* golden;
    std::shared_ptr<PXFilter> filter;
  } cases[] = {
      {"radial_blur_default", polarBlur<PXRadialBlurFilter>(0.5f)},
      {"circular_blur_default", polarBlur<PXCircularBlurFilter>(0.5f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    auto image = effecttest::photoAtWidth("astronaut.png", 640);
    ASSERT_NE(image, nullptr);
    c.filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), c.golden, 3));
  }
}

}  // namespace
