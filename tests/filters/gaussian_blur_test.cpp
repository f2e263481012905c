#include "filters/shared/gaussian_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/gaussian_blur_cpu.h"
#include "tests/filters/blur_checks.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace gaussian_blur_test {

using namespace blur_checks;
using testsupport::meanAbsoluteDifference;
using testsupport::readTexels;

TEST(GaussianBlur, Coefficients) {
  struct Case {
    int radius;
    float weight0, ratio, ratioFactor;
  } cases[] = {{3, 0.398942f, 0.606531f, 0.367879f}, {30, 0.0398942f, 0.995012f, 0.99005f}};
  for (const auto& c : cases) {
    const auto g = PXGaussianBlur2Filter::coefficientsForRadius(c.radius);
    EXPECT_NEAR(g.weight0, c.weight0, 1e-6) << "radius " << c.radius;
    EXPECT_NEAR(g.ratio, c.ratio, 1e-6);
    EXPECT_NEAR(g.ratioFactor, c.ratioFactor, 1e-5);
  }
}

TEST_F(Blurs, GaussianRadiusBelowOneReturnsTheInputItself) {
  const auto texture = textureOf(randomBytes(8, 8, 1), 8, 8);
  for (const int radius : {0, -3, 999}) {
    PXGaussianBlur2Filter blur;
    if (radius != 999) blur.setBlurRadius(radius);  // 999: left unset
    SCOPED_TRACE(radius);
    EXPECT_EQ(blur.blur(texture), texture);
    EXPECT_EQ(blur.blurHorizontal(texture), texture);
    EXPECT_EQ(blur.blurVertical(texture), texture);
    EXPECT_EQ(blur.blur_size(texture, {2, 2}), texture);
    EXPECT_EQ(blur.blur_blurMap(texture, texture), texture);
    auto image = PXImageWrapper::initWithTexture(texture);
    blur.process(*image);
    EXPECT_EQ(image->getTexture(), texture);
  }
}

// The weights of the definition over -r..r, renormalised, edge repeated.
Bytes referenceGaussian(const Bytes& in, int width, int height, int r) {
  std::vector<double> weights(size_t(r) + 1);
  const double sigma = r / 3.0;
  double total = 0;
  for (int k = 0; k <= r; ++k) {
    weights[k] = std::exp(-0.5 * k * k / (sigma * sigma));
    total += k == 0 ? weights[k] : 2 * weights[k];
  }
  auto pass = [&](const std::vector<double>& src, bool rows) {
    std::vector<double> out(src.size());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) {
          double sum = 0;
          for (int d = -r; d <= r; ++d) {
            const int sx = rows ? std::clamp(x + d, 0, width - 1) : x;
            const int sy = rows ? y : std::clamp(y + d, 0, height - 1);
            sum += weights[std::abs(d)] * src[(size_t(sy) * width + sx) * 4 + c];
          }
          out[(size_t(y) * width + x) * 4 + c] = sum / total;
        }
      }
    }
    return out;
  };
  const auto blurred = pass(pass(std::vector<double>(in.begin(), in.end()), true), false);
  Bytes out(in.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(std::lround(blurred[i]));
  return out;
}

// Tap pairs read between texels must weigh like the single taps they stand
// for: odd and even radii, one pass and the split passes of a wide blur.
TEST_F(Blurs, GaussianMatchesTheDefinition) {
  const int width = 40, height = 30;
  Bytes input = randomBytes(width, height, 9);
  for (size_t i = 3; i < input.size(); i += 4) input[i] = 255;
  for (const int radius : {1, 2, 3, 10}) {
    PXGaussianBlur2Filter blur;
    blur.setBlurRadius(radius);
    const auto result = blur.blur(textureOf(input, width, height));
    ASSERT_NE(result, nullptr);
    const Bytes expected = referenceGaussian(input, width, height, radius);
    EXPECT_LE(maxAbsoluteDifference(readTexels(*result), expected), 2) << "radius " << radius;
  }
  // Past one pass's reach: two passes whose variances add up to the one
  // asked for. Near the ends the second pass repeats the first's edge, not
  // the blur of the repeated edge, so only the middle is held to the formula.
  const int wide = 600;
  Bytes row = randomBytes(wide, 2, 5);
  for (size_t i = 0; i < row.size(); i += 4) row[i + 3] = 255, row[i] = uint8_t(i < row.size() / 2 ? row[i] / 4 : 255 - row[i] / 4);
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(150);
  const auto result = blur.blur(textureOf(row, wide, 2));
  ASSERT_NE(result, nullptr);
  const Bytes got = readTexels(*result);
  const Bytes want = referenceGaussian(row, wide, 2, 150);
  const auto middle = [&](const Bytes& bytes) { return Bytes(bytes.begin() + 150 * 4, bytes.begin() + 450 * 4); };
  EXPECT_LE(maxAbsoluteDifference(middle(got), middle(want)), 2);
}

