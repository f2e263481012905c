/*
 * Exercises the photo frames from their size arithmetic up to rendered pixels. A test makes a
 * frame, directly or by its registered class name, fills its parameter container (setView supplies
 * zoom, offsets and preview width), and lets process replace the image, often with one of another
 * size. The results are compared with coordinates encoded in the input, with flat colours, with a
 * second rendering or with golden pictures. The fixture fixes the preview view size that the
 * preview numbers depend on. Several tests guard limits: the largest texture, the growth along a
 * chain of frames and the largest picture allowed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/frame/frame2.h"
#include "filters/frame/frame2_masks.h"
#include "filters/frame/frame2_strips.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/graphics/pixel_layout.h"
#include "tests/support/test_photos.h"
#include "tests/support/golden.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace frame2_test {

constexpr gfx::Size kPreviewView{640, 1016};

// The preview view size lives in a process-wide singleton and the GL limits can be overridden
// globally, so both are put back after each test. Otherwise a test that runs later would see the
// sizes or limits of an earlier one.
class Frames : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    registerAllFilterClasses();
    // Must be read before the next line overwrites it, since TearDown restores this value.
    kept_ = PXCoreDataManager::sharedSingleton().sizeOfFramePreviewView();
    PXCoreDataManager::sharedSingleton().setSizeOfFramePreviewView(kPreviewView);
  }
  void TearDown() override {
    PXCoreDataManager::sharedSingleton().setSizeOfFramePreviewView(kept_);
    // ACanvasOverTheLargestTextureIsScaledToFit lowers the texture limit and relies on this call
    // to lift it again, even when one of its assertions ends it early.
    gl::Caps::resetOverrides();
  }

 private:
  gfx::Size kept_;
};

// The panel's settings for a photo `width` pixels wide shown unzoomed.
void setView(PXFrame2Filter& f, double width, float zoom = 1, float initZoom = 1, float offsetX = 0,
             float offsetY = 0) {
  auto& c = *f.parameterValueContainer();
  c.setFloatValue_forParameter(zoom, PXFrame2Filter::kZoomScale);
  c.setFloatValue_forParameter(initZoom, PXFrame2Filter::kInitZoomScale);
  c.setFloatValue_forParameter(offsetX, PXFrame2Filter::kContentOffsetX);
  c.setFloatValue_forParameter(offsetY, PXFrame2Filter::kContentOffsetY);
  c.setFloatValue_forParameter(static_cast<float>(width), PXFrame2Filter::kPreviewImageWidth);
}

// An image whose every pixel tells where it is.
std::shared_ptr<PXImageWrapper> coordinateImage(int w, int h) {
  Bytes bytes(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bytes[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      // Red and green hold the low 8 bits of x and y, blue the high bits of both. Pixel (700, 300)
      // becomes red 188, green 44 and blue 2 x 16 + 1 = 33. Positions stay distinct while both
      // sides are at most 4096; beyond that the nibbles in blue overflow.
      p[2] = uint8_t((x >> 8) * 16 + (y >> 8));
      p[3] = 255;
    }
  }
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(bytes.data(), w, h);
  return image;
}

// Points at the four bytes of pixel (x, y). The width must be that of the picture b came from,
// which may differ from the input's after a frame. Nothing is checked against the bounds, and the
// pointer is good only while b lives.
const uint8_t* at(const Bytes& b, int width, int x, int y) { return &b[(size_t(y) * width + x) * 4]; }

TEST_F(Frames, PinnedSizesAndPhotoAreas) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<PXFrame2Filter>()> make;
    gfx::Size input;
    bool preview;
    float zoom, initZoom;  // zoom 0 here: no "zoomScale" at all
    gfx::Size size;
    gfx::Rect area;
  };
  const auto square = [] { return std::make_shared<PXFrameSquareFilter>(); };
  const auto adaptor = [] { return std::make_shared<PXFrameSquareAdaptorFilter>(); };
  const auto outside = [] { return std::make_shared<PXFrameOutsideFilter>(); };
  const auto inside = [] { return std::make_shared<PXFrameInsideFilter>(); };
  const auto film = [] { return std::make_shared<PXFrameFilmFilter>(); };
  const auto sprockets = [] { return std::make_shared<PXFrameSprocketsFilter>(); };
  // The outside border is a twentieth of the photo's width here: 1000 x 800 gains 50 on each side.
  // In the preview, 640 x 480 would grow to 704 x 544, so everything shrinks by 640 / 704: the
  // border of 32 becomes 29.09 and the photo 581.8 wide. Film adds two strips of height x 200 /
  // 2048, which is 100 each at a height of 1024. Outside the preview the size is divided by zoom /
  // initZoom, so zoom 3 of 1.5 halves 3000 to 1500.
  const Case cases[] = {
      {"square", square, {3000, 2000}, false, 1, 1, {2000, 2000}, gfx::makeRect(0, 0, 2000, 2000)},
      {"square zoom 2", square, {3000, 2000}, false, 2, 1, {1000, 1000}, gfx::makeRect(0, 0, 1000, 1000)},
      {"square no zoom key", square, {3000, 2000}, false, 0, 1, {2000, 2000}, gfx::makeRect(0, 0, 2000, 2000)},
      {"square preview ignores zoom", square, {640, 480}, true, 2, 1, {480, 480}, gfx::makeRect(0, 0, 480, 480)},
      {"adaptor wide", adaptor, {3000, 2000}, false, 1, 1, {3000, 3000}, gfx::makeRect(0, 500, 3000, 2000)},
      {"adaptor tall", adaptor, {2000, 3000}, false, 1, 1, {3000, 3000}, gfx::makeRect(500, 0, 2000, 3000)},
      {"adaptor preview", adaptor, {640, 480}, true, 1, 1, {640, 640}, gfx::makeRect(0, 80, 640, 480)},
      {"adaptor preview shrunk", adaptor, {1280, 960}, true, 1, 1, {640, 640}, gfx::makeRect(0, 80, 640, 480)},
      {"outside", outside, {1000, 800}, false, 1, 1, {1100, 900}, gfx::makeRect(50, 50, 1000, 800)},
      {"outside preview", outside, {640, 480}, true, 1, 1, {640, 494.5454545}, gfx::makeRect(29.0909091, 29.0909091, 581.8181818, 436.3636364)},
      {"inside zoom 2", inside, {1000, 800}, false, 2, 1, {500, 400}, gfx::makeRect(0, 0, 500, 400)},
      {"film", film, {1536, 1024}, false, 1, 1, {1736, 1024}, gfx::makeRect(100, 0, 1536, 1024)},
      {"film preview", film, {640, 480}, true, 1, 1, {640, 418.6712095}, gfx::makeRect(40.8858603, 0, 558.2282794, 418.6712095)},
      {"sprockets", sprockets, {3000, 2000}, false, 1, 1, {3000, 2000}, gfx::makeRect(0, 0, 3000, 2000)},
      {"sprockets zoom 3 of 1.5", sprockets, {3000, 2000}, false, 3, 1.5f, {1500, 1000}, gfx::makeRect(0, 0, 1500, 1000)},
      // A zoom of 0 or an initial zoom of 0 counts as 1.
      {"zoom 0", square, {3000, 2000}, false, 0.0f, 1, {2000, 2000}, gfx::makeRect(0, 0, 2000, 2000)},
      {"initial zoom 0", square, {3000, 2000}, false, 2, 0, {1000, 1000}, gfx::makeRect(0, 0, 1000, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = c.make();
    f->setIsPreview(c.preview);
    auto& p = *f->parameterValueContainer();
    // This row is picked out by its name and not by its zoom, because the "zoom 0" row also holds
    // 0 and has to store it. The two cover different cases: a missing key and a stored zero.
    if (std::string(c.what) != "square no zoom key") p.setFloatValue_forParameter(c.zoom, PXFrame2Filter::kZoomScale);
    p.setFloatValue_forParameter(c.initZoom, PXFrame2Filter::kInitZoomScale);
    const gfx::Size size = f->getSizeAfterFiltering(c.input);
    const gfx::Rect area = f->getInitRectOfScrollArea(c.input);
    EXPECT_NEAR(size.width, c.size.width, 1e-4);
    EXPECT_NEAR(size.height, c.size.height, 1e-4);
    EXPECT_NEAR(area.minX(), c.area.minX(), 1e-4);
    EXPECT_NEAR(area.minY(), c.area.minY(), 1e-4);
    EXPECT_NEAR(area.width(), c.area.width(), 1e-4);
    EXPECT_NEAR(area.height(), c.area.height(), 1e-4);
  }

  PXFrameSquareFilter square05;
  square05.parameterValueContainer()->setFloatValue_forParameter(0.5f, PXFrame2Filter::kFactor);
  // The hole's share of the side goes from 0.65 at factor 0, as BlurFillBlursOnlyTheFrame uses it,
  // and half way along a straight line to 1 gives 0.65 + 0.35 / 2 = 0.825.
  EXPECT_DOUBLE_EQ(square05.getScaleFactor(), 0.825);
  EXPECT_EQ(PXFrameSquareFilter::getClassNameFromInternalName("shapeHeart"), "PXShapeHeart");
  EXPECT_EQ(PXFrameSquareAdaptorFilter().getFrameDecorationNameArray().size(), 2u);
  EXPECT_FALSE(PXFrameSquareAdaptorFilter().needSlider());
  EXPECT_TRUE(PXFrameSquareFilter().needSlider());
}

TEST_F(Frames, EveryFrameIsMadeByNameWithItsFrameType) {
  const std::pair<const char*, PXFrameType> classes[] = {
      {"PXFrameNone", 0},          {"PXFrameSquareFilter", 0},  {"PXFrameSquareAdaptorFilter", 0},
      {"PXFrameInsideFilter", 3},  {"PXFrameOutsideFilter", 3}, {"PXFrameWhiteFilter", 3},
      {"PXFrameBlackFilter", 3},   {"PXFrameFilmFilter", 4},    {"PXFrameSprocketsFilter", 4}};
  for (const auto& [name, type] : classes) {
    const auto filter = std::dynamic_pointer_cast<PXFrame2Filter>(fnd::ClassRegistry<PXFilter>::shared().make(name));
    ASSERT_NE(filter, nullptr) << name;
    EXPECT_EQ(filter->frameType(), type) << name;
    // A clone made through a base pointer has to keep its concrete class, or the copy would frame
    // the photo by the rules of another class.
    EXPECT_STREQ(filter->clone()->className(), name);
  }
  const auto white = std::dynamic_pointer_cast<PXFrameWhiteFilter>(fnd::ClassRegistry<PXFilter>::shared().make("PXFrameWhiteFilter"));
  EXPECT_EQ(white->overlayTextureName(), "grunge.jpg");
  EXPECT_EQ(white->backgroundColor()[0], 1.0f);
  EXPECT_EQ(PXFrameBlackFilter().overlayTextureName(), "etching.jpg");
  EXPECT_EQ(PXFrameInsideFilter().overlayTextureName(), "");
}

// An outside frame that counts its masks.
class CountingOutside : public PXFrameOutsideFilter {
 public:
  int masks = 0;
  // Counts the requests, not the textures drawn, and then hands over to the real method, so the
  // picture is the same as from the plain frame. A count of 0 after process shows that it did not
  // ask for a mask at all.
  std::shared_ptr<PXTexture> generateMaskTexture(gfx::Size size) override {
    ++masks;
    return PXFrameOutsideFilter::generateMaskTexture(size);
  }
};

// The same frame made to draw its mask and blur whatever the mask holds.
class BlurringOutside : public CountingOutside {
 public:
  // Answering false sends process down the full path. That gives the reference bytes which the
  // skipping path has to match.
  bool maskIsTransparent() const override { return false; }
};

// A blur fill laid over the canvas through a transparent mask draws nothing:
// the frame skips the mask and the blur, and gives the bytes the whole draw
// gives, alone and after another frame (whose transparent border the next
// blur would read).
TEST_F(Frames, ABlurFillUnderATransparentMaskIsNotDrawn) {
  // Runs both frames on one image, so the second one gets the output of the first, border
  // included. The bytes are read after each step, which lets the caller tell a fault in a single
  // frame from one that shows only in a sequence.
  const auto framed = [](CountingOutside& first, CountingOutside& second) {
    for (CountingOutside* frame : {&first, &second}) {
      setView(*frame, 301, 0.25f);
      frame->parameterValueContainer()->setIntValue_forParameter(frameBlur, PXFrame2Filter::kFrameType);
      frame->parameterValueContainer()->setFloatValue_forParameter(1, PXFrame2Filter::kFactor);
    }
    auto image = coordinateImage(301, 203);
    first.process(*image);
    const Bytes once = pixelsOf(*image);
    second.process(*image);
    return std::pair{once, pixelsOf(*image)};
  };
  CountingOutside first, second;
  BlurringOutside blurringFirst, blurringSecond;
  const auto skipped = framed(first, second);
  const auto drawn = framed(blurringFirst, blurringSecond);
  EXPECT_EQ(first.masks + second.masks, 0);
  // One request for each process call. This proves that the reference pair really took the long
  // way, without which the comparison below would compare the shortcut with itself.
  EXPECT_EQ(blurringFirst.masks + blurringSecond.masks, 2);
  ASSERT_FALSE(skipped.first.empty());
  EXPECT_TRUE(skipped.first == drawn.first) << "one frame";
  EXPECT_TRUE(skipped.second == drawn.second) << "a frame after a frame";

  // A background with any alpha, or an overlay, is drawn.
  CountingOutside tinted, overlaid;
  // An alpha of 0.01 is nearly invisible, but it is not zero, so the shortcut must not apply.
  tinted.setBackgroundColor({0, 0, 0, 0.01f});
  overlaid.setOverlayTextureName("grunge.jpg");
  // The returned pixels are dropped; only the mask counts matter here.
  framed(tinted, overlaid);
  EXPECT_EQ(tinted.masks + overlaid.masks, 2);
}

TEST_F(Frames, NoFrameAndAnUnknownFrameTypeLeaveTheImageUnchanged) {
  for (const auto& [w, h] : {std::pair{301, 203}, std::pair{64, 640}}) {
    auto image = coordinateImage(w, h);
    const Bytes before = pixelsOf(*image);
    PXFrameNone none;
    // The zoom of 2 and the offsets would crop the photo in other frames. Here they have to be
    // ignored, for a wide picture as well as for a tall one.
    setView(none, w, 2, 1, 10, 10);
    none.process(*image);
    EXPECT_EQ(pixelsOf(*image), before);
  }
  auto image = coordinateImage(301, 203);
  const Bytes before = pixelsOf(*image);
  CountingOutside outside;
  setView(outside, 301);
  // 5 stands for a type that the frame cannot draw. The mask is still requested once, but the
  // photo comes back at its own 301 pixels, without the border an outside frame adds, and
  // imageSizeAfterProcess must report that same width.
  outside.parameterValueContainer()->setIntValue_forParameter(5, PXFrame2Filter::kFrameType);
  outside.parameterValueContainer()->setFloatValue_forParameter(1, PXFrame2Filter::kFactor);
  outside.process(*image);
  EXPECT_EQ(outside.masks, 1);
  EXPECT_EQ(image->getWidth(), 301);
  EXPECT_EQ(pixelsOf(*image), before);
  EXPECT_EQ(outside.imageSizeAfterProcess({301, 203}).width, 301);
}

TEST_F(Frames, ZoomedFullSizeRenderCopiesTheVisiblePartOneToOne) {
  // 3000 x 2000 at zoom 2 of 1: a 1000 x 1000 square, the photo from
  // (500, 250) copied pixel for pixel into the circle's hole.
  auto image = coordinateImage(3000, 2000);
  const Bytes before = pixelsOf(*image);
  PXFrameSquareFilter square;
  // The offsets are in zoomed pixels: 1000 and 500 at zoom 2 start the visible part at (500, 250)
  // of the photo.
  setView(square, 3000, 2, 1, 1000, 500);
  auto& c = *square.parameterValueContainer();
  c.setIntValue_forParameter(frameSolidColor, PXFrame2Filter::kFrameType);
  c.setStringValue_forParameter("shapeCircle", PXFrameSquareFilter::kShapeName);
  c.setFloatValue_forParameter(1, PXFrame2Filter::kFactor);
  const float red[3] = {1, 0, 0};
  c.setFloat32CArrayValue_count_forParameter(red, 3, PXFrame2Filter::kColor);
  square.process(*image);
  ASSERT_EQ(image->getWidth(), 1000);
  ASSERT_EQ(image->getHeight(), 1000);
  const Bytes after = pixelsOf(*image);
  int differ = 0;
  // This square of 500 x 500 reaches at most about 354 pixels from the centre, so it lies well
  // inside a circle that fills the 1000 pixel canvas. The corner points checked below are about
  // 700 away, outside the circle.
  for (int y = 250; y < 750; ++y) {
    for (int x = 250; x < 750; ++x) {
      // Three bytes are compared, so alpha is left out. Pixel (250, 250) must equal (750, 500) of
      // the photo. Adding up the mismatches gives one failure with a count instead of up to 250000
      // separate ones.
      differ += std::memcmp(at(after, 1000, x, y), at(before, 3000, x + 500, y + 250), 3) != 0;
    }
  }
  EXPECT_EQ(differ, 0);
  // The corners are the frame, in its colour.
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{997, 2}, std::pair{2, 997}, std::pair{997, 997}}) {
    EXPECT_EQ(at(after, 1000, x, y)[0], 255);
    EXPECT_EQ(at(after, 1000, x, y)[1], 0);
  }
}

TEST_F(Frames, ACanvasOverTheLargestTextureIsScaledToFit) {
  gl::Caps::overrideMaxTextureSize(500);
  // A 480 x 320 photo in a 528 x 368 canvas.
  auto image = effecttest::flatImage(480, 320, 40, 90, 200);
  PXFrameWhiteFilter white;
  setView(white, 480);
  white.parameterValueContainer()->setIntValue_forParameter(frameMaskTexture, PXFrame2Filter::kFrameType);
  white.parameterValueContainer()->setFloatValue_forParameter(0, PXFrame2Filter::kFactor);
  // The border is 480 / 20 = 24 on each side, which makes the canvas 528 wide, more than the limit
  // of 500 set above. The predicted size must already include the reduction, so that it agrees
  // with what process renders.
  EXPECT_NEAR(white.imageSizeAfterProcess({480, 320}).width, 500, 1e-9);
  // Opened just before process, so the single message expected below has to come from the
  // rendering and not from the size query above.
  fnd::LogCapture log;
  white.process(*image);
  EXPECT_EQ(log.countContaining("larger than the largest texture"), 1u);
  ASSERT_EQ(image->getWidth(), 500);
  ASSERT_EQ(image->getHeight(), 348);  // 368 x 500 / 528
  const Bytes after = pixelsOf(*image);
  // The photo in the middle, a white border of 24 x 500 / 528 pixels around it.
  EXPECT_EQ(at(after, 500, 250, 174)[2], 200);
  EXPECT_EQ(at(after, 500, 30, 174)[0], 40);
  EXPECT_EQ(at(after, 500, 250, 10)[0], 255);
  EXPECT_EQ(at(after, 500, 10, 174)[0], 255);
  // The scaled border is 24 x 500 / 528 = 22.7 pixels wide, so column 20 is still frame, while
  // column 30, checked above, is already photo.
  EXPECT_EQ(at(after, 500, 20, 174)[0], 255);
}

// A zoomed-out outside frame grows the picture to its bound, four times the
// photo (at least 256 pixels). Six such steps in a DIY file turned a 3 x 3
// photo into 16384 x 16384, each step bounded only against its own input:
// the bound holds against the picture the chain started from.
TEST_F(Frames, FramesInAChainCannotCompoundTheirCanvases) {
  const auto zoomedOut = [] {
    auto frame = std::make_shared<PXFrameOutsideFilter>();
    // At a zoom of 1/64 the canvas is 64 times as wide as the photo: 3 x 64 = 192. That is still
    // under the bound of 256, so one step alone does not reach the limit.
    setView(*frame, 3, 1.0f / 64);
    frame->parameterValueContainer()->setIntValue_forParameter(frameMaskTexture, PXFrame2Filter::kFrameType);
    frame->parameterValueContainer()->setFloatValue_forParameter(1, PXFrame2Filter::kFactor);
    return frame;
  };
  {
    auto one = effecttest::flatImage(3, 3, 40, 90, 200);
    zoomedOut()->process(*one);
    EXPECT_EQ(one->getWidth(), 192) << "one step: 3 pixels at a zoom of 1/64";
  }
  auto chain = std::make_shared<PXDIYFilter>();
  for (int i = 0; i < 3; ++i) chain->addSubFilter(zoomedOut());
  // Through its file, as a saved DIY filter is opened.
  const fnd::Data file = chain->saveToData();
  auto loaded = std::make_shared<PXDIYFilter>();
  // The count returned has to equal the size of the file, so the chain must be read to its end
  // with nothing left over.
  ASSERT_EQ(loaded->loadFromData(file), file.size());
  // Both the chain built in memory and the one read back are run, since the bound must not depend
  // on how the filters came to be in the chain.
  for (const auto& diy : {chain, loaded}) {
    auto image = effecttest::flatImage(3, 3, 40, 90, 200);
    diy->processGuarded(*image);
    // Four times 3 is only 12, so the minimum of 256 applies, and one more pixel is allowed on
    // top. With a bound taken from each step's own input, the second frame could start from 192
    // and go up to 768.
    EXPECT_LE(image->getWidth(), 257);
    EXPECT_LE(image->getHeight(), 257);
  }
}

// A zoomed-out outside frame on a 4000 x 3000 photo made 16000 x 12364 (198
// megapixels, 28 s), and so did every frame after it in a chain. No frame, at any extreme
// of its settings, alone or after others, makes a picture larger than the
// editor opens: the whole canvas is drawn smaller instead, frame and photo
// alike, so it keeps the look its preview showed.
TEST_F(Frames, NoFrameMakesAPictureLargerThanTheEditorOpens) {
  // PXFrameNone is left out, as it hands the photo back at its own size.
  const char* classes[] = {"PXFrameSquareFilter", "PXFrameSquareAdaptorFilter", "PXFrameInsideFilter",
                           "PXFrameOutsideFilter", "PXFrameWhiteFilter", "PXFrameBlackFilter",
                           "PXFrameFilmFilter", "PXFrameSprocketsFilter"};
  const gfx::Size photo{4000, 3000};
  double largestArea = 0;
  for (const char* name : classes) {
    for (const float zoom : {1e-6f, 1.0f / 64, 1.0f, 64.0f}) {
      for (const float factor : {0.0f, 1.0f}) {
        for (PXFrameType type = frameBlur; type <= frameOverlayTexture; ++type) {
          // A new frame for each combination, so no setting or cached mask carries over from the
          // one before.
          const auto frame =
              std::dynamic_pointer_cast<PXFrame2Filter>(fnd::ClassRegistry<PXFilter>::shared().make(name));
          ASSERT_NE(frame, nullptr) << name;
          setView(*frame, photo.width, zoom);
          frame->parameterValueContainer()->setIntValue_forParameter(type, PXFrame2Filter::kFrameType);
          frame->parameterValueContainer()->setFloatValue_forParameter(factor, PXFrame2Filter::kFactor);
          // Only the size is computed here and nothing is rendered, which makes it practical to go
          // through every class, zoom, factor and type for a 12 megapixel photo.
          const gfx::Size out = frame->imageSizeAfterProcess(photo);
          EXPECT_TRUE(gfx::imageSizeAllowed(int64_t(out.width), int64_t(out.height)))
              << name << " zoom " << zoom << " factor " << factor << " type " << type << ": " << out.width << " x "
              << out.height;
          // The predicted sides can be fractional, so they are cut to whole pixels, as in the
          // check above. The maximum shows afterwards that some combination really reaches the
          // limit to within one percent; a frame that gave up and made tiny pictures would pass
          // the check above but not that one.
          largestArea = std::max(largestArea, std::floor(out.width) * std::floor(out.height));
        }
      }
    }
  }
  EXPECT_GT(largestArea, 0.99 * double(gfx::kMaxImagePixels)) << "scaled down to the limit, not refused";

  // Rendered: the zoomed-out outside frame with the blur fill, the heaviest,
  // alone and twice in a saved chain (the second frame starts at the limit).
  const auto zoomedOut = [&] {
    auto frame = std::make_shared<PXFrameOutsideFilter>();
    setView(*frame, photo.width, 1.0f / 64);
    frame->parameterValueContainer()->setIntValue_forParameter(frameBlur, PXFrame2Filter::kFrameType);
    frame->parameterValueContainer()->setFloatValue_forParameter(1, PXFrame2Filter::kFactor);
    return frame;
  };
  {
    auto image = effecttest::flatImage(4000, 3000, 40, 90, 200);
    const auto frame = zoomedOut();
    // Taken before process replaces the image. The rendered sides must be the promised ones
    // rounded to the nearest pixel, or a caller that plans with the prediction would be off.
    const gfx::Size promised = frame->imageSizeAfterProcess(photo);
    frame->process(*image);
    EXPECT_EQ(image->getWidth(), std::lround(promised.width));
    EXPECT_EQ(image->getHeight(), std::lround(promised.height));
    EXPECT_TRUE(gfx::imageSizeAllowed(image->getWidth(), image->getHeight()));
    const Bytes after = pixelsOf(*image);
    const uint8_t* middle = at(after, image->getWidth(), image->getWidth() / 2, image->getHeight() / 2);
    EXPECT_EQ(middle[2], 200) << "the photo sits in the middle";
  }
  auto chain = std::make_shared<PXDIYFilter>();
  for (int i = 0; i < 2; ++i) chain->addSubFilter(zoomedOut());
  auto loaded = std::make_shared<PXDIYFilter>();
  const fnd::Data file = chain->saveToData();
  ASSERT_EQ(loaded->loadFromData(file), file.size());
  auto image = effecttest::flatImage(4000, 3000, 40, 90, 200);
  // The second frame starts from a picture that is already close to the limit, so it has to shrink
  // its own canvas to add its border.
  loaded->processGuarded(*image);
  EXPECT_TRUE(gfx::imageSizeAllowed(image->getWidth(), image->getHeight()))
      << image->getWidth() << " x " << image->getHeight();
}

TEST_F(Frames, FillsCoverTheFrameAndLeaveThePhotoArea) {
  // The square-adapting frame of a flat photo: the photo area keeps the photo,
  // the bands above and below take the fill.
  struct Case {
    const char* what;
    PXFrameType type;
    std::vector<float> color;
    uint8_t r, g, b;  // the fill, where it is one colour
  } cases[] = {
      {"solid", frameSolidColor, {0, 0.5f, 1}, 0, 128, 255},
      {"solid, one component", frameSolidColor, {1}, 255, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = effecttest::flatImage(300, 200, 10, 200, 30);
    PXFrameSquareAdaptorFilter adaptor;
    setView(adaptor, 300);
    auto& p = *adaptor.parameterValueContainer();
    p.setIntValue_forParameter(c.type, PXFrame2Filter::kFrameType);
    p.setFloat32CArrayValue_count_forParameter(c.color.data(), uint32_t(c.color.size()), PXFrame2Filter::kColor);
    adaptor.process(*image);
    ASSERT_EQ(image->getWidth(), 300);
    ASSERT_EQ(image->getHeight(), 300);
    const Bytes after = pixelsOf(*image);
    // A photo 200 high in a square of 300 covers rows 50 to 249. The rows tested here and below
    // lie on both sides of each edge, so a shift of one pixel would show. The tolerance of 1
    // covers 0.5 x 255 = 127.5, which may round either way.
    for (const int y : {0, 49, 250, 299}) {
      EXPECT_NEAR(at(after, 300, 150, y)[0], c.r, 1) << y;
      EXPECT_NEAR(at(after, 300, 150, y)[1], c.g, 1) << y;
      EXPECT_NEAR(at(after, 300, 150, y)[2], c.b, 1) << y;
    }
    for (const int y : {50, 150, 249}) EXPECT_EQ(at(after, 300, 150, y)[1], 200) << y;
  }

  // Pattern: plaid bands in two colours over the background outside the
  // photo area, the photo untouched inside it.
  auto image = effecttest::flatImage(300, 200, 10, 200, 30);
  PXFrameSquareAdaptorFilter plaid;
  setView(plaid, 300);
  auto& p = *plaid.parameterValueContainer();
  p.setIntValue_forParameter(framePattern, PXFrame2Filter::kFrameType);
  p.setStringValue_forParameter("patternPlaid", PXFrameSquareFilter::kPatternName);
  const float background[4] = {1, 1, 1, 1};
  p.setFloat32CArrayValue_count_forParameter(background, 4, PXFrameSquareFilter::kBackgroundColor);
  const float colours[8] = {1, 0, 0, 1, 0, 0, 1, 1};
  p.setFloat32CArrayValue_count_forParameter(colours, 8, PXFrameSquareFilter::kPatternColor);
  // A count that claims more colours than the array holds reads only those.
  p.setIntValue_forParameter(5, PXFrameSquareFilter::kPatternColorCount);
  plaid.process(*image);
  const Bytes after = pixelsOf(*image);
  // Bands 300 / 59 wide from 300 / 59 on: row 3 crosses only the upright
  // ones, row 17 lies in the second (blue) level one.
  int reddish = 0, bluish = 0, photo = 0;
  for (int x = 0; x < 300; ++x) {
    // Both tests ask for one strong and one weak channel. The white background has red and blue at
    // 255 and fails both of them, so only the pattern's own colours are counted.
    reddish += at(after, 300, x, 3)[0] > 200 && at(after, 300, x, 3)[2] < 60;
    bluish += at(after, 300, x, 17)[2] > 200 && at(after, 300, x, 17)[0] < 60;
    // The flat photo has a green of exactly 200. Finding it in either of these fill rows would
    // mean that the photo shows through the frame.
    photo += at(after, 300, x, 3)[1] == 200 || at(after, 300, x, 17)[1] == 200;
    EXPECT_EQ(at(after, 300, x, 150)[1], 200);
  }
  EXPECT_GT(reddish, 20);
  EXPECT_GT(bluish, 20);
  EXPECT_EQ(photo, 0);
}

TEST_F(Frames, BlurFillBlursOnlyTheFrame) {
  // Left half white, right half black: inside the hole the edge stays hard,
  // outside it the blurred frame mixes the two.
  const int w = 400, h = 400;
  // White with full alpha everywhere. The loop below then clears only the three colour bytes of
  // the right half, so alpha stays 255 across the edge.
  Bytes bytes(size_t(w) * h * 4, 255);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) std::fill_n(&bytes[(size_t(y) * w + x) * 4], 3, uint8_t{0});
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(bytes.data(), w, h);
  PXFrameSquareFilter square;
  setView(square, w);
  auto& p = *square.parameterValueContainer();
  p.setIntValue_forParameter(frameBlur, PXFrame2Filter::kFrameType);
  p.setStringValue_forParameter("shapeCircle", PXFrameSquareFilter::kShapeName);
  p.setFloatValue_forParameter(0, PXFrame2Filter::kFactor);  // a hole 0.65 of the side
  square.process(*image);
  ASSERT_EQ(image->getWidth(), w);
  const Bytes after = pixelsOf(*image);
  // The hole is 0.65 x 400 = 260 wide, from 70 to 330, so row 200 crosses it in the middle. Two
  // pixels to either side of the edge the values must still be pure white and pure black.
  EXPECT_EQ(at(after, w, 198, 200)[0], 255);
  EXPECT_EQ(at(after, w, 202, 200)[0], 0);
  // These rows are above and below the hole. Column 195 was white and 205 black; the ranges leave
  // out 255 and 0, so an unblurred copy of the photo fails.
  for (const int y : {4, 395}) {
    EXPECT_GT(at(after, w, 195, y)[0], 60) << y;
    EXPECT_LT(at(after, w, 195, y)[0], 250) << y;
    EXPECT_GT(at(after, w, 205, y)[0], 5) << y;
    EXPECT_LT(at(after, w, 205, y)[0], 195) << y;
  }
}

TEST_F(Frames, AnUnknownShapeLeavesThePhotoUnframed) {
  auto image = coordinateImage(300, 200);
  const Bytes before = pixelsOf(*image);
  PXFrameSquareFilter square;
  setView(square, 300);
  auto& p = *square.parameterValueContainer();
  p.setIntValue_forParameter(frameSolidColor, PXFrame2Filter::kFrameType);
  p.setStringValue_forParameter("shapeNoSuchThing", PXFrameSquareFilter::kShapeName);
  p.setFloatValue_forParameter(1, PXFrame2Filter::kFactor);
  fnd::LogCapture log;
  square.process(*image);
  EXPECT_GE(log.count(), 1u);
  // The crop to a square still happens although the shape is unknown; only the frame is missing.
  ASSERT_EQ(image->getWidth(), 200);
  const Bytes after = pixelsOf(*image);
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) differ += std::memcmp(at(after, 200, x, y), at(before, 300, x, y), 3) != 0;
  EXPECT_EQ(differ, 0);
}

TEST_F(Frames, AMaskIsDrawnOncePerSizeAndSettings) {
  PXFrameSquareFilter square;
  auto& p = *square.parameterValueContainer();
  p.setIntValue_forParameter(frameSolidColor, PXFrame2Filter::kFrameType);
  p.setStringValue_forParameter("shapeHeart", PXFrameSquareFilter::kShapeName);
  p.setFloatValue_forParameter(0.5f, PXFrame2Filter::kFactor);
  // Textures are compared by address. Holding the earlier one in a variable keeps it alive, so a
  // new texture cannot land at the same address and look like a cached one.
  const auto first = square.generateMaskTexture({320, 320});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(square.generateMaskTexture({320, 320}), first);
  EXPECT_NE(square.generateMaskTexture({321, 321}), first);
  const auto bigger = square.generateMaskTexture({321, 321});
  // The size stays at 321, so a different texture here can only come from the changed factor. A
  // cache that looked at the size alone would return the old hole.
  p.setFloatValue_forParameter(0.6f, PXFrame2Filter::kFactor);
  EXPECT_NE(square.generateMaskTexture({321, 321}), bigger);
  square.setCanCacheResources(false);
  const auto once = square.generateMaskTexture({321, 321});
  // With caching off, two requests with the same size and settings must give two textures.
  EXPECT_NE(square.generateMaskTexture({321, 321}), once);
}

TEST_F(Frames, FrameTexturesAreInTheBundle) {
  struct Case {
    const char* name;
    double aspect;  // width / height
  } cases[] = {{"grunge.jpg", 1},          {"etching.jpg", 1},          {"film_h.jpg", 200.0 / 2048},
               {"sprockets_h.jpg", 200.0 / 2048}, {"sprockets_left.jpg", 0.125}, {"sprockets_right.jpg", 0.125}};
  for (const Case& c : cases) {
    const auto texture =
        PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(c.name, GL_CLAMP_TO_EDGE, false, false);
    ASSERT_NE(texture, nullptr) << c.name;
    ASSERT_GT(texture->size().height, 0) << c.name;
    // The tolerance of 0.003 is well below the gap between 200 / 2048 = 0.098 and 0.125, so one
    // kind of strip cannot pass for the other. The height is asserted above because it is the
    // divisor.
    EXPECT_NEAR(texture->size().width / texture->size().height, c.aspect, 0.003) << c.name;
  }
}

// ---------------------------------------------------------------- looks

struct Look {
  const char* golden;
  const char* className;
  PXFrameType type;
  // Called after the type and the factor are stored, so a look could also override those.
  std::function<void(PXFilterParameterValueContainer&)> settings;
};

TEST_F(Frames, Looks) {
  // The settings below capture this array by reference, which works because they are called in
  // this same function while it is still alive.
  const float lilac[3] = {0.8f, 0.7f, 0.95f};
  const auto colours = [](PXFilterParameterValueContainer& p) {
    const float background[4] = {0.98f, 0.95f, 0.88f, 1};
    const float colours[8] = {0.85f, 0.25f, 0.3f, 1, 0.2f, 0.35f, 0.6f, 1};
    p.setFloat32CArrayValue_count_forParameter(background, 4, PXFrameSquareFilter::kBackgroundColor);
    p.setFloat32CArrayValue_count_forParameter(colours, 8, PXFrameSquareFilter::kPatternColor);
    // Two colours of four components each match the eight floats above.
    p.setIntValue_forParameter(2, PXFrameSquareFilter::kPatternColorCount);
  };
  const Look looks[] = {
      {"frame_square_heart_solid", "PXFrameSquareFilter", frameSolidColor,
       [&](auto& p) {
         p.setStringValue_forParameter("shapeHeart", PXFrameSquareFilter::kShapeName);
         p.setFloat32CArrayValue_count_forParameter(lilac, 3, PXFrame2Filter::kColor);
       }},
      {"frame_square_star_blur", "PXFrameSquareFilter", frameBlur,
       [&](auto& p) { p.setStringValue_forParameter("shapePentagram", PXFrameSquareFilter::kShapeName); }},
      {"frame_square_circle_hearts", "PXFrameSquareFilter", framePattern,
       [&](auto& p) {
         p.setStringValue_forParameter("shapeCircle", PXFrameSquareFilter::kShapeName);
         p.setStringValue_forParameter("pattern_shapeHeart_40_distributionCross_20", PXFrameSquareFilter::kPatternName);
         colours(p);
       }},
      {"frame_square_adaptor_plaid", "PXFrameSquareAdaptorFilter", framePattern,
       [&](auto& p) {
         p.setStringValue_forParameter("patternPlaid", PXFrameSquareFilter::kPatternName);
         colours(p);
       }},
      {"frame_white", "PXFrameWhiteFilter", frameMaskTexture, [](auto&) {}},
      {"frame_black", "PXFrameBlackFilter", frameMaskTexture, [](auto&) {}},
      {"frame_film", "PXFrameFilmFilter", frameOverlayTexture, [](auto&) {}},
      {"frame_sprockets", "PXFrameSprocketsFilter", frameOverlayTexture, [](auto&) {}},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.golden);
    // 450 x 300 in a 450 square: the photo area's edges fall on whole pixels.
    auto image = testsupport::photoCrop("chelsea.png", 0, 0, 450, 300);
    ASSERT_NE(image, nullptr);
    // Made through the registry by name, so these pictures also depend on registerAllFilterClasses
    // having run in SetUp.
    const auto filter = std::dynamic_pointer_cast<PXFrame2Filter>(fnd::ClassRegistry<PXFilter>::shared().make(look.className));
    ASSERT_NE(filter, nullptr);
    filter->setIsPreview(true);
    // The width is read from the image itself, before process changes its size. Zoom stays at 1
    // and the offsets at 0, the defaults of setView.
    setView(*filter, image->getWidth());
    auto& p = *filter->parameterValueContainer();
    p.setIntValue_forParameter(look.type, PXFrame2Filter::kFrameType);
    p.setFloatValue_forParameter(0.8f, PXFrame2Filter::kFactor);
    look.settings(p);
    filter->process(*image);
    // Shrinking to 200 pixels averages out fine differences in rendering before the comparison,
    // and the last argument allows for a small remaining one.
    EXPECT_TRUE(testsupport::matchesGolden(*effecttest::shrunk(*image, 200), look.golden, 4));
  }

  // The inside frame's photo area is the whole canvas: the photo shows whole.
  auto image = effecttest::photoAtWidth("chelsea.png", 480);
  const Bytes before = pixelsOf(*image);
  PXFrameInsideFilter inside;
  inside.setIsPreview(true);
  // An overlay texture is named, yet the comparison below is exact: neither the overlay nor any
  // resampling may change a single byte of the photo.
  inside.setOverlayTextureName("grunge.jpg");
  setView(inside, 480);
  inside.parameterValueContainer()->setIntValue_forParameter(frameMaskTexture, PXFrame2Filter::kFrameType);
  inside.parameterValueContainer()->setFloatValue_forParameter(1, PXFrame2Filter::kFactor);
  inside.process(*image);
  EXPECT_EQ(pixelsOf(*image), before);
}

}  // namespace
