/*
 * Checks what the preview views put on screen, pixel by pixel. A test builds a view, gives it an
 * image or a render delegate, and then reads the result back either from the view's render target
 * or from a screenshot of a window holding the view. Synthetic images with known colours make
 * position, row order and sampling errors visible, and the grey background marks where nothing
 * else was drawn. The fixture fixes the screen size and scale, which the pixel coordinates in the
 * tests depend on. A redraw goes straight to the render target, so tests that look at the target
 * alone need no window.
 */
#include "engine/preview_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace preview_view_test {

// 120 x 160 points at scale 2: the preview area is 120 x 100 points, so a
// preview view filling it has a drawable of 240 x 200 pixels, and screen
// pixels and drawable pixels coincide.
constexpr int kW = 240;
constexpr int kH = 200;
constexpr int kGrey = 51;  // 0.2 of 255

// Channels are ints rather than bytes so that near() can subtract them and get a negative
// difference without wrapping.
struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
};

// RGBA bytes, first row first, read at pixel positions.
class Pixels {
 public:
  // The height is not stored but follows from the byte count, so the buffer must hold whole rows
  // of width * 4 bytes and the width must not be zero.
  Pixels(std::vector<uint8_t> bytes, int width) : bytes_(std::move(bytes)), width_(width) {}
  Rgba at(int x, int y) const {
    // Rows are packed without padding: at width 240, pixel (10, 2) starts at byte (2 * 240 + 10) *
    // 4 = 1960. The cast to size_t comes before the multiplication, so the product is not computed
    // in int.
    const size_t i = (size_t(y) * width_ + x) * 4;
    return {bytes_[i], bytes_[i + 1], bytes_[i + 2], bytes_[i + 3]};
  }
  int width() const { return width_; }
  int height() const { return int(bytes_.size() / 4 / width_); }

 private:
  std::vector<uint8_t> bytes_;
  int width_;
};

// Copies the target's present contents, so later drawing does not alter the returned pixels; tests
// must read again after a redraw.
Pixels readTarget(PXRenderTarget& target) {
  const int w = int(target.size().width);
  const int h = int(target.size().height);
  std::vector<uint8_t> bytes(size_t(w) * h * 4);
  EXPECT_TRUE(target.fillPixelDataToBuffer(bytes.data()));
  return Pixels(std::move(bytes), w);
}

Pixels screenPixels(ui::Host& host) {
  const auto shot = host.screenshot();
  EXPECT_NE(shot, nullptr);
  if (!shot) return Pixels(std::vector<uint8_t>(4), 1);
  // Straight RGBA is the byte order Pixels indexes, and the colours are not multiplied by alpha.
  // Coordinates in the result are screen pixels, twice the point values used for frames.
  const fnd::Data rgba = shot->copyPixels(gfx::PixelLayout::RGBAStraight);
  return Pixels(std::vector<uint8_t>(rgba.begin(), rgba.end()), shot->pixelWidth());
}

::testing::AssertionResult near(Rgba got, Rgba want, int tolerance = 1) {
  // Alpha takes no part in the comparison, so tests that care about opacity check it separately.
  // The default tolerance of one level allows for rounding to 8 bits.
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
                                       << want.r << ", " << want.g << ", " << want.b << ")";
}

const Rgba kGreyRgb{kGrey, kGrey, kGrey};

// Quadrants red, green (top) and blue, yellow (bottom), so that position,
// row order and size all show.
const Rgba kQuadrant[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
// The index adds 1 for the right half and 2 for the bottom half. In a 60 x 40 image, (29, 19) is
// still red (0) and (30, 20) is already yellow (3).
Rgba quadrantAt(int x, int y, int w, int h) { return kQuadrant[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]; }

std::shared_ptr<PXImageWrapper> quadrantImage(int w, int h) {
  auto pixels = std::make_unique<uint8_t[]>(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = quadrantAt(x, y, w, h);
      uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(c.r);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.b);
      p[3] = 255;
    }
  }
  // The buffer is moved into the wrapper, so the function keeps no access to the pixels
  // afterwards.
  return PXImageWrapper::initWithPixelData_width_height(std::move(pixels), w, h);
}

