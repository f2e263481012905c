/*
 * Checks a group of picture effects, partly by worked numbers and partly by stored pictures. The
 * fish-eye tests call the filter's methods directly on small flat images and need no GL fixture,
 * while the others set parameters and run process() under MiscEffects. The effects change the
 * image in place, so each test keeps the earlier bytes or loads the photo again when it needs
 * them. Looks covers whole results against goldens, where no simple formula is at hand.
 */
#include "filters/effect/misc_effects.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/image_wrapper.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace misc_effects_test {

class MiscEffects : public EngineGLTest {};

double meanSaturation(const Bytes& bytes) {
  double total = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    // The spread between a pixel's largest and smallest colour channel: 200, 100, 40 counts as 160
    // and a grey as 0. The fourth byte is left out, and there must be at least one pixel because
    // the total is divided by their number.
    total += std::max({bytes[i], bytes[i + 1], bytes[i + 2]}) - std::min({bytes[i], bytes[i + 1], bytes[i + 2]});
  }
  return total / double(bytes.size() / 4);
}

TEST(FishEye, InterlaceLines) {
  // The rows show a width of height / 300 with a floor of 3: 1500 gives 5, while 600 gives 3
  // instead of 2. The spacing is twice the width.
  struct Case {
    int height;
    float width;
    int spacing;
  } cases[] = {{1500, 5, 10}, {600, 3, 6}, {899, 3, 6}, {900, 3, 6}, {3000, 10, 20}};
  for (const auto& c : cases) {
    const auto lines = FishEyeFilter::interlaceLinesFor(c.height);
    EXPECT_EQ(lines.lineWidth, c.width) << c.height;
    EXPECT_EQ(lines.spacing, c.spacing) << c.height;
  }
}

TEST(FishEye, BilinearSamplesAndBlackOutside) {
  // 2 x 1: red 100 and 200.
  auto image = effecttest::flatImage(2, 1, 0, 0, 0);
  uint8_t* p = image->getPixelData();
  p[0] = 100;
  p[4] = 200;
  uint8_t r, g, b;
  // Neighbours outside the image count as black and take their share of the mix: x = 1.5 is half
  // of 200 and half black, which gives 100. At 1e9 the result must be plain black, with no read
  // from the buffer.
  struct Case {
    float x, y;
    int red;
  } cases[] = {{0, 0, 100}, {0.5f, 0, 150}, {0.25f, 0, 125}, {1, 0, 200}, {1.5f, 0, 100}, {-0.5f, 0, 50},
               {0, 0.5f, 50}, {-40, 0, 0}, {1e9f, 0, 0}};
  for (const auto& c : cases) {
    FishEyeFilter::bilinearInterpelate_srcX_srcY_red_green_blue(*image, p, c.x, c.y, r, g, b);
    EXPECT_EQ(r, c.red) << c.x << ", " << c.y;
  }
}

TEST(FishEye, ZeroLeavesTheImageAndLinesDarkenTheirRows) {
  auto image = effecttest::flatImage(8, 600, 100, 150, 200);
  const Bytes before = pixelsOf(*image);
  FishEyeFilter fishEye;
  // A factor of 0 must hand back the very same bytes, so not even a loss from resampling is
  // allowed.
  fishEye.convex_factor(*image, 0);
  fishEye.oldTV_factor(*image, 0);
  EXPECT_EQ(pixelsOf(*image), before);
  // At 600 rows a line is 3 wide and they repeat every 6, so row 6 looks like row 0. Full cover
  // takes 100 down to 80, and half cover takes it to 90.
  fishEye.interlace(*image);
  const Bytes lined = pixelsOf(*image);
  const auto red = [&](int y) { return lined[size_t(y) * 8 * 4]; };
  EXPECT_EQ(red(0), 80);   // fully under the first line
  EXPECT_EQ(red(1), 90);   // half
  EXPECT_EQ(red(3), 100);  // between lines
  EXPECT_EQ(red(6), 80);
  fishEye.convex_factor(*image, 0.5f);
  EXPECT_EQ(image->getWidth(), 8);
}

TEST_F(MiscEffects, RedBlueSplitsTheChannelsSideways) {
  // A white column on black: red appears 1 % of the width to one side,
  // blue to the other.
  const int w = 400, h = 4;
  auto image = effecttest::flatImage(w, h, 0, 0, 0);
  uint8_t* p = image->getPixelData();
  for (int y = 0; y < h; ++y) {
    for (int c = 0; c < 3; ++c) p[(size_t(y) * w + 200) * 4 + c] = 255;
  }
  PXRedBlueFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(1, PXRedBlueFilter::kFactor);
  filter.process(*image);
  const Bytes after = pixelsOf(*image);
  const auto at = [&](int x, int c) { return after[(size_t(1) * w + x) * 4 + c]; };
  // One percent of 400 is 4 pixels, so the column at 200 shows its red at 204 and its blue at 196.
  // Green has to stay where it was.
  EXPECT_GT(at(204, 0), 200);
  EXPECT_LT(at(204, 2), 20);
  EXPECT_GT(at(196, 2), 200);
  EXPECT_LT(at(196, 0), 20);
  EXPECT_GT(at(200, 1), 200);
}

TEST_F(MiscEffects, AbsurdIsAlwaysStronglySaturated) {
  auto photo = effecttest::photoAtWidth("coffee.png", 200);
  ASSERT_NE(photo, nullptr);
  const double original = meanSaturation(pixelsOf(*photo));
  PXAbsurdFilter absurd;
  auto& c = *absurd.parameterValueContainer();
  c.setFloatValue_forParameter(0.8f / 640, PXAbsurdFilter::kDilationStrengthToWidth);
  c.setFloatValue_forParameter(3.0f / 640, PXAbsurdFilter::kBlurRadiusToWidth);
  c.setFloatValue_forParameter(1, PXAbsurdFilter::kSaturation);
  absurd.process(*photo);
  // The limit is relative to the photo's own saturation, measured before the filter changed the
  // image.
  EXPECT_GT(meanSaturation(pixelsOf(*photo)), 1.5 * original);
  EXPECT_TRUE(PXAbsurdFilter::GPUSupported());
}

TEST_F(MiscEffects, Looks) {
  // Loads the photo anew for each block, since a look would otherwise be drawn on top of the one
  // before it.
  const auto photo = [] { return effecttest::photoAtWidth("chelsea.png", 640); };
  {
    auto image = photo();
    PXAbsurdFilter absurd;
    auto& c = *absurd.parameterValueContainer();
    c.setFloatValue_forParameter(0.8f / 640, PXAbsurdFilter::kDilationStrengthToWidth);
    c.setFloatValue_forParameter(3.0f / 640, PXAbsurdFilter::kBlurRadiusToWidth);
    c.setFloatValue_forParameter(0.5f, PXAbsurdFilter::kSaturation);
    absurd.process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "absurd", 3));
  }
  {
    auto image = photo();
    PXRedBlueFilter redBlue;
    redBlue.parameterValueContainer()->setFloatValue_forParameter(1, PXRedBlueFilter::kFactor);
    redBlue.process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "red_blue", 3));
  }
  {
    auto image = photo();
    PXColorMapFilter colorMap;
    colorMap.parameterValueContainer()->setFloatValue_forParameter(0.8f, PXColorMapFilter::kFactor);
    colorMap.process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "color_map", 3));
  }
  {
    auto image = photo();
    FishEyeFilter().oldTV_factor(*image, 0.5f);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "misc_effects_old_tv", 3));
  }
}

}  // namespace
