/*
 * Runs the film grain filter on small images in memory and measures what comes out: no change at
 * amount 0, grain that grows with the amount, smoother grain at larger sizes, and the same pattern
 * for the same settings. A test builds a configured filter with grain, lets process rewrite the
 * image in place and reads the bytes back with pixelsOf. grainOnGrey boils such a run down to
 * statistics, so that two settings can be compared without a stored picture.
 */
#include "filters/adjust/film_grain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_pictures.h"
#include "tests/support/golden.h"
#include "tests/filters/slider_items.h"

namespace film_grain_test {

using Bytes = std::vector<uint8_t>;
using testsupport::pixelsOf;

std::shared_ptr<PXImageWrapper> imageOf(const Bytes& pixels, int w, int h) {
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.data(), w, h);
  return image;
}

std::shared_ptr<PXFilter> grain(float amount, float size) {
  auto filter = std::make_shared<PXFilmGrainFilter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(amount, PXFilmGrainFilter::kGrainAmount);
  filter->parameterValueContainer()->setFloatValue_forParameter(size, PXFilmGrainFilter::kGrainSize);
  return filter;
}

class FilmGrainTest : public EngineGLTest {};

TEST_F(FilmGrainTest, NoAmountLeavesTheImageAsItIsInItsForm) {
  const Bytes in = testsupport::levelRamp(256, 2, testsupport::RampAlpha::Opaque);
  auto image = imageOf(in, 256, 2);
  grain(0, 2)->process(*image);
  EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
  EXPECT_EQ(pixelsOf(*image), in);
}

struct GrainStats {
  double meanShift = 0;     // of the grain: near 0
  double spread = 0;        // standard deviation of the grain
  double neighbourStep = 0; // mean |difference| between horizontal neighbours
};

GrainStats grainOnGrey(float amount, float size) {
  constexpr int w = 128;
  constexpr int h = 96;
  // Middle grey leaves room for grain in both directions, so d below can be positive or negative.
  // The fill covers the fourth byte of each pixel too, so alpha is 128 here and not 255.
  const Bytes grey(static_cast<size_t>(w) * h * 4, 128);
  auto image = imageOf(grey, w, h);
  grain(amount, size)->process(*image);
  const Bytes out = pixelsOf(*image);
  GrainStats s;
  // The loop below indexes out by the size of the input, so a short or empty result has to stop
  // here. The caller then gets zeros, and this failure explains why its own checks fail.
  if (out.size() != grey.size()) {
    ADD_FAILURE() << "no picture";
    return s;
  }
  double sum = 0;
  double squares = 0;
  double steps = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 4];
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "grain is the same in every channel";
      const double d = double(p[0]) - 128;
      sum += d;
      squares += d * d;
      // p[-4] is the red of the pixel to the left. The first column has none in its row, so a row
      // gives 127 steps and the divisor below is 127 x 96 = 12192.
      if (x > 0) steps += std::abs(int(p[0]) - int(p[-4]));
    }
  }
  const double n = double(w) * h;
  s.meanShift = sum / n;
  // Variance as the mean of the squares less the square of the mean. Shifts of +3 and -1 have a
  // mean of 1 and a mean square of 5, so the spread is sqrt(5 - 1) = 2.
  s.spread = std::sqrt(squares / n - s.meanShift * s.meanShift);
  s.neighbourStep = steps / (double(w - 1) * h);
  return s;
}

TEST_F(FilmGrainTest, GrainFollowsAmountAndSize) {
  const GrainStats standard = grainOnGrey(0.075f, 1.725f);
  EXPECT_GT(standard.spread, 2.0);
  EXPECT_LT(std::abs(standard.meanShift), 2.0);

  const GrainStats strong = grainOnGrey(0.15f, 1.725f);
  // Twice the amount has to give about twice the spread: a ratio from 1.7 to 2.3 passes.
  EXPECT_NEAR(strong.spread / standard.spread, 2.0, 0.3);

  // Larger grain is smoother from one pixel to the next.
  const GrainStats fine = grainOnGrey(0.15f, 1.5f);
  const GrainStats coarse = grainOnGrey(0.15f, 2.5f);
  EXPECT_GT(fine.neighbourStep, coarse.neighbourStep * 1.2);
}

TEST_F(FilmGrainTest, GrainIsTheSameForTheSameSettings) {
  const auto photo = testsupport::photoCrop("astronaut.png", 0, 140, 200, 150);
  ASSERT_NE(photo, nullptr);
  // process works in place, so each run gets its own clone and photo stays as the unfiltered
  // reference for the comparisons below.
  auto first = photo->clone();
  auto second = photo->clone();
  grain(0.1f, 2.0f)->process(*first);
  grain(0.1f, 2.0f)->process(*second);
  const Bytes a = pixelsOf(*first);
  EXPECT_EQ(a, pixelsOf(*second));
  EXPECT_NE(a, pixelsOf(*photo));
  // Other settings seed another pattern.
  auto other = photo->clone();
  grain(0.1f, 2.1f)->process(*other);
  EXPECT_NE(a, pixelsOf(*other));
}

TEST_F(FilmGrainTest, NameAndSliders) {
  PXFilmGrainFilter filter;
  EXPECT_EQ(filter.internalName(), "filmGrain");
  EXPECT_EQ(filter.name(), "Film Grain");
  const slider_items::SliderItem items[] = {{"grainAmount", "Amount", 0.075, 0, 0.15, 0, 100},
                                            {"grainSize", "Size", 1.725, 1.5, 2.5, 10, 100}};
  slider_items::expectSliderItems(filter, items);
  EXPECT_TRUE(PXFilmGrainFilter::GPUSupported());
}

TEST_F(FilmGrainTest, LookMatchesItsGoldenPicture) {
  auto image = testsupport::photoCrop("astronaut.png", 0, 140, 200, 150);
  ASSERT_NE(image, nullptr);
  grain(0.075f, 1.725f)->process(*image);
  EXPECT_TRUE(testsupport::matchesGolden(*image, "film_grain_default", 2));
}

}  // namespace film_grain_test
