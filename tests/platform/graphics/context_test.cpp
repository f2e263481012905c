/*
 * Draws shapes, gradients, masks, shadows and images into small bitmaps and checks the resulting
 * pixels, then checks the affine transform arithmetic on its own. Each drawing test builds fresh
 * contexts through make(), sets state, draws, and reads the bitmap back, mostly as single pixels
 * with pixelAt. The comparison tolerance is 0 where the result must be exact and small where
 * rounding, blending or resampling enters. Context state stays in force for later draws, so the
 * order of the set, clip and draw calls inside a test matters.
 */
#include "platform/graphics/bitmap_context.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/log.h"
#include "tests/platform/graphics/graphics_test_util.h"

using gfx::BitmapContext;
using gfx::BlendMode;
using gfx::Color;
using gfx::PixelLayout;
using gfx::makeRect;
using gfxtest::near;
using gfxtest::pixelAt;
using gfxtest::Rgba;

namespace {

// 0.2, 0.4 and 0.8 are exact byte values (51, 102, 204).
const Color kProbe = Color::rgb(0.2, 0.4, 0.8);

// The default layout starts out fully clear, so a test can read alpha alone to see whether a pixel
// was painted. An RGBX context has no such sign: its unpainted pixels read back as black with
// alpha 255.
std::shared_ptr<BitmapContext> make(int w, int h, PixelLayout layout = PixelLayout::RGBAPremultiplied) {
  auto ctx = BitmapContext::create(w, h, layout);
  EXPECT_TRUE(ctx);
  return ctx;
}

}  // namespace

TEST(BitmapContext, EachLayoutWritesItsOwnBytes) {
  struct Case {
    PixelLayout layout;
    Color colour;
    std::vector<int> bytes;
  };
  // Premultiplied bytes are colour times alpha: 51, 102 and 204 at alpha 0.4 give 20.4, 40.8 and
  // 81.6, stored as 20, 41 and 82. The gray of the probe is 15.2 + 59.9 + 23.3, about 98.
  const Case cases[] = {
      {PixelLayout::RGBX, kProbe, {51, 102, 204, 255}},
      {PixelLayout::XRGB, kProbe, {255, 51, 102, 204}},
      {PixelLayout::RGBAPremultiplied, Color::rgb(0.2, 0.4, 0.8, 0.4), {20, 41, 82, 102}},
      {PixelLayout::Gray, kProbe, {98}},  // 0.299 R + 0.587 G + 0.114 B
      {PixelLayout::Gray, Color::white(0.4), {102}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gfx::layoutName(c.layout));
    auto ctx = make(3, 2, c.layout);
    ctx->setFillColor(c.colour);
    ctx->fillRect(makeRect(0, 0, 3, 2));
    fnd::Data bytes = ctx->pixelData();
    // The 3 x 2 fill is six pixels and the rows carry no padding, so a four-byte layout gives 24
    // bytes and Gray gives 6. The check stops the test because the loop below takes its bounds
    // from this size.
    ASSERT_EQ(bytes.size(), 6 * c.bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The expected bytes describe one pixel and repeat, hence the remainder.
      EXPECT_NEAR(bytes[i], c.bytes[i % c.bytes.size()], 1) << "byte " << i;
    }
  }
}

TEST(BitmapContext, RefusesSizesAndStraightAlpha) {
  const struct {
    int w, h;
    PixelLayout layout;
  } cases[] = {{0, 10, PixelLayout::RGBX},
               {10, -1, PixelLayout::RGBX},
               {16385, 1, PixelLayout::RGBX},
               {16384, 16384, PixelLayout::Gray},  // above the pixel-count cap
               {10, 10, PixelLayout::RGBAStraight}};
  for (const auto& c : cases) {
    // A new capture for each case starts counting at zero, so exactly one message must come from
    // this refusal.
    fnd::LogCapture log;
    EXPECT_FALSE(BitmapContext::create(c.w, c.h, c.layout)) << c.w << " x " << c.h;
    EXPECT_EQ(log.count(), 1u);
  }
}