// The CPU Gaussians a large picture's blur runs on (the fixed-point taps up
// to kFixedPointMaximumRadius, the recursive filter from there up to
// kRecursiveMaximumRadius) stay within two levels of the passes' copy, and
// within a quarter of a level on average, at the radii each serves: on noise
// with a transparent patch (the harshest input), on hard edges, on a photo
// and on a picture narrower than the reach (each pass rounds to levels
// where the pair reads round elsewhere).
TEST_F(Blurs, CPUGaussiansStayWithinTwoLevelsOfThePasses) {
  const int photoWidth = 320, photoHeight = 210;
  const Bytes photo = photoBytes(photoWidth, photoHeight);
  ASSERT_FALSE(photo.empty());
  Bytes edges(size_t(64) * 48 * 4);
  for (size_t i = 0; i < edges.size(); ++i) edges[i] = ((i / 4) % 64 / 8 + (i / 4) / 64 / 6) % 2 ? 255 : 0;
  struct Picture {
    const char* name;
    Bytes pixels;
    int width, height;
  };
  Bytes noise = randomBytes(61, 37, 11);
  for (int y = 0; y < 37; ++y) {
    for (int x = 0; x < 61; ++x) noise[(size_t(y) * 61 + x) * 4 + 3] = x < 3 && y < 20 ? 0 : 255;
  }
  const Picture pictures[] = {{"noise", noise, 61, 37},
                              {"edges", edges, 64, 48},
                              {"photo", photo, photoWidth, photoHeight},
                              {"narrow", randomBytes(5, 40, 3), 5, 40},
                              {"one pixel wide", randomBytes(1, 40, 5), 1, 40}};
  using Method = bool (*)(uint8_t*, int32_t, int32_t, int32_t);
  struct Served {
    const char* name;
    Method blur;
    std::vector<int> radii;
  };
  const Served methods[] = {
      {"fixed point", fixedPointGaussianBlurPixels, {1, 2, 3, 4, 5, 7, 8, 10, 13, 15, 16, 20, 25, 30,
                                                     PXGaussianBlur2Filter::kFixedPointMaximumRadius}},
      {"recursive", recursiveGaussianBlurPixels, {PXGaussianBlur2Filter::kFixedPointMaximumRadius + 1, 40, 45, 50, 60,
                                                  PXGaussianBlur2Filter::kRecursiveMaximumRadius}},
  };
  for (const Served& method : methods) {
    for (const Picture& picture : pictures) {
      for (const int radius : method.radii) {
        Bytes passes = picture.pixels;
        ASSERT_TRUE(gaussianBlurPixels(passes.data(), picture.width, picture.height, radius));
        Bytes blurred = picture.pixels;
        ASSERT_TRUE(method.blur(blurred.data(), picture.width, picture.height, radius));
        EXPECT_LE(maxAbsoluteDifference(blurred, passes), 2) << method.name << ", " << picture.name << ", radius " << radius;
        EXPECT_LT(meanAbsoluteDifference(blurred, passes), 0.25)
            << method.name << ", " << picture.name << ", radius " << radius;
      }
    }
    Bytes any(16, 0);
    EXPECT_FALSE(method.blur(any.data(), 2, 2, 0)) << method.name;
    EXPECT_FALSE(method.blur(any.data(), 2, 2, PXGaussianBlur2Filter::kMaxPassRadius + 1)) << method.name;
  }
}

