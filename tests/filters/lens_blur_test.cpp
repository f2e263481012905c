#include "filters/effect/lens_blur.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "filters/shared/map_blur.h"
#include "platform/gl/gl.h"
#include "tests/support/test_photos.h"
#include "tests/support/test_pictures.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace lens_blur_test {

class LensBlur : public EngineGLTest {};

TEST(LensBlurOffsets, FirstPointsAndRings) {
  PXOffset lens[PXLensBlur2Filter::kSampleCount];
  PXLensBlur2Filter::circleDistribution_imageSize_radius(lens, {640, 480}, 0.8);
  const double eighth = M_PI / 8;
  EXPECT_NEAR(lens[0].x, 2.25 * std::sin(eighth) * 0.8 / 640, 1e-7);
  EXPECT_NEAR(lens[0].y, 2.25 * std::cos(eighth) * 0.8 / 480, 1e-7);
  // The outer ring: 26 points at 9 units, the last of the 70.
  EXPECT_NEAR(std::hypot(lens[69].x * 640, lens[69].y * 480), 9 * 0.8, 1e-4);
  EXPECT_NEAR(std::hypot(lens[8].x * 640, lens[8].y * 480), 4.5 * 0.8, 1e-4);
}

TEST(LensBlurSizes, PinnedRadiiAndSizes) {
  EXPECT_EQ(PXLensBlur2Filter::gaussianRadiusFor(0.8, 640), 2);
  EXPECT_EQ(PXLensBlur2Filter::gaussianRadiusFor(0.5, 640), 1);
  EXPECT_EQ(PXLensBlur2Filter::gaussianRadiusFor(0, 640), 0);
  EXPECT_EQ(PXDilationFilter::scaledSize({1001, 600}, 0.5), (gfx::Size{501, 300}));
  EXPECT_EQ(PXDilationFilter::scaledSize({1001, 600}, 1.0), (gfx::Size{1001, 600}));
  PXDilationFilter dilation;
  dilation.setBlurRadiusToWidth(0.01);
  EXPECT_EQ(dilation.gaussianRadiusFor({1000, 700}), 10);
  // Made by name, the blur is the whole width: held to the longer side.
  PXDilationFilter byName;
  EXPECT_EQ(byName.dilationStrengthToWidth(), 0.5);
  EXPECT_EQ(byName.blurRadiusToWidth(), 1.0);
  EXPECT_EQ(byName.gaussianRadiusFor({4000, 3000}), 4000);
  EXPECT_EQ(byName.gaussianRadiusFor({300, 4000}), 300);
}

TEST(LensBlurNames, TheTwoFiltersAreToldApart) {
  PXLensBlur2Filter lens;
  PXDilationFilter dilation;
  EXPECT_EQ(dilation.internalName(), "dilation");
  EXPECT_NE(lens.internalName(), dilation.internalName());
  EXPECT_TRUE(PXLensBlur2Filter::GPUSupported());
}

TEST_F(LensBlur, TheDilationRendersAtItsScale) {
  PXDilationFilter dilation;
  dilation.setDilationStrengthToWidth(0.002);
  dilation.setBlurRadiusToWidth(0);
  const auto texture = effecttest::flatImage(1001, 600, 1, 2, 3)->getTexture();
  const auto half = dilation.dilation_scale(texture, 0.5);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->size(), (gfx::Size{501, 300}));
  const float unit = dilation.dilationStrength();
  EXPECT_FLOAT_EQ(unit, 501 * 0.002f);
  PXOffset offsets[PXDilationFilter::kSampleCount];
  dilation.circleDistribution_imageSize(offsets, {501, 300});
  EXPECT_FLOAT_EQ(offsets[0].x, 0);
  EXPECT_FLOAT_EQ(offsets[0].y, 3 * unit / 300);
  EXPECT_NEAR(std::hypot(offsets[34].x * 501, offsets[34].y * 300), 9 * unit, 1e-4);
}

// One bright pixel: the dilation copies it to every pixel whose rings reach
// it (unit 2 pixels: the first offset is 6 pixels straight down, so the
// pixel 6 above sees it), while the rest stays dark.
TEST_F(LensBlur, TheDilationSpreadsTheBrightest) {
  const int side = 64;
  auto image = effecttest::flatImage(side, side, 10, 10, 10);
  uint8_t* p = image->getPixelData();
  for (int c = 0; c < 3; ++c) p[(size_t(32) * side + 32) * 4 + c] = 250;
  PXDilationFilter dilation;
  dilation.setDilationStrengthToWidth(2.0 / side);
  dilation.setBlurRadiusToWidth(0);
  dilation.process(*image);
  const Bytes after = pixelsOf(*image);
  const auto at = [&](int x, int y) { return after[(size_t(y) * side + x) * 4]; };
  EXPECT_GT(at(32, 32), 240);
  EXPECT_GT(at(32, 32 - 6), 100);  // the pixel whose first offset (0, +6) reaches it
  EXPECT_EQ(at(5, 5), 10);
}

TEST_F(LensBlur, AFlatImageStaysFlat) {
  const auto flat = [] { return effecttest::flatImage(300, 200, 120, 60, 240); };
  const Bytes before = pixelsOf(*flat());
  {
    auto image = flat();
    PXLensBlur2Filter lens;
    lens.parameterValueContainer()->setFloatValue_forParameter(12, PXLensBlur2Filter::kSampleRadiusFactor);
    lens.process(*image);  // rings of 17 pixels, a Gaussian of 16
    EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), before), 2);
  }
  {
    auto image = flat();
    PXDilationFilter byName;  // whole-width blur, on the CPU
    byName.process(*image);
    EXPECT_LE(effecttest::maxColourDifference(pixelsOf(*image), before), 2);
  }
}