TEST(BitmapContext, OriginIsTopLeftAndPathsFillByTheirRule) {
  auto ctx = make(20, 20);
  ctx->setFillColor(Color::rgb(1, 0, 0));
  ctx->fillRect(makeRect(0, 0, 20, 1));  // the first row in memory
  EXPECT_TRUE(near(pixelAt(*ctx, 5, 0), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(*ctx, 5, 1), {0, 0, 0, 0}, 0));

  // Both rectangles wind the same way, so the winding number at (10, 10) is 2. Non-zero counts
  // that as inside, even-odd as a hole. At (2, 2) only the outer rectangle counts, and both rules
  // fill it.
  for (gfx::FillRule rule : {gfx::FillRule::NonZero, gfx::FillRule::EvenOdd}) {
    auto c = make(20, 20);
    c->setFillColor(Color::rgb(0, 1, 0));
    c->addRect(makeRect(0, 0, 20, 20));
    c->addRect(makeRect(5, 5, 10, 10));  // same winding as the outer one
    c->fillPath(rule);
    EXPECT_EQ(pixelAt(*c, 10, 10)[3], rule == gfx::FillRule::NonZero ? 255 : 0);
    EXPECT_EQ(pixelAt(*c, 2, 2)[3], 255);
    EXPECT_TRUE(c->isPathEmpty()) << "filling consumes the path";
  }
}

TEST(BitmapContext, StrokesArcsAndTransformsLandWhereExpected) {
  auto ctx = make(40, 40);
  ctx->setStrokeColor(Color::rgb(0, 0, 1));
  // A stroke is centred on its path: width 2 around y = 10 covers 9 to 11, which is exactly rows 9
  // and 10. Full strength in both rows shows that nothing was smeared over a third one.
  ctx->setLineWidth(2);
  ctx->moveTo(2, 10);
  ctx->addLineTo(38, 10);
  ctx->strokePath();
  EXPECT_EQ(pixelAt(*ctx, 20, 9)[2], 255);
  EXPECT_EQ(pixelAt(*ctx, 20, 10)[2], 255);
  EXPECT_EQ(pixelAt(*ctx, 20, 12)[3], 0);

  // A disc made of an arc, drawn through a translation and a scale.
  auto disc = make(40, 40);
  disc->setFillColor(Color::rgb(1, 1, 1));
  // The later call acts first on the points, so a point p lands at 2p + 20. The disc of radius 8
  // becomes one of radius 16 centred on device (20, 20).
  disc->translateCTM(20, 20);
  disc->scaleCTM(2, 2);
  disc->addArc(0, 0, 8, 0, 2 * M_PI, gfx::ArcDirection::Positive);
  disc->fillPath();
  EXPECT_EQ(pixelAt(*disc, 20, 20)[3], 255);
  EXPECT_EQ(pixelAt(*disc, 20, 5)[3], 255);  // 15 device pixels up, inside radius 16
  // The pixel's centre is 16.5 from the disc's centre on both axes, about 23 along the diagonal,
  // so it is outside radius 16.
  EXPECT_EQ(pixelAt(*disc, 3, 3)[3], 0);
  // The translation stays 20, 20 because scaling after it does not multiply the offset already
  // there.
  EXPECT_EQ(disc->ctm(), (gfx::AffineTransform{2, 0, 0, 2, 20, 20}));

  // A rounded rectangle leaves its corners empty.
  auto rounded = make(20, 20);
  rounded->setFillColor(Color::rgb(1, 1, 1));
  rounded->addRoundedRect(makeRect(0, 0, 20, 20), 8);
  rounded->fillPath();
  // The corner's arc is centred on (8, 8). Pixel (0, 0) lies about 10.6 from there, beyond the
  // radius of 8, while (10, 0) is on the straight part of the top edge, between x = 8 and 12.
  EXPECT_EQ(pixelAt(*rounded, 0, 0)[3], 0);
  EXPECT_EQ(pixelAt(*rounded, 10, 0)[3], 255);
}

