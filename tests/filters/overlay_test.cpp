/*
 * Checks a filter that lays a bundled picture over a photo. The first tests call passFor(), which
 * turns the stored parameters into a matrix, a blend mode and a wrap mode without drawing; the
 * others run process() on the GL fixture and compare the result with numbers worked out from the
 * overlay's own pixels. Decorate mode 0 repeats the overlay as tiles, and modes 1 to 4 clamp it at
 * its edges. A stored matrix replaces the computed one and also decides how the blend number is
 * read.
 */
#include "filters/effect/overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace overlay_test {

using Matrix = std::array<float, 9>;
constexpr Matrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Builds a filter from the parameters it reads when it runs. The picture is named without its
// extension, as in "canvas1" for the bundle's canvas1.jpg.
std::shared_ptr<PXOverlayFilter> overlay(const std::string& image, int decorateMode, int blendMode,
                                         float factor, const std::vector<float>& matrix = {}) {
  auto filter = std::make_shared<PXOverlayFilter>();
  auto& c = *filter->parameterValueContainer();
  c.setStringValue_forParameter(image, PXOverlayFilter::kOverlayImage);
  c.setIntValue_forParameter(decorateMode, PXOverlayFilter::kDecorateMode);
  c.setIntValue_forParameter(blendMode, PXOverlayFilter::kBlendMode);
  c.setFloatValue_forParameter(factor, PXOverlayFilter::kBlendFactor);
  // An empty matrix is left out of the container instead of being stored with no entries. The
  // difference counts: without one the filter computes its own matrix and translates old blend
  // numbers, while a stored one of the wrong length is refused.
  if (!matrix.empty()) {
    c.setFloat32CArrayValue_count_forParameter(matrix.data(), uint32_t(matrix.size()),
                                               PXOverlayFilter::kOverlayMatrix);
  }
  return filter;
}

// The bundle image's RGBX bytes, as the test reads them independently of the filter.
Bytes bundleImageBytes(const std::string& file, int& width, int& height) {
  // A missing file is reported as a test failure and gives an empty result with width and height
  // untouched. Callers therefore start both at 0 and check them before indexing the bytes.
  const auto path = fnd::bundlePathForResource(file);
  if (!path) {
    ADD_FAILURE() << "no " << file << " in the bundle";
    return {};
  }
  const auto image = gfx::decodeImageFile(path->string());
  width = image->pixelWidth();
  height = image->pixelHeight();
  const fnd::Data data = image->copyPixels(gfx::PixelLayout::RGBX);
  return Bytes(data.begin(), data.end());
}

// ---------------------------------------------------------------- the pass (no GL)