// The CPU copy of the GPU passes, for pictures already on the CPU: on noise
// with a transparent patch, at odd and even radii up to the threshold, and on
// a picture narrower than the reach, it gives the GPU's bytes but for a few
// a level or two off (the GPU's own reads at a texel centre are not always
// exactly the texel). It copies the two passes at full size, which blur
// runs only below kReducedSizeRadius, so the GPU side is the passes themselves.
TEST_F(Blurs, GaussianPixelsMatchTheGPUPasses) {
  for (const auto& [width, height] : {std::pair{61, 37}, std::pair{5, 40}}) {
    Bytes input = randomBytes(width, height, 11);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) input[(size_t(y) * width + x) * 4 + 3] = x < 3 && y < 20 ? 0 : 255;
    }
    for (const int radius : {1, 2, 4, 7, 12, 30}) {
      PXGaussianBlur2Filter blur;
      blur.setBlurRadius(radius);
      const auto gpu = blur.blurVertical(blur.blurHorizontal(textureOf(input, width, height)));
      ASSERT_NE(gpu, nullptr);
      Bytes cpu = input;
      ASSERT_TRUE(gaussianBlurPixels(cpu.data(), width, height, radius));
      const Bytes expected = readTexels(*gpu);
      double off = 0;
      for (size_t i = 0; i < cpu.size(); ++i) off += std::abs(int(cpu[i]) - int(expected[i]));
      EXPECT_LE(maxAbsoluteDifference(cpu, expected), 2) << width << " wide, radius " << radius;
      EXPECT_LT(off / double(cpu.size()), 0.1) << width << " wide, radius " << radius;
    }
  }
  // A picture large enough for blur to work on the CPU gets the full-size
  // passes' blur within two levels, a quarter of a level off on average, at
  // every radius the CPU serves (the fixed-point taps, then the recursive
  // filter).
  const int width = 320, height = 210;
  const Bytes photo = photoBytes(width, height);
  ASSERT_FALSE(photo.empty());
  for (const int radius : {3, 10, PXGaussianBlur2Filter::kReducedSizeRadius, PXGaussianBlur2Filter::kFixedPointMaximumRadius,
                           PXGaussianBlur2Filter::kFixedPointMaximumRadius + 1,
                           PXGaussianBlur2Filter::kRecursiveMaximumRadius}) {
    PXGaussianBlur2Filter blur;
    blur.setBlurRadius(radius);
    const auto texture = textureOf(photo, width, height);
    const auto passes = blur.blurVertical(blur.blurHorizontal(texture));
    const auto blurred = blur.blur(texture);
    ASSERT_TRUE(passes && blurred);
    EXPECT_LE(maxAbsoluteDifference(readTexels(*blurred), readTexels(*passes)), 2) << "radius " << radius;
    EXPECT_LT(meanAbsoluteDifference(readTexels(*blurred), readTexels(*passes)), 0.25) << "radius " << radius;
  }
  Bytes any(16, 0);
  EXPECT_FALSE(gaussianBlurPixels(any.data(), 2, 2, 0));
  EXPECT_FALSE(gaussianBlurPixels(any.data(), 2, 2, PXGaussianBlur2Filter::kMaxPassRadius + 1));
}

// The blur of a large picture up to kFixedPointMaximumRadius reads back and
// uploads in strips beside the work: it must give exactly the bytes of the
// fixed-point blur done in one piece, on shapes whose rows end inside a
// vector (4099 and 8201 pixels wide) and with fewer rows than one band.
TEST_F(Blurs, PipelinedBlurGivesTheFixedPointBlursBytes) {
  for (const auto& [width, height] : {std::pair{4099, 17}, std::pair{8201, 8}, std::pair{300, 240}}) {
    const Bytes input = randomBytes(width, height, 7);
    for (const int radius : {1, 3, PXGaussianBlur2Filter::kFixedPointMaximumRadius}) {
      PXGaussianBlur2Filter blur;
      blur.setBlurRadius(radius);
      const auto blurred = blur.blur(textureOf(input, width, height));
      ASSERT_NE(blurred, nullptr);
      Bytes expected = input;
      ASSERT_TRUE(fixedPointGaussianBlurPixels(expected.data(), width, height, radius));
      EXPECT_EQ(readTexels(*blurred), expected) << width << " x " << height << ", radius " << radius;
    }
  }
}