TEST(BitmapContext, SaveAndRestoreBringBackTheState) {
  auto ctx = make(10, 10);
  ctx->setFillColor(Color::rgb(1, 0, 0));
  ctx->saveGState();
  ctx->setFillColor(Color::rgb(0, 1, 0));
  ctx->clipToRect(makeRect(0, 0, 5, 10));
  ctx->translateCTM(3, 0);
  ctx->setAlpha(0.5);
  ctx->restoreGState();
  ctx->restoreGState();  // unmatched: ignored
  ctx->fillRect(makeRect(0, 0, 10, 10));
  // Column 9 lies outside the clip set between save and restore, so red here shows the clip is
  // gone, and the exact 255 shows that colour and alpha came back as well.
  EXPECT_TRUE(near(pixelAt(*ctx, 9, 5), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(ctx->ctm().isIdentity());
}

TEST(BitmapContext, SingularTransformDrawsNothingAndRecovers) {
  auto ctx = make(10, 10);
  ctx->setFillColor(Color::rgb(1, 1, 1));
  // The state is saved before the zero scale because no further scaling can turn a zero matrix
  // back into a usable one; only the restore can.
  ctx->saveGState();
  ctx->scaleCTM(0, 0);
  ctx->fillRect(makeRect(0, 0, 10, 10));
  EXPECT_EQ(pixelAt(*ctx, 5, 5)[3], 0);
  ctx->restoreGState();
  ctx->fillRect(makeRect(0, 0, 10, 10));
  EXPECT_EQ(pixelAt(*ctx, 5, 5)[3], 255);
}

TEST(BitmapContext, LinearGradientRunsBetweenItsEndsAndPadsOnlyWhenAsked) {
  auto ramp = gfx::Gradient::create({Color::white(0), Color::white(1)});
  ASSERT_TRUE(ramp);
  auto ctx = make(256, 2, PixelLayout::RGBX);
  ctx->drawLinearGradient(*ramp, {0, 0}, {256, 0}, gfx::kGradientDrawsNone);
  // Pixel centres sit half a step in, so column x shows about (x + 0.5) / 256 of white: column 128
  // gives 128.5 / 256 x 255, about 128. Row 1 is read because a horizontal gradient must look the
  // same in each row.
  for (int x : {0, 64, 128, 200, 255}) EXPECT_NEAR(pixelAt(*ctx, x, 1)[0], x, 2) << x;

  // The gradient runs from column 64 to 192 over a red background. Column 10 is before its start
  // and column 250 after its end, so each keeps the red unless the matching option extends the end
  // colour, black or white, over it.
  const struct {
    unsigned options;
    Rgba before, after;
  } cases[] = {
      {gfx::kGradientDrawsNone, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {gfx::kGradientDrawsBeforeStart, {0, 0, 0, 255}, {255, 0, 0, 255}},
      {gfx::kGradientDrawsAfterEnd, {255, 0, 0, 255}, {255, 255, 255, 255}},
      {gfx::kGradientDrawsBeforeStart | gfx::kGradientDrawsAfterEnd, {0, 0, 0, 255}, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    auto g = make(256, 2, PixelLayout::RGBX);
    g->setFillColor(Color::rgb(1, 0, 0));
    g->fillRect(makeRect(0, 0, 256, 2));
    g->drawLinearGradient(*ramp, {64, 0}, {192, 0}, c.options);
    EXPECT_TRUE(near(pixelAt(*g, 10, 0), c.before, 1));
    EXPECT_TRUE(near(pixelAt(*g, 250, 0), c.after, 1));
    // Green is read because the red background has none, so a value near 128 can only come from
    // the middle of the ramp.
    EXPECT_NEAR(pixelAt(*g, 128, 0)[1], 128, 2);
  }

  auto radial = make(64, 64, PixelLayout::RGBX);
  // The radius grows from 0 to 32 about one centre. Pixel (48, 32) is about 16.5 out, roughly half
  // way, and the corner is about 44.5 out, so it is white only because drawing after the end was
  // asked for.
  radial->drawRadialGradient(*ramp, {32, 32}, 0, {32, 32}, 32, gfx::kGradientDrawsAfterEnd);
  EXPECT_NEAR(pixelAt(*radial, 32, 32)[0], 0, 8);
  EXPECT_NEAR(pixelAt(*radial, 48, 32)[0], 128, 8);
  EXPECT_EQ(pixelAt(*radial, 0, 0)[0], 255);
}

TEST(BitmapContext, ClipToGrayMaskLetsThroughByGrayLevel) {
  // The mask ends up in three bands: columns 0 to 9 white, 10 to 14 at gray 102, and 15 to 19
  // untouched, which is black. The tests below read one pixel from each band.
  auto maskCtx = make(20, 10, PixelLayout::Gray);
  maskCtx->setFillColor(Color::white(1));
  maskCtx->fillRect(makeRect(0, 0, 10, 10));
  maskCtx->setFillColor(Color::white(0.4));
  maskCtx->fillRect(makeRect(10, 0, 5, 10));
  auto mask = maskCtx->makeImage();
  ASSERT_TRUE(mask);
  ASSERT_EQ(mask->storage(), gfx::ImageStorage::Gray);

  auto ctx = make(20, 10, PixelLayout::RGBX);
  ctx->setFillColor(Color::rgb(1, 0, 0));
  // Saving comes before the mask clip so that the restore further down can remove it.
  ctx->saveGState();
  ctx->clipToMask(makeRect(0, 0, 20, 10), *mask);
  ctx->fillRect(makeRect(0, 0, 20, 10));
  EXPECT_TRUE(near(pixelAt(*ctx, 5, 5), {255, 0, 0, 255}, 0));
  // Gray 102 lets 0.4 of the red through: 0.4 x 255 = 102 over black. Alpha stays 255 because the
  // layout is opaque.
  EXPECT_TRUE(near(pixelAt(*ctx, 12, 5), {102, 0, 0, 255}, 1));
  EXPECT_TRUE(near(pixelAt(*ctx, 18, 5), {0, 0, 0, 255}, 0));
  ctx->restoreGState();
  ctx->fillRect(makeRect(0, 0, 20, 10));
  EXPECT_TRUE(near(pixelAt(*ctx, 18, 5), {255, 0, 0, 255}, 0)) << "restore lifts the mask";

  // The mask is placed like an image under the transform (here squeezed to
  // half its width): outside its rectangle nothing goes through.
  auto placed = make(20, 10, PixelLayout::RGBX);
  // The translation must be in place before the mask is, since it moves the mask's rectangle to
  // device columns 10 to 19. At half width, white covers 10 to 14, and black starts half way
  // through column 17, so column 12 is painted and column 18 is not.
  placed->translateCTM(10, 0);
  placed->clipToMask(makeRect(0, 0, 10, 10), *mask);
  placed->setFillColor(Color::rgb(0, 1, 0));
  // Starting at -10 makes the fill cover the whole bitmap, so the black at column 5 comes from the
  // mask's edge and not from the shape's.
  placed->fillRect(makeRect(-10, 0, 20, 10));
  EXPECT_TRUE(near(pixelAt(*placed, 5, 5), {0, 0, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(*placed, 12, 5), {0, 255, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(*placed, 18, 5), {0, 0, 0, 255}, 0));
}

TEST(BitmapContext, BlendModesOnTwoPixels) {
  struct Case {
    const char* name;
    BlendMode mode;
    Color dst, src;
    double alpha;
    double expected[4];  // premultiplied, 0..1
  };
  // Plus-lighter adds and stops at 1: 0.6 + 0.6 gives 1. Plus-darker adds and takes 1 off when
  // both colours are opaque: 0.6 + 0.6 - 1 = 0.2. Xor keeps each colour where the other is absent:
  // 0.5 x (1 - 0.5) = 0.25 from each side, so alpha is 0.5.
  const Case cases[] = {
      {"normal", BlendMode::Normal, Color::rgb(0, 0, 1), Color::rgb(1, 0, 0, 0.5), 1, {0.5, 0, 0.5, 1}},
      {"normal, alpha 0.5", BlendMode::Normal, Color::rgb(0, 0, 1), Color::rgb(1, 0, 0), 0.5, {0.5, 0, 0.5, 1}},
      {"multiply", BlendMode::Multiply, Color::rgb(0.4, 0.8, 1), Color::rgb(0.5, 0.5, 0), 1, {0.2, 0.4, 0, 1}},
      {"copy", BlendMode::Copy, Color::rgb(0, 0, 1), Color::rgb(1, 0, 0, 0.5), 1, {0.5, 0, 0, 0.5}},
      {"copy of clear", BlendMode::Copy, Color::rgb(0, 0, 1), Color::clear(), 1, {0, 0, 0, 0}},
      {"plus-lighter", BlendMode::PlusLighter, Color::rgb(0.6, 0.2, 0), Color::rgb(0.6, 0.2, 0), 1, {1, 0.4, 0, 1}},
      {"plus-darker", BlendMode::PlusDarker, Color::rgb(0.6, 0.8, 1), Color::rgb(0.6, 0.4, 0.2), 1, {0.2, 0.2, 0.2, 1}},
      {"plus-darker on clear", BlendMode::PlusDarker, Color::clear(), Color::rgb(0.6, 0.4, 0.2), 1, {0.6, 0.4, 0.2, 1}},
      {"plus-darker, half source", BlendMode::PlusDarker, Color::rgb(1, 1, 1), Color::rgb(0, 0, 0, 0.5), 1,
       {0.5, 0.5, 0.5, 1}},
      {"xor", BlendMode::XOR, Color::rgb(0, 0, 1, 0.5), Color::rgb(1, 0, 0, 0.5), 1, {0.25, 0, 0.25, 0.5}},
  };
  // A white mask over everything changes nothing but sends the drawing
  // through the masked path: both paths must agree.
  auto maskCtx = make(2, 1, PixelLayout::Gray);
  maskCtx->setFillColor(Color::white(1));
  maskCtx->fillRect(makeRect(0, 0, 2, 1));
  auto whiteMask = maskCtx->makeImage();
  for (const Case& c : cases) {
    for (bool masked : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (masked ? ", masked" : ""));
      auto ctx = make(2, 1);
      ctx->setFillColor(c.dst);
      // The backdrop is painted before the mask, blend mode and alpha are set, so it goes down as
      // plain colour in both rounds.
      ctx->fillRect(makeRect(0, 0, 2, 1));
      if (masked) ctx->clipToMask(makeRect(0, 0, 2, 1), *whiteMask);
      ctx->setBlendMode(c.mode);
      ctx->setAlpha(c.alpha);
      ctx->setFillColor(c.src);
      ctx->fillRect(makeRect(1, 0, 1, 1));  // only the second pixel
      Rgba want;
      for (int i = 0; i < 4; ++i) want[size_t(i)] = int(std::lround(c.expected[i] * 255));
      EXPECT_TRUE(near(pixelAt(*ctx, 1, 0), want, 2));
      // The first pixel must still hold the premultiplied backdrop. This matters most for modes
      // such as copy, which also replace what is there with transparency and must do so only
      // inside the shape. In the xor case the half-transparent blue stays (0, 0, 128, 128).
      Rgba untouched;
      for (int i = 0; i < 3; ++i) untouched[size_t(i)] = int(std::lround((i == 0 ? c.dst.r : i == 1 ? c.dst.g : c.dst.b) * c.dst.a * 255));
      untouched[3] = int(std::lround(c.dst.a * 255));
      EXPECT_TRUE(near(pixelAt(*ctx, 0, 0), untouched, 1)) << "the first pixel is outside the shape";
    }
  }
}

TEST(BitmapContext, ShadowFallsAtItsOffsetAndSpreadsWithBlur) {
  for (double blur : {0.0, 6.0}) {
    SCOPED_TRACE(blur);
    auto ctx = make(60, 60, PixelLayout::RGBX);
    // The shape covers 10..30, its shadow 22..42 on both axes.
    ctx->setShadow({12, 12}, blur, Color::rgb(1, 1, 1));
    ctx->setFillColor(Color::rgb(1, 0, 0));
    ctx->fillRect(makeRect(10, 10, 20, 20));
    EXPECT_TRUE(near(pixelAt(*ctx, 20, 20), {255, 0, 0, 255}, 0)) << "the shape covers its shadow";
    // This pixel is in the shadow but outside the shape, about 5.5 pixels from the shadow's right
    // edge. With blur, a little of the soft edge may reach it, hence the looser tolerance.
    EXPECT_TRUE(near(pixelAt(*ctx, 36, 32), {255, 255, 255, 255}, blur > 0 ? 20 : 0));
    EXPECT_TRUE(near(pixelAt(*ctx, 5, 5), {0, 0, 0, 255}, 0));
    // Green tells the white shadow from the red shape, which has none. A sharp shadow leaves 0
    // here; a blurred one must spill over, yet already be weaker than inside.
    int edge = pixelAt(*ctx, 43, 32)[1];  // one pixel past the shadow's right edge
    if (blur > 0) {
      EXPECT_GT(edge, 20);
      EXPECT_LT(edge, 200);
    } else {
      EXPECT_EQ(edge, 0);
    }
  }
}

TEST(BitmapContext, DrawsImagesUprightAndStretched) {
  // 2 x 2: red, green / blue, white.
  auto image = gfxtest::opaqueImage(2, 2, [](int x, int y) -> Rgba {
    static const Rgba c[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    return c[y * 2 + x];
  });
  auto ctx = make(20, 20, PixelLayout::RGBX);
  // Without interpolation each source pixel becomes a solid 10 x 10 block, so the samples near the
  // four corners must match exactly.
  ctx->setInterpolationQuality(gfx::InterpolationQuality::None);
  ctx->drawImage(makeRect(0, 0, 20, 20), *image);
  EXPECT_TRUE(near(pixelAt(*ctx, 2, 2), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(*ctx, 17, 2), {0, 255, 0, 255}, 0));
  EXPECT_TRUE(near(pixelAt(*ctx, 2, 17), {0, 0, 255, 255}, 0));
  EXPECT_TRUE(near(pixelAt(*ctx, 17, 17), {255, 255, 255, 255}, 0));

  // Smooth filtering keeps the edge pixels at full strength (no fade to black).
  auto smooth = make(20, 20, PixelLayout::RGBX);
  smooth->drawImage(makeRect(0, 0, 20, 20), *image);
  EXPECT_TRUE(near(pixelAt(*smooth, 0, 0), {255, 0, 0, 255}, 2));
  EXPECT_TRUE(near(pixelAt(*smooth, 19, 19), {255, 255, 255, 255}, 2));

  // Alpha applies to images too, and drawing leaves the current path alone.
  auto faded = make(4, 4, PixelLayout::RGBX);
  faded->setAlpha(0.5);
  faded->addRect(makeRect(0, 0, 1, 1));
  faded->drawImage(makeRect(0, 0, 4, 4), *image);
  // Red at alpha 0.5 over the black of an opaque context is 127.5, so about 128.
  EXPECT_TRUE(near(pixelAt(*faded, 0, 0), {128, 0, 0, 255}, 2));
  EXPECT_FALSE(faded->isPathEmpty());
}

TEST(BitmapContext, MakeImageCopiesAndTakeImageHandsOver) {
  auto ctx = make(4, 4, PixelLayout::RGBX);
  ctx->setFillColor(Color::rgb(1, 0, 0));
  ctx->fillRect(makeRect(0, 0, 4, 4));
  // A scale of 2 makes the 4 x 4 pixels measure 2 x 2 points; the pixels themselves are unchanged.
  auto first = ctx->makeImage(2);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->scale(), 2);
  EXPECT_EQ(first->size(), (gfx::Size{2, 2}));
  ctx->setFillColor(Color::rgb(0, 0, 1));
  ctx->fillRect(makeRect(0, 0, 4, 4));
  EXPECT_TRUE(near(pixelAt(*first, 1, 1), {255, 0, 0, 255}, 0)) << "later drawing leaves the image alone";

  // Taking the image ends the context's use: it turns invalid, later drawing is ignored and a
  // second take returns null.
  auto taken = ctx->takeImage();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(near(pixelAt(*taken, 1, 1), {0, 0, 255, 255}, 0));
  EXPECT_FALSE(ctx->isValid());
  ctx->fillRect(makeRect(0, 0, 4, 4));  // does nothing
  EXPECT_FALSE(ctx->takeImage());
}

// A context over a copy of an image starts with its pixels, in its own
// storage, and draws over them without touching the image.
TEST(BitmapContext, ACopyOfAnImageIsDrawnOverAndTheImageLeftAlone) {
  for (const PixelLayout layout : {PixelLayout::RGBAPremultiplied, PixelLayout::RGBX}) {
    SCOPED_TRACE(gfx::layoutName(layout));
    auto ctx = make(4, 2, layout);
    // Half-transparent red tells the two layouts apart: the premultiplied one keeps alpha at about
    // 128, while RGBX blends onto black and stays opaque.
    ctx->setFillColor(Color::rgb(1, 0, 0, 0.5));
    ctx->fillRect(makeRect(0, 0, 4, 2));
    const auto before = ctx->takeImage(2);
    ASSERT_TRUE(before);
    auto over = BitmapContext::createWithCopyOf(*before);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->layout(), layout == PixelLayout::RGBX ? PixelLayout::RGBX : PixelLayout::RGBAPremultiplied);
    over->setFillColor(Color::rgb(0, 0, 1));
    over->fillRect(makeRect(2, 0, 2, 2));
    const auto after = over->takeImage(2);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->storage(), before->storage());
    // No tolerance is allowed, since the new fill covers only columns 2 and 3 and the copy must
    // not change a byte elsewhere.
    EXPECT_EQ(pixelAt(*after, 0, 1), pixelAt(*before, 0, 1)) << "the copied pixels";
    EXPECT_TRUE(near(pixelAt(*after, 3, 1), {0, 0, 255, 255}, 0));
    EXPECT_FALSE(near(pixelAt(*before, 3, 1), {0, 0, 255, 255}, 0)) << "the image is left as it was";
  }
  // The context is a temporary that is gone after this statement, and the image taken from it
  // lives on.
  auto gray = make(2, 2, PixelLayout::Gray)->takeImage();
  ASSERT_TRUE(gray);
  // Capturing starts only now, so the single message counted belongs to the refused gray copy.
  fnd::LogCapture log;
  EXPECT_FALSE(BitmapContext::createWithCopyOf(*gray));
  EXPECT_EQ(log.count(), 1u);
}

TEST(AffineTransform, ComposesInvertsAndMaps) {
  using gfx::AffineTransform;
  // For the point (1, 1) the scale gives (2, 3), and the translation then moves it to (12, 3).
  AffineTransform t = AffineTransform::identity().translated(10, 0).scaled(2, 3);
  // The scale acts first, then the translation.
  EXPECT_EQ(t.apply(gfx::Point{1, 1}), (gfx::Point{12, 3}));
  AffineTransform back = AffineTransform::concat(t, t.inverted());
  EXPECT_NEAR(back.a, 1, 1e-12);
  EXPECT_NEAR(back.tx, 0, 1e-12);
  EXPECT_NEAR(back.ty, 0, 1e-12);
  // A quarter turn takes the x axis onto the y axis. The tolerance is needed because M_PI / 2 is
  // not exact in binary.
  gfx::Point p = AffineTransform::makeRotation(M_PI / 2).apply(gfx::Point{1, 0});
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  AffineTransform singular = AffineTransform::makeScale(0, 1);
  EXPECT_FALSE(singular.isInvertible());
  // A matrix without an inverse comes back unchanged, so callers that need a true inverse must ask
  // isInvertible first.
  EXPECT_EQ(singular.inverted(), singular);
  EXPECT_EQ(t.apply(gfx::makeRect(0, 0, 1, 1)), gfx::makeRect(10, 0, 2, 3));
}
