/*
 * Checks a halftone filter that turns a picture into a pattern of ink and paper. One test covers
 * the arithmetic for cell size and angle; the others set up a filter with setScreen(), run
 * process() on an image in place and read the bytes back. Flat greys show that the pattern keeps
 * the average tone, unknown style names must leave the image alone, and crops of a photo are
 * compared with stored pictures.
 */
#include "filters/art/halftone.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/image_wrapper.h"
#include "platform/foundation/log.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace halftone_test {

class Halftone : public EngineGLTest {};

// The weights add up to 1, so a flat grey of 128 gives 128 and the result can be compared directly
// with the input level. Alpha is skipped. The bytes must hold at least one pixel, since the sum is
// divided by the pixel count.
double meanLuminance(const Bytes& bytes) {
  double total = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) total += 0.299 * bytes[i] + 0.587 * bytes[i + 1] + 0.114 * bytes[i + 2];
  return total / double(bytes.size() / 4);
}

// w x h pixels from (x, y) of the image, as a new image.
std::shared_ptr<PXImageWrapper> cropOf(const PXImageWrapper& image, int x, int y, int w, int h) {
  const Bytes all = pixelsOf(image);
  Bytes crop(size_t(w) * h * 4);
  for (int row = 0; row < h; ++row) {
    // Pixel offsets become byte offsets through the factor 4: a crop at (220, 100) of a 640 wide
    // image starts at pixel 100 * 640 + 220 = 64220, byte 256880. The rectangle must lie inside
    // the image, or rows wrap into their neighbours or run past the end.
    const auto from = all.begin() + (ptrdiff_t(y + row) * image.getWidth() + x) * 4;
    std::copy(from, from + ptrdiff_t(w) * 4, crop.begin() + ptrdiff_t(row) * w * 4);
  }
  auto result = std::make_shared<PXImageWrapper>();
  result->copyPixelData_width_height(crop.data(), w, h);
  return result;
}

void setScreen(PXHalftoneFilter& filter, std::string_view style, float dotSizeToWidth, float rotation) {
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter(style, PXHalftoneFilter::kStyle);
  c.setFloatValue_forParameter(dotSizeToWidth, PXHalftoneFilter::kDotSizeToWidth);
  c.setFloatValue_forParameter(rotation, PXHalftoneFilter::kRotation);
}

TEST(HalftoneScreen, CellSizeFollowsTheWidthAndTheAngleIsInRadians) {
  struct Case {
    double toWidth, degrees;
    int width;
    float dotSize, radians;
  } cases[] = {{0.015, 0, 640, 9.6f, 0}, {0.015, 45, 1280, 19.2f, 0.7853982f}, {0.015, 90, 1, 0.015f, 1.5707964f}};
  for (const auto& c : cases) {
    const auto screen = PXHalftoneFilter::screenFor(c.toWidth, c.degrees, c.width);
    EXPECT_EQ(screen.dotSize, c.dotSize) << c.width;
    EXPECT_EQ(screen.rotation, c.radians) << c.degrees;
  }
}

TEST_F(Halftone, EveryScreenPrintsTheToneAndKeepsTheSize) {
  // Flat greys through each screen: ink and paper only, their mix about the
  // grey, darker greys darker; an odd size comes back exactly.
  for (const auto style : PXHalftoneFilter::kStyles) {
    // A negative value marks the first grey, which has nothing to be compared with. The greys run
    // from light to dark, so each later mean must be lower.
    double previous = -1;
    for (const uint8_t grey : {200, 128, 60}) {
      auto image = effecttest::flatImage(301, 203, grey, grey, grey);
      PXHalftoneFilter filter;
      setScreen(filter, style, 0.08f, 30);
      filter.process(*image);
      ASSERT_EQ(image->getWidth(), 301);
      ASSERT_EQ(image->getHeight(), 203);
      const Bytes after = pixelsOf(*image);
      const double mean = meanLuminance(after);
      EXPECT_NEAR(mean, grey, 24) << style << " " << int(grey);
      if (previous >= 0) {
        EXPECT_LT(mean, previous) << style;
      }
      previous = mean;
      size_t inkOrPaper = 0;
      // All three input greys lie between 40 and 215, so an image left unchanged would pass the
      // mean check but score 0 here.
      for (size_t i = 0; i < after.size(); i += 4) inkOrPaper += after[i] < 40 || after[i] > 215;
      EXPECT_GT(double(inkOrPaper) / double(after.size() / 4), 0.7) << style << " is a screen, not a grey";
    }
  }
}

TEST_F(Halftone, OnlyKnownScreensRun) {
  // A record names the program; anything outside the three screens (another
  // program, a path, nothing) leaves the picture untouched with a log line.
  for (const char* style : {"lookup", "../halftone_dot", "halftone_dot.fsh", ""}) {
    auto image = effecttest::flatImage(16, 16, 90, 120, 150);
    const Bytes before = pixelsOf(*image);
    PXHalftoneFilter filter;
    setScreen(filter, style, 0.1f, 0);
    fnd::LogCapture log;
    filter.process(*image);
    EXPECT_EQ(pixelsOf(*image), before) << style;
    EXPECT_EQ(log.countContaining("unknown style"), 1u) << style;
  }
}

TEST_F(Halftone, Looks) {
  // Crops at full scale, where the screen itself can be seen.
  const struct {
    const char* style;
    const char* golden;
    float rotation;
  } looks[] = {{"halftone_dot", "halftone_dot", 45}, {"halftone_line", "halftone_line", 0},
               {"halftone_cross", "halftone_cross", 30}};
  for (const auto& look : looks) {
    auto image = effecttest::photoAtWidth("chelsea.png", 640);
    ASSERT_NE(image, nullptr);
    PXHalftoneFilter filter;
    // At 640 pixels wide the cells are 9.6 pixels, so the 200 x 150 crop shows about 20 by 15 of
    // them.
    setScreen(filter, look.style, 0.015f, look.rotation);
    filter.process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*cropOf(*image, 220, 100, 200, 150), look.golden, 8)) << look.style;
  }
}

}  // namespace
