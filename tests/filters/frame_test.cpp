#include "filters/frame/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_pool.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace frame_test {

class DrawnFrames : public EngineGLTest {};

// A photo whose every pixel says where it is: red x, green y (both mod
// 256), blue 200 - so a pixel of the result tells where in the photo it came from.
std::shared_ptr<PXImageWrapper> positionPhoto(int width, int height) {
  Bytes bytes(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 200, p[3] = 255;
    }
  }
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(bytes.data(), width, height);
  return image;
}

struct Pixel {
  int r, g, b;
};
Pixel pixelAt(const Bytes& bytes, int width, int x, int y) {
  const uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2]};
}

void choose(PXFrameFilter& filter, std::string_view selector, float blendFactor) {
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter(selector, PXFrameFilter::kSelectorName);
  c.setFloatValue_forParameter(blendFactor, PXFrameFilter::kBlendFactor);
}

TEST_F(DrawnFrames, PinnedCanvasesPutThePhotoWhereTheLayoutSays) {
  // Texture off (factor 0), so the bands are plain white or black.
  const struct {
    const char* selector;
    int w, h;
    float newWidth, newHeight, offX, offY, minDimension;
    // A canvas pixel inside the photo and the photo pixel it shows; a pixel
    // deep in a band and the band's colour.
    int canvasX, canvasY, photoX, photoY;
    int bandX, bandY, band;
  } cases[] = {
      {"whiteFrame:alpha:", 1000, 800, 1080, 880, 40, 40, 1000, 540, 440, 500, 400, 20, 440, 255},
      // Square photo area, wide band at the bottom: photo rows 0..799 land
      // on canvas rows 48..847.
      {"instantFrame:alpha:", 1200, 800, 896, 1088, -152, 240, 800, 448, 448, 600, 400, 448, 1000, 255},
      // 16:9 area of a square photo (1000 / 1.77778 = 562.4993 high): the
      // photo runs 106.25 past the canvas at the bottom (y-up), drawn on
      // whole pixels 107 rows up from the top.
      {"movieFrame:alpha:", 1000, 1000, 1000, 787, 0, -106.25f, 562.4993f, 500, 393, 500, 500, 500, 40, 0},
      {"blackFrame:alpha:", 1000, 800, 1080, 880, 40, 40, 1000, 540, 440, 500, 400, 1060, 440, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    auto image = positionPhoto(c.w, c.h);
    PXFrameFilter filter;
    choose(filter, c.selector, 0);
    filter.process(*image);
    const auto& l = filter.layout();
    EXPECT_EQ(l.newWidth, c.newWidth);
    EXPECT_EQ(l.newHeight, c.newHeight);
    EXPECT_NEAR(l.offX, c.offX, 0.005);
    EXPECT_NEAR(l.offY, c.offY, 0.005);
    EXPECT_NEAR(l.minDimension, c.minDimension, 0.0005);
    ASSERT_EQ(image->getWidth(), int(c.newWidth));
    ASSERT_EQ(image->getHeight(), int(c.newHeight));
    const Bytes out = pixelsOf(*image);
    const Pixel in = pixelAt(out, image->getWidth(), c.canvasX, c.canvasY);
    EXPECT_EQ(in.r, c.photoX % 256);
    EXPECT_EQ(in.g, c.photoY % 256);
    EXPECT_EQ(in.b, 200);
    const Pixel band = pixelAt(out, image->getWidth(), c.bandX, c.bandY);
    EXPECT_EQ(band.r, c.band);
    EXPECT_EQ(band.b, c.band);
    for (size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255) << "the result is opaque";
  }
}

TEST_F(DrawnFrames, FilmGrowsOnlyAcrossItsStripsAndSprocketsKeepTheSize) {
  for (const auto& [w, h] : {std::pair{300, 200}, std::pair{200, 300}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    auto film = positionPhoto(w, h);
    PXFrameFilter filter;
    choose(filter, "filmFrame:alpha:", 0.5f);
    filter.process(*film);
    const int fw = film->getWidth(), fh = film->getHeight();
    if (w > h) {
      EXPECT_EQ(fw, w);
      EXPECT_GT(fh, h);
    } else {
      EXPECT_EQ(fh, h);
      EXPECT_GT(fw, w);
    }
    // The photo sits whole in the middle, between the strips.
    const Bytes out = pixelsOf(*film);
    const int left = (fw - w) / 2, top = (fh - h) / 2;
    const Pixel centre = pixelAt(out, fw, left + w / 2, top + h / 2);
    EXPECT_EQ(centre.r, w / 2);
    EXPECT_EQ(centre.g, h / 2);

    auto sprockets = positionPhoto(w, h);
    choose(filter, "sprocketsFrame:alpha:", 0.5f);
    filter.process(*sprockets);
    EXPECT_EQ(sprockets->getWidth(), w);
    EXPECT_EQ(sprockets->getHeight(), h);
    const Pixel middle = pixelAt(pixelsOf(*sprockets), w, w / 2, h / 2);
    EXPECT_EQ(middle.r, w / 2) << "the strips lie over the edges only";
    EXPECT_EQ(middle.g, h / 2);
  }
}

TEST_F(DrawnFrames, RoundedBandsTurnTheInnerCornersAndNothingElse) {
  // Just inside the corner of the photo area: the photo in the square frame,
  // the band in the rounded one; halfway along an edge both show the photo.
  for (const auto& [selector, band] : {std::pair{"roundedWhiteFrame:alpha:", 255}, std::pair{"roundedBlackFrame:alpha:", 0}}) {
    SCOPED_TRACE(selector);
    auto rounded = positionPhoto(1000, 800);
    auto square = positionPhoto(1000, 800);
    PXFrameFilter filter;
    choose(filter, selector, 0);
    filter.process(*rounded);
    choose(filter, band == 255 ? "whiteFrame:alpha:" : "blackFrame:alpha:", 0);
    filter.process(*square);
    const Bytes r = pixelsOf(*rounded), s = pixelsOf(*square);
    ASSERT_EQ(r.size(), s.size());
    const int w = rounded->getWidth(), h = rounded->getHeight();
    for (const auto& [x, y] : {std::pair{50, 50}, std::pair{w - 51, 50}, std::pair{50, h - 51}, std::pair{w - 51, h - 51}}) {
      EXPECT_EQ(pixelAt(r, w, x, y).b, band) << x << ", " << y;
      EXPECT_EQ(pixelAt(s, w, x, y).b, 200) << x << ", " << y;
    }
    EXPECT_EQ(pixelAt(r, w, w / 2, 50).b, 200);
    EXPECT_EQ(pixelAt(r, w, 50, h / 2).b, 200);
  }
}

TEST_F(DrawnFrames, InkEdgesLightenOrDarkenTheEdgesAndLeaveTheMiddle) {
  for (const bool white : {true, false}) {
    SCOPED_TRACE(white ? "white" : "black");
    auto image = effecttest::flatImage(400, 300, 128, 128, 128);
    PXFrameFilter filter;
    choose(filter, white ? "whiteInkFrame:alpha:" : "blackInkFrame:alpha:", 0);
    filter.process(*image);
    ASSERT_EQ(image->getWidth(), 400);
    ASSERT_EQ(image->getHeight(), 300);
    const Bytes out = pixelsOf(*image);
    EXPECT_EQ(pixelAt(out, 400, 200, 150).r, 128);
    for (const auto& [x, y] : {std::pair{200, 0}, std::pair{200, 299}, std::pair{0, 150}, std::pair{399, 150}}) {
      EXPECT_NEAR(pixelAt(out, 400, x, y).r, white ? 255 : 0, 10) << x << ", " << y;
    }
  }
}

TEST(DrawnFramePictures, EveryPictureTheFramesDrawIsInTheBundleTheRightWayRound) {
  // Edges and strips along the top and bottom are wide, those along the
  // sides tall; a strip turned the wrong way would stretch across the photo.
  const struct {
    const char* name;
    bool wide;
  } pictures[] = {
      {"white_ink_bottom.jpg", true},  {"white_ink_top.jpg", true},   {"white_ink_left.jpg", false},
      {"white_ink_right.jpg", false},  {"black_ink_bottom.jpg", true}, {"black_ink_top.jpg", true},
      {"black_ink_left.jpg", false},   {"black_ink_right.jpg", false}, {"film.jpg", true},
      {"film_h.jpg", false},           {"sprockets.jpg", true},       {"sprockets_h.jpg", false},
      {"sprockets_top.jpg", true},     {"sprockets_bottom.jpg", true}, {"sprockets_left.jpg", false},
      {"sprockets_right.jpg", false},  {"grunge.jpg", true},          {"etching.jpg", true},
  };
  for (const auto& p : pictures) {
    const auto path = fnd::bundlePathForResource(p.name);
    ASSERT_TRUE(path) << p.name;
    const auto image = gfx::decodeImageFile(path->string());
    ASSERT_NE(image, nullptr) << p.name;
    EXPECT_EQ(image->pixelWidth() >= image->pixelHeight(), p.wide) << p.name;
  }
}

TEST_F(DrawnFrames, AnyOtherNameLeavesTheImageAsItWas) {
  // Only the ten names of the table run; a record can name nothing else.
  for (const char* selector : {"", "whiteFrame", "WhiteFrame:alpha:", "process:", "inkFrame:white:alpha:",
                               "../film.jpg", "whiteFrame:alpha: "}) {
    auto image = positionPhoto(64, 48);
    const Bytes before = pixelsOf(*image);
    PXFrameFilter filter;
    choose(filter, selector, 1);
    fnd::LogCapture log;
    filter.process(*image);
    EXPECT_EQ(image->getWidth(), 64) << selector;
    EXPECT_EQ(pixelsOf(*image), before) << selector;
    EXPECT_EQ(log.countContaining("unknown frame"), 1u) << selector;
  }
}

TEST(DrawnFrameBlends, EachModeMatchesItsDefinitionOnPixelPairs) {
  // Premultiplied definitions over an opaque canvas (Da = 1, D = d) with a
  // source of colour s drawn at opacity a (Sa = a, S = a s), in 0..1.
  using Blend = PXFrameFilter::Blend;
  const auto definition = [](Blend mode, double D, double s, double a) {
    const double Da = 1, Sa = a, S = a * s;
    switch (mode) {
      case Blend::Normal: return S + D * (1 - Sa);
      case Blend::Multiply: return S * (1 - Da) + D * (1 - Sa) + S * D;
      case Blend::PlusLighter: return std::min(1.0, S + D);
      case Blend::PlusDarker: return std::max(0.0, std::min(1.0, Sa + Da) - ((Da - D) + (Sa - S)));
    }
    return -1.0;
  };
  const int pairs[][3] = {{0, 0, 255},     {255, 255, 255}, {255, 0, 255}, {0, 255, 255},   {200, 100, 255},
                          {100, 200, 255}, {128, 128, 255}, {30, 240, 255}, {200, 100, 128}, {255, 0, 64},
                          {90, 10, 191},   {180, 250, 1},   {77, 33, 0}};
  for (const Blend mode : {Blend::PlusDarker, Blend::Normal, Blend::Multiply, Blend::PlusLighter}) {
    for (const auto& [d, s, a] : pairs) {
      const double want = 255 * definition(mode, d / 255.0, s / 255.0, a / 255.0);
      EXPECT_NEAR(PXFrameFilter::blendChannel(mode, uint8_t(d), uint8_t(s), a), want, 1.0)
          << "mode " << int(mode) << ": d " << d << " s " << s << " a " << a;
    }
  }
  // Plus-darker darkens by what the source lacks of white, and never below black.
  EXPECT_EQ(PXFrameFilter::blendChannel(Blend::PlusDarker, 200, 100, 255), 45);
  EXPECT_EQ(PXFrameFilter::blendChannel(Blend::PlusDarker, 100, 100, 255), 0);
  EXPECT_EQ(PXFrameFilter::blendChannel(Blend::PlusDarker, 100, 255, 255), 100);
}

TEST_F(DrawnFrames, RendersAfterTheFirstTakeNoFreshPixelMemory) {
  // One canvas a render, from the pool, and the mask plane kept between
  // renders: once a size has been drawn, drawing it again faults in nothing
  // new (the wrapper hands its old canvas back when it takes the next photo).
  const auto photo = positionPhoto(1200, 900);
  const Bytes bytes = pixelsOf(*photo);
  for (const auto& entry : PXFrameFilter::kFrameOperations) {
    SCOPED_TRACE(std::string(entry.selectorName));
    PXFrameFilter filter;
    choose(filter, entry.selectorName, 0.5f);
    auto image = std::make_shared<PXImageWrapper>();
    const auto render = [&] {
      image->copyPixelData_width_height(bytes.data(), 1200, 900);
      filter.process(*image);
    };
    render();
    render();
    const auto before = gfx::PixelPool::counters();
    render();
    EXPECT_EQ(gfx::PixelPool::counters().freshBuffers, before.freshBuffers);
  }
}

TEST_F(DrawnFrames, PreviewRendersFitTheCanvasIntoThePreviewArea) {
  const gfx::Size area = previewAreaPixelSize();
  ASSERT_GT(area.width, 0);
  PXSetRenderingPreviewOnThisThread(true);
  for (const char* selector : {"whiteFrame:alpha:", "instantFrame:alpha:", "filmFrame:alpha:"}) {
    SCOPED_TRACE(selector);
    auto image = positionPhoto(int(area.width) * 2, int(area.width) * 3 / 2);
    PXFrameFilter filter;
    choose(filter, selector, 0);
    filter.process(*image);
    EXPECT_LE(image->getWidth(), int(area.width));
    EXPECT_LE(image->getHeight(), int(area.height));
    EXPECT_TRUE(image->getWidth() == int(area.width) || image->getHeight() == int(area.height));
  }
  PXSetRenderingPreviewOnThisThread(false);
}

TEST_F(DrawnFrames, Looks) {
  const struct {
    const char* selector;
    const char* golden;
    float factor;
  } looks[] = {
      {"whiteFrame:alpha:", "frame_drawn_white", 0.6f},          {"roundedWhiteFrame:alpha:", "frame_drawn_rounded_white", 0.6f},
      {"instantFrame:alpha:", "frame_drawn_instant", 0.6f},      {"filmFrame:alpha:", "frame_drawn_film", 0.8f},
      {"sprocketsFrame:alpha:", "frame_drawn_sprockets", 0.8f},  {"whiteInkFrame:alpha:", "frame_drawn_white_ink", 0.6f},
      {"blackInkFrame:alpha:", "frame_drawn_black_ink", 0.6f},   {"movieFrame:alpha:", "frame_drawn_movie", 1.0f},
      {"blackFrame:alpha:", "frame_drawn_black", 0.6f},          {"roundedBlackFrame:alpha:", "frame_drawn_rounded_black", 0.6f},
  };
  for (const auto& look : looks) {
    auto image = effecttest::photoAtWidth("chelsea.png", 480);
    ASSERT_NE(image, nullptr);
    PXFrameFilter filter;
    choose(filter, look.selector, look.factor);
    filter.process(*image);
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 240), look.golden, 6)) << look.selector;
  }
  // A portrait photo takes the upright strips.
  auto portrait = effecttest::photoAtWidth("astronaut.png", 360);
  ASSERT_NE(portrait, nullptr);
  auto tall = std::make_shared<PXImageWrapper>();
  {
    const Bytes all = pixelsOf(*portrait);
    const int w = portrait->getWidth(), h = portrait->getHeight(), cw = std::min(w, h * 3 / 4);
    Bytes crop(size_t(cw) * h * 4);
    for (int y = 0; y < h; ++y) std::copy_n(&all[(size_t(y) * w + (w - cw) / 2) * 4], size_t(cw) * 4, &crop[size_t(y) * cw * 4]);
    tall->copyPixelData_width_height(crop.data(), cw, h);
  }
  PXFrameFilter filter;
  choose(filter, "filmFrame:alpha:", 0.8f);
  filter.process(*tall);
  EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*tall, 200), "frame_drawn_film_portrait", 6));
}

}  // namespace
