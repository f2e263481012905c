/*
 * Checks StackBlur byte for byte, mostly against a slow reference that evaluates the weighted mean
 * directly for each pixel. referencePass blurs one direction and referenceStackBlur chains rows,
 * then columns; both use 64-bit sums, so they hold at radii where 32-bit sums overflow. The blur
 * works in place, so tests that compare with their input keep a copy of it.
 */
#include "filters/shared/stack_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "tests/filters/blur_checks.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace stack_blur_test {

using namespace blur_checks;
using testsupport::pixelsOf;

// The triangle-weighted mean of the definition, straight from the formula,
// one pass along rows (or columns), the fourth byte kept; truncated, or
// rounded to nearest.
Bytes referencePass(const Bytes& in, int width, int height, int r, bool rows, bool round = false) {
  // Starting from a copy carries the fourth byte over, and reading only from in keeps pixels
  // already blurred out of later sums.
  Bytes out = in;
  const int n = rows ? width : height;
  const int lines = rows ? height : width;
  for (int line = 0; line < lines; ++line) {
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) {
        // Half the divisor, added before the truncating division, rounds to nearest. At r = 1 the
        // divisor is 4 and this is 2, so a sum of 90 gives 92 / 4 = 23 instead of 22.
        int64_t sum = round ? int64_t(r + 1) * (r + 1) / 2 : 0;
        for (int d = -r; d <= r; ++d) {
          // Positions past either end repeat the edge pixel, so the weights always add up to (r +
          // 1)^2 and the divisor needs no correction near the borders.
          const int k = std::clamp(i + d, 0, n - 1);
          const size_t at = rows ? (size_t(line) * width + k) * 4 : (size_t(k) * width + line) * 4;
          sum += int64_t(r + 1 - std::abs(d)) * in[at + c];
        }
        const size_t at = rows ? (size_t(line) * width + i) * 4 : (size_t(i) * width + line) * 4;
        out[at + c] = uint8_t(sum / (int64_t(r + 1) * (r + 1)));
      }
    }
  }
  return out;
}

// The order matters: the row pass is cut or rounded to bytes before the column pass reads it, so
// swapping the two could change results by a level.
Bytes referenceStackBlur(const Bytes& in, int width, int height, int r, bool round = false) {
  return referencePass(referencePass(in, width, height, r, true, round), width, height, r, false, round);
}

// Worked by hand. With radius 1 the weights are 1, 2, 1 over 4, so the last pixel of 0, 0, 90 is
// (0 + 180 + 90) / 4 = 67.5, giving 67 truncated and 68 rounded. With radius 5 the divisor is 36:
// the first pixel of 0, 100 collects 5 + 4 + 3 + 2 + 1 = 15 parts of 100, and 1500 / 36 gives 41.
TEST(StackBlur, PinnedRowsAndTheFourthByte) {
  struct Case {
    Bytes reds;
    int radius;
    bool round;
    Bytes expected;
  } cases[] = {
      {{0, 0, 90}, 1, false, {0, 22, 67}},
      {{0, 100}, 5, false, {41, 58}},  // the radius runs past both ends
      {{0, 0, 90}, 1, true, {0, 23, 68}},
  };
  for (const auto& c : cases) {
    const int width = int(c.reds.size());
    Bytes bytes;
    // The fourth byte differs from pixel to pixel, so blurring it or moving it between pixels
    // would show.
    for (int x = 0; x < width; ++x) bytes.insert(bytes.end(), {c.reds[x], c.reds[x], c.reds[x], uint8_t(7 + x)});
    StackBlur::blurPixels(bytes.data(), width, 1, c.radius, true, true, c.round);
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(bytes[x * 4], c.expected[x]) << "radius " << c.radius << " pixel " << x;
      EXPECT_EQ(bytes[x * 4 + 1], c.expected[x]);
      EXPECT_EQ(bytes[x * 4 + 3], 7 + x) << "the fourth byte changed";
    }
  }
}

