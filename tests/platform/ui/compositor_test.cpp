/*
 * Checks that frames composed with GL show the right pixels, that no more is drawn than needed,
 * and that the CPU compositor gives the same bytes. Most tests build a window of 160 x 240 points,
 * 320 x 480 pixels on the fixture's screen, change it and read a screenshot from a headless host,
 * while the compositor's counters tell what a frame cost. The reference for a frame is the CPU's
 * drawing or a second host that draws each frame whole. A screenshot can compose a frame itself,
 * so counters about the frame before it are read first.
 */
#include "platform/ui/compositor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/core_data_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"
#include "platform/gl/target.h"
#include "platform/graphics/codec.h"
#include "platform/ui/animation.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/compositor_parts.h"
#include "platform/ui/gl_view.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/key.h"
#include "platform/ui/software_compositor.h"
#include "platform/ui/text_field.h"
#include "tests/platform/ui/fixture_screen.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/test_support.h"

namespace compositor_test {

namespace compositing = ui::compositing;
using uitest::Rgb;

// Gives each test a virtual clock, the fixture screen's profile and a slot for the window. Queued
// main-loop work is run off in both the constructor and the destructor, whose bodies run while the
// clock, the screen override and the window slot exist: what an earlier test left does not run in
// the middle of this one, and what this one left does not wait for the next.
class CompositorTest : public EngineGLTest {
 protected:
  CompositorTest() : screen_(uitest::fixtureProfile()) { dispatch::runPending(); }
  ~CompositorTest() override { dispatch::runPending(); }

  // A plain window over the fixture screen with a white root view.
  std::shared_ptr<ui::View> makePlainScreen() {
    // Replaces the window of an earlier call, so tests that loop get a fresh one for each case.
    // The returned root is also held by the window.
    window_ = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 160, 240));
    auto root = std::make_shared<ui::View>(gfx::makeRect(0, 0, 160, 240));
    root->setBackgroundColor(gfx::Color::white(1));
    window_->addSubview(root);
    window_->makeKeyAndVisible();
    return root;
  }

  // First of the three, so it is destroyed last, after the window pointer has gone.
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<ui::Window> window_;
};

// The same window composed on the CPU: how many bytes differ from the GL
// frame `shot`, and by how much at most. Nothing when the CPU refused, with
// its reason.
struct CPUFrame {
  std::shared_ptr<gfx::Image> image;
  std::string why;
  // Left at 0 when the CPU refused, so a caller has to look at image before it reads anything into
  // these two.
  size_t differing = 0;
  int largest = 0;
};
CPUFrame composeAsCPU(ui::Window& window, const gfx::Image& shot) {
  // The size comes from the shot, so that the two byte arrays below have one length and one
  // layout; bind is left unset, as the CPU gives back an image.
  ui::CompositorTarget target;
  target.pixelWidth = shot.pixelWidth();
  target.pixelHeight = shot.pixelHeight();
  target.scale = ui::mainScreen().scale;
  CPUFrame frame;
  frame.image = ui::composeOnCPU(window, target, &frame.why);
  if (!frame.image) return frame;
  const fnd::Data cpu = frame.image->copyPixels(gfx::PixelLayout::RGBX);
  const fnd::Data gl = shot.copyPixels(gfx::PixelLayout::RGBX);
  for (size_t i = 0; i < cpu.size(); ++i) {
    const int d = std::abs(int(cpu[i]) - int(gl[i]));
    frame.differing += d != 0;
    frame.largest = std::max(frame.largest, d);
  }
  return frame;
}

// The CPU draws the window's frame as GL drew `shot`, byte for byte.
void expectSameOnCPU(ui::Window& window, const gfx::Image& shot) {
  const CPUFrame cpu = composeAsCPU(window, shot);
  // An ASSERT in a helper returns from the helper alone; the calling test goes on after a refusal.
  ASSERT_NE(cpu.image, nullptr) << cpu.why;
  EXPECT_EQ(cpu.differing, 0u) << "bytes that differ from GL's, by up to " << cpu.largest;
}

void expectColor(const uitest::ScreenPixels& shot, gfx::Point at, Rgb expected, int tolerance, const std::string& what) {
  const Rgb got = shot.at(at);
  EXPECT_NEAR(got.r, expected.r, tolerance) << what;
  EXPECT_NEAR(got.g, expected.g, tolerance) << what;
  EXPECT_NEAR(got.b, expected.b, tolerance) << what;
}

TEST_F(CompositorTest, TheFixtureScreenShowsEachPartWhereItBelongs) {
  auto fixture = uitest::makeFixtureScreen();
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_EQ(host->pixelWidth(), 320);
  ASSERT_EQ(host->pixelHeight(), 480);

  testsupport::TempDir dir;
  const std::string path = (dir.path() / "screen.png").string();
  // The frame goes through a PNG file and back, so writing it and decoding it are checked with the
  // same probes.
  ASSERT_TRUE(host->screenshotPNG(path));
  const std::shared_ptr<gfx::Image> shot = gfx::decodeImageFile(path);
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->pixelWidth(), 320);
  ASSERT_EQ(shot->pixelHeight(), 480);

  namespace probe = uitest::probe;
  struct Probe {
    const char* what;
    gfx::Point at;
    Rgb expected;
    int tolerance;
  };
  // How two of the colours come about: red at alpha 0.3 over white leaves 255 x 0.7 = 178 in green
  // and blue, and a shadow 0.8 x 0.933 = 0.746 dark leaves 255 x 0.254 = 65.
  const Probe probes[] = {
      {"label background", probe::kLabelInside, {51, 102, 204}, 2},
      {"outside the label's rounded corner", probe::kLabelCorner, {255, 255, 255}, 2},
      // 3 points inside a shadow of sigma 2 at opacity 0.8: 0.8 x 0.933 dark.
      {"shadow below the label", probe::kBelowLabel, {65, 65, 65}, 8},
      {"no shadow above the label", probe::kAboveLabel, {255, 255, 255}, 2},
      {"red image at alpha 0.3 over white", probe::kImage, {255, 178, 178}, 2},
      {"GL view cleared to grey 0.2", probe::kGLView, {51, 51, 51}, 1},
      {"scrolled strip shows its second block", probe::kStrip, {0, 204, 0}, 1},
      {"the strip clips its third block", probe::kRightOfStrip, {255, 255, 255}, 1},
      {"tap target", probe::kTapTarget, {0, 153, 0}, 1},
  };
  const uitest::ScreenPixels pixels(*shot);
  for (const Probe& p : probes) expectColor(pixels, p.at, p.expected, p.tolerance, p.what);

  // The text: white strokes on the label's blue, in its middle.
  int white = 0;
  int blue = 0;
  // Steps of half a point visit each pixel once: 32 rows of 120. Smoothed edges of the strokes lie
  // between the two limits and count as neither.
  for (double y = 20; y < 36; y += 0.5) {
    for (double x = 30; x < 90; x += 0.5) {
      const Rgb c = pixels.at({x, y});
      if (c.r > 230 && c.g > 230 && c.b > 230) ++white;
      if (c.r < 60 && c.b > 190) ++blue;
    }
  }
  EXPECT_GT(white, 60);
  EXPECT_GT(blue, 600);
}

TEST_F(CompositorTest, SyntheticTouchesTapAndScroll) {
  auto fixture = uitest::makeFixtureScreen();
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->tap(uitest::probe::kTapTarget);
  // Drag the strip to the left by 60 points: its third (blue) block comes in.
  host->drag({110, 150}, {50, 150}, 6);
  // Gives the strip a second after the finger has left before its offset is read.
  host->advance(1.0);
  EXPECT_GT(fixture->strip->contentOffset().x, 150);

  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  const uitest::ScreenPixels pixels(*shot);
  // The target was green (0, 153, 0) before the tap, so this colour is the sign that the tap
  // reached it.
  expectColor(pixels, uitest::probe::kTapTarget, {204, 0, 204}, 1, "tapped target");
  expectColor(pixels, {130, 150}, {0, 0, 255}, 1, "the strip's third block");
}