// Draws what it is told, counting its calls.
class RecordingDelegate : public PXGLPreviewViewRenderDelegate {
 public:
  explicit RecordingDelegate(std::function<void(PXRenderTarget&)> draw) : draw_(std::move(draw)) {}
  void render(PXRenderTarget& target) override {
    // Counted before drawing, so the count includes a call whose drawing is still under way.
    ++calls;
    draw_(target);
  }
  int calls = 0;

 private:
  std::function<void(PXRenderTarget&)> draw_;
};

class PreviewViewTest : public EngineGLTest {
 protected:
  PreviewViewTest() : screen_(ui::ScreenProfile{{120, 160}, 2, 2}) { dispatch::runPending(); }
  // Runs queued work while the members still exist, so it sees the virtual clock, the screen
  // override and the window; they are destroyed after this body ends.
  ~PreviewViewTest() override { dispatch::runPending(); }

  // The preview area's frame.
  static gfx::Rect previewFrame() { return gfx::makeRect(0, 0, 120, previewAreaHeight()); }

  // A window with a white root, showing `view`, and a host over it.
  std::unique_ptr<ui::HeadlessHost> showOnScreen(const std::shared_ptr<ui::View>& view) {
    // The fixture holds the window, so it outlives this call, while the caller owns the returned
    // host. A second call in the same test would replace the window.
    window_ = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 120, 160));
    auto root = std::make_shared<ui::View>(gfx::makeRect(0, 0, 120, 160));
    // White differs clearly from the preview's grey, so a pixel the view did not paint can be
    // recognised in a screenshot.
    root->setBackgroundColor(gfx::Color::white(1));
    window_->addSubview(root);
    root->addSubview(view);
    window_->makeKeyAndVisible();
    return ui::HeadlessHost::create(uiGLContext());
  }

  // Members are destroyed in reverse order: the window goes first, while the screen override and
  // the clock are still in force. Keep window_ last.
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<ui::Window> window_;
};

TEST_F(PreviewViewTest, ShowsAPhotoFittedToThePreviewAreaOnTheGreyBackground) {
  const auto photo = gfx::decodeImageFile((testsupport::testdataDir() / "coffee.png").string());
  ASSERT_NE(photo, nullptr);
  auto image = PXImageWrapper::initWithCGImage(photo);
  // The scale is the smaller of 240 / 600 = 0.4 and 200 / 400 = 0.5, which gives 240 x 160.
  image->scaleToFitMaxSize(previewAreaPixelSize());
  ASSERT_EQ(image->getSize(), (gfx::Size{240, 160})) << "600 x 400 fitted to 240 x 200";
  // The reference pixels are taken before the view receives the wrapper, so they do not depend on
  // what setImage does to it.
  const auto expected = image->createUIImage(1);
  ASSERT_NE(expected, nullptr);
  const fnd::Data expectedBytes = expected->copyPixels(gfx::PixelLayout::RGBAStraight);
  const Pixels photoPixels(std::vector<uint8_t>(expectedBytes.begin(), expectedBytes.end()), 240);

  auto view = PXGLPreviewView::initWithFrame(previewFrame());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->renderBufferWidth(), kW);
  EXPECT_EQ(view->renderBufferHeight(), kH);
  view->setImage(image);
  EXPECT_EQ(view->imageWrapper(), image);
  auto host = showOnScreen(view);
  const Pixels screen = screenPixels(*host);
  ASSERT_EQ(screen.width(), 240);
  ASSERT_EQ(screen.height(), 320);

  // The photo spans the full width, rows 20 to 179; grey bands above and below.
  struct Probe {
    const char* what;
    int x, y;
    bool photo;
  };
  // The 40 rows left over by the photo split into 20 above and 20 below. Rows 19 and 180 are
  // therefore the first grey ones next to it, and a shift by a single row fails a probe.
  const Probe probes[] = {
      {"centre", 120, 100, true},         {"top-left corner", 0, 20, true},
      {"top-right corner", 239, 20, true}, {"bottom-left corner", 0, 179, true},
      {"bottom-right corner", 239, 179, true}, {"band above", 120, 19, false},
      {"band below", 120, 180, false},     {"top edge of the view", 5, 0, false},
      {"bottom edge of the view", 234, 199, false},
  };
  for (const Probe& p : probes) {
    const Rgba want = p.photo ? photoPixels.at(p.x, p.y - 20) : kGreyRgb;
    EXPECT_TRUE(near(screen.at(p.x, p.y), want)) << p.what;
  }
  EXPECT_TRUE(near(screen.at(120, 250), {255, 255, 255})) << "the bottom band is not the preview's";

  // Every pixel of the drawable: the photo 1:1, no scaling or flipping.
  const Pixels drawn = readTarget(*view->renderTarget());
  // Mismatches are counted and checked once, so a wrong frame gives one failure rather than up to
  // 48000. A pixel with both a wrong colour and a wrong alpha counts twice.
  int mismatches = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool inPhoto = y >= 20 && y < 180;
      if (!near(drawn.at(x, y), inPhoto ? photoPixels.at(x, y - 20) : kGreyRgb)) ++mismatches;
      if (drawn.at(x, y).a != 255) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Pixels of the drawable that differ from an image of w x h placed in its