// Rows and columns in bands and chunks on every core, against the formula:
// sizes that leave partial chunks and radii past the image's sides.
TEST(StackBlur, MatchesTheDefinitionAtEverySizeAndRadius) {
  struct Case {
    int width, height, radius;
  } cases[] = {{150, 23, 1},  {150, 23, 2},  {67, 130, 7},  {37, 5, 40},
               {1, 60, 3},    {129, 1, 64},  {300, 7, 127}, {7, 300, 128},  // either side of single precision's reach
               {700, 3, 500}, {3, 90, 2897}, {3, 90, 2898}};                   // and of the vector sums
  for (const auto& c : cases) {
    const Bytes input = randomBytes(c.width, c.height, unsigned(c.radius * 131 + c.width));
    Bytes bytes = input;
    StackBlur::blurPixels(bytes.data(), c.width, c.height, c.radius);
    EXPECT_EQ(bytes, referenceStackBlur(input, c.width, c.height, c.radius))
        << c.width << " x " << c.height << " at radius " << c.radius;
    Bytes rounded = input;
    StackBlur::blurPixels(rounded.data(), c.width, c.height, c.radius, true, true, true);
    EXPECT_EQ(rounded, referenceStackBlur(input, c.width, c.height, c.radius, true))
        << c.width << " x " << c.height << " at radius " << c.radius << ", rounded";

    // Each direction also runs alone, so a failure can be placed in the row pass or the column
    // pass.
    Bytes rowsOnly = input;
    StackBlur::blurPixels(rowsOnly.data(), c.width, c.height, c.radius, true, false);
    EXPECT_EQ(rowsOnly, referencePass(input, c.width, c.height, c.radius, true));
    Bytes columnsOnly = input;
    StackBlur::blurPixels(columnsOnly.data(), c.width, c.height, c.radius, false, true);
    EXPECT_EQ(columnsOnly, referencePass(input, c.width, c.height, c.radius, false));
  }
}

// 255 (r + 1)^2 passes 2^31 above r = 2900, which a fraction of 1 of a
// 4000-pixel photo reaches: the result must still be the blur.
TEST(StackBlur, RadiiPastThirtyTwoBitSumsStillBlur) {
  const int width = 401;  // the sums grow with the radius, not the row
  Bytes input(size_t(width) * 4, 255);
  for (int x = 0; x < width / 2; ++x) input[x * 4] = input[x * 4 + 1] = input[x * 4 + 2] = 0;
  for (const int radius : {3000, 4000, 20000}) {
    Bytes bytes = input;
    StackBlur::blurPixels(bytes.data(), width, 1, radius);
    // The expected blur uses the radius capped at kMaxRadius, so a larger request must give the
    // same bytes as the cap itself.
    const int r = std::min(radius, StackBlur::kMaxRadius);
    // A row pass is enough as the reference: in an image one pixel high the column pass averages a
    // pixel with itself and returns it unchanged.
    EXPECT_EQ(bytes, referencePass(input, width, 1, r, true)) << "radius " << radius;
    EXPECT_GT(bytes[0], 0);
    EXPECT_LT(bytes[(width - 1) * 4], 255);
  }
}

// Equal inputs v sum to exactly v (r + 1)^2, so even a truncating division must return v; a single
// level of drift means the sums or the divisor are off.
TEST(StackBlur, FlatImagesStayFlat) {
  Bytes flat(size_t(90) * 70 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) flat[i] = 17, flat[i + 1] = 128, flat[i + 2] = 255, flat[i + 3] = 9;
  for (const int radius : {1, 31, 63, 500, 2897, 5000}) {
    Bytes bytes = flat;
    StackBlur::blurPixels(bytes.data(), 90, 70, radius);
    EXPECT_EQ(bytes, flat) << "radius " << radius;
  }
}

TEST_F(Blurs, StackBlurOfAWrapperAndRadiiThatDoNothing) {
  const Bytes input = randomBytes(20, 10, 3);
  for (const int radius : {0, -4}) {
    auto image = PXImageWrapper::initWithTexture(textureOf(input, 20, 10));
    const auto texture = image->getTexture();
    // An unchanged texture pointer shows that a radius of zero or less returns before the image is
    // turned into pixel data, which a real blur does, as the radius 3 case below expects.
    StackBlur().blur_radius(*image, radius);
    EXPECT_EQ(image->getTexture(), texture) << "radius " << radius << " converted the image";
  }
  auto image = PXImageWrapper::initWithTexture(textureOf(input, 20, 10));
  StackBlur().blurImageWrapper_radius(*image, 3);
  EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData);
  EXPECT_EQ(pixelsOf(*image), referenceStackBlur(input, 20, 10, 3));
}

}  // namespace stack_blur_test