TEST_F(CompositorTest, TwoSyntheticFingersMoveAboutTheirCentre) {
  auto root = makePlainScreen();
  auto recorder = std::make_shared<uitest::TouchRecorder>(gfx::makeRect(0, 0, 160, 240));
  recorder->setMultipleTouchEnabled(true);
  root->addSubview(recorder);
  auto host = ui::HeadlessHost::create(uiGLContext());
  // 40 points apart side by side, then 80 apart one above the other.
  host->twoFingerGesture({80, 120}, 40, 80, 0, std::numbers::pi / 2, 4);
  ASSERT_EQ(recorder->began.size(), 2u);
  EXPECT_EQ(recorder->began[0], (gfx::Point{60, 120}));
  EXPECT_EQ(recorder->began[1], (gfx::Point{100, 120}));
  EXPECT_EQ(recorder->moved, 8);
  ASSERT_EQ(recorder->ended.size(), 2u);
  EXPECT_NEAR(recorder->ended[0].x, 80, 1e-9);
  EXPECT_NEAR(recorder->ended[0].y, 80, 1e-9);
  EXPECT_NEAR(recorder->ended[1].x, 80, 1e-9);
  EXPECT_NEAR(recorder->ended[1].y, 160, 1e-9);
  EXPECT_EQ(window_->activeTouchCount(), 0u);
}

TEST_F(CompositorTest, OnlyChangedContentIsUploadedAgain) {
  auto fixture = uitest::makeFixtureScreen();
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_TRUE(host->renderFrameIfNeeded());
  const ui::Compositor* compositor = host->compositor();
  ASSERT_NE(compositor, nullptr);
  // The label's text and the image are the only views with content.
  EXPECT_EQ(compositor->uploadCount(), 2u);
  EXPECT_EQ(compositor->cachedLayerCount(), 2u);
  EXPECT_EQ(fixture->glDraws, 1);

  EXPECT_FALSE(host->renderFrameIfNeeded()) << "nothing changed: no frame";
  // Forced, the frame is composed although nothing is marked; the upload count staying at 2 shows
  // that a bitmap is judged by its own changes and not by the frame's.
  EXPECT_TRUE(host->renderFrame());
  EXPECT_EQ(compositor->uploadCount(), 2u) << "a forced frame uploads nothing";

  // Position and background colour are applied when the frame is drawn; they are not part of the
  // uploaded bitmap.
  fixture->label->setCenter({70, 40});
  fixture->tapTarget->setBackgroundColor(gfx::Color::rgb(1, 1, 0));
  EXPECT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(compositor->uploadCount(), 2u) << "moving and recolouring keep the bitmaps";

  fixture->label->setText("Photo");
  EXPECT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(compositor->uploadCount(), 3u) << "new text: the label alone";

  fixture->image->setHidden(true);
  EXPECT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(compositor->cachedLayerCount(), 2u) << "a hidden view keeps its texture";
  fixture->image->setHidden(false);
  EXPECT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(compositor->uploadCount(), 3u);

  // The fixture still holds the view, so what gives the texture back is its leaving the window, at
  // the next frame, and not its destruction.
  fixture->image->removeFromSuperview();
  EXPECT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(compositor->cachedLayerCount(), 1u) << "a view that left the window gives its texture back";
  fixture->image.reset();

  EXPECT_EQ(fixture->glDraws, 1) << "the GL view draws only when marked";
  // A GL view draws into its own drawable; the frames above reused that, and a redraw adds no
  // upload.
  fixture->glView->setNeedsRedraw();
  EXPECT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(fixture->glDraws, 2);
  EXPECT_EQ(compositor->uploadCount(), 3u);
}

// A texture let go of serves the next view of its size: a list that makes
// views as they scroll in and drops those that leave has the driver make
// almost none, and each view shows its own picture in the one it is given.
// The spare textures are bounded.
TEST_F(CompositorTest, AReleasedTextureServesTheNextViewOfItsSize) {
  auto root = makePlainScreen();
  auto host = ui::HeadlessHost::create(uiGLContext());
  const auto tile = [&](uitest::Rgb colour, gfx::Rect frame) {
    // Two pixels to a point, the screen's scale, so the picture has the size of the view in
    // pixels: 40 points make 80.
    auto view = std::make_shared<ui::ImageView>(uitest::solidImage(int(frame.width() * 2), int(frame.height() * 2),
                                                                   colour.r, colour.g, colour.b, 2));
    view->setFrame(frame);
    root->addSubview(view);
    return view;
  };
  const gfx::Rect place = gfx::makeRect(10, 20, 40, 40);
  auto shown = tile({255, 0, 0}, place);
  ASSERT_TRUE(host->renderFrameIfNeeded());
  const ui::Compositor* compositor = host->compositor();
  ASSERT_NE(compositor, nullptr);
  const uint64_t made = compositor->layerTexturesMade();
  EXPECT_GE(made, 1u);
  for (int i = 0; i < 12; ++i) {
    // Colours alternate so that a texture passed on with its old picture would show the wrong one.
    const uitest::Rgb colour = i % 2 ? uitest::Rgb{255, 0, 0} : uitest::Rgb{0, 255, 0};
    // The old view goes and the new one comes in the same frame, when the old texture is not yet
    // free. So the first round may make a second texture; from then on the two can take turns,
    // which is why the limit below is one more.
    shown->removeFromSuperview();
    shown = tile(colour, place);
    ASSERT_TRUE(host->renderFrameIfNeeded());
    expectColor(uitest::ScreenPixels(*host->screenshot()), {30, 40}, colour, 1, "its own picture");
  }
  // The first that followed came in the frame its forerunner left in.
  EXPECT_LE(compositor->layerTexturesMade(), made + 1) << "the views that followed took the ones let go of";

  // One of another size gets a texture of its own.
  const uint64_t before = compositor->layerTexturesMade();
  tile({0, 0, 255}, gfx::makeRect(80, 20, 30, 30));
  ASSERT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(compositor->layerTexturesMade(), before + 1);
  expectColor(uitest::ScreenPixels(*host->screenshot()), {95, 35}, {0, 0, 255}, 1, "its picture");

  // Many let go at once: the spare ones keep no more than their bound.
  std::vector<std::shared_ptr<ui::ImageView>> many;
  // Each is 240 x 240 pixels, and the 24 are in the window together, so none can take over
  // another's texture; they are then let go of in one frame.
  for (int i = 0; i < 24; ++i) many.push_back(tile({0, 0, 0}, gfx::makeRect(0, 100, 120, 120)));
  ASSERT_TRUE(host->renderFrameIfNeeded());
  for (const auto& view : many) view->removeFromSuperview();
  many.clear();
  ASSERT_TRUE(host->renderFrameIfNeeded());
  EXPECT_GT(compositor->spareTextureBytes(), 0u);
  EXPECT_LE(compositor->spareTextureBytes(), ui::Compositor::kSpareTextureBytes);
}

TEST_F(CompositorTest, FramesFollowRunningAnimations) {
  auto root = makePlainScreen();
  auto square = std::make_shared<ui::View>(gfx::makeRect(20, 20, 40, 40));
  square->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  root->addSubview(square);
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_TRUE(host->renderFrameIfNeeded());

  ui::animate(1.0, 0, ui::AnimationCurve::Linear, [&] { square->setAlpha(0); });
  EXPECT_TRUE(host->renderFrameIfNeeded());
  // advance() moves the clock and shows frames on its way; half of the linear second gives alpha
  // 0.5, black over white at 128.
  host->advance(0.5);
  EXPECT_TRUE(host->renderFrameIfNeeded()) << "the scene is unchanged, but the animation runs";
  expectColor(uitest::ScreenPixels(*host->screenshot()), {40, 40}, {128, 128, 128}, 2, "half way to transparent");
  // Reaches 1.1 s, past the end at 1.0. One more frame asked for after that would mean that the
  // host does not come to rest.
  host->advance(0.6);
  EXPECT_FALSE(host->renderFrameIfNeeded()) << "the animation ended with the frame advance() showed";
  expectColor(uitest::ScreenPixels(*host->screenshot()), {40, 40}, {255, 255, 255}, 1, "gone");
}

