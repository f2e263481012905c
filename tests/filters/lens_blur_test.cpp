#include "filters/effect/lens_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/effect/lens_blur_spots.h"
#include "filters/shared/blur_choice.h"
#include "filters/shared/map_blur.h"
#include "platform/gl/gl.h"
#include "tests/support/engine_gl_test.h"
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

// ---------------------------------------------------------------- lens blur analysis

// A w x h map, black and opaque except for the given pixels.
struct MapPixel {
  int x, y;
  uint8_t r, g, b, a;
};
std::vector<uint8_t> faculaMap(int w, int h, std::initializer_list<MapPixel> pixels) {
  std::vector<uint8_t> map(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 3; i < map.size(); i += 4) map[i] = 255;
  for (const MapPixel& p : pixels) {
    uint8_t* q = &map[(static_cast<size_t>(p.y) * w + p.x) * 4];
    q[0] = p.r;
    q[1] = p.g;
    q[2] = p.b;
    q[3] = p.a;
  }
  return map;
}

TEST(LensBlurAnalysis, MapSizeBringsTheShortSideTo640) {
  const struct {
    gfx::Size image;
    double k;
  } cases[] = {{{3000, 2000}, 0.32}, {{600, 800}, 1.0}, {{2000, 3000}, 0.32}, {{640, 640}, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(PXLensBlurFilter::mapScaleForImageSize(c.image), c.k);
}

TEST(LensBlurAnalysis, SpotsNeedAlphaAndASumOf600AndComeDimmestFirst) {
  PXLensBlurFilter filter;
  const auto map = faculaMap(8, 4, {
                                       {0, 0, 250, 250, 250, 255},  // bright, met first
                                       {1, 0, 200, 200, 200, 255},  // sum 600: counts
                                       {2, 0, 199, 200, 200, 255},  // sum 599: does not
                                       {3, 0, 255, 255, 255, 0},    // no alpha: never
                                       {5, 1, 210, 210, 210, 128},
                                       {7, 3, 250, 250, 250, 255},
                                       {6, 3, 210, 210, 210, 255},
                                   });
  filter.generateFaculaDataFromMap(map.data(), 8, 4);
  ASSERT_EQ(filter.faculaCount(), 5);
  // Brightness 200, then both 210s in scan order, then both 250s in scan order.
  const struct {
    float x, y, r, alpha, scale;
  } want[] = {{1, 0, 200 / 255.f, 0.5f, 1},          {5, 1, 210 / 255.f, 128 / 255.f * 0.5f, 128 / 255.f},
              {6, 3, 210 / 255.f, 0.5f, 1},          {0, 0, 250 / 255.f, 0.5f, 1},
              {7, 3, 250 / 255.f, 0.5f, 1}};
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    for (size_t v = 0; v < 6; ++v) {
      // With no image analysed the map is the image: positions from its centre.
      EXPECT_FLOAT_EQ(filter.positionData()[k * 12 + v * 2], want[k].x - 4);
      EXPECT_FLOAT_EQ(filter.positionData()[k * 12 + v * 2 + 1], want[k].y - 2);
      EXPECT_FLOAT_EQ(filter.colorData()[k * 24 + v * 4], want[k].r);
      EXPECT_FLOAT_EQ(filter.colorData()[k * 24 + v * 4 + 3], want[k].alpha);
      EXPECT_FLOAT_EQ(filter.scaleData()[k * 6 + v], want[k].scale);
    }
  }
  EXPECT_EQ(filter.texcoordData()[10], 1.0f);
  // A map without spots leaves empty buffers.
  const auto dark = faculaMap(8, 4, {});
  filter.generateFaculaDataFromMap(dark.data(), 8, 4);
  EXPECT_EQ(filter.faculaCount(), 0);
  EXPECT_TRUE(filter.positionData().empty());
}

TEST(LensBlurAnalysis, ABrightMapKeepsOnlyTheBrightestSpotsUpToTheCap) {
  const int w = 200, h = PXLensBlurFilter::kMaxFaculas / 200 + 1;  // 200 pixels more than the cap
  std::vector<uint8_t> map(static_cast<size_t>(w) * h * 4, 255);
  for (int x = 0; x < 150; ++x) {  // 150 dimmer spots in the last row
    uint8_t* q = &map[(static_cast<size_t>(h - 1) * w + x) * 4];
    q[0] = q[1] = q[2] = 220;
  }
  PXLensBlurFilter filter;
  filter.generateFaculaDataFromMap(map.data(), w, h);
  ASSERT_EQ(filter.faculaCount(), PXLensBlurFilter::kMaxFaculas);
  EXPECT_EQ(filter.colorData().size(), static_cast<size_t>(PXLensBlurFilter::kMaxFaculas) * 24);
  for (size_t k = 0; k < static_cast<size_t>(PXLensBlurFilter::kMaxFaculas); ++k) {
    ASSERT_FLOAT_EQ(filter.colorData()[k * 24], 1.0f) << k;
  }
}

class LensBlurRender : public EngineGLTest {};

TEST_F(LensBlurRender, AnalysesAReducedMapAndLeavesTheImageAsItWas) {
  const struct {
    int w, h, mapW, mapH;
  } cases[] = {{3000, 2000, 960, 640}, {600, 800, 600, 800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    // Black with one white square a tenth of the short side wide, a third of the way in.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(c.w) * c.h * 4]());
    const int side = std::min(c.w, c.h) / 10, x0 = c.w / 3, y0 = c.h / 3;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * c.w + x) * 4];
        const bool lit = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
        p[0] = p[1] = p[2] = lit ? 255 : 0;
        p[3] = 255;
      }
    }
    auto image = PXImageWrapper::initWithPixelData_width_height(std::move(pixels), c.w, c.h);
    ASSERT_NE(image, nullptr);
    const auto texture = image->getTexture();
    const auto before = testsupport::readTexels(*texture);
    PXLensBlurFilter filter;
    filter.parameterValueContainer()->setFloatValue_forParameter(0.0005f, "dilationStrengthToWidth");
    filter.parameterValueContainer()->setFloatValue_forParameter(0.01f, "blurRadiusToWidth");
    filter.process(*image);
    EXPECT_EQ(image->getTexture(), texture);
    EXPECT_EQ(testsupport::readTexels(*texture), before);
    EXPECT_EQ(filter.faculaMapSize(), (gfx::Size{double(c.mapW), double(c.mapH)}));
    ASSERT_GT(filter.faculaCount(), 0);
    // Every spot lies on the square (grown a little by the dilation), in image pixels.
    for (size_t k = 0; k < static_cast<size_t>(filter.faculaCount()); ++k) {
      const double x = filter.positionData()[k * 12] + c.w / 2.0, y = filter.positionData()[k * 12 + 1] + c.h / 2.0;
      ASSERT_GT(x, x0 - 0.1 * side);
      ASSERT_LT(x, x0 + 1.1 * side);
      ASSERT_GT(y, y0 - 0.1 * side);
      ASSERT_LT(y, y0 + 1.1 * side);
    }
  }
}

