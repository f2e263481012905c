/*
 * Runs the red-blue filter at its own kFactor on two inputs: a one-pixel column whose channels are
 * read back at exact places, and a photo whose shrunk result is compared with a stored golden.
 */
#include "filters/effect/red_blue.h"

#include <gtest/gtest.h>

#include "engine/image_wrapper.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace red_blue_test {

class RedBlue : public EngineGLTest {};

TEST_F(RedBlue, SplitsTheChannelsSideways) {
  // A white column on black: red appears 1 % of the width to one side,
  // blue to the other.
  const int w = 400, h = 4;
  auto image = effecttest::flatImage(w, h, 0, 0, 0);
  uint8_t* p = image->getPixelData();
  for (int y = 0; y < h; ++y) {
    // Writes the three colour bytes and leaves alpha as flatImage set it.
    for (int c = 0; c < 3; ++c) p[(size_t(y) * w + 200) * 4 + c] = 255;
  }
  PXRedBlueFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(1, PXRedBlueFilter::kFactor);
  filter.process(*image);
  const Bytes after = pixelsOf(*image);
  const auto at = [&](int x, int c) { return after[(size_t(1) * w + x) * 4 + c]; };
  // One percent of 400 is 4 pixels, so red from column 200 lands at 204 and blue at 196, while
  // green stays at 200.
  EXPECT_GT(at(204, 0), 200);
  EXPECT_LT(at(204, 2), 20);
  EXPECT_GT(at(196, 2), 200);
  EXPECT_LT(at(196, 0), 20);
  EXPECT_GT(at(200, 1), 200);
}

TEST_F(RedBlue, Looks) {
  auto image = effecttest::photoAtWidth("chelsea.png", 640);
  PXRedBlueFilter redBlue;
  redBlue.parameterValueContainer()->setFloatValue_forParameter(1, PXRedBlueFilter::kFactor);
  redBlue.process(*image);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 160), "red_blue", 3));
}

}  // namespace red_blue_test