// However late the frames come, and however many are dropped, the last one
// shown is the final state: a person looks at what stays on the screen, not
// at a frame composed on demand.
TEST_F(CompositorTest, AnimationsComeToRestHoweverLateOrFewTheirFrames) {
  struct Case {
    const char* what;
    std::function<void(ui::View& square)> start;
    // Optional: applied at 0.1 s, while the first animation runs.
    std::function<void(ui::View& square)> interrupt;
    gfx::Point probe;
    Rgb expected;
  };
  const Case cases[] = {
      {"a fade out", [](ui::View& v) { ui::animate(0.25, [&] { v.setAlpha(0); }); }, nullptr, {40, 40},
       {255, 255, 255}},
      {"a slide down",
       [](ui::View& v) { ui::animate(0.25, [&] { v.setCenter({40, 140}); }); }, nullptr, {40, 140}, {0, 0, 0}},
      {"a fade out turned back by a fade in",
       [](ui::View& v) { ui::animate(0.25, [&] { v.setAlpha(0); }); },
       [](ui::View& v) { ui::animate(0.25, [&] { v.setAlpha(1); }); }, {40, 40}, {0, 0, 0}},
      {"a slide turned elsewhere",
       [](ui::View& v) { ui::animate(0.25, [&] { v.setCenter({40, 140}); }); },
       [](ui::View& v) { ui::animate(0.25, [&] { v.setCenter({120, 40}); }); }, {120, 40}, {0, 0, 0}},
      {"a layer animation that ends where the model is",
       [](ui::View& v) {
         auto slide = ui::BasicAnimation::position({40, 140}, {40, 40});
         slide.duration = 0.25;
         v.addAnimation(slide, "slide");
       },
       nullptr, {40, 40}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = makePlainScreen();
    auto square = std::make_shared<ui::View>(gfx::makeRect(20, 20, 40, 40));
    square->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
    root->addSubview(square);
    auto host = ui::HeadlessHost::create(uiGLContext());
    ASSERT_TRUE(host->renderFrameIfNeeded());

    c.start(*square);
    // Frames at uneven times, every other one dropped; the last one shown
    // comes just before the end.
    const double start = clock_->nowSeconds();
    const struct {
      double at;
      bool shown;
    } frames[] = {{0.013, true}, {0.05, false}, {0.1, true}, {0.19, false}, {0.23, true}, {0.61, true}};
    for (const auto& frame : frames) {
      // Moves the clock itself and not through the host, which would show frames of its own. The
      // step is the difference to the wanted time, so rounding does not add up.
      clock_->advance(start + frame.at - clock_->nowSeconds());
      // The comparison with 0.1 is exact because both sides come from the same literal. The second
      // animation then ends at 0.35 s, between the frames at 0.23 and 0.61 s.
      if (c.interrupt && frame.at == 0.1) c.interrupt(*square);
      if (frame.shown) host->renderFrameIfNeeded();
    }
    if (c.interrupt) {
      clock_->advance(0.2);
      host->renderFrameIfNeeded();
    }
    // What was last put on the screen. A screenshot would not do, as it can compose the final
    // state at that moment and hide a frame that was missed.
    const auto shown = host->shownFrame();
    ASSERT_NE(shown, nullptr);
    expectColor(uitest::ScreenPixels(*shown), c.probe, c.expected, 1, "the frame left on the screen");
    EXPECT_EQ(ui::runningAnimationCount(), 0u);
    // The window is let go of before the next case makes its own.
    window_.reset();
  }
}

TEST_F(CompositorTest, TransformsOpacityBordersAndClipsReachTheScreen) {
  auto root = makePlainScreen();
  // A square turned by 45 degrees about its centre (60, 60).
  auto turned = std::make_shared<ui::View>(gfx::makeRect(40, 40, 40, 40));
  // Half the diagonal is 20 x 1.414 = 28.3, so the turned square reaches from y = 31.7 to 88.3:
  // (60, 34) is inside it, while (42, 42), by a corner of the unturned square, is outside.
  turned->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  turned->setTransform(gfx::AffineTransform::makeRotation(std::numbers::pi / 4));
  root->addSubview(turned);
  // Opacity multiplies down the tree: 0.5 x 0.5 of black.
  auto faded = std::make_shared<ui::View>(gfx::makeRect(100, 40, 40, 40));
  // Black at 0.25 over white leaves 255 x 0.75 = 191.
  faded->setAlpha(0.5);
  auto inner = std::make_shared<ui::View>(gfx::makeRect(0, 0, 40, 40));
  inner->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  inner->setAlpha(0.5);
  faded->addSubview(inner);
  root->addSubview(faded);
  // A clipping view with a border over a subview that overflows it.
  auto framed = std::make_shared<ui::View>(gfx::makeRect(40, 120, 60, 60));
  framed->setClipsToBounds(true);
  framed->setBorderWidth(4);
  framed->setBorderColor(gfx::Color::rgb(0, 0, 1));
  auto overflow = std::make_shared<ui::View>(gfx::makeRect(-30, -30, 200, 200));
  // In the window it spans x 10 to 210 and y 90 to 290; the clip leaves x 40 to 100 and y 120 to
  // 180, and the border covers the outer 4 points of that.
  overflow->setBackgroundColor(gfx::Color::rgb(1, 0, 0));
  framed->addSubview(overflow);
  root->addSubview(framed);
  // A scale of 2 about the centre (40, 210): the 10-point square covers 20.
  auto scaled = std::make_shared<ui::View>(gfx::makeRect(35, 205, 10, 10));
  // Spans 30 to 50 across and 200 to 220 down once scaled, so (32, 202) is inside it though
  // outside its size before scaling.
  scaled->setBackgroundColor(gfx::Color::rgb(0, 1, 0));
  scaled->setTransform(gfx::AffineTransform::makeScale(2, 2));
  root->addSubview(scaled);

  auto host = ui::HeadlessHost::create(uiGLContext());
  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  // The CPU draws the same frame, turned, scaled and clipped.
  expectSameOnCPU(*window_, *shot);
  struct Probe {
    const char* what;
    gfx::Point at;
    Rgb expected;
  };
  const Probe probes[] = {
      {"turned square's top corner, above the unturned square", {60, 34}, {0, 0, 0}},
      {"unturned square's corner, outside the turned one", {42, 42}, {255, 255, 255}},
      {"opacity 0.5 x 0.5", {120, 60}, {191, 191, 191}},
      {"border, inside the bounds over the subview", {42, 150}, {0, 0, 255}},
      {"subview inside the clip", {70, 150}, {255, 0, 0}},
      {"subview outside the clip", {30, 150}, {255, 255, 255}},
      {"subview beyond the clip's far edge", {110, 190}, {255, 255, 255}},
      {"scaled square, beyond its model size", {32, 202}, {0, 255, 0}},
      {"just outside the scaled square", {28, 210}, {255, 255, 255}},
  };
  const uitest::ScreenPixels pixels(*shot);
  for (const Probe& p : probes) expectColor(pixels, p.at, p.expected, 2, p.what);

  // A translucent bitmap stretched between texels: the driver weighs them
  // in fixed point, the CPU in floating point, a level or two apart.
  std::vector<uint8_t> checker(7 * 5 * 4);
  // 7 x 5 pixels of alternating alpha, 255 and 96; as a row has an odd number of pixels, the
  // pattern shifts from row to row. The colours are multiplied by the alpha, as the premultiplied
  // layout requires, so none exceeds it.
  for (size_t i = 0; i < checker.size(); i += 4) {
    const uint8_t a = i % 8 == 0 ? 255 : 96;
    checker[i] = uint8_t(i * 7 % 256 * a / 255);
    checker[i + 1] = uint8_t(i * 3 % 256 * a / 255);
    checker[i + 2] = uint8_t(i % 256 * a / 255);
    checker[i + 3] = a;
  }
  auto stretched = std::make_shared<ui::View>(gfx::makeRect(110, 120, 30, 30));
  stretched->setContents(
      gfx::Image::createFromPixels(checker.data(), 7 * 4, 7, 5, gfx::PixelLayout::RGBAPremultiplied));
  stretched->setAlpha(0.8);
  root->addSubview(stretched);
  const auto withBitmap = host->screenshot();
  ASSERT_NE(withBitmap, nullptr);
  const CPUFrame near = composeAsCPU(*window_, *withBitmap);
  ASSERT_NE(near.image, nullptr) << near.why;
  EXPECT_LE(near.largest, 3);
}

TEST_F(CompositorTest, ContentIsCutToRoundedCornersAndCastsItsShadow) {
  auto root = makePlainScreen();
  // Gray and colour bitmaps both show as they are.
  auto gray = std::make_shared<ui::View>(gfx::makeRect(10, 10, 40, 40));
  // One byte a pixel, so a row takes 40 bytes, against 160 in a four-byte layout.
  std::vector<uint8_t> grayPixels(40 * 40, 128);
  gray->setContents(gfx::Image::createFromPixels(grayPixels.data(), 40, 40, 40, gfx::PixelLayout::Gray));
  root->addSubview(gray);
  // Clipping with a corner radius cuts the content; without the clip the
  // corner radius leaves the content whole.
  auto rounded = std::make_shared<ui::View>(gfx::makeRect(60, 10, 40, 40));
  rounded->setContents(uitest::solidImage(80, 80, 0, 0, 255, 2));
  // The corner's arc is centred 15 points in, at (75, 25). The probe at (61, 11) is 19.8 points
  // from there, more than the radius, and so cut away.
  rounded->setCornerRadius(15);
  rounded->setClipsToBounds(true);
  root->addSubview(rounded);
  auto square = std::make_shared<ui::View>(gfx::makeRect(110, 10, 40, 40));
  square->setContents(uitest::solidImage(80, 80, 0, 0, 255, 2));
  square->setCornerRadius(15);
  root->addSubview(square);
  // Without a background, the shadow takes the content's shape: a sharp red
  // copy 20 points lower.
  auto caster = std::make_shared<ui::View>(gfx::makeRect(10, 80, 40, 20));
  caster->setContents(uitest::solidImage(80, 40, 0, 0, 0, 2));
  caster->setShadowColor(gfx::Color::rgb(1, 0, 0));
  caster->setShadowOpacity(1);
  // Moves the shadow to y 100 to 120, clear of the view itself, where the probe at y 110 finds it.
  caster->setShadowOffset({0, 20});
  caster->setShadowRadius(0);
  root->addSubview(caster);
  // A view that clips shows no shadow.
  auto clipped = std::make_shared<ui::View>(gfx::makeRect(80, 80, 40, 20));
  clipped->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  // The same shadow offset and radius as above, under a background instead of content; the clip
  // cuts the shadow off, so the place 20 points lower must stay white.
  clipped->setClipsToBounds(true);
  clipped->setShadowOpacity(1);
  clipped->setShadowOffset({0, 20});
  clipped->setShadowRadius(0);
  root->addSubview(clipped);

  auto host = ui::HeadlessHost::create(uiGLContext());
  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  struct Probe {
    const char* what;
    gfx::Point at;
    Rgb expected;
  };
  const Probe probes[] = {
      {"gray bitmap", {30, 30}, {128, 128, 128}},
      {"rounded, clipped: the corner is cut", {61, 11}, {255, 255, 255}},
      {"rounded, clipped: the middle stays", {80, 30}, {0, 0, 255}},
      {"rounded, not clipped: the corner stays", {111, 11}, {0, 0, 255}},
      {"content", {30, 90}, {0, 0, 0}},
      {"content-shaped shadow", {30, 110}, {255, 0, 0}},
      {"beside the shadow", {55, 110}, {255, 255, 255}},
      {"no shadow under a clipping view", {100, 110}, {255, 255, 255}},
  };
  const uitest::ScreenPixels pixels(*shot);
  for (const Probe& p : probes) expectColor(pixels, p.at, p.expected, 2, p.what);

  // Shadows are GL's alone; the rest the CPU draws as GL does.
  const CPUFrame refused = composeAsCPU(*window_, *shot);
  EXPECT_EQ(refused.image, nullptr);
  EXPECT_EQ(refused.why, "a shadow");
  // The caster's shadow is what the CPU turned down. Once it is gone, the clipped view's shadow,
  // which shows nothing, does not stand in the way of a CPU frame.
  caster->removeFromSuperview();
  const auto without = host->screenshot();
  ASSERT_NE(without, nullptr);
  expectSameOnCPU(*window_, *without);
}

TEST_F(CompositorTest, WhatLiesUnderABlurViewIsBlurred) {
  auto root = makePlainScreen();
  // A thin black line down a white screen; the blur view covers its lower
  // half. Blurred, the line under the view all but melts into the white
  // around it; not blurred, it would show as the tint over black.
  auto line = std::make_shared<ui::View>(gfx::makeRect(79, 0, 2, 240));
  // Two points wide, x 79 to 81, so x = 80 is its middle. Left sharp under a tint 0.73 opaque, it
  // would be darker than the white beside it by about 255 x 0.27 = 69; the check below allows less
  // than 12.
  line->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  root->addSubview(line);
  auto blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 120, 160, 60));
  root->addSubview(blur);

  auto host = ui::HeadlessHost::create(uiGLContext());
  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  const uitest::ScreenPixels pixels(*shot);
  expectColor(pixels, {80, 60}, {0, 0, 0}, 2, "the line above the blur view stays sharp");
  const Rgb away = pixels.at({20, 150});
  const Rgb onLine = pixels.at({80, 150});
  EXPECT_GT(away.r, 70) << "the tint over white";
  EXPECT_LT(away.r - onLine.r, 12) << "the line under the view is blurred away";
  expectSameOnCPU(*window_, *shot);

  // Wherever the view stands and however it is cut, the CPU blurs as GL does.
  struct Case {
    const char* what;
    std::function<void(ui::BlurView&)> set;
  };
  // In the second case the left, right and bottom edges fall on half pixels: 13.25 x 2 = 26.5.
  const Case cases[] = {
      {"at the screen's top edge", [](ui::BlurView& v) { v.setFrame(gfx::makeRect(0, 0, 160, 50)); }},
      {"between pixels", [](ui::BlurView& v) { v.setFrame(gfx::makeRect(13.25, 101.5, 97.5, 41.75)); }},
      {"cut to rounded corners",
       [](ui::BlurView& v) {
         v.setFrame(gfx::makeRect(20, 90, 120, 80));
         v.setCornerRadius(14);
         v.setClipsToBounds(true);
       }},
      {"translucent", [](ui::BlurView& v) { v.setAlpha(0.6); }},
      {"turned", [](ui::BlurView& v) { v.setTransform(gfx::AffineTransform::makeRotation(0.3)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new view for each case: its frame, corners, alpha or transform do not carry over to the
    // next.
    auto view = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 120, 160, 60));
    c.set(*view);
    blur->removeFromSuperview();
    blur = view;
    root->addSubview(blur);
    const auto each = host->screenshot();
    ASSERT_NE(each, nullptr);
    expectSameOnCPU(*window_, *each);
  }

  // A view moved within what its kept blur read shows that blur: the same
  // pixels as a blur of what its new place reads.
  blur->removeFromSuperview();
  blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 120, 160, 60));
  root->addSubview(blur);
  ASSERT_NE(host->screenshot(), nullptr);
  // Read after a screenshot has made the blur for this place, so a rise after the move could only
  // come from the move.
  const uint64_t blurs = host->compositor()->backdropBlurCount();
  // Spans x 6 to 156 and y 131 to 176, inside the old frame's 0 to 160 and 120 to 180. Equal bytes
  // on the CPU then show that the kept blur holds the right pixels for the new place too.
  blur->setFrame(gfx::makeRect(6, 131, 150, 45));
  const auto moved = host->screenshot();
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(host->compositor()->backdropBlurCount(), blurs) << "the kept blur";
  expectSameOnCPU(*window_, *moved);
}