// centre (half a pixel of centre rounds up and left) on the grey; imageAt
// gives the image's pixel at (ix, iy).
int mismatchesOfPlacedImage(const Pixels& drawn, int w, int h, const std::function<Rgba(int, int)>& imageAt) {
  // The shift rounds down for negative values as well, where division would round towards zero.
  // For an image 301 wide, (240 - 301) >> 1 is -31 while -61 / 2 is -30; for one 201 high the top
  // is -1, not 0.
  const int left = (kW - w) >> 1;
  const int top = (kH - h) >> 1;
  int mismatches = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // For an image larger than the view, left and top are negative, so drawable pixel 0 maps
      // inside the image: at width 300, column 0 shows image column 30.
      const int ix = x - left;
      const int iy = y - top;
      const bool inImage = ix >= 0 && ix < w && iy >= 0 && iy < h;
      if (!near(drawn.at(x, y), inImage ? imageAt(ix, iy) : kGreyRgb)) ++mismatches;
    }
  }
  return mismatches;
}

TEST_F(PreviewViewTest, DrawsAnyImageOneToOneInTheCentre) {
  // Larger than the view in both directions (cropped by its edges), and
  // smaller (grey borders).
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{300, 260}, Case{60, 40}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // A fresh view for each size, so nothing drawn for the previous case can remain in the target.
    auto view = PXGLPreviewView::initWithFrame(previewFrame());
    ASSERT_NE(view, nullptr);
    auto image = quadrantImage(c.w, c.h);
    // Pins the starting form, so that the check after setImage proves a conversion and not just a
    // state the wrapper already had.
    ASSERT_EQ(image->form(), PXImageWrapper::Form::PixelData);
    view->setImage(image);
    EXPECT_EQ(image->form(), PXImageWrapper::Form::Texture) << "the caller's wrapper is converted";
    EXPECT_EQ(view->imageWrapper(), image) << "the same object, not a copy";

    const Pixels drawn = readTarget(*view->renderTarget());
    EXPECT_EQ(mismatchesOfPlacedImage(drawn, c.w, c.h, [&](int ix, int iy) { return quadrantAt(ix, iy, c.w, c.h); }),
              0);
  }
}

// Pixels alternating black and white, so any sampling between two texels
// shows as grey.
std::shared_ptr<PXImageWrapper> checkerImage(int w, int h) {
  auto pixels = std::make_unique<uint8_t[]>(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
      // Neighbours differ by the full 255 levels, so sampling halfway between two texels gives
      // about 127, far outside the tolerance of near().
      p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
      p[3] = 255;
    }
  }
  return PXImageWrapper::initWithPixelData_width_height(std::move(pixels), w, h);
}