TEST(OverlayPass, TileMatrixBlendModesAndWrap) {
  struct Case {
    const char* name;
    int decorateMode;
    int blendMode;
    std::vector<float> matrix;  // stored "overlayMatrix", none when empty
    double overlayWidth;
    gfx::Size photo;
    Matrix wantMatrix;
    int wantBlend;
    GLint wantWrap;
  };
  const std::vector<float> turned = {0, 1, 0, -1, 0, 0, 1, 0, 1};
  // The same nine numbers as turned, in the array type that the pass returns, so the two must be
  // changed together.
  const Matrix turnedArray = {0, 1, 0, -1, 0, 0, 1, 0, 1};
  // The scale across is 1024 / overlay width, and the scale down is that times the photo's height
  // / width: 1024 / 512 = 2, then 2 * 1536 / 2048 = 1.5. The photo's width alone does not change
  // the first number, so 256 gives 4 for a 640-wide photo. Blend numbers 3 and 27 are translated
  // only when no matrix is stored.
  const Case cases[] = {
      {"tiles: 1024 / 512 across, 1.5 down", 0, 1, {}, 512, {2048, 1536}, {2, 0, 0, 0, 1.5, 0, 0, 0, 1}, 1,
       GL_REPEAT},
      {"tiles depend on the overlay's width only", 0, 1, {}, 256, {640, 480}, {4, 0, 0, 0, 3, 0, 0, 0, 1}, 1,
       GL_REPEAT},
      {"old 3 is the overlay mode", 1, 3, {}, 512, {100, 100}, kIdentity, PXOverlayFilter::kOverlay,
       GL_CLAMP_TO_EDGE},
      {"old 27 is the screen", 1, 27, {}, 512, {100, 100}, kIdentity, PXOverlayFilter::kScreen, GL_CLAMP_TO_EDGE},
      {"2 passes", 2, 2, {}, 512, {100, 100}, kIdentity, 2, GL_CLAMP_TO_EDGE},
      {"3 clamps too", 3, 1, {}, 512, {100, 100}, kIdentity, 1, GL_CLAMP_TO_EDGE},
      {"4 clamps too", 4, 4, {}, 512, {100, 100}, kIdentity, 4, GL_CLAMP_TO_EDGE},
      {"with a matrix 3 stays 3", 1, 3, turned, 512, {100, 100}, turnedArray, 3, GL_CLAMP_TO_EDGE},
      {"with a matrix 27 stays 27", 1, 27, turned, 512, {100, 100}, turnedArray, 27, GL_CLAMP_TO_EDGE},
      {"a stored matrix wins over the tiles", 0, 1, turned, 512, {2048, 1536}, turnedArray, 1, GL_REPEAT},
  };
  for (const Case& c : cases) {
    const auto filter = overlay("canvas1", c.decorateMode, c.blendMode, 1, c.matrix);
    const auto pass = PXOverlayFilter::passFor(*filter->parameterValueContainer(), c.overlayWidth, c.photo);
    // The pass is optional and is dereferenced below, so the test stops when there is none.
    ASSERT_TRUE(pass) << c.name;
    EXPECT_EQ(pass->matrix, c.wantMatrix) << c.name;
    EXPECT_EQ(pass->blendMode, c.wantBlend) << c.name;
    EXPECT_EQ(pass->wrapMode, c.wantWrap) << c.name;
  }
}

TEST(OverlayPass, RefusesAShortMatrixAndTilesOfNoWidth) {
  fnd::LogCapture log;
  const std::vector<float> eight(8, 1.0f);
  EXPECT_FALSE(PXOverlayFilter::passFor(*overlay("canvas1", 1, 1, 1, eight)->parameterValueContainer(), 512,
                                        {100, 100}));
  EXPECT_EQ(log.countContaining("not 9"), 1u);
  EXPECT_FALSE(PXOverlayFilter::passFor(*overlay("canvas1", 0, 1, 1)->parameterValueContainer(), 0, {100, 100}));
  // The capture spans both refusals, so the count goes from one line to two: the tiles of no width
  // add one of their own.
  EXPECT_EQ(log.count(), 2u);
  // A stretched overlay needs no width.
  EXPECT_TRUE(PXOverlayFilter::passFor(*overlay("canvas1", 1, 1, 1)->parameterValueContainer(), 0, {100, 100}));
}

// ---------------------------------------------------------------- rendering

class Overlay : public EngineGLTest {};

TEST_F(Overlay, NoneAndRefusedSettingsLeaveTheImageAsItWas) {
  // One image serves all the cases, since each of them must leave it as it was.
  auto image = effecttest::flatImage(64, 48, 90, 120, 150);
  const Bytes before = pixelsOf(*image);
  struct Case {
    const char* name;
    std::shared_ptr<PXOverlayFilter> filter;
    size_t logLines;
  };
  // The first row also carries a matrix of three numbers, yet no line is logged: "none" is dealt
  // with before the other settings are looked at.
  const Case cases[] = {
      {"none, whatever else is set", overlay("none", 0, 1, 1, std::vector<float>(3, 0.0f)), 0},
      {"a path", overlay("../canvas1", 1, 1, 1), 1},
      {"a folder", overlay("sub/canvas1", 1, 1, 1), 1},
      {"dot dot", overlay("..", 1, 1, 1), 1},
      {"a missing image", overlay("nosuchpaper", 1, 1, 1), 1},
      {"a short matrix", overlay("vignette1", 1, 1, 1, std::vector<float>(8, 1.0f)), 1},
  };
  for (const Case& c : cases) {
    fnd::LogCapture log;
    c.filter->process(*image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::PixelData) << c.name;
    EXPECT_EQ(pixelsOf(*image), before) << c.name;
    EXPECT_EQ(log.count(), c.logLines) << c.name;
  }
}