// Screenshots of two hosts of one window, byte for byte: how many bytes
// differ.
size_t differingBytes(ui::HeadlessHost& a, ui::HeadlessHost& b) {
  const auto one = a.screenshot();
  const auto other = b.screenshot();
  // A missing screenshot counts as the largest difference there is, so that a comparison with 0
  // fails.
  if (!one || !other) return SIZE_MAX;
  const fnd::Data x = one->copyPixels(gfx::PixelLayout::RGBX);
  const fnd::Data y = other->copyPixels(gfx::PixelLayout::RGBX);
  size_t differing = 0;
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) differing += x[i] != y[i];
  return differing;
}

// A GL view standing for the photo: stripes of its colour, drawn again when
// marked.
class PhotoGLView : public ui::GLView {
 public:
  explicit PhotoGLView(const gfx::Rect& frame) : GLView(frame) {
    setDrawCallback([this](ui::GLView&, gl::OffscreenTarget& drawable) {
      drawable.bindAndClear(0.9f, 0.9f, 0.9f, 1);
      // The scissor confines each clear to a stripe 8 pixels wide, one every 24. It is switched
      // off at the end, as the setting belongs to the context: left on, it would cut down whatever
      // is drawn next.
      glEnable(GL_SCISSOR_TEST);
      for (int x = 0; x < drawable.width(); x += 24) {
        glScissor(x, 0, 8, drawable.height());
        glClearColor(red, 0.3f, 0.1f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      glDisable(GL_SCISSOR_TEST);
    });
  }
  // Read at each draw. Changing it shows nothing until the view is marked with setNeedsRedraw().
  float red = 0.8f;
};

// The screen under a sheet: a photo at the top, a dark line and a view with
// a shadow; a blur view over the lower half, and on it a caret and a text
// field. Something far above the blur view stays out of its blur's reach.
struct SheetScene {
  std::shared_ptr<ui::View> root;
  std::shared_ptr<PhotoGLView> photo;
  std::shared_ptr<ui::View> line;
  std::shared_ptr<ui::View> shadowed;
  std::shared_ptr<ui::View> far;
  std::shared_ptr<ui::BlurView> blur;
  std::shared_ptr<ui::View> caret;
  std::shared_ptr<ui::TextField> field;
};

// Each step changes the scene and renders it, and the rise in the blur count tells whether the
// backdrop was blurred again. The steps build on one another: a view removed in one stays away in
// those that follow. After each, the frame must equal one from a host that keeps no frames, or a
// stale blur would pass unnoticed.
TEST_F(CompositorTest, ABackdropIsBlurredAgainOnlyWhenWhatLiesBeneathItChanged) {
  SheetScene scene;
  scene.root = makePlainScreen();
  // Spans y 4 to 16, more than 100 points above the blur view's top edge at 140.
  scene.far = std::make_shared<ui::View>(gfx::makeRect(10, 4, 20, 12));
  scene.far->setBackgroundColor(gfx::Color::rgb(0, 0.5, 0));
  scene.root->addSubview(scene.far);
  scene.photo = std::make_shared<PhotoGLView>(gfx::makeRect(0, 60, 160, 100));
  scene.root->addSubview(scene.photo);
  scene.line = std::make_shared<ui::View>(gfx::makeRect(70, 60, 4, 180));
  scene.line->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  scene.root->addSubview(scene.line);
  scene.shadowed = std::make_shared<ui::View>(gfx::makeRect(100, 110, 40, 20));
  scene.shadowed->setBackgroundColor(gfx::Color::rgb(0.2, 0.3, 0.9));
  scene.shadowed->setShadowOpacity(0.8);
  scene.shadowed->setShadowOffset({0, 4});
  scene.shadowed->setShadowRadius(4);
  scene.root->addSubview(scene.shadowed);
  scene.blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 140, 160, 100));
  scene.root->addSubview(scene.blur);
  scene.caret = std::make_shared<ui::View>(gfx::makeRect(20, 20, 2, 16));
  scene.caret->setBackgroundColor(gfx::Color::rgb(0, 0.48, 1));
  // On the content view, the caret and the field are drawn over the blur and are no part of what
  // it reads.
  scene.blur->contentView()->addSubview(scene.caret);
  scene.field = std::make_shared<ui::TextField>(gfx::makeRect(30, 50, 110, 30));
  scene.blur->contentView()->addSubview(scene.field);

