#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/sanitizers.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/pixel_convert.h"
#include "tests/platform/graphics/graphics_test_util.h"

using gfx::Image;
using gfx::Orientation;
using gfx::PixelLayout;
using gfxtest::near;
using gfxtest::pixelAt;
using gfxtest::Rgba;

TEST(Image, ReadsBackEveryLayoutAndFillsTheSkippedByte) {
  // One pixel R 10, G 20, B 30 whose unused byte holds rubbish.
  const uint8_t rgbx[] = {10, 20, 30, 7};
  auto image = Image::createFromPixels(rgbx, 4, 1, 1, PixelLayout::RGBX);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->isOpaque());
  const struct {
    PixelLayout layout;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {PixelLayout::RGBX, {10, 20, 30, 255}},
      {PixelLayout::XRGB, {255, 10, 20, 30}},
      {PixelLayout::RGBAPremultiplied, {10, 20, 30, 255}},
      {PixelLayout::RGBAStraight, {10, 20, 30, 255}},
      {PixelLayout::Gray, {18}},  // 0.299 x 10 + 0.587 x 20 + 0.114 x 30
  };
  for (const auto& c : cases) {
    EXPECT_EQ(image->copyPixels(c.layout), c.bytes) << gfx::layoutName(c.layout);
  }
  const uint8_t xrgb[] = {99, 10, 20, 30};
  auto fromXrgb = Image::createFromPixels(xrgb, 4, 1, 1, PixelLayout::XRGB);
  EXPECT_EQ(fromXrgb->copyPixels(PixelLayout::RGBX), (std::vector<uint8_t>{10, 20, 30, 255}));
}

TEST(Image, PremultipliedAlphaRoundTrips) {
  // Every colour value at a spread of alphas, straight in, straight out.
  std::vector<uint8_t> straight;
  for (int a : {0, 1, 17, 128, 254, 255}) {
    for (int c = 0; c < 256; ++c) straight.insert(straight.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
  }
  const int n = int(straight.size() / 4);
  auto image = Image::createFromPixels(straight.data(), straight.size(), n, 1, PixelLayout::RGBAStraight);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->isOpaque());
  fnd::Data premultiplied = image->copyPixels(PixelLayout::RGBAPremultiplied);
  fnd::Data back = image->copyPixels(PixelLayout::RGBAStraight);
  for (int i = 0; i < n; ++i) {
    int a = straight[size_t(i) * 4 + 3];
    EXPECT_EQ(back[size_t(i) * 4 + 3], a);
    for (int k = 0; k < 3; ++k) {
      int c = straight[size_t(i) * 4 + size_t(k)];
      EXPECT_EQ(premultiplied[size_t(i) * 4 + size_t(k)], (c * a + 127) / 255) << "pixel " << i;
      // Premultiplying keeps about a levels of each colour: the way back is
      // exact at full alpha and within half a step of 255 / a below it.
      int tolerance = a == 0 ? 0 : (255 + a) / (2 * a);
      int want = a == 0 ? 0 : c;
      EXPECT_NEAR(back[size_t(i) * 4 + size_t(k)], want, tolerance) << "pixel " << i << " alpha " << a;
    }
  }
  // Premultiplied bytes go through unchanged.
  auto again = Image::createFromPixels(premultiplied.data(), premultiplied.size(), n, 1, PixelLayout::RGBAPremultiplied);
  EXPECT_EQ(again->copyPixels(PixelLayout::RGBAPremultiplied), premultiplied);
}