// canvas1 is 512 wide: on a 2048 x 1536 photo the tile repeats every 1024
// pixels across and down, and multiplies the photo by its texels.
TEST_F(Overlay, TilesRepeatEvery1024PixelsOnA2048WidePhoto) {
  int tw = 0, th = 0;
  const Bytes tile = bundleImageBytes("canvas1.jpg", tw, th);
  // The expected texels below are indexed with a row length of 512, and the repeat of 1024 pixels
  // also rests on this width.
  ASSERT_EQ(tw, 512);
  auto image = effecttest::flatImage(2048, 1536, 200, 200, 200);
  overlay("canvas1", 0, PXOverlayFilter::kMultiply, 1)->process(*image);
  const Bytes out = pixelsOf(*image);
  const auto at = [&](int x, int y, int c) { return int(out[(size_t(y) * 2048 + x) * 4 + c]); };
  int worstRepeat = 0;
  double sum = 0, tileSum = 0;
  // Stopping at 512 keeps y + 1024 inside the 1536 rows, and x below 1024 keeps x + 1024 inside
  // the width. The steps of 7 and 5 only thin out the samples.
  for (int y = 0; y < 512; y += 7) {
    for (int x = 0; x < 1024; x += 5) {
      for (int c = 0; c < 3; ++c) {
        worstRepeat = std::max(worstRepeat, std::abs(at(x, y, c) - at(x + 1024, y, c)));
        worstRepeat = std::max(worstRepeat, std::abs(at(x, y, c) - at(x, y + 1024, c)));
        sum += at(x, y, c);
      }
    }
  }
  for (size_t i = 0; i < tile.size(); ++i) {
    if (i % 4 != 3) tileSum += tile[i];
  }
  EXPECT_LE(worstRepeat, 1);
  // Counts the visits of the loops above: 74 rows, 205 columns and 3 channels make 45510. It has
  // to follow if the ranges or steps change.
  const double samples = (512 / 7 + 1) * (1024 / 5 + 1) * 3;
  // Multiplying a flat 200 by the tile scales the tile's mean by 200 / 255. The alpha bytes were
  // left out of the sum, hence three values for each pixel.
  EXPECT_NEAR(sum / samples, 200.0 * (tileSum / (tile.size() / 4 * 3)) / 255.0, 2.0);
  // A texel of the tile at half scale: pixel (2x + 1, 2y + 1) samples texel (x, y) near its centre.
  for (const auto& [x, y] : {std::pair{10, 20}, {300, 100}, {511, 511}}) {
    const int want = int(std::lround(200.0 * tile[(size_t(y) * 512 + x) * 4] / 255.0));
    EXPECT_NEAR(at(2 * x + 1, 2 * y + 1, 0), want, 4) << x << ", " << y;
  }
}

// Decorate modes 1 to 4 clamp: with the overlay drawn at twice its size
// from the top left, the photo's far quarter shows the overlay's last
// texel everywhere; mode 0 repeats the overlay there instead.
TEST_F(Overlay, StretchedModesClampWhereTilesRepeat) {
  int ow = 0, oh = 0;
  const Bytes paper = bundleImageBytes("canvas1.jpg", ow, oh);
  ASSERT_EQ(ow, 512);
  ASSERT_EQ(oh, 512);
  const std::vector<float> twice = {2, 0, 0, 0, 2, 0, 0, 0, 1};
  // The red byte of the bottom right texel, the one that clamping repeats beyond both edges.
  const int lastTexel = int(paper[(size_t(oh - 1) * ow + ow - 1) * 4]);
  for (int mode = 0; mode <= 4; ++mode) {
    auto image = effecttest::flatImage(ow, oh, 255, 255, 255);
    overlay("canvas1", mode, PXOverlayFilter::kMultiply, 1, twice)->process(*image);
    const Bytes out = pixelsOf(*image);
    const auto red = [&](int x, int y) { return int(out[(size_t(y) * ow + x) * 4]); };
    int worst = 0;
    for (int y = 0; y < oh / 2; y += 3) {
      for (int x = 0; x < ow / 2; x += 3) {
        // At scale 2 the overlay ends half way across the photo. Beyond that, mode 0 starts again,
        // so a pixel must equal the one half a width and half a height before it.
        const int want = mode == 0 ? red(x, y) : lastTexel;
        worst = std::max(worst, std::abs(red(x + ow / 2, y + oh / 2) - want));
      }
    }
    EXPECT_LE(worst, 1) << "mode " << mode;
  }
}