  // One host keeps its frames and draws what changed; the other draws every
  // frame whole, as on a driver that keeps nothing.
  auto host = ui::HeadlessHost::create(uiGLContext());
  auto whole = ui::HeadlessHost::create(uiGLContext());
  whole->setKeepsFrames(false);
  ASSERT_TRUE(host->renderFrame());
  ASSERT_TRUE(whole->renderFrame());
  const ui::Compositor& compositor = *host->compositor();
  EXPECT_EQ(compositor.backdropBlurCount(), 1u);
  // The field's middle: 30 + 55 = 85 across, and 140 + 50 + 15 = 205 down, counting the blur
  // view's own top.
  host->tap({85, 205});
  ASSERT_TRUE(scene.field->isFirstResponder());

  struct Step {
    const char* what;
    std::function<void()> change;
    bool blurredAgain;
  };
  auto newcomer = std::make_shared<ui::View>(gfx::makeRect(40, 170, 30, 30));
  newcomer->setBackgroundColor(gfx::Color::rgb(1, 0.8, 0));
  // For the steps that move the blur view: its top starts at 140. A centre at 185 takes it to 135,
  // above what the kept blur read, so it is blurred again; 195 takes it to 145, back within.
  const Step steps[] = {
      {"nothing: a frame asked for", [] {}, false},
      {"the caret over the blur view moves", [&] { scene.caret->setCenter({60, 28}); }, false},
      {"a letter typed into the field over it", [&] { host->typeText("a"); }, false},
      {"the field's caret moves back", [&] { host->pressKey(ui::Key::Left); }, false},
      {"a view out of the blur's reach moves", [&] { scene.far->setCenter({40, 10}); }, false},
      {"the photo beneath is drawn again", [&] {
         scene.photo->red = 0.2f;
         scene.photo->setNeedsRedraw();
       }, true},
      {"the photo is drawn again outside a frame", [&] {
         scene.photo->red = 0.5f;
         scene.photo->setNeedsRedraw();
         scene.photo->redrawIfNeeded();
       }, true},
      {"a view beneath moves", [&] { scene.line->setCenter({90, 150}); }, true},
      {"a view beneath fades", [&] { scene.line->setAlpha(0.4); }, true},
      {"a shadow beneath reaches further", [&] { scene.shadowed->setShadowOffset({0, 30}); }, true},
      {"a view comes beneath it", [&] { scene.root->insertSubviewBelow(newcomer, scene.blur.get()); }, true},
      {"a view beneath goes", [&] { scene.line->removeFromSuperview(); }, true},
      {"the blur view moves up, beyond what its blur read", [&] { scene.blur->setCenter({80, 185}); }, true},
      {"the blur view moves down, within it", [&] { scene.blur->setCenter({80, 195}); }, false},
      {"its caret moves again", [&] { scene.caret->setCenter({90, 28}); }, false},
      {"the blur view slides further up, over frames", [&] {
         // Five frames carry it 0.25 s into the 0.3 s slide, from a centre at 195 towards 160. The
         // step counts their blurs together and still expects one, so a blur made on the way has
         // to serve the frames after it.
         ui::animate(0.3, [&] { scene.blur->setCenter({80, 160}); });
         for (int frame = 0; frame < 5; ++frame) host->advance(0.05);
       }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const uint64_t before = compositor.backdropBlurCount();
    step.change();
    ASSERT_TRUE(host->renderFrame());
    // Taken before the comparison below, whose screenshots can compose frames of their own.
    EXPECT_EQ(compositor.backdropBlurCount() - before, step.blurredAgain ? 1u : 0u) << "blurred once at most";
    EXPECT_EQ(differingBytes(*host, *whole), 0u) << "a frame drawn whole shows otherwise";
  }
  // Shows that typing took place, so the step that expects no new blur had something to draw.
  EXPECT_EQ(scene.field->text(), "a");
}

// What a frame draws of what changed, over the last frame kept in the
// target, shows what a frame drawn whole shows, byte for byte.
TEST_F(CompositorTest, AFrameDrawsOnlyWhatChangedAndShowsWhatAWholeFrameShows) {
  auto fixture = uitest::makeFixtureScreen();
  auto host = ui::HeadlessHost::create(uiGLContext());
  auto whole = ui::HeadlessHost::create(uiGLContext());
  // The reference: it composes the same window but starts each frame from nothing.
  whole->setKeepsFrames(false);
  auto chip = std::make_shared<ui::View>(gfx::makeRect(10, 210, 20, 20));
  chip->setBackgroundColor(gfx::Color::rgb(1, 0.6, 0));
  fixture->root->addSubview(chip);
  // Covers y 200 to 240 and so the chip, which makes a later step move something beneath a
  // backdrop.
  auto bar = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 200, 160, 40));
  fixture->root->addSubview(bar);
  auto cover = std::make_shared<ui::View>(gfx::makeRect(0, 0, 160, 240));
  cover->setBackgroundColor(gfx::Color::rgb(0.1, 0.1, 0.1));
  // Hidden until the last step, so the steps before it work on the screen below.
  cover->setHidden(true);
  fixture->root->addSubview(cover);
  auto note = std::make_shared<ui::Label>(gfx::makeRect(10, 10, 140, 40));
  note->setText("over the cover");
  note->setTextColor(gfx::Color::white(1));
  cover->addSubview(note);
  ASSERT_TRUE(host->renderFrame());
  ASSERT_TRUE(whole->renderFrame());
  const ui::Compositor& compositor = *host->compositor();
  EXPECT_TRUE(compositor.lastFrameWasWhole()) << "the first frame";

  // 320 x 480 = 153600; a step has to draw less than half of that, 76800.
  const int screenPixels = host->pixelWidth() * host->pixelHeight();
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a view moves", [&] { fixture->tapTarget->setCenter({100, 60}); }},
      {"a view with a shadow moves", [&] { fixture->label->setCenter({70, 40}); }},
      {"its shadow grows", [&] { fixture->label->setShadowRadius(10); }},
      {"a view turns", [&] { fixture->tapTarget->setTransform(gfx::AffineTransform::makeRotation(0.5)); }},
      {"a label's text changes", [&] { fixture->label->setText("Fotavie"); }},
      {"a clipped strip scrolls", [&] { fixture->strip->setContentOffset({150, 0}); }},
      {"a view fades", [&] { fixture->image->setAlpha(0.7); }},
      {"a view hides", [&] { fixture->image->setHidden(true); }},
      {"a border shows", [&] {
         fixture->glView->setBorderWidth(3);
         fixture->glView->setBorderColor(gfx::Color::rgb(1, 0, 1));
       }},
      {"a view moves under the bar", [&] { chip->setCenter({40, 225}); }},
      {"a view goes", [&] { fixture->tapTarget->removeFromSuperview(); }},
      {"a view over an opaque cover changes", [&] {
         // Showing the cover changes the whole screen. Both hosts draw that here, so the frame
         // measured afterwards has only the note's change to draw.
         cover->setHidden(false);
         whole->renderFrame();
         host->renderFrame();
         note->setText("changed over the cover");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    ASSERT_TRUE(host->renderFrame());
    // A copy, taken before differingBytes(): its screenshot composes once more with nothing
    // changed, after which the area is empty, as the last check of the loop expects.
    const compositing::PixelRect drawn = compositor.lastDrawnArea();
    EXPECT_FALSE(compositor.lastFrameWasWhole());
    EXPECT_FALSE(drawn.empty());
    EXPECT_LT(drawn.width() * drawn.height(), screenPixels / 2) << "drawn: " << drawn.width() << " x " << drawn.height();
    EXPECT_EQ(differingBytes(*host, *whole), 0u) << "a frame drawn whole shows otherwise";
    EXPECT_TRUE(compositor.lastDrawnArea().empty()) << "nothing changed since";
  }
}