TEST(Image, RefusesWhatItCannotHold) {
  const uint8_t px[16] = {};
  const struct {
    const char* what;
    const void* pixels;
    size_t stride;
    int w, h;
    double scale;
  } cases[] = {
      {"null pixels", nullptr, 4, 1, 1, 1},
      {"short stride", px, 3, 1, 1, 1},
      {"zero width", px, 4, 0, 1, 1},
      {"side above the limit", px, 4, 16385, 1, 1},
      {"zero scale", px, 4, 1, 1, 0},
      {"NaN scale", px, 4, 1, 1, std::nan("")},
  };
  for (const auto& c : cases) {
    fnd::LogCapture log;
    EXPECT_FALSE(Image::createFromPixels(c.pixels, c.stride, c.w, c.h, PixelLayout::RGBX, c.scale)) << c.what;
    EXPECT_EQ(log.count(), 1u) << c.what;
  }
}

TEST(Image, SizeIsInPointsAfterOrientation) {
  auto image = gfxtest::opaqueImage(40, 20, [](int, int) -> Rgba { return {0, 0, 0, 255}; });
  auto turned = image->withScaleAndOrientation(2, Orientation::Right);
  EXPECT_EQ(turned->size(), (gfx::Size{10, 20}));
  EXPECT_EQ(turned->data(), image->data()) << "pixels are shared, not copied";
  EXPECT_EQ(image->size(), (gfx::Size{40, 20}));
  Orientation o;
  EXPECT_TRUE(gfx::orientationFromInt(7, o));
  EXPECT_EQ(o, Orientation::RightMirrored);
  EXPECT_FALSE(gfx::orientationFromInt(8, o));
}

namespace {

// Stored 40 x 20: four quadrants of distinct colours.
enum Corner { TL, TR, BL, BR };
const Rgba kCornerColour[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};

std::shared_ptr<Image> quadrants() {
  return gfxtest::opaqueImage(40, 20, [](int x, int y) { return kCornerColour[(y >= 10 ? 2 : 0) + (x >= 20 ? 1 : 0)]; });
}

}  // namespace

TEST(ImageOps, BakesEachOrientation) {
  // Which stored corner shows at the displayed top-left, top-right,
  // bottom-left and bottom-right, from the EXIF description of each
  // orientation (where the stored first row and first column are shown).
  const struct {
    Orientation orientation;
    Corner shown[4];
  } cases[] = {
      {Orientation::Up, {TL, TR, BL, BR}},
      {Orientation::UpMirrored, {TR, TL, BR, BL}},
      {Orientation::Down, {BR, BL, TR, TL}},
      {Orientation::DownMirrored, {BL, BR, TL, TR}},
      {Orientation::LeftMirrored, {TL, BL, TR, BR}},
      {Orientation::Right, {BL, TL, BR, TR}},
      {Orientation::RightMirrored, {BR, TR, BL, TL}},
      {Orientation::Left, {TR, BR, TL, BL}},
  };
  auto stored = quadrants();
  for (const auto& c : cases) {
    auto oriented = stored->withScaleAndOrientation(1, c.orientation);
    bool turned = gfx::orientationSwapsSides(c.orientation);
    int dw = turned ? 20 : 40, dh = turned ? 40 : 20;
    // At the displayed size the pixels move exactly; at twice the size they are resampled.
    for (int factor : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "orientation " << int(c.orientation) << " x" << factor);
      auto baked = gfx::bakeOrientation(*oriented, dw * factor, dh * factor);
      ASSERT_TRUE(baked);
      EXPECT_EQ(baked->pixelWidth(), dw * factor);
      EXPECT_EQ(baked->pixelHeight(), dh * factor);
      EXPECT_EQ(baked->orientation(), Orientation::Up);
      EXPECT_EQ(baked->scale(), 1);
      int w = baked->pixelWidth(), h = baked->pixelHeight();
      int tolerance = factor == 1 ? 0 : 2;
      EXPECT_TRUE(near(pixelAt(*baked, 0, 0), kCornerColour[c.shown[0]], tolerance));
      EXPECT_TRUE(near(pixelAt(*baked, w - 1, 0), kCornerColour[c.shown[1]], tolerance));
      EXPECT_TRUE(near(pixelAt(*baked, 0, h - 1), kCornerColour[c.shown[2]], tolerance));
      EXPECT_TRUE(near(pixelAt(*baked, w - 1, h - 1), kCornerColour[c.shown[3]], tolerance));
    }
  }
}

