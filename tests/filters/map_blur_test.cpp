#include "filters/shared/map_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace map_blur_test {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size_t(width) * height * 4);
  for (auto& b : bytes) b = uint8_t(random());
  return bytes;
}

TEST(MapBlur, FlatStaysFlatAndStrengthZeroStaysSharp) {
  const int w = 37, h = 23;
  Bytes flat(size_t(w) * h * 4);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = uint8_t(i % 4 == 3 ? 9 : 200 + i % 4);
  const Bytes flatBefore = flat;
  const float full[] = {1};
  mapBlurPixels(flat.data(), w, h, {full, 1, 1}, 400, true, true);  // far wider than the image
  for (size_t i = 0; i < flat.size(); ++i) ASSERT_NEAR(flat[i], flatBefore[i], 0) << i;

  Bytes noisy = randomBytes(w, h, 3);
  const Bytes noisyBefore = noisy;
  const float none[] = {0, 0, 0, 0};
  mapBlurPixels(noisy.data(), w, h, {none, 2, 2}, 50, true, true);
  EXPECT_EQ(noisy, noisyBefore);
}

// One bright pixel spreads as a Gaussian of sigma radius / 3 would: the
// variance of what it becomes along the row is sigma^2 (the boxes' own
// discreteness adds a little), and the fourth byte is left alone.
TEST(MapBlur, AnImpulseSpreadsWithTheGaussianVariance) {
  const int w = 201;
  for (const double radius : {9.0, 30.0, 90.0}) {
    Bytes row(size_t(w) * 4, 0);
    row[100 * 4] = 255;
    row[100 * 4 + 3] = 77;
    const float full[] = {1};
    mapBlurPixels(row.data(), w, 1, {full, 1, 1}, radius, true, false);
    double total = 0, moment = 0;
    for (int x = 0; x < w; ++x) {
      total += row[size_t(x) * 4];
      moment += row[size_t(x) * 4] * double(x - 100) * (x - 100);
    }
    const double sigma = radius / 3;
    EXPECT_NEAR(std::sqrt(moment / total), sigma, 0.1 * sigma + 0.5) << radius;
    EXPECT_EQ(row[100 * 4 + 3], 77);
  }
}

// The map is stretched over the image: a map sharp on its left half leaves
// the image's left part exactly as it was and blurs the right part.
TEST(MapBlur, TheMapChoosesWhereToBlur) {
  const int w = 64, h = 16;
  Bytes bytes = randomBytes(w, h, 5);
  const Bytes before = bytes;
  const float map[] = {0, 0, 1, 1};  // 4 x 1: the image's left half sharp
  mapBlurPixels(bytes.data(), w, h, {map, 4, 1}, 12, true, true);
  double left = 0, right = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t at = (size_t(y) * w + x) * 4;
      const int d = std::abs(int(bytes[at]) - int(before[at]));
      if (x < 20) left = std::max(left, double(d));
      if (x >= 40) right += d;
    }
  }
  EXPECT_EQ(left, 0);
  EXPECT_GT(right / (24.0 * h), 30);
}

}  // namespace