// Large ring units run on a reduced picture; at 1280 pixels (unit 4, a
// reduction of 4) the result stays close to the rings drawn at full size.
TEST_F(LensBlur, ReducedRingsLookLikeFullSizeOnes) {
  auto photo = effecttest::photoAtWidth("rocket.jpg", 1280);
  ASSERT_NE(photo, nullptr);
  const auto input = photo->getTexture();
  {
    PXLensBlur2Filter lens;
    lens.parameterValueContainer()->setFloatValue_forParameter(2.0f, PXLensBlur2Filter::kSampleRadiusFactor);
    const auto full = blurredTextureOf(lens.sample_radiusToWidth(input, 2.0 / 640),
                                       PXLensBlur2Filter::gaussianRadiusFor(2.0, 1280));
    PXImageWrapper image;
    image.setTexture(input);
    lens.process(image);
    const Bytes reduced = pixelsOf(image), expected = testsupport::readTexels(*full);
    EXPECT_LT(effecttest::meanColourDifference(reduced, expected), 1.5);
  }
  {
    // The map-driven rings (the tilt shift's), under a map that ramps from
    // sharp on the left to the full disc on the right.
    const Bytes ramp = testsupport::redRampRow(64);
    const auto map = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
        {64, 1}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data(), GL_CLAMP_TO_EDGE);
    PXLensBlur2Filter lens;
    const auto reduced = lens.lensBlur_sampleRadiusFactor_blurMap(input, 2.0, map);
    const auto full = mapBlurredTextureOf(lens.blurInternal_sampleRadius_blurMap(input, 4.0, map), map,
                                          PXLensBlur2Filter::gaussianRadiusFor(2.0, 1280), kMapBlurOnCPU);
    ASSERT_TRUE(reduced && full);
    EXPECT_LT(effecttest::meanColourDifference(testsupport::readTexels(*reduced), testsupport::readTexels(*full)), 2);
  }
  {
    PXDilationFilter dilation;
    dilation.setDilationStrengthToWidth(2.0 / 640);
    dilation.setBlurRadiusToWidth(3.0 / 640);
    const auto reduced = dilation.dilation_scale(input, 1.0);
    dilation.setReducedRingsAllowed(false);
    const auto full = dilation.dilation_scale(input, 1.0);
    ASSERT_TRUE(reduced && full);
    EXPECT_LT(effecttest::meanColourDifference(testsupport::readTexels(*reduced), testsupport::readTexels(*full)), 4);
  }
}

// The rings are drawn on the CPU; the GPU programs are the reference. On a
// photo at 640 pixels, at a preview unit and a larger one, plain and under a
// ramp map, the lens rings stay within a fraction of a level; the dilation
// reads its taps rounded as the GPU does, so nearly every pixel picks the
// same winner (the odd one whose taps tie by a rounding step may not).
TEST_F(LensBlur, CPURingsMatchTheGPUPrograms) {
  auto photo = effecttest::photoAtWidth("rocket.jpg", 640);
  ASSERT_NE(photo, nullptr);
  const auto input = photo->getTexture();
  const Bytes ramp = testsupport::redRampRow(64);
  const auto map = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {64, 1}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data(), GL_CLAMP_TO_EDGE);
  const auto compare = [](const std::shared_ptr<PXTexture>& cpu, const std::shared_ptr<PXTexture>& gpu,
                          double meanLimit, double wideShareLimit) {
    ASSERT_TRUE(cpu && gpu);
    const Bytes a = testsupport::readTexels(*cpu), b = testsupport::readTexels(*gpu);
    ASSERT_EQ(a.size(), b.size());
    size_t wide = 0;
    for (size_t i = 0; i < a.size(); ++i) wide += i % 4 != 3 && std::abs(int(a[i]) - int(b[i])) > 8;
    EXPECT_LT(effecttest::meanColourDifference(a, b), meanLimit);
    EXPECT_LT(double(wide) / double(a.size() / 4 * 3), wideShareLimit);
  };
  for (const double unit : {0.8, 3.0}) {
    SCOPED_TRACE(unit);
    PXLensBlur2Filter cpu, gpu;
    gpu.setRingsOnCPU(false);
    compare(cpu.sample_radiusToWidth(input, unit / 640), gpu.sample_radiusToWidth(input, unit / 640), 0.2, 1e-6);
    compare(cpu.blurInternal_sampleRadius_blurMap(input, unit, map),
            gpu.blurInternal_sampleRadius_blurMap(input, unit, map), 0.2, 1e-6);
    PXDilationFilter cpuDilation, gpuDilation;
    for (PXDilationFilter* d : {&cpuDilation, &gpuDilation}) {
      d->setDilationStrengthToWidth(unit / 640);
      d->setBlurRadiusToWidth(0);
      d->setReducedRingsAllowed(false);
    }
    gpuDilation.setRingsOnCPU(false);
    compare(cpuDilation.dilation_scale(input, 1.0), gpuDilation.dilation_scale(input, 1.0), 0.05, 0.001);
  }
}

TEST_F(LensBlur, Looks) {
  auto lensImage = effecttest::photoAtWidth("rocket.jpg", 640);
  ASSERT_NE(lensImage, nullptr);
  auto dilationImage = lensImage->clone();
  PXLensBlur2Filter lens;
  lens.parameterValueContainer()->setFloatValue_forParameter(2.0f, PXLensBlur2Filter::kSampleRadiusFactor);
  lens.process(*lensImage);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*lensImage, 160), "lens_blur", 3));
  PXDilationFilter dilation;
  dilation.setDilationStrengthToWidth(0.8 / 640);
  dilation.setBlurRadiusToWidth(3.0 / 640);
  dilation.process(*dilationImage);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*dilationImage, 160), "dilation", 3));
}

}  // namespace