// Drawing starts at the topmost opaque background that covers all a frame
// draws: what lies under it is not drawn, and nothing that shows is missed
// (the CPU, which draws every view, draws the same).
TEST_F(CompositorTest, WhatAnOpaqueViewCoversIsNotDrawn) {
  auto root = makePlainScreen();
  auto line = std::make_shared<ui::View>(gfx::makeRect(70, 60, 4, 100));
  line->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  root->addSubview(line);
  auto bar = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 200, 160, 40));
  root->addSubview(bar);
  // Spans x 20 to 140 and y 40 to 180, so the line, at x 70 to 74 and y 60 to 160, lies wholly
  // under it, in its first place and in the one it moves to.
  auto cover = std::make_shared<ui::View>(gfx::makeRect(20, 40, 120, 140));
  cover->setBackgroundColor(gfx::Color::rgb(0.15, 0.25, 0.35));
  root->addSubview(cover);
  auto chip = std::make_shared<ui::View>(gfx::makeRect(10, 10, 30, 20));
  chip->setBackgroundColor(gfx::Color::rgb(1, 0.8, 0));
  chip->setCornerRadius(6);
  cover->addSubview(chip);
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_TRUE(host->renderFrame());
  const ui::Compositor& compositor = *host->compositor();

  struct Step {
    const char* what;
    std::function<void()> change;
    size_t itemsDrawn;  // 0: not counted
  };
  // Under the cover, the change is drawn as the cover alone: one item. On it, the chip's move
  // takes the cover and the chip: two. Where the cover itself moves or hides, the count is left
  // open and the comparison with the CPU decides.
  const Step steps[] = {
      {"a view under the cover moves", [&] { line->setCenter({90, 110}); }, 1},
      {"a view on the cover moves", [&] { chip->setCenter({60, 100}); }, 2},
      {"the cover moves half off what it covered", [&] { cover->setCenter({110, 130}); }, 0},
      {"the cover hides", [&] { cover->setHidden(true); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    ASSERT_TRUE(host->renderFrame());
    EXPECT_FALSE(compositor.lastFrameWasWhole());
    // Asked before the screenshot, which can compose a frame of its own and replace the count.
    if (step.itemsDrawn != 0) {
      EXPECT_EQ(compositor.lastDrawnItemCount(), step.itemsDrawn);
    }
    const auto shot = host->screenshot();
    ASSERT_NE(shot, nullptr);
    expectSameOnCPU(*window_, *shot);
  }
}

// A target of buffers in turns (a driver that tells each buffer's age):
// each frame draws what changed since the frame its buffer holds, and shows
// what a frame drawn whole shows.
TEST_F(CompositorTest, ABufferOlderThanTheLastFrameIsBroughtUpToDate) {
  auto root = makePlainScreen();
  auto square = std::make_shared<ui::View>(gfx::makeRect(10, 10, 20, 20));
  square->setBackgroundColor(gfx::Color::rgb(0.9, 0.1, 0.1));
  root->addSubview(square);
  auto whole = ui::HeadlessHost::create(uiGLContext());
  whole->setKeepsFrames(false);
  // Two buffers used in turn: at frame 4, the first still holds frame 2.
  std::shared_ptr<gl::OffscreenTarget> buffers[2] = {gl::OffscreenTarget::create(320, 480),
                                                     gl::OffscreenTarget::create(320, 480)};
  ASSERT_TRUE(buffers[0] && buffers[1]);
  ui::Compositor compositor(uiGLContext());
  std::vector<uint8_t> drawn(320 * 480 * 4);
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    // Each frame the square steps down a row of the screen.
    square->setCenter({20, 20 + 40.0 * frame});
    gl::OffscreenTarget& buffer = *buffers[frame % 2];
    ui::CompositorTarget target;
    // Captures this round's buffer by reference; the target is built anew for each frame and does
    // not outlive it.
    target.bind = [&buffer] { return buffer.bind(); };
    target.pixelWidth = 320;
    target.pixelHeight = 480;
    target.scale = 2;
    // 0 says that nothing is known of the buffer's content, which makes the frame whole; 2 says
    // that it holds the frame before the last.
    target.bufferAge = frame < 2 ? 0 : 2;
    // No host stands in between here, so the test itself has to have the window laid out and its
    // views drawn before it composes.
    window_->layoutAndDisplayIfNeeded();
    ASSERT_TRUE(compositor.compose(*window_, target));
    EXPECT_EQ(compositor.lastFrameWasWhole(), frame < 2);
    // Left, top, right and bottom in pixels. In frame n the square's top is at 20 + 80n; the
    // buffer holds frame n - 2, where it was at 80n - 140. For frame 2 the area runs from 20 to
    // 220, over the three places the square has stood in.
    if (frame >= 2) {
      // This frame's move and the last one's: the buffer missed both.
      EXPECT_EQ(compositor.lastDrawnArea(), (compositing::PixelRect{20, 80 * frame - 140, 60, 80 * frame + 60}));
    }
    ASSERT_TRUE(buffer.readPixels(drawn.data()));
    const auto shot = whole->screenshot();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(fnd::Data(drawn.begin(), drawn.end()), shot->copyPixels(gfx::PixelLayout::RGBX));
  }
  // The buffers own GL objects, which can be deleted only with their context current, so it is
  // made current before they go.
  const gl::ContextScope scope(uiGLContext());
  for (auto& buffer : buffers) buffer.reset();
}