TEST(ImageOps, ScalesToPixelsWithADisplayScale) {
  auto stored = quadrants();
  auto scaled = gfx::scaleImage(*stored->withScaleAndOrientation(1, Orientation::Right), 80, 10, 2);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->pixelWidth(), 80);
  EXPECT_EQ(scaled->pixelHeight(), 10);
  EXPECT_EQ(scaled->scale(), 2);
  EXPECT_EQ(scaled->orientation(), Orientation::Up);
  // The stored pixels are stretched; the orientation is not applied.
  EXPECT_TRUE(near(pixelAt(*scaled, 0, 0), kCornerColour[TL], 2));
  EXPECT_TRUE(near(pixelAt(*scaled, 79, 9), kCornerColour[BR], 2));
  EXPECT_EQ(gfx::scaleImage(*stored, 8, 8, 0.5)->scale(), 1) << "scales below 1 become 1";

  // A premultiplied source keeps its transparency.
  const uint8_t clear[16] = {};
  auto transparent = Image::createFromPixels(clear, 8, 2, 2, PixelLayout::RGBAPremultiplied);
  EXPECT_EQ(pixelAt(*gfx::scaleImage(*transparent, 4, 4, 1), 1, 1)[3], 0);
}

// Large sources are shrunk on several threads at once; the result must be
// the very bytes of one draw of the whole (the preview's goldens rely on
// it), whatever the sizes, the sides' ratio and the kind of source.
TEST(ImageOps, ScalingALargeImageGivesTheBytesOfOneDraw) {
  // Fine detail everywhere (no flat areas that would hide a shifted sample).
  const auto detail = [](int x, int y) -> Rgba {
    const int v = (x * 7 + y * 13 + (x * y) % 97) & 255;
    return {v, (v * 3 + y) & 255, (x ^ y) & 255, 255};
  };
  const auto opaque = gfxtest::opaqueImage(1601, 1203, detail);
  std::vector<uint8_t> rgba(size_t(1400) * 4 * 900);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const uint8_t alpha = uint8_t((i / 4 * 37) % 256);
    rgba[i] = uint8_t(std::min<size_t>(alpha, (i / 4) % 251));
    rgba[i + 1] = uint8_t(alpha / 2);
    rgba[i + 2] = 0;
    rgba[i + 3] = alpha;
  }
  const auto premultiplied =
      Image::createFromPixels(rgba.data(), 1400 * 4, 1400, 900, PixelLayout::RGBAPremultiplied);
  ASSERT_TRUE(opaque && premultiplied);
  const struct {
    const Image* source;
    int width, height;
  } cases[] = {
      {opaque.get(), 300, 225},    // a preview's shrink, about 5.3 times
      {opaque.get(), 797, 601},    // about half, odd sides
      {opaque.get(), 1601, 70},    // few rows for the threads
      {opaque.get(), 1601, 101},   // an odd middle row
      {opaque.get(), 2000, 1500},  // enlarged
      {opaque.get(), 333, 1000},   // stretched unevenly
      {premultiplied.get(), 350, 225},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const auto ctx = gfx::BitmapContext::create(
        c.width, c.height, c.source->isOpaque() ? PixelLayout::RGBX : PixelLayout::RGBAPremultiplied);
    ASSERT_TRUE(ctx);
    ctx->setBlendMode(gfx::BlendMode::Copy);
    ctx->drawImage(gfx::makeRect(0, 0, c.width, c.height), *c.source);
    const auto whole = ctx->takeImage();
    const auto scaled = gfx::scaleImage(*c.source, c.width, c.height, 1);
    ASSERT_TRUE(whole && scaled);
    EXPECT_EQ(scaled->storage(), c.source->storage());
    ASSERT_EQ(scaled->stride(), whole->stride());
    EXPECT_EQ(0, std::memcmp(scaled->data(), whole->data(), whole->stride() * size_t(c.height)));
  }
}