TEST_F(LensBlurRender, DrawsASpriteOnEachSpot) {
  PXLensBlurFilter filter;
  // A 200 x 100 picture whose map is itself: one spot at (50, 40).
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[200 * 100 * 4]());
  auto image = PXImageWrapper::initWithPixelData_width_height(std::move(pixels), 200, 100);
  filter.process(*image);  // black: no spots, and the image size taken
  EXPECT_EQ(filter.faculaCount(), 0);
  const auto map = faculaMap(200, 100, {{50, 40, 255, 255, 255, 255}});
  filter.generateFaculaDataFromMap(map.data(), 200, 100);
  auto target = PXRenderTarget::initWithSize({200, 100});
  ASSERT_NE(target, nullptr);
  target->setClearColorRed_green_blue_alpha(0, 0, 0, 1);
  target->setAsCurrentRenderTarget();
  filter.drawFaculas(*target);
  const auto texels = testsupport::readTexels(*target);
  const auto at = [&](int x, int y) { return texels[(static_cast<size_t>(y) * 200 + x) * 4]; };
  EXPECT_GT(at(50, 40), 60);   // the sprite's middle, half opaque
  EXPECT_GT(at(62, 40), 60);   // 30 pixels wide
  EXPECT_EQ(at(70, 40), 0);
  EXPECT_EQ(at(50, 60), 0);
  EXPECT_EQ(filter.bokehSize(), 30);
}

}  // namespace