// Where the target keeps nothing between frames (a driver that cannot keep
// its back buffer), every frame is drawn whole; a blur view still keeps its
// backdrop while nothing beneath it changes.
TEST_F(CompositorTest, ATargetThatKeepsNothingGetsWholeFrames) {
  auto root = makePlainScreen();
  auto line = std::make_shared<ui::View>(gfx::makeRect(79, 0, 2, 240));
  line->setBackgroundColor(gfx::Color::rgb(0, 0, 0));
  root->addSubview(line);
  auto blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 120, 160, 60));
  root->addSubview(blur);
  auto caret = std::make_shared<ui::View>(gfx::makeRect(10, 10, 2, 16));
  caret->setBackgroundColor(gfx::Color::rgb(0, 0.48, 1));
  blur->contentView()->addSubview(caret);
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->setKeepsFrames(false);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    // A new place each round, so that renderFrameIfNeeded() has a change to show.
    caret->setCenter({20.0 + 10 * frame, 18});
    ASSERT_TRUE(host->renderFrameIfNeeded());
    const ui::Compositor& compositor = *host->compositor();
    EXPECT_TRUE(compositor.lastFrameWasWhole());
    EXPECT_EQ(compositor.lastDrawnArea(), (compositing::PixelRect{0, 0, 320, 480}));
    // One blur for the three frames: the caret stands over the blur view, and the line beneath
    // does not move.
    EXPECT_EQ(compositor.backdropBlurCount(), 1u);
  }
}

// A GL view that gives its content to the CPU: the blue its drawable is
// cleared to.
class BlueGLView : public ui::GLView {
 public:
  explicit BlueGLView(const gfx::Rect& frame) : GLView(frame) {
    // Must give the same blue as softwareContents() below: the test holds the GL frame against the
    // CPU's, byte for byte.
    setDrawCallback([](ui::GLView&, gl::OffscreenTarget& drawable) { drawable.bindAndClear(0, 0, 1, 1); });
  }
  bool softwareContents(SoftwareContents& out) const override {
    // A plain fill is enough to describe this view to the CPU; returning true says that out has
    // been filled in.
    out.fill = gfx::Color::rgb(0, 0, 1);
    return true;
  }
};

// Every part a view can ask of the compositor, each in a tree of its own:
// the CPU draws it as GL does when it lists the part, and otherwise refuses
// the frame, naming the part. A part added to the description needs a case
// here. The cases without a part are what the CPU must not refuse (a shadow
// that shows nothing) or refuses for its own reason.
TEST_F(CompositorTest, TheCPUDrawsEveryPartItListsAndRefusesTheRest) {
  using ui::compositing::Part;
  struct Case {
    const char* what;
    std::optional<Part> part;
    std::function<std::shared_ptr<ui::View>(ui::View& root)> add;  // the view that asks for the part
    const char* refusal = nullptr;                                 // for a case without a part
  };
  // Adds to whichever view it is given, so a case can also build below another view than the root.
  auto block = [](ui::View& root, const gfx::Rect& frame) {
    auto view = std::make_shared<ui::View>(frame);
    view->setBackgroundColor(gfx::Color::rgb(1, 0, 0));
    root.addSubview(view);
    return view;
  };
  // Has what a shadow needs to show: a background for its shape, opacity, an offset and a radius.
  // The later shadow cases start from it and take away one condition each.
  auto shadowed = [&](ui::View& root) {
    auto view = block(root, gfx::makeRect(20, 20, 60, 40));
    view->setShadowOpacity(0.8);
    view->setShadowOffset({0, 8});
    view->setShadowRadius(6);
    return view;
  };
  const Case cases[] = {
      {"a shadow", Part::Shadow, shadowed},
      {"a blur view's backdrop", Part::Backdrop,
       [&](ui::View& root) {
         block(root, gfx::makeRect(79, 0, 2, 240));
         auto blur = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, 120, 160, 60));
         root.addSubview(blur);
         return blur;
       }},
      {"a background", Part::Background, [&](ui::View& root) { return block(root, gfx::makeRect(20, 20, 60, 40)); }},
      {"content", Part::Content,
       [&](ui::View& root) {
         auto view = std::make_shared<ui::View>(gfx::makeRect(20, 20, 40, 40));
         view->setContents(uitest::solidImage(80, 80, 0, 128, 255, 2));
         root.addSubview(view);
         return view;
       }},
      {"a GL view's drawable", Part::Drawable,
       [&](ui::View& root) {
         auto view = std::make_shared<BlueGLView>(gfx::makeRect(20, 20, 50, 40));
         root.addSubview(view);
         return view;
       }},
      {"a clip", Part::Clip,
       [&](ui::View& root) {
         auto view = std::make_shared<ui::View>(gfx::makeRect(40, 40, 60, 60));
         view->setClipsToBounds(true);
         block(*view, gfx::makeRect(-20, -20, 200, 200));
         root.addSubview(view);
         return view;
       }},
      {"rounded corners", Part::RoundedCorners,
       [&](ui::View& root) {
         auto view = block(root, gfx::makeRect(20, 20, 60, 40));
         view->setCornerRadius(12);
         return view;
       }},
      {"a border", Part::Border,
       [&](ui::View& root) {
         auto view = std::make_shared<ui::View>(gfx::makeRect(20, 20, 60, 40));
         view->setBorderWidth(3);
         view->setBorderColor(gfx::Color::rgb(0, 0, 1));
         root.addSubview(view);
         return view;
       }},
      {"a GL view that draws only with GL", std::nullopt,
       [&](ui::View& root) {
         // The same blue as BlueGLView, but without softwareContents() the CPU has no way to the
         // picture and names the reason.
         auto view = std::make_shared<ui::GLView>(gfx::makeRect(20, 20, 50, 40));
         view->setDrawCallback([](ui::GLView&, gl::OffscreenTarget& drawable) { drawable.bindAndClear(0, 0, 1, 1); });
         root.addSubview(view);
         return view;
       },
       "a GL view that draws only with GL"},
      {"a shadow cut away by its view's clip", std::nullopt,
       [&](ui::View& root) {
         auto view = shadowed(root);
         view->setClipsToBounds(true);
         return view;
       }},
      {"a shadow with nothing to take its shape from", std::nullopt,
       [&](ui::View& root) {
         auto view = shadowed(root);
         view->setBackgroundColor(gfx::Color::clear());
         return view;
       }},
      {"a shadow of a clear colour", std::nullopt,
       [&](ui::View& root) {
         auto view = shadowed(root);
         view->setShadowColor(gfx::Color::clear());
         return view;
       }},
      {"a hidden view's shadow", std::nullopt,
       [&](ui::View& root) {
         auto view = shadowed(root);
         view->setHidden(true);
         return view;
       }},
      {"a shadow under a transparent view", std::nullopt,
       [&](ui::View& root) {
         auto faded = std::make_shared<ui::View>(gfx::makeRect(0, 0, 160, 240));
         faded->setAlpha(0);
         root.addSubview(faded);
         return shadowed(*faded);
       }},
  };

  // Walks the parts by number up to Part::Count, so one added to the enum before it without a case
  // fails here. A case without a part equals none of them.
  for (unsigned each = 0; each < unsigned(Part::Count); ++each) {
    bool covered = false;
    for (const Case& c : cases) covered = covered || c.part == Part(each);
    EXPECT_TRUE(covered) << "no case shows " << ui::compositing::nameOf(Part(each));
  }
  const ui::compositing::Parts drawnOnCPU = ui::partsDrawnOnCPU();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = makePlainScreen();
    const auto view = c.add(*root);
    auto host = ui::HeadlessHost::create(uiGLContext());
    const auto shot = host->screenshot();
    ASSERT_NE(shot, nullptr);
    const char* refusal = c.refusal;
    if (c.part) {
      // Without this, a case whose tree no longer asked for its part could pass and prove nothing.
      ASSERT_TRUE(ui::compositing::partsOf(*view).has(*c.part)) << "the tree does not ask for the part";
      // Whether a part is compared or refused follows from the CPU's own list: adding a part there
      // turns its case from an expected refusal into a comparison by bytes.
      if (!drawnOnCPU.has(*c.part)) refusal = ui::compositing::nameOf(*c.part);
    }
    if (refusal) {
      const CPUFrame cpu = composeAsCPU(*window_, *shot);
      EXPECT_EQ(cpu.image, nullptr);
      EXPECT_EQ(cpu.why, refusal);
    } else {
      expectSameOnCPU(*window_, *shot);
    }
  }
}