TEST(ImageOps, SquareThumbnailShowsTheCentre) {
  // Landscape 60 x 20 and portrait 20 x 60: red outer thirds, green middle.
  auto landscape = gfxtest::opaqueImage(60, 20, [](int x, int) -> Rgba {
    return x < 20 || x >= 40 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
  });
  auto portrait = gfxtest::opaqueImage(20, 60, [](int, int y) -> Rgba {
    return y < 20 || y >= 40 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
  });
  for (const auto& image : {landscape, portrait}) {
    auto thumb = gfx::squareThumbnail(*image, 10, 2);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), 10);
    EXPECT_EQ(thumb->pixelHeight(), 10);
    EXPECT_EQ(thumb->size(), (gfx::Size{5, 5}));
    for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {0, 9}, {9, 9}, {5, 5}}) {
      EXPECT_TRUE(near(pixelAt(*thumb, x, y), {0, 255, 0, 255}, 2)) << x << ", " << y;
    }
  }
}

TEST(ImageOps, MaskImageUsesGrayAsAlpha) {
  auto colour = gfxtest::opaqueImage(3, 1, [](int, int) -> Rgba { return {200, 100, 50, 255}; });
  const uint8_t gray[] = {255, 128, 0, 0};
  auto mask = Image::createFromPixels(gray, 4, 3, 1, PixelLayout::Gray);
  auto masked = gfx::maskImage(*colour, *mask);
  ASSERT_TRUE(masked);
  EXPECT_FALSE(masked->isOpaque());
  EXPECT_TRUE(near(pixelAt(*masked, 0, 0), {200, 100, 50, 255}, 0));
  EXPECT_TRUE(near(pixelAt(*masked, 1, 0), {100, 50, 25, 128}, 1));
  EXPECT_TRUE(near(pixelAt(*masked, 2, 0), {0, 0, 0, 0}, 0));

  // A mask of another size is stretched over the image.
  const uint8_t half[] = {255, 0, 0, 0};
  auto small = Image::createFromPixels(half, 4, 2, 1, PixelLayout::Gray);
  auto wide = gfxtest::opaqueImage(40, 2, [](int, int) -> Rgba { return {255, 255, 255, 255}; });
  auto stretched = gfx::maskImage(*wide, *small);
  EXPECT_EQ(pixelAt(*stretched, 2, 0)[3], 255);
  EXPECT_EQ(pixelAt(*stretched, 37, 1)[3], 0);
}

// The pixel loops are checked by the sanitizers row by row, not access by
// access: a row that runs past its buffer, or one another thread writes while
// it is converted, is still reported.
#if FND_ASAN
TEST(PixelRowsDeathTest, ARowPastItsBufferIsReported) {
  std::vector<uint8_t> source(4 * 63), words(4 * 64);
  EXPECT_DEATH(gfx::pixelconv::convertRow(source.data(), gfx::pixelconv::Format::RGBX, words.data(),
                                          gfx::pixelconv::Format::NativeOpaque, 64),
               "heap-buffer-overflow");
}
#elif FND_TSAN
void convertWhileAnotherThreadWrites() {
  std::vector<uint8_t> source(4 * 64), words(4 * 64);
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) source[100] = uint8_t(i);
  });
  for (int i = 0; i < 1000; ++i)
    gfx::pixelconv::convertRow(source.data(), gfx::pixelconv::Format::RGBX, words.data(),
                               gfx::pixelconv::Format::NativeOpaque, 64);
  writer.join();
  std::exit(0);  // the sanitizer ends it with its own status when it found a race
}

TEST(PixelRowsDeathTest, ARowWrittenWhileItIsConvertedIsARace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(convertWhileAnotherThreadWrites(), "data race");
}
#endif