// Every blend mode against its formula, pixel for pixel, with the overlay
// stretched 1:1 over a photo of its own size at half strength.
TEST_F(Overlay, BlendModesFollowTheirFormulas) {
  int ow = 0, oh = 0;
  const Bytes leak = bundleImageBytes("lightleak3.jpg", ow, oh);
  ASSERT_GT(ow, 0);
  const uint8_t photo[3] = {60, 128, 210};
  struct Case {
    int mode;
    std::function<double(double base, double over)> blend;
  };
  // The formulas work on values from 0 to 1. The last two rows show that the numbers 0 and 9
  // simply give the overlay.
  const Case cases[] = {
      {1, [](double b, double o) { return b * o; }},
      {2, [](double b, double o) { return std::min(1.0, b + o); }},
      {3, [](double b, double o) { return 1 - (1 - b) * (1 - o); }},
      {4, [](double b, double o) { return b < 0.5 ? 2 * b * o : 1 - 2 * (1 - b) * (1 - o); }},
      {0, [](double, double o) { return o; }},
      {9, [](double, double o) { return o; }},
  };
  for (const Case& c : cases) {
    auto image = effecttest::flatImage(ow, oh, photo[0], photo[1], photo[2]);
    // With a matrix the number reaches the program as it stands.
    overlay("lightleak3", 1, c.mode, 0.5f, {1, 0, 0, 0, 1, 0, 0, 0, 1})->process(*image);
    const Bytes out = pixelsOf(*image);
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (i % 4 == 3) continue;
      const double b = photo[i % 4] / 255.0, o = leak[i] / 255.0;
      // Half strength averages the photo with the blend. For mode 2 with a base of 60 and a white
      // overlay the blend is 1, so the result is 30 + 127.5 = 157.5.
      const double want = 255 * (0.5 * b + 0.5 * c.blend(b, o));
      // Rounding up keeps the limit strict: a difference of 2.1 counts as 3 and fails, where a
      // plain cast would let it pass.
      worst = std::max(worst, int(std::ceil(std::abs(out[i] - want))));
    }
    EXPECT_LE(worst, 2) << "mode " << c.mode;
  }
}

// A panel renders the same overlay on every slider move: after the first
// render, the overlay's texture and the result come from the texture pool.
TEST_F(Overlay, RendersAfterTheFirstAllocateNoTextures) {
  const auto filter = overlay("lightleak5", 1, PXOverlayFilter::kScreen, 0.7f, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // Each call makes its own image and lets go of it on return, so only the filter lives on from
  // one render to the next.
  const auto render = [&] {
    auto image = effecttest::flatImage(300, 200, 40, 80, 120);
    filter->process(*image);
    return pixelsOf(*image);
  };
  const Bytes first = render();
  // The counter is read after the first render, which is allowed to allocate. The second render
  // happens inside the next check, before the counter is compared.
  const uint64_t before = PXTexture::counters().allocations;
  EXPECT_EQ(render(), first);
  EXPECT_EQ(PXTexture::counters().allocations, before);
}

TEST_F(Overlay, ThreeOverlaysOnAPhotoMatchTheirGoldens) {
  struct Case {
    const char* golden;
    std::shared_ptr<PXOverlayFilter> filter;
  };
  const Case cases[] = {
      // The paper panel's canvas, tiled and multiplied.
      {"overlay_canvas1", overlay("canvas1", 0, PXOverlayFilter::kMultiply, 1)},
      // A grunge in the overlay mode, recorded without a matrix (old 3).
      {"overlay_grunge03", overlay("grunge03", 2, 3, 0.8f)},
      // A light leak screened, turned a quarter by the panel's matrix.
      {"overlay_lightleak2", overlay("lightleak2", 1, PXOverlayFilter::kScreen, 1, {0, 1, 0, -1, 0, 0, 1, 0, 1})},
  };
  for (const Case& c : cases) {
    // Every overlay is drawn on a fresh photo, so the goldens do not depend on the order of the
    // cases.
    auto image = effecttest::photoAtWidth("coffee.png", 320);
    ASSERT_TRUE(image);
    c.filter->process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*image, c.golden, 3));
  }
}

}  // namespace