// From kReducedSizeRadius on the blur runs at half the size: on a photo and
// on hard edges and one-pixel lines it must stay the definition's blur, and
// the mean level must not drift (a 2 x 2 mean read by linear filtering that
// rounds halves up brightened it by about two thirds of a level).
TEST_F(Blurs, AWideGaussianAtHalfSizeIsStillTheDefinitionsBlur) {
  const int width = 160, height = 120;
  Bytes edges(size_t(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &edges[(size_t(y) * width + x) * 4];
      p[0] = ((x / 20 + y / 20) % 2) ? 255 : 0;                   // blocks
      p[1] = uint8_t(x * 255 / (width - 1));                      // a ramp
      p[2] = (x == width / 2 || y == height / 3) ? 255 : 20;      // lines one pixel wide
    }
  }
  struct Case {
    const char* what;
    Bytes input;
    int maxDifference;
    double meanDifference;
  } cases[] = {{"photo", photoBytes(width, height), 8, 0.5}, {"edges", edges, 4, 0.5}};
  for (const Case& c : cases) {
    ASSERT_FALSE(c.input.empty()) << c.what;
    for (const int radius : {PXGaussianBlur2Filter::kReducedSizeRadius, 30, 45}) {
      SCOPED_TRACE(testing::Message() << c.what << " at radius " << radius);
      PXGaussianBlur2Filter blur;
      blur.setBlurRadius(radius);
      const auto result = blur.blur(textureOf(c.input, width, height));
      ASSERT_NE(result, nullptr);
      const Bytes got = readTexels(*result);
      const Bytes want = referenceGaussian(c.input, width, height, radius);
      double drift = 0;
      for (size_t i = 0; i < got.size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) drift += int(got[i + ch]) - int(want[i + ch]);
      }
      drift /= double(got.size() / 4 * 3);
      EXPECT_LE(maxAbsoluteDifference(got, want), c.maxDifference);
      EXPECT_LE(meanAbsoluteDifference(got, want), c.meanDifference);
      EXPECT_LE(std::abs(drift), 0.25);
    }
  }
}

TEST_F(Blurs, GaussianKeepsFlatImagesFlat) {
  Bytes flat(size_t(64) * 48 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) flat[i] = 200, flat[i + 1] = 37, flat[i + 2] = 128, flat[i + 3] = 255;
  for (const int radius : {3, 10, 30, 300}) {
    PXGaussianBlur2Filter blur;
    blur.setBlurRadius(radius);
    const auto result = blur.blur(textureOf(flat, 64, 48));
    ASSERT_NE(result, nullptr);
    EXPECT_LE(maxAbsoluteDifference(readTexels(*result), flat), 1) << "radius " << radius;
  }
}

TEST_F(Blurs, GaussianIntoAQuarterSize) {
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(4);
  const auto result = blur.blur_size(textureOf(randomBytes(64, 48, 2), 64, 48), {16, 12});
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->size().width, 16);
  EXPECT_EQ(result->size().height, 12);
}

// A map of 0 keeps the image sharp, 1 gives the plain blur; a smaller map
// is stretched over the image (left half 0, right half 1).
TEST_F(Blurs, GaussianBlurMap) {
  const int width = 40, height = 30;
  Bytes input = randomBytes(width, height, 4);
  for (size_t i = 3; i < input.size(); i += 4) input[i] = 255;
  const auto texture = textureOf(input, width, height);
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(5);
  const Bytes plain = readTexels(*blur.blur(texture));

  Bytes halves(size_t(4) * 2 * 4, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 2; x < 4; ++x) halves[(size_t(y) * 4 + x) * 4] = 255;
  }
  auto map = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode({4, 2}, GL_RGBA, GL_RGBA,
                                                                              GL_UNSIGNED_BYTE, halves.data(),
                                                                              GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, map->texture());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const auto result = blur.blur_blurMap(texture, map);
  ASSERT_NE(result, nullptr);
  const Bytes mapped = readTexels(*result);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = (size_t(y) * width + x) * 4;
      // Away from the seam, where the horizontal pass mixes both halves.
      if (x < 12) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(mapped[at + c], input[at + c]) << x << ", " << y;
      } else if (x > 28) {
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(mapped[at + c], plain[at + c], 1) << x << ", " << y;
      }
    }
  }
}

}  // namespace gaussian_blur_test