// A host handed a starter draws on the CPU, and starts GL once, for the
// first frame that needs it.
TEST_F(CompositorTest, AHostStartsGLOnlyForAFrameTheCPUDoesNotDraw) {
  auto root = makePlainScreen();
  auto block = std::make_shared<ui::View>(gfx::makeRect(10, 10, 40, 40));
  block->setBackgroundColor(gfx::Color::rgb(1, 0, 0));
  root->addSubview(block);
  // No context to begin with; the starter below is how the host comes by one.
  auto host = ui::HeadlessHost::create(nullptr);
  int starts = 0;
  host->setGLStarter([&] {
    ++starts;
    return uiGLContext();
  });
  bool afterFrame = false;
  ui::afterNextFrame([&] { afterFrame = true; });
  ASSERT_TRUE(host->renderFrame());
  dispatch::runPending();
  EXPECT_TRUE(afterFrame) << "work waiting for the next frame runs after a CPU frame too";
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(host->glContext(), nullptr);
  EXPECT_EQ(host->compositor(), nullptr);
  ASSERT_NE(host->shownFrame(), nullptr);
  expectColor(uitest::ScreenPixels(*host->shownFrame()), {30, 30}, {255, 0, 0}, 0, "the CPU's frame");

  // This GL view can be drawn with GL alone, so the next frame is the first that the CPU turns
  // down.
  auto glView = std::make_shared<ui::GLView>(gfx::makeRect(60, 10, 40, 40));
  glView->setDrawCallback([](ui::GLView&, gl::OffscreenTarget& drawable) { drawable.bindAndClear(0, 0, 1, 1); });
  root->addSubview(glView);
  ASSERT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(starts, 1);
  EXPECT_NE(host->compositor(), nullptr);
  const uitest::ScreenPixels shot(*host->screenshot());
  expectColor(shot, {30, 30}, {255, 0, 0}, 0, "drawn with GL");
  expectColor(shot, {80, 30}, {0, 0, 255}, 0, "the GL view");
  // With the GL view gone the CPU could draw the tree again; the starter is still not called a
  // second time.
  glView->removeFromSuperview();
  ASSERT_TRUE(host->renderFrame());
  EXPECT_EQ(starts, 1) << "once GL has started, it draws every frame";
}

TEST_F(CompositorTest, AGLViewsDrawableFollowsItsPixelSize) {
  auto root = makePlainScreen();
  int draws = 0;
  auto glView = std::make_shared<ui::GLView>(gfx::makeRect(10, 10, 50, 40));
  glView->setDrawCallback([&](ui::GLView&, gl::OffscreenTarget& drawable) {
    ++draws;
    drawable.bindAndClear(0, 0, 1, 1);
  });
  root->addSubview(glView);
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_TRUE(host->renderFrameIfNeeded());
  ASSERT_NE(glView->drawable(), nullptr);
  EXPECT_EQ(glView->drawable()->width(), 100);
  EXPECT_EQ(glView->drawable()->height(), 80);
  EXPECT_EQ(draws, 1);

  // 30 points at scale 2 give a drawable of 60 x 60, in place of the 100 x 80 that 50 x 40 points
  // had.
  glView->setFrame(gfx::makeRect(10, 10, 30, 30));
  ASSERT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(glView->drawable()->width(), 60);
  EXPECT_EQ(glView->drawable()->height(), 60);
  EXPECT_EQ(draws, 2) << "a new size draws again";

  glView->setDrawableScale(1);
  ASSERT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(glView->drawable()->width(), 30);
  EXPECT_EQ(glView->drawable()->height(), 30);
  expectColor(uitest::ScreenPixels(*host->screenshot()), {25, 25}, {0, 0, 255}, 1,
              "a drawable of scale 1 is stretched over the view");

  glView->setHidden(true);
  glView->setNeedsRedraw();
  ASSERT_TRUE(host->renderFrameIfNeeded());
  // Three draws so far: the first, the new size and the new drawable scale. The mark set while
  // hidden adds none.
  EXPECT_EQ(draws, 3) << "hidden GL views do not draw";
  // No width means no pixels, and the old drawable is given up instead of kept for later.
  glView->setFrame(gfx::makeRect(10, 10, 0, 30));
  glView->setHidden(false);
  ASSERT_TRUE(host->renderFrameIfNeeded());
  EXPECT_EQ(glView->drawable(), nullptr) << "a view without pixels has no drawable";
}

TEST_F(CompositorTest, RefusesToDrawWithoutItsContextOrPixels) {
  auto root = makePlainScreen();
  ui::Compositor compositor(uiGLContext());
  ui::CompositorTarget target;
  // Binding succeeds, so it is not what makes compose() refuse: first the size does, then the
  // context.
  target.bind = [] { return true; };
  target.pixelWidth = 0;
  target.pixelHeight = 10;
  fnd::LogCapture log;
  EXPECT_FALSE(compositor.compose(*window_, target));
  EXPECT_EQ(log.countContaining("without pixels"), 1u);

  target.pixelWidth = 10;
  // The size is valid now, which leaves the missing current context as the reason to refuse.
  ASSERT_TRUE(gl::Context::clearCurrent());
  EXPECT_FALSE(compositor.compose(*window_, target));
  EXPECT_EQ(log.countContaining("not current"), 1u);
  // A refused frame is not counted.
  EXPECT_EQ(compositor.frameCount(), 0u);
}

// The headless order of things (contexts first) leaves no room for a window:
// the desktop host must open the display before initOpenGLES.
TEST_F(CompositorTest, AWindowCannotJoinASurfacelessDisplay) {
  // Open by the time the test body runs, on the surfaceless platform. Asking for another platform
  // then gives null and one log line instead of a second display.
  const auto display = gl::Display::opened();
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(display->platform(), gl::Platform::Surfaceless);
  EXPECT_FALSE(display->supportsWindows());
  fnd::LogCapture log;
  EXPECT_EQ(gl::Display::open(gl::Platform::X11), nullptr);
  EXPECT_EQ(log.countContaining("already open on the surfaceless platform"), 1u);
  EXPECT_EQ(gl::WindowSurface::create(display, 0x200002), nullptr);
  EXPECT_EQ(log.countContaining("needs a display on the x11 platform"), 1u);
}

// Scripted keys: tests type through the headless host as a user would.
TEST_F(CompositorTest, TheHeadlessHostTypesIntoTheFieldItTapped) {
  auto root = makePlainScreen();
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 20, 140, 30));
  root->addSubview(field);
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->typeText("lost");  // no focused view: nowhere
  host->pressKey(ui::Key::Backspace);
  EXPECT_EQ(field->text(), "");
  host->tap({80, 35});
  ASSERT_TRUE(field->isFirstResponder());
  host->typeText("Caf\u00e9");
  // Nothing of the first word turns up here: keys sent with no field focused are dropped, not kept
  // until one is.
  EXPECT_EQ(field->text(), "Caf\u00e9");
  // The last letter is two bytes in UTF-8; one Backspace takes the whole character, and the caret
  // then stands at 3.
  host->pressKey(ui::Key::Backspace);
  EXPECT_EQ(field->text(), "Caf");
  EXPECT_EQ(field->caretOffset(), 3u);
  EXPECT_NE(host->screenshot(), nullptr);
}

}  // namespace