TEST_F(PreviewViewTest, AnImageOfOddSizeIsDrawnOnWholePixelsWithoutSoftening) {
  struct Case {
    int w, h;
  };
  // A width of 61 leaves 179 columns, so the image starts at column 89 instead of 89.5; a height
  // of 41 starts at row 79 instead of 79.5. The last size is odd and also cropped, which covers
  // negative offsets.
  for (const Case c : {Case{61, 40}, Case{60, 41}, Case{61, 41}, Case{301, 201}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    auto view = PXGLPreviewView::initWithFrame(previewFrame());
    ASSERT_NE(view, nullptr);
    view->setImage(checkerImage(c.w, c.h));
    const Pixels drawn = readTarget(*view->renderTarget());
    EXPECT_EQ(mismatchesOfPlacedImage(drawn, c.w, c.h,
                                      [](int ix, int iy) {
                                        // Must use the same parity as checkerImage, with black at
                                        // (0, 0); the opposite one would make the whole image
                                        // mismatch.
                                        const int level = (ix + iy) % 2 ? 255 : 0;
                                        return Rgba{level, level, level};
                                      }),
              0);
  }
}

TEST_F(PreviewViewTest, SettingNothingKeepsTheLastFrameUntilTheNextDraw) {
  auto view = PXGLPreviewView::initWithFrame(previewFrame());
  ASSERT_NE(view, nullptr);
  auto image = quadrantImage(100, 80);
  view->setImage(image);
  auto host = showOnScreen(view);
  // The 100 x 80 image covers columns 70 to 169 and rows 60 to 139. Screen pixel (80, 70) is its
  // pixel (10, 10), in the red quadrant, and (160, 130) is (90, 70), in the yellow one.
  ASSERT_TRUE(near(screenPixels(*host).at(80, 70), kQuadrant[0]));

  {
    // An image without pixels is ignored: the previous image and frame stay.
    fnd::LogCapture log;
    view->setImage(std::make_shared<PXImageWrapper>());
    // The capture lives in its own scope, so the count covers the rejected wrapper alone.
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(view->imageWrapper(), image);
  }

  // Unlike an empty wrapper, null does drop the stored image, but it does not draw. The host then
  // gets a chance to render, so an unwanted redraw would show up in the next screenshot.
  view->setImage(nullptr);
  EXPECT_EQ(view->imageWrapper(), nullptr);
  host->renderFrameIfNeeded();
  const Pixels kept = screenPixels(*host);
  EXPECT_TRUE(near(kept.at(80, 70), kQuadrant[0])) << "the image stays on screen";
  EXPECT_TRUE(near(kept.at(160, 130), kQuadrant[3]));

  view->redraw();
  const Pixels redrawn = screenPixels(*host);
  EXPECT_TRUE(near(redrawn.at(80, 70), kGreyRgb)) << "the next draw shows the grey only";
  EXPECT_TRUE(near(redrawn.at(160, 130), kGreyRgb));
}

TEST_F(PreviewViewTest, ARenderDelegateDrawsInPlaceOfTheImage) {
  auto view = PXGLPreviewView::initWithFrame(previewFrame());
  ASSERT_NE(view, nullptr);
  auto delegate = std::make_shared<RecordingDelegate>([](PXRenderTarget& target) {
    target.setAsCurrentRenderTarget();
    target.setFillColor({1, 0, 1, 1});
    // The rectangle covers (10, 10) but not (80, 70). The second point lies where the image would
    // be red, so finding grey there shows that the delegate replaced the image.
    target.fillRectOrigin_size({0, 0}, {40, 30});
  });
  view->setRenderDelegate(delegate);
  auto image = quadrantImage(100, 80);
  view->setImage(image);
  EXPECT_EQ(view->imageWrapper(), image) << "the wrapper is stored all the same";
  // Attaching the delegate and setting the image together cause one draw, not two.
  EXPECT_EQ(delegate->calls, 1);
  Pixels drawn = readTarget(*view->renderTarget());
  EXPECT_TRUE(near(drawn.at(10, 10), {255, 0, 255})) << "the delegate's drawing";
  EXPECT_TRUE(near(drawn.at(80, 70), kGreyRgb)) << "cleared to the view's grey, the image not drawn";

  view->redraw();
  EXPECT_EQ(delegate->calls, 2);

  // Held weakly: once the delegate is gone the view draws its image again.
  delegate.reset();
  // The image set while the delegate was attached comes back without another setImage call,
  // because the view had kept its wrapper.
  view->redraw();
  drawn = readTarget(*view->renderTarget());
  EXPECT_TRUE(near(drawn.at(10, 10), kGreyRgb));
  EXPECT_TRUE(near(drawn.at(80, 70), kQuadrant[0]));
}

// A preview view that is its own delegate, as the crop and straighten
// previews are: the grey, then the grid over gridRect.
class GridPreviewView : public PXGLPreviewView, public PXGLPreviewViewRenderDelegate {
 public:
  using PXGLPreviewView::PXGLPreviewView;
  void render(PXRenderTarget& target) override {
    // drawGrid is not told where to draw, so the target has to be made current first.
    target.setAsCurrentRenderTarget();
    drawGrid(gridRect);
  }
  // Measured in drawable pixels, not points. Assigning it draws nothing by itself; a redraw has to
  // follow.
  gfx::Rect gridRect;
};

TEST_F(PreviewViewTest, TheGridDarkensTheSurroundAndDrawsThirdsAndBorder) {
  auto view = PXPreviewView::makePreviewView<GridPreviewView>(previewFrame());
  ASSERT_NE(view, nullptr);
  // The view holds its delegate weakly, so being its own delegate does not create a cycle that
  // keeps it alive.
  view->setRenderDelegate(view);

  // Thirds at x 80 and 120, y 80 and 130; the border on x 40 and 160, y 30
  // and 180. Screen scale 2: thirds lines 4 then 2 pixels wide, border 8
  // then 4 pixels.
  view->gridRect = gfx::makeRect(40, 30, 120, 150);
  view->redraw();
  Pixels drawn = readTarget(*view->renderTarget());
  // Half of 51 is 25.5 and integer division gives 25, so the tolerance of one accepts the blend
  // rounded either way.
  const int darkened = kGrey / 2;  // black at 0.5 over the grey
  EXPECT_TRUE(near(drawn.at(10, 10), {darkened, darkened, darkened})) << "above the grid";
  EXPECT_TRUE(near(drawn.at(20, 100), {darkened, darkened, darkened})) << "left of it";
  EXPECT_TRUE(near(drawn.at(200, 100), {darkened, darkened, darkened})) << "right of it";
  EXPECT_TRUE(near(drawn.at(100, 190), {darkened, darkened, darkened})) << "below it";
  EXPECT_TRUE(near(drawn.at(60, 55), kGreyRgb)) << "inside a cell";

  // Captures drawn by reference, so after the second readTarget below it reads the new frame. One
  // channel is enough, since everything in these frames is black, white or grey.
  const auto brightness = [&](int x, int y) { return drawn.at(x, y).g; };
  // Thirds lines: the white line (2 pixels) over the black one (4 pixels),
  // each with soft edges; the cells beside them stay grey.
  for (const int x : {80, 120}) {
    // Centred on x, the white line covers x - 1 and x, and the black one x - 2 to x + 1. The limit
    // of 110 is over twice the grey of 51, which still leaves room for the soft edges.
    EXPECT_GT(brightness(x - 1, 105), 110) << "vertical third at " << x;
    EXPECT_GT(brightness(x, 105), 110) << "vertical third at " << x;
    EXPECT_LT(brightness(x - 2, 105), kGrey) << "its black edge at " << x;
    // Pixels x - 5 and x + 4 both lie three pixels beyond the black line, so a line that is too
    // wide or off centre would reach one of them.
    EXPECT_TRUE(near(drawn.at(x - 5, 105), kGreyRgb)) << "beside the third at " << x;
    EXPECT_TRUE(near(drawn.at(x + 4, 105), kGreyRgb)) << "beside the third at " << x;
  }
  for (const int y : {80, 130}) {
    EXPECT_GT(brightness(100, y - 1), 110) << "horizontal third at " << y;
    EXPECT_GT(brightness(100, y), 110) << "horizontal third at " << y;
    EXPECT_TRUE(near(drawn.at(100, y - 5), kGreyRgb)) << "beside the third at " << y;
    EXPECT_TRUE(near(drawn.at(100, y + 4), kGreyRgb)) << "beside the third at " << y;
  }
  // The border: white over 38 to 42 (the middle nearly opaque), the black
  // one a little wider, the darkened surround beyond.
  EXPECT_GT(brightness(39, 100), 230);
  EXPECT_GT(brightness(40, 100), 230);
  EXPECT_GT(brightness(38, 100), 150);
  EXPECT_GT(brightness(41, 100), 150);
  // Pixel 37 is black over the darkened surround and 42 is black over the plain grey inside the
  // grid, hence the two different limits.
  EXPECT_LT(brightness(37, 100), darkened);
  EXPECT_LT(brightness(42, 100), kGrey);
  EXPECT_TRUE(near(drawn.at(30, 100), {darkened, darkened, darkened}));
  EXPECT_GT(brightness(100, 30), 230) << "top border";
  EXPECT_GT(brightness(160, 100), 230) << "right border";
  EXPECT_GT(brightness(100, 180), 230) << "bottom border";
  // Column 5 runs through the darkened surround, where blending a half-transparent black could
  // otherwise have lowered the alpha.
  for (int y = 0; y < kH; ++y) ASSERT_EQ(drawn.at(5, y).a, 255) << "the frame stays opaque";

  // A grid over the whole target darkens nothing.
  view->gridRect = gfx::makeRect(0, 0, kW, kH);
  view->redraw();
  drawn = readTarget(*view->renderTarget());
  // The point (200, 160) was in the darkened surround of the first grid, so plain grey here also
  // shows that the frame was cleared before this draw.
  EXPECT_TRUE(near(drawn.at(40, 40), kGreyRgb));
  EXPECT_TRUE(near(drawn.at(200, 160), kGreyRgb));
  EXPECT_GT(brightness(80, 100), 110) << "the thirds are drawn";
  // This border is centred on x = 0, so half of it falls outside the target. Pixel 1 is its soft
  // inner edge, like pixel 41 before, which is why the limit is 150 and not 230.
  EXPECT_GT(brightness(1, 100), 150) << "the border is drawn";
}

TEST_F(PreviewViewTest, AViewWithoutPixelsIsRefused) {
  fnd::LogCapture log;
  // A width of zero leaves no pixels for a framebuffer. Creation then returns null and logs a
  // single message, so callers have to check the result.
  EXPECT_EQ(PXGLPreviewView::initWithFrame(gfx::makeRect(0, 0, 0, 100)), nullptr);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(log.countContaining("glCheckFramebufferStatus Failed."), 1u);

  log.clear();
  auto view = PXGLPreviewView::initWithFrame(gfx::makeRect(0, 0, 30, 20));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(log.count(), 0u);
  // 30 x 20 points at scale 2 make 60 x 40 pixels, so (30, 20) is the middle. The view has drawn
  // before any image was set or redraw called.
  EXPECT_TRUE(near(readTarget(*view->renderTarget()).at(30, 20), kGreyRgb)) << "the first frame is the grey";
}

TEST_F(PreviewViewTest, ThePlainViewShowsTheImageInItsSubview) {
  auto view = PXPreviewView::initWithFrame(previewFrame());
  ASSERT_NE(view, nullptr);
  auto image = quadrantImage(60, 40);
  view->setImage(image);
  EXPECT_EQ(view->imageWrapper(), image);
  const auto shown = view->getLayerContentCGImage();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->scale(), screenScale());
  // 60 x 40 pixels at scale 2 are 30 x 20 points. Centred on (60, 50) points, the image covers
  // screen columns 90 to 149 and rows 80 to 119, and the probes below rely on that.
  EXPECT_EQ(view->imageLayer()->bounds(), gfx::makeRect(0, 0, 30, 20)) << "its size in points";
  EXPECT_EQ(view->imageLayer()->center(), (gfx::Point{60, 50})) << "the centre of the preview area";

  auto host = showOnScreen(view);
  const Pixels screen = screenPixels(*host);
  EXPECT_TRUE(near(screen.at(95, 85), kQuadrant[0]));
  EXPECT_TRUE(near(screen.at(144, 114), kQuadrant[3]));
  EXPECT_TRUE(near(screen.at(80, 70), {255, 255, 255})) << "the plain view draws no background";

  view->setImage(nullptr);
  EXPECT_EQ(view->getLayerContentCGImage(), nullptr);
  // Here null takes the image off the screen without a redraw call, unlike PXGLPreviewView, which
  // keeps its last frame.
  EXPECT_TRUE(near(screenPixels(*host).at(120, 100), {255, 255, 255}));
}

}  // namespace
