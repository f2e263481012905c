/*
 * Checks the arithmetic of the fish eye filter's helpers on tiny images, and its old TV look
 * against a golden picture. The plain tests call the helpers directly on pixel data; the look test
 * uses the GL fixture.
 */
#include "filters/effect/fish_eye.h"

#include <gtest/gtest.h>

#include "engine/image_wrapper.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace fish_eye_test {

TEST(FishEye, InterlaceLines) {
  struct Case {
    int height;
    float width;
    int spacing;
  } cases[] = {{1500, 5, 10}, {600, 3, 6}, {899, 3, 6}, {900, 3, 6}, {3000, 10, 20}};
  // Spacing is twice the line width in every row. From a height of 900 the width is height / 300,
  // so 1500 gives 5; 600 and 899 stay at 3.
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
  struct Case {
    float x, y;
    int red;
  } cases[] = {{0, 0, 100}, {0.5f, 0, 150}, {0.25f, 0, 125}, {1, 0, 200}, {1.5f, 0, 100}, {-0.5f, 0, 50},
               {0, 0.5f, 50}, {-40, 0, 0}, {1e9f, 0, 0}};
  // Neighbours outside the image count as black: at x = 1.5 half of 200 and half of nothing give
  // 100. 1e9 lies far beyond any valid column and has to give black as well.
  for (const auto& c : cases) {
    FishEyeFilter::bilinearInterpelate_srcX_srcY_red_green_blue(*image, p, c.x, c.y, r, g, b);
    EXPECT_EQ(r, c.red) << c.x << ", " << c.y;
  }
}

TEST(FishEye, ZeroLeavesTheImageAndLinesDarkenTheirRows) {
  auto image = effecttest::flatImage(8, 600, 100, 150, 200);
  const Bytes before = pixelsOf(*image);
  FishEyeFilter fishEye;
  fishEye.convex_factor(*image, 0);
  fishEye.oldTV_factor(*image, 0);
  EXPECT_EQ(pixelsOf(*image), before);
  // At 600 rows the lines are 3 wide and 6 apart, as in the table of InterlaceLines, so row 6
  // repeats row 0. A full line takes 100 to 80, half a line to 90.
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

class FishEyeLooks : public EngineGLTest {};

TEST_F(FishEyeLooks, OldTV) {
  auto image = effecttest::photoAtWidth("chelsea.png", 640);
  FishEyeFilter().oldTV_factor(*image, 0.5f);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "fish_eye_old_tv", 3));
}

}  // namespace fish_eye_test
