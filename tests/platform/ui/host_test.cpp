// The desktop host under an X server: its window, its input and its frames,
// against the headless host's for the same fixture screen.
//
// The suite starts an Xvfb of its own (a free display chosen by Xvfb
// itself), so it runs the same on a desktop, in CI and in parallel with other
// suites. Without Xvfb it uses the X server $DISPLAY names. Without an X
// server, or when EGL refuses it, it fails where the desktop is required
// (testsupport::desktopRequired, as in CI) and is skipped elsewhere, saying
// why.

#include "platform/ui/host_sdl.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core_data_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/frame_pacer.h"
#include "platform/ui/gesture.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "tests/platform/ui/fixture_screen.h"
#include "tests/support/x_server.h"

// What the X server shows in the SDL window, what a person does to it, and
// a round trip on SDL's connection to it (window_grab.cpp).
fnd::Data grabWindow(uint32_t windowID, int width, int height);
int windowMapped(uint32_t windowID);
void unfocusWindow(uint32_t windowID);
bool focusAndClickWindow(uint32_t windowID, int x, int y);
bool syncWithXServer(uint32_t windowID);
unsigned long x11WindowOf(uint32_t windowID);
bool pointAtWindow(uint32_t windowID, int x, int y);
bool clickFromAnotherClient(unsigned long window, int x, int y);

namespace host_test {

using uitest::pixelAt;
using uitest::Rgb;

using testsupport::XServer;

// Pixels of two screens whose channels differ by more than 2; `stride` is 3
// or 4 bytes a pixel for the first, 4 (R, G, B, X) for the second.
int differingPixels(const fnd::Data& a, size_t strideA, const fnd::Data& b, int* worst) {
  int differing = 0;
  *worst = 0;
  for (size_t i = 0, j = 0; i + 2 < a.size() && j + 2 < b.size(); i += strideA, j += 4) {
    int diff = 0;
    for (size_t c = 0; c < 3; ++c) diff = std::max(diff, std::abs(int(a[i + c]) - int(b[j + c])));
    *worst = std::max(*worst, diff);
    if (diff > 2) ++differing;
  }
  return differing;
}

// Once for the process: the X server, the GL display opened for windows
// (before the contexts are made, as the program does) and the contexts.
// Empty when all is well, else why the suite cannot run.
const std::string& whyNoDesktop() {
  static std::unique_ptr<XServer> server;
  static const std::string reason = [] {
    server = XServer::start();
    if (server) {
      setenv("DISPLAY", server->display().c_str(), 1);
    } else if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0') {
      return std::string("no X server: Xvfb is not installed and DISPLAY is not set");
    }
    fnd::LogCapture log;
    if (!gl::Display::open(gl::Platform::X11)) {
      std::string why = "the X server refused an EGL display";
      for (const std::string& line : log.lines()) why += ": " + line;
      return why;
    }
    PXCoreDataManager::sharedSingleton().initOpenGLES();
    return std::string();
  }();
  return reason;
}

// Pixels of what the window shows that differ from `expected` (R, G, B, X
// rows of the screen).
int windowDiffersFrom(uint32_t windowID, const fnd::Data& expected, int* worst) {
  const fnd::Data shown = grabWindow(windowID, 320, 480);
  if (shown.size() != size_t(320 * 480 * 3)) {
    ADD_FAILURE() << "the window could not be read";
    return -1;
  }
  return differingPixels(shown, 3, expected, worst);
}

class DesktopHostTest : public ::testing::Test {
 protected:
  DesktopHostTest() : screen_(uitest::fixtureProfile()) { dispatch::runPending(); }

  void SetUp() override {
    FOTAVIA_NEEDS_DESKTOP(whyNoDesktop());
    host_ = ui::DesktopHost::create();
    ASSERT_NE(host_, nullptr);
    host_->setGLContext(uiGLContext());
  }
  void TearDown() override {
    host_.reset();
    dispatch::runPending();
  }

  // The fixture screen in the window, and the close button of the window's
  // frame pressed (the event queued).
  std::unique_ptr<uitest::FixtureScreen> showFixtureAndPressClose() {
    auto screen = uitest::makeFixtureScreen();
    host_->setWindow(screen->window);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = host_->windowID();
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    return screen;
  }
  // run() on the real clock; should it miss what ends it, a watchdog ends it
  // after 20 s instead of hanging the suite.
  int runWithWatchdog() {
    auto watchdog = dispatch::Timer::schedule(dispatch::mainQueue(), 20, 0, [] { dispatch::quit(); });
    const int status = host_->run();
    watchdog->invalidate();
    return status;
  }

  void pushMouseButton(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = host_->windowID();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  void pushMouseMotion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = host_->windowID();
    event.motion.state = SDL_BUTTON_LMASK;
    event.motion.x = x;
    event.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  // A window of the fixture's size holding the views, made key and shown by the host.
  std::shared_ptr<ui::Window> showInWindow(std::initializer_list<std::shared_ptr<ui::View>> views) {
    auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 160, 240));
    for (const auto& view : views) window->addSubview(view);
    window->makeKeyAndVisible();
    host_->setWindow(window);
    return window;
  }

  ui::ScopedScreenOverride screen_;
  std::unique_ptr<ui::DesktopHost> host_;
};

class DesktopHostOnVirtualTime : public DesktopHostTest {
 protected:
  dispatch::ScopedVirtualClock clock_;
};

TEST_F(DesktopHostOnVirtualTime, TheDisplayOpenedForWindowsServesOffscreenWorkToo) {
  const auto display = gl::Display::opened();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->platform(), gl::Platform::X11);
  EXPECT_EQ(gl::Display::open(gl::Platform::Surfaceless), display);
  EXPECT_NE(display->nativeVisualId(), 0);
  ASSERT_NE(uiGLContext(), nullptr);
  EXPECT_EQ(uiGLContext()->display(), display);

  fnd::LogCapture log;
  EXPECT_EQ(gl::WindowSurface::create(display, 0), nullptr);
  EXPECT_EQ(log.count(), 1u);
}

TEST_F(DesktopHostOnVirtualTime, AClickedWindowShowsWhatTheHeadlessScreenShows) {
  // The fixture fits the display unscaled: 160 x 240 points at scale 2.
  EXPECT_EQ(host_->pixelWidth(), 320);
  EXPECT_EQ(host_->pixelHeight(), 480);
  EXPECT_DOUBLE_EQ(host_->pixelsPerPoint(), 2);

  auto desktopScreen = uitest::makeFixtureScreen();
  host_->setWindow(desktopScreen->window);
  ASSERT_TRUE(host_->renderFrame());
  const gfx::Point tap = uitest::probe::kTapTarget;
  pushMouseButton(SDL_MOUSEBUTTONDOWN, int(tap.x * 2), int(tap.y * 2));
  pushMouseButton(SDL_MOUSEBUTTONUP, int(tap.x * 2), int(tap.y * 2));
  host_->processEvents();
  EXPECT_EQ(desktopScreen->tapTarget->backgroundColor(), gfx::Color::rgb(0.8, 0, 0.8)) << "the click was a tap";
  ASSERT_TRUE(host_->renderFrameIfNeeded());
  const auto desktopShot = host_->screenshot();
  ASSERT_NE(desktopShot, nullptr);

  auto headlessScreen = uitest::makeFixtureScreen();
  auto headless = ui::HeadlessHost::create(uiGLContext());
  headless->setWindow(headlessScreen->window);
  headless->tap(tap);
  const auto headlessShot = headless->screenshot();
  ASSERT_NE(headlessShot, nullptr);

  ASSERT_EQ(desktopShot->pixelWidth(), headlessShot->pixelWidth());
  ASSERT_EQ(desktopShot->pixelHeight(), headlessShot->pixelHeight());
  // Rows in the same order, colours in the same places.
  const Rgb tapped = pixelAt(*desktopShot, tap);
  EXPECT_EQ(tapped.r, 204);
  EXPECT_EQ(tapped.b, 204);
  const Rgb label = pixelAt(*desktopShot, uitest::probe::kLabelInside);
  EXPECT_NEAR(label.b, 204, 2);
  const fnd::Data headlessPixels = headlessShot->copyPixels(gfx::PixelLayout::RGBX);
  int worst = 0;
  EXPECT_EQ(differingPixels(desktopShot->copyPixels(gfx::PixelLayout::RGBX), 4, headlessPixels, &worst), 0)
      << "largest difference " << worst;

  // And the window on the X server shows the same.
  EXPECT_EQ(windowDiffersFrom(host_->windowID(), headlessPixels, &worst), 0)
      << "the window shows something else; largest difference " << worst;
}

// Where the window keeps its back buffer (the driver can), a frame draws
// only what changed over the last; where it cannot, every frame is drawn
// whole. Either way the window shows what the headless screen shows.
TEST_F(DesktopHostOnVirtualTime, AFrameDrawsWhatChangedOnlyWhereTheWindowKeepsItsBackBuffer) {
  const auto display = gl::Display::opened();
  ASSERT_NE(display, nullptr);
  const bool driverKeeps = display->configPreservesSwaps() || display->hasEglExtension("EGL_EXT_buffer_age");
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "a driver that keeps nothing" : "this driver");
    gl::WindowSurface::setKeepingRefusedForTesting(refused);
    host_.reset();
    host_ = ui::DesktopHost::create();
    gl::WindowSurface::setKeepingRefusedForTesting(false);
    ASSERT_NE(host_, nullptr);
    host_->setGLContext(uiGLContext());
    auto desktopScreen = uitest::makeFixtureScreen();
    host_->setWindow(desktopScreen->window);
    auto headlessScreen = uitest::makeFixtureScreen();
    auto headless = ui::HeadlessHost::create(uiGLContext());
    headless->setWindow(headlessScreen->window);
    ASSERT_TRUE(host_->renderFrame());
    EXPECT_TRUE(host_->compositor()->lastFrameWasWhole()) << "the first frame";

    for (int step = 1; step <= 2; ++step) {
      for (auto* s : {desktopScreen.get(), headlessScreen.get()}) s->tapTarget->setCenter({120.0 - 20 * step, 60});
      ASSERT_TRUE(host_->renderFrameIfNeeded());
      EXPECT_EQ(host_->compositor()->lastFrameWasWhole(), refused || !driverKeeps);
      const auto shot = headless->screenshot();
      ASSERT_NE(shot, nullptr);
      int worst = 0;
      EXPECT_EQ(differingPixels(grabWindow(host_->windowID(), 320, 480), 3, shot->copyPixels(gfx::PixelLayout::RGBX),
                                &worst),
                0);
      EXPECT_EQ(worst, 0) << "the window shows something else than the headless screen";
    }
  }
}

// A window made before GL, with a GL starter that counts its starts.
class DesktopHostBeforeGL : public ::testing::Test {
 protected:
  void makeHost() {
    ui::DesktopHostOptions options;
    options.glLater = true;
    host = ui::DesktopHost::create(options);
    ASSERT_NE(host, nullptr);
    host->setGLStarter([this]() -> std::shared_ptr<gl::Context> {
      ++starts;
      return host->openGLSurface() ? uiGLContext() : nullptr;
    });
  }

  ui::ScopedScreenOverride screen{uitest::fixtureProfile()};
  dispatch::ScopedVirtualClock clock;
  std::shared_ptr<ui::DesktopHost> host;
  int starts = 0;
};

// A window made before GL: its first frame is drawn on the CPU and put in
// the window, then GL starts and draws the same screen into the same window.
TEST_F(DesktopHostBeforeGL, TheFirstFrameIsTheCPUsAndGLDrawsTheSameOnceStarted) {
  FOTAVIA_NEEDS_DESKTOP(whyNoDesktop());
  ASSERT_NO_FATAL_FAILURE(makeHost());
  auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 160, 240));
  auto root = std::make_shared<ui::View>(gfx::makeRect(0, 0, 160, 240));
  root->setBackgroundColor(gfx::Color::white(1));
  auto block = std::make_shared<ui::View>(gfx::makeRect(20, 30, 60, 50));
  block->setBackgroundColor(gfx::Color::rgb(0.8, 0.1, 0.3));
  block->setCornerRadius(12);
  block->setBorderWidth(3);
  block->setBorderColor(gfx::Color::rgb(0, 0.4, 1, 0.7));
  root->addSubview(block);
  window->addSubview(root);
  window->makeKeyAndVisible();
  host->setWindow(window);

  // Nothing is shown before the first frame: a window on the screen with
  // nothing drawn in it is black.
  SDL_PumpEvents();
  EXPECT_EQ(windowMapped(host->windowID()), 0) << "the window was shown before it had a frame";
  const auto first = host->screenshot();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(starts, 0) << "the first frame waited for GL";
  EXPECT_EQ(host->glContext(), nullptr);
  EXPECT_EQ(windowMapped(host->windowID()), 1) << "shown with its first frame";
  const fnd::Data cpu = first->copyPixels(gfx::PixelLayout::RGBX);
  EXPECT_EQ(pixelAt(*first, {50, 55}).r, 204) << "the block";
  // At once, not a moment later.
  int worst = 0;
  EXPECT_EQ(differingPixels(grabWindow(host->windowID(), 320, 480), 3, cpu, &worst), 0)
      << "the window appeared without its frame; largest difference " << worst;
  EXPECT_EQ(windowDiffersFrom(host->windowID(), cpu, &worst), 0)
      << "the window shows something else than the CPU's frame; largest difference " << worst;

  ASSERT_TRUE(host->startGL());
  EXPECT_EQ(starts, 1);
  const auto drawn = host->screenshot();
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->copyPixels(gfx::PixelLayout::RGBX), cpu) << "GL draws the screen the CPU drew";
  EXPECT_EQ(windowDiffersFrom(host->windowID(), cpu, &worst), 0)
      << "the window shows something else than GL's frame; largest difference " << worst;
  host.reset();
  dispatch::runPending();
}

// A person clicks as soon as the window shows something, while the program
// is still busy starting: the pointer's arrival, the focus and the click all
// wait in the queue and are read together. The click is answered on the
// CPU's frames, without waiting for GL.
TEST_F(DesktopHostBeforeGL, AClickThatCameWithTheFocusIsAnswered) {
  FOTAVIA_NEEDS_DESKTOP(whyNoDesktop());
  ASSERT_NO_FATAL_FAILURE(makeHost());
  auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 160, 240));
  auto button = std::make_shared<ui::View>(gfx::makeRect(0, 0, 160, 240));
  button->setBackgroundColor(gfx::Color::rgb(0, 0.6, 0));
  int taps = 0;
  button->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([&](ui::GestureRecognizer&) { ++taps; }));
  window->addSubview(button);
  window->makeKeyAndVisible();
  host->setWindow(window);
  ASSERT_TRUE(host->renderFrame());
  unfocusWindow(host->windowID());
  host->processEvents();

  ASSERT_TRUE(focusAndClickWindow(host->windowID(), 100, 200));
  host->processEvents();
  dispatch::runFor(0.5);
  EXPECT_EQ(taps, 1) << "the click that came with the focus was dropped";
  EXPECT_EQ(starts, 0) << "answered on the CPU's frames";
  host->renderFrameIfNeeded();
  host.reset();
  dispatch::runPending();
}

TEST_F(DesktopHostOnVirtualTime, AModifierKeyMakesTheMouseTwoFingersAboutTheCentre) {
  auto recorder = std::make_shared<uitest::TouchRecorder>(gfx::makeRect(0, 0, 160, 240));
  recorder->setMultipleTouchEnabled(true);
  const auto window = showInWindow({recorder});

  pushMouseButton(SDL_MOUSEBUTTONDOWN, 40, 60);  // (20, 30) points
  pushMouseMotion(60, 60);
  pushMouseButton(SDL_MOUSEBUTTONUP, 60, 60);
  host_->processEvents();
  ASSERT_EQ(recorder->began.size(), 1u);
  EXPECT_EQ(recorder->began[0], (gfx::Point{20, 30}));
  EXPECT_EQ(recorder->moved, 1);
  EXPECT_EQ(recorder->ended.size(), 1u);

  recorder->began.clear();
  recorder->moved = 0;
  recorder->ended.clear();
  SDL_SetModState(KMOD_LCTRL);
  pushMouseButton(SDL_MOUSEBUTTONDOWN, 40, 60);
  host_->processEvents();
  SDL_SetModState(KMOD_NONE);
  EXPECT_EQ(window->activeTouchCount(), 2u);
  ASSERT_EQ(recorder->began.size(), 2u);
  EXPECT_EQ(recorder->began[0], (gfx::Point{20, 30}));
  EXPECT_EQ(recorder->began[1], (gfx::Point{140, 210})) << "mirrored about the window's centre (80, 120)";
  pushMouseMotion(60, 60);
  pushMouseButton(SDL_MOUSEBUTTONUP, 60, 60);
  host_->processEvents();
  EXPECT_EQ(recorder->moved, 2) << "the modifier was let go, the gesture stays two-fingered";
  ASSERT_EQ(recorder->ended.size(), 2u);
  EXPECT_EQ(recorder->ended[1], (gfx::Point{130, 210}));
  EXPECT_EQ(window->activeTouchCount(), 0u);
}

TEST_F(DesktopHostOnVirtualTime, KeystrokesReachTheFocusedField) {
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 20, 140, 30));
  const auto window = showInWindow({field});
  auto pushText = [&](const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = host_->windowID();
    SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  };
  auto pushKey = [&](SDL_Keycode code) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = host_->windowID();
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = code;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  };

  pushText("lost");  // nothing has the focus yet
  pushKey(SDLK_BACKSPACE);
  host_->processEvents();
  EXPECT_EQ(field->text(), "");

  pushMouseButton(SDL_MOUSEBUTTONDOWN, 160, 70);  // (80, 35) points: on the field
  pushMouseButton(SDL_MOUSEBUTTONUP, 160, 70);
  host_->processEvents();
  ASSERT_TRUE(field->isFirstResponder());
  pushText("Caf\u00e9");
  pushKey(SDLK_BACKSPACE);
  pushText("e!");
  pushKey(SDLK_LEFT);
  pushKey(SDLK_F5);  // a key no view takes
  pushKey(SDLK_BACKSPACE);
  host_->processEvents();
  EXPECT_EQ(field->text(), "Caf!");
  EXPECT_EQ(field->caretOffset(), 3u);
}

// SDL's repeats of a held key arrive as repeats: they press no button, and
// reach only the field that had the key's first press.
TEST_F(DesktopHostOnVirtualTime, AHeldKeysRepeatsAreRepeats) {
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 20, 140, 30));
  auto button = std::make_shared<ui::Button>(gfx::makeRect(10, 100, 140, 40));
  button->addKeyEquivalent(ui::Key::Return);
  int pressed = 0;
  button->addAction([&](ui::Control&) { ++pressed; }, ui::ControlEvent::TouchUpInside);
  const auto window = showInWindow({field, button});
  auto pushKey = [&](SDL_Keycode code, bool repeat, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = host_->windowID();
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  };

  pushKey(SDLK_RETURN, true);
  pushKey(SDLK_RETURN, false);
  pushKey(SDLK_RETURN, true);
  pushKey(SDLK_RETURN, true);
  host_->processEvents();
  EXPECT_EQ(pressed, 1);

  ASSERT_TRUE(field->becomeFirstResponder());
  field->setText("abcd");
  pushKey(SDLK_BACKSPACE, false);
  pushKey(SDLK_BACKSPACE, true);
  pushKey(SDLK_BACKSPACE, true);
  host_->processEvents();
  EXPECT_EQ(field->text(), "a");

  // A letter: SDL sends its text after each press and each repeat. The
  // repeats type on into the field that had the press; once the focus has
  // moved (a question's field taking it), they type nothing there, and a new
  // press does.
  auto pushLetter = [&](bool repeat) {
    pushKey(SDLK_x, repeat, SDL_SCANCODE_X);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = host_->windowID();
    SDL_strlcpy(text.text.text, "x", sizeof(text.text.text));
    ASSERT_EQ(SDL_PushEvent(&text), 1) << SDL_GetError();
  };
  auto question = std::make_shared<ui::TextField>(gfx::makeRect(10, 60, 140, 30));
  window->addSubview(question);
  pushLetter(false);
  pushLetter(true);
  host_->processEvents();
  EXPECT_EQ(field->text(), "axx");
  ASSERT_TRUE(question->becomeFirstResponder());
  pushLetter(true);
  pushLetter(true);
  host_->processEvents();
  EXPECT_EQ(question->text(), "");
  pushLetter(false);
  host_->processEvents();
  EXPECT_EQ(question->text(), "x");
  EXPECT_EQ(field->text(), "axx");
}

// A modifier or lock key pressed while a letter is held starts no press of
// its own: the letter's repeats type on, in capitals once Shift is down, as
// on the desktop (the Shift press ended the letter's press, and the typing
// stopped). A question's rule still holds: repeats of a letter held from
// before its field took the focus type nothing there, whatever modifier
// goes down meanwhile.
TEST_F(DesktopHostOnVirtualTime, AHeldLetterTypesOnPastShiftAndTheLocks) {
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 20, 140, 30));
  auto question = std::make_shared<ui::TextField>(gfx::makeRect(10, 60, 140, 30));
  const auto window = showInWindow({field, question});
  auto pushKey = [&](SDL_Keycode code, SDL_Scancode scancode, bool repeat, const char* text = nullptr) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = host_->windowID();
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    if (!text) return;
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = host_->windowID();
    SDL_strlcpy(typed.text.text, text, sizeof(typed.text.text));
    ASSERT_EQ(SDL_PushEvent(&typed), 1) << SDL_GetError();
  };

  ASSERT_TRUE(field->becomeFirstResponder());
  pushKey(SDLK_a, SDL_SCANCODE_A, false, "a");
  pushKey(SDLK_a, SDL_SCANCODE_A, true, "a");
  pushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false);
  pushKey(SDLK_a, SDL_SCANCODE_A, true, "A");
  pushKey(SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, false);
  pushKey(SDLK_a, SDL_SCANCODE_A, true, "a");
  pushKey(SDLK_RCTRL, SDL_SCANCODE_RCTRL, false);
  pushKey(SDLK_MODE, SDL_SCANCODE_RALT, false);
  pushKey(SDLK_a, SDL_SCANCODE_A, true, "A");
  host_->processEvents();
  EXPECT_EQ(field->text(), "aaAaA");
  // A Caps Lock key the layout made a Backspace is a Backspace.
  pushKey(SDLK_BACKSPACE, SDL_SCANCODE_CAPSLOCK, false);
  host_->processEvents();
  EXPECT_EQ(field->text(), "aaAa");
  pushKey(SDLK_a, SDL_SCANCODE_A, false, "A");
  host_->processEvents();
  ASSERT_EQ(field->text(), "aaAaA");

  ASSERT_TRUE(question->becomeFirstResponder());
  pushKey(SDLK_a, SDL_SCANCODE_A, true, "a");
  pushKey(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, false);
  pushKey(SDLK_a, SDL_SCANCODE_A, true, "A");
  host_->processEvents();
  EXPECT_EQ(question->text(), "") << "held from before the question's field had the focus";
  pushKey(SDLK_b, SDL_SCANCODE_B, false, "B");
  pushKey(SDLK_b, SDL_SCANCODE_B, true, "B");
  host_->processEvents();
  EXPECT_EQ(question->text(), "BB");
  EXPECT_EQ(field->text(), "aaAaA");
}

// SDL's text input, and with it the input method, is on only while a view
// that edits text has the focus (it was on for the window's whole life, so
// an input method took keys with nothing to type into).
TEST_F(DesktopHostOnVirtualTime, TextInputIsOnOnlyWhileAFieldHasTheFocus) {
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 20, 140, 30));
  const auto window = showInWindow({field});
  host_->processEvents();
  EXPECT_FALSE(SDL_IsTextInputActive()) << "nothing has the focus";

  pushMouseButton(SDL_MOUSEBUTTONDOWN, 160, 70);  // on the field
  pushMouseButton(SDL_MOUSEBUTTONUP, 160, 70);
  host_->processEvents();
  ASSERT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(SDL_IsTextInputActive()) << "the field has the focus";

  field->resignFirstResponder();
  host_->processEvents();
  EXPECT_FALSE(SDL_IsTextInputActive()) << "the field gave up the focus";
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(host_->renderFrame());
  EXPECT_TRUE(SDL_IsTextInputActive()) << "the focus given between two reads of the events";
  field->removeFromSuperview();
  host_->processEvents();
  EXPECT_FALSE(SDL_IsTextInputActive()) << "the field left the window";
}

// The editing shortcuts through SDL's key events, on the X server's own
// clipboard (SDL's, as another program would hold it); and an input
// method's composition, shown and not typed until SDL's text input commits
// it, with its candidate window told where the caret is, and the text of a
// key that ends it typed after what it commits.
TEST_F(DesktopHostOnVirtualTime, ShortcutsUseTheDesktopsClipboardAndCompositionsWaitForTheirText) {
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 20, 140, 30));
  const auto window = showInWindow({field});
  ASSERT_TRUE(field->becomeFirstResponder());
  auto pushKey = [&](SDL_Keycode code, Uint16 mod) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = host_->windowID();
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = code;
    event.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    host_->processEvents();
  };
  auto clipboard = [] {
    char* text = SDL_GetClipboardText();
    std::string copy = text ? text : "";
    SDL_free(text);
    return copy;
  };

  ASSERT_EQ(SDL_SetClipboardText("\u6771\u4eac\n\u0627\u0644\u0642\u0627\u0647\u0631\u0629"), 0) << SDL_GetError();
  pushKey(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(field->text(), "\u6771\u4eac \u0627\u0644\u0642\u0627\u0647\u0631\u0629");
  pushKey(SDLK_INSERT, KMOD_RSHIFT);
  EXPECT_EQ(field->text(), "\u6771\u4eac \u0627\u0644\u0642\u0627\u0647\u0631\u0629\u6771\u4eac \u0627\u0644\u0642\u0627\u0647\u0631\u0629");
  pushKey(SDLK_a, KMOD_RCTRL);
  pushKey(SDLK_x, KMOD_LCTRL);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(clipboard(), "\u6771\u4eac \u0627\u0644\u0642\u0627\u0647\u0631\u0629\u6771\u4eac \u0627\u0644\u0642\u0627\u0647\u0631\u0629");
  field->setText("caf\u00e9!");
  pushKey(SDLK_LEFT, KMOD_NONE);
  pushKey(SDLK_LEFT, KMOD_LSHIFT);
  pushKey(SDLK_HOME, KMOD_LSHIFT);
  pushKey(SDLK_c, KMOD_LCTRL);
  EXPECT_EQ(clipboard(), "caf\u00e9");
  pushKey(SDLK_END, KMOD_LSHIFT);
  pushKey(SDLK_RIGHT, KMOD_NONE);
  EXPECT_EQ(field->selectedRange(), (ui::TextRange{6, 6}));

  // A composition: shown, not typed; a long one whole.
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  edit.edit.windowID = host_->windowID();
  SDL_strlcpy(edit.edit.text, "\u306b\u307b", sizeof(edit.edit.text));
  edit.edit.start = 1;
  ASSERT_EQ(SDL_PushEvent(&edit), 1) << SDL_GetError();
  host_->processEvents();
  EXPECT_EQ(field->markedText(), "\u306b\u307b");
  EXPECT_EQ(field->text(), "caf\u00e9!");
  const std::string longComposition = "\u306b\u307b\u3093\u3054\u306e\u3076\u3093\u3057\u3087\u3046\u3067\u3059";
  SDL_Event editExt{};
  editExt.type = SDL_TEXTEDITING_EXT;
  editExt.editExt.windowID = host_->windowID();
  editExt.editExt.text = SDL_strdup(longComposition.c_str());
  editExt.editExt.start = 12;
  ASSERT_EQ(SDL_PushEvent(&editExt), 1) << SDL_GetError();
  host_->processEvents();
  EXPECT_EQ(field->markedText(), longComposition);
  EXPECT_EQ(field->text(), "caf\u00e9!");

  // The candidate window goes beside the caret, at the composition's end:
  // the field's line, in the window's pixels (2 a point).
  auto besideTheCaret = [&] {
    const std::optional<gfx::Rect> told = host_->textInputRect();
    const gfx::Rect caret = field->convertRectToView(field->caretRect(), nullptr);
    EXPECT_TRUE(told);
    if (!told) return 0.0;
    EXPECT_NEAR(told->minX(), caret.minX() * 2, 1);
    EXPECT_NEAR(told->minY(), caret.minY() * 2, 1);
    EXPECT_GE(told->minY(), 40);
    EXPECT_LE(told->maxY(), 100);
    return told->minX();
  };
  ASSERT_TRUE(host_->renderFrame());
  const double atComposition = besideTheCaret();

  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = host_->windowID();
  SDL_strlcpy(text.text.text, "\u65e5\u672c", sizeof(text.text.text));
  ASSERT_EQ(SDL_PushEvent(&text), 1) << SDL_GetError();
  host_->processEvents();
  EXPECT_EQ(field->text(), "caf\u00e9!\u65e5\u672c");
  EXPECT_EQ(field->markedText(), "");
  ASSERT_TRUE(host_->renderFrame());
  EXPECT_NE(besideTheCaret(), atComposition) << "the candidate window follows the caret";

  // A space that ends a word, let through by the input method: SDL hands on
  // its text before the word the input method commits for it, read later
  // from its own connection. The space follows the word, as typed (it went
  // before it: " \u0915\u094D\u0937\u093F").
  field->setText("");
  SDL_Event word{};
  word.type = SDL_TEXTEDITING;
  word.edit.windowID = host_->windowID();
  SDL_strlcpy(word.edit.text, "\u0915\u094D\u0937\u093F", sizeof(word.edit.text));
  ASSERT_EQ(SDL_PushEvent(&word), 1) << SDL_GetError();
  host_->processEvents();
  SDL_Event space{};
  space.type = SDL_KEYDOWN;
  space.key.windowID = host_->windowID();
  space.key.state = SDL_PRESSED;
  space.key.keysym.sym = SDLK_SPACE;
  space.key.keysym.scancode = SDL_SCANCODE_SPACE;
  SDL_Event spaceText = text;
  SDL_strlcpy(spaceText.text.text, " ", sizeof(spaceText.text.text));
  SDL_Event ended = word;
  ended.edit.text[0] = '\0';
  SDL_Event commit = text;
  SDL_strlcpy(commit.text.text, "\u0915\u094D\u0937\u093F", sizeof(commit.text.text));
  for (SDL_Event* e : {&space, &spaceText, &ended, &commit}) ASSERT_EQ(SDL_PushEvent(e), 1) << SDL_GetError();
  host_->processEvents();
  EXPECT_EQ(field->text(), "\u0915\u094D\u0937\u093F ");
  EXPECT_EQ(field->markedText(), "");
}

// The composer's moves through SDL's keys: Up and Down, Page Up and Page
// Down, Ctrl+Home and Ctrl+End, and Shift with each.
TEST_F(DesktopHostOnVirtualTime, TheComposersMovesArriveFromTheirKeys) {
  auto view = std::make_shared<ui::TextView>(gfx::makeRect(10, 20, 140, 200));
  const auto window = showInWindow({view});
  ASSERT_TRUE(view->becomeFirstResponder());
  view->setText("one\ntwo\nthree");
  const struct {
    SDL_Keycode code;
    Uint16 mod;
    ui::TextRange selection;  // from the other end to the caret
    size_t caret;
  } steps[] = {
      {SDLK_HOME, KMOD_LCTRL, {0, 0}, 0},
      {SDLK_DOWN, KMOD_NONE, {4, 4}, 4},
      {SDLK_DOWN, KMOD_LSHIFT, {4, 8}, 8},
      {SDLK_UP, KMOD_RSHIFT, {4, 4}, 4},
      {SDLK_END, KMOD_RCTRL, {13, 13}, 13},
      {SDLK_HOME, Uint16(KMOD_LCTRL | KMOD_LSHIFT), {0, 13}, 0},
      {SDLK_PAGEDOWN, KMOD_NONE, {13, 13}, 13},
      {SDLK_PAGEUP, KMOD_LSHIFT, {0, 13}, 0},
      {SDLK_PAGEDOWN, KMOD_NONE, {13, 13}, 13},
      {SDLK_UP, KMOD_NONE, {4, 4}, 4},
      {SDLK_END, Uint16(KMOD_RCTRL | KMOD_RSHIFT), {4, 13}, 13},
  };
  for (const auto& step : steps) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = host_->windowID();
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = step.code;
    event.key.keysym.mod = step.mod;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    host_->processEvents();
    EXPECT_EQ(view->selectedRange(), step.selection) << SDL_GetKeyName(step.code) << " " << step.mod;
    EXPECT_EQ(view->caretOffset(), step.caret) << SDL_GetKeyName(step.code) << " " << step.mod;
  }
}

TEST_F(DesktopHostOnVirtualTime, AResizedWindowShowsTheWholeScreenScaledToFitAndClicksLandThroughTheScale) {
  auto screen = uitest::makeFixtureScreen();
  host_->setWindow(screen->window);
  SDL_SetWindowPosition(SDL_GetWindowFromID(host_->windowID()), 0, 0);  // wholly on the screen, to be read
  SDL_SetWindowSize(SDL_GetWindowFromID(host_->windowID()), 1200, 800);
  // No window manager on the server: the resize is done, and its event sent, as the server handles it.
  ASSERT_TRUE(syncWithXServer(host_->windowID()));
  host_->processEvents();
  // 160 x 240 points fit 1200 x 800 at 10/3 pixels a point: 533 x 800, centred.
  ASSERT_EQ(host_->pixelHeight(), 800);
  EXPECT_EQ(host_->pixelWidth(), 533);
  EXPECT_NEAR(host_->pixelsPerPoint(), 10.0 / 3, 0.01);
  const int left = (1200 - 533) / 2;

  auto atPixels = [&](gfx::Point p) { return gfx::Point{left + p.x * host_->pixelsPerPoint(), p.y * host_->pixelsPerPoint()}; };
  const gfx::Point tap = atPixels(uitest::probe::kTapTarget);
  pushMouseButton(SDL_MOUSEBUTTONDOWN, 20, 400);  // on the bar beside the screen
  pushMouseButton(SDL_MOUSEBUTTONUP, 20, 400);
  host_->processEvents();
  EXPECT_EQ(screen->window->activeTouchCount(), 0u);
  pushMouseButton(SDL_MOUSEBUTTONDOWN, int(tap.x), int(tap.y));
  pushMouseButton(SDL_MOUSEBUTTONUP, int(tap.x), int(tap.y));
  host_->processEvents();
  EXPECT_EQ(screen->tapTarget->backgroundColor(), gfx::Color::rgb(0.8, 0, 0.8)) << "the click reached the target";

  ASSERT_TRUE(host_->renderFrame());
  const auto shot = host_->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->pixelWidth(), 533);
  EXPECT_EQ(shot->pixelHeight(), 800);
  // What the X server shows: black bars, the screen between them.
  auto at = [](const fnd::Data& rgb, gfx::Point p) {
    const size_t i = (size_t(p.y) * 1200 + size_t(p.x)) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  const fnd::Data rgb = grabWindow(host_->windowID(), 1200, 800);
  ASSERT_EQ(rgb.size(), size_t(1200 * 800 * 3)) << "the window could not be read";
  const Rgb bar = at(rgb, {20, 400});
  const Rgb rightBar = at(rgb, {1190, 700});
  const Rgb target = at(rgb, tap);
  const Rgb label = at(rgb, atPixels(uitest::probe::kLabelInside));
  const Rgb glView = at(rgb, atPixels(uitest::probe::kGLView));
  EXPECT_EQ(bar.r + bar.g + bar.b, 0);
  EXPECT_EQ(rightBar.r + rightBar.g + rightBar.b, 0);
  EXPECT_EQ(target.r, 204);
  EXPECT_EQ(target.b, 204);
  EXPECT_NEAR(label.b, 204, 2);
  EXPECT_NEAR(glView.r, 51, 2);
}

TEST_F(DesktopHostOnVirtualTime, TheWheelScrollsWhatASwipeUnderThePointerScrolls) {
  auto screen = uitest::makeFixtureScreen();
  host_->setWindow(screen->window);
  auto wheel = [&](gfx::Point points, float x, float y) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = host_->windowID();
    event.wheel.x = int(x);
    event.wheel.y = int(y);
    event.wheel.preciseX = x;
    event.wheel.preciseY = y;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    event.wheel.mouseX = int(points.x * 2);
    event.wheel.mouseY = int(points.y * 2);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    host_->processEvents();
  };
  // The strip scrolls only across: both wheels move it, within its content.
  const struct {
    float x, y;
    double offset;
  } turns[] = {{0, -1, 160}, {0, 1, 120}, {1, 0, 160}, {-0.5f, 0, 140}, {0, -10, 240}, {10, 0, 240}, {0, 20, 0}};
  for (const auto& turn : turns) {
    wheel(uitest::probe::kStrip, turn.x, turn.y);
    EXPECT_EQ(screen->strip->contentOffset(), (gfx::Point{turn.offset, 0})) << turn.x << ", " << turn.y;
  }
  wheel(uitest::probe::kLabelInside, 0, -1);
  EXPECT_EQ(screen->strip->contentOffset(), (gfx::Point{0, 0})) << "nothing to scroll under the pointer";
}

// Closing the window is a request the delegate may hold (to ask the person
// first): the application goes on running.
TEST_F(DesktopHostTest, ADelegateMayHoldTheClose) {
  struct Delegate : ui::ApplicationDelegate {
    bool shouldTerminate(ui::Application&) override {
      ++asked;
      return false;
    }
    void willTerminate(ui::Application&) override { terminated = true; }
    int asked = 0;
    bool terminated = false;
  };
  auto delegate = std::make_shared<Delegate>();
  ui::Application::shared().setDelegate(delegate);
  const auto screen = showFixtureAndPressClose();
  // The process's application is not ended here (later cases use it): the
  // loop is left by hand once the close has been seen.
  bool runningAfterTheClose = false;
  auto answer = dispatch::Timer::schedule(dispatch::mainQueue(), 1.0, 0, [&] {
    runningAfterTheClose = delegate->asked == 1 && !delegate->terminated;
    dispatch::quit();
  });
  EXPECT_EQ(runWithWatchdog(), 0);
  answer->invalidate();
  EXPECT_TRUE(host_->closeRequested());
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_TRUE(runningAfterTheClose) << "the held close leaves the application running";
  EXPECT_FALSE(ui::Application::shared().isTerminated());
  ui::Application::shared().setDelegate(nullptr);
}

// On the real clock: run() serves the main loop until the window closes.
TEST_F(DesktopHostTest, ClosingTheWindowEndsRun) {
  struct Delegate : ui::ApplicationDelegate {
    void willTerminate(ui::Application&) override { terminated = true; }
    bool terminated = false;
  };
  auto delegate = std::make_shared<Delegate>();
  ui::Application::shared().setDelegate(delegate);
  const auto screen = showFixtureAndPressClose();
  EXPECT_EQ(runWithWatchdog(), 0);
  EXPECT_TRUE(host_->closeRequested());
  EXPECT_TRUE(delegate->terminated) << "closing the window ends the application";
  ui::Application::shared().setDelegate(nullptr);
}

// Ends run() should it miss the events a case waits for: from a thread of
// its own, after 20 s of wall time (a timer of the clock would keep the loop
// from resting). It only bounds a hang: the cases wait for events.
class RunBound {
 public:
  RunBound()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return left_; })) {
            fired_ = true;
            dispatch::quit();
          }
        }) {}
  ~RunBound() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  RunBound(const RunBound&) = delete;
  RunBound& operator=(const RunBound&) = delete;
  bool fired() const { return fired_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool left_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// What the main loop looked like each time it went to sleep under run().
struct Sleep {
  size_t armedTimers = 0;
  bool deadline = false;
  bool framesRunning = false;
  int taps = 0;
  // Nothing but input or posted work can end this sleep.
  bool atRest() const { return armedTimers == 0 && !deadline && !framesRunning; }
};

class SleepRecord {
 public:
  SleepRecord(const ui::DesktopHost& host, const int& taps, std::function<void(const Sleep&)> onSleep) {
    dispatch::detail::setMainLoopWaitObserver(
        [this, &host, &taps, onSleep = std::move(onSleep)](std::optional<std::chrono::steady_clock::time_point> wakeAt) {
          const ui::FramePacer* pacer = host.framePacer();
          sleeps.push_back(
              {dispatch::clock()->armedTimerCount(), wakeAt.has_value(), !pacer || pacer->isRunning(), taps});
          onSleep(sleeps.back());
        });
  }
  ~SleepRecord() { dispatch::detail::setMainLoopWaitObserver(nullptr); }
  SleepRecord(const SleepRecord&) = delete;
  SleepRecord& operator=(const SleepRecord&) = delete;

  std::vector<Sleep> sleeps;
};

// One view over the whole screen that turns magenta when tapped.
struct TapScreen {
  TapScreen() {
    window->addSubview(target);
    target->setBackgroundColor(gfx::Color::rgb(0, 0.6, 0));
    target->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) {
      ++taps;
      target->setBackgroundColor(gfx::Color::rgb(0.8, 0, 0.8));
    }));
    window->makeKeyAndVisible();
  }
  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 160, 240));
  std::shared_ptr<ui::View> target = std::make_shared<ui::View>(gfx::makeRect(0, 0, 160, 240));
  int taps = 0;
};

// At rest the loop sleeps on the X connection: no timer armed, no deadline,
// the frames' link paused, so nothing wakes it to render or to look for
// input. A click that another X client sends wakes it; the click is
// answered and drawn, and the loop rests again.
TEST_F(DesktopHostTest, AtRestTheLoopSleepsUntilAClickWakesIt) {
  TapScreen screen;
  host_->setWindow(screen.window);
  ASSERT_TRUE(pointAtWindow(host_->windowID(), 100, 200));
  host_->processEvents();
  const unsigned long xWindow = x11WindowOf(host_->windowID());
  ASSERT_NE(xWindow, 0u);

  std::thread client;
  std::optional<size_t> clickedAt;  // the sleep at rest the click was sent from
  std::atomic<bool> sent{false};
  {
    SleepRecord record(*host_, screen.taps, [&](const Sleep& sleep) {
      if (!sleep.atRest()) return;
      if (sleep.taps == 0 && !clickedAt) {
        clickedAt = record.sleeps.size() - 1;
        client = std::thread([xWindow, &sent] { sent = clickFromAnotherClient(xWindow, 100, 200); });
      } else if (sleep.taps > 0) {
        dispatch::quit();
      }
    });
    const RunBound bound;
    EXPECT_EQ(host_->run(), 0);
    EXPECT_FALSE(bound.fired()) << "run() did not end by itself";
    if (client.joinable()) client.join();

    ASSERT_TRUE(clickedAt) << "the loop never slept at rest: at each of its " << record.sleeps.size()
                           << " sleeps a timer was armed, a deadline set or the frames' link running";
    EXPECT_TRUE(sent) << "the other client could not send the click";
    EXPECT_EQ(screen.taps, 1);
    // Until the click was answered the loop woke only for it: its press and
    // its release, read together or apart.
    size_t sleptBeforeTheTap = 0;
    for (size_t i = *clickedAt + 1; i < record.sleeps.size() && record.sleeps[i].taps == 0; ++i) ++sleptBeforeTheTap;
    EXPECT_LE(sleptBeforeTheTap, 1u) << "the loop woke on its own while at rest";
    for (const Sleep& sleep : record.sleeps) EXPECT_FALSE(sleep.deadline) << "a sleep with a deadline: the loop polls";
  }
  const fnd::Data shown = grabWindow(host_->windowID(), 320, 480);
  ASSERT_EQ(shown.size(), size_t(320 * 480 * 3));
  const size_t at = (size_t(400) * 320 + 200) * 3;
  const int r = shown[at], g = shown[at + 1], b = shown[at + 2];
  EXPECT_TRUE(r == 204 && g == 0 && b == 204) << "the tap was not drawn: the window shows " << r << ", " << g << ", "
                                              << b;
}

// While an input method composes, what it sends arrives on a connection of
// SDL's own that no descriptor of the loop watches (a candidate picked with
// the mouse): the loop's sleeps are bounded then, and the text it commits
// is typed without any other input to wake the loop; once the composition
// ends the loop rests again. (It slept on, and the text waited for the next
// key or move of the mouse.)
TEST_F(DesktopHostTest, ACompositionsTextArrivesWithoutOtherInput) {
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 20, 140, 30));
  const auto window = showInWindow({field});
  ASSERT_TRUE(field->becomeFirstResponder());
  host_->processEvents();
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  edit.edit.windowID = host_->windowID();
  SDL_strlcpy(edit.edit.text, "\u306b\u307b", sizeof(edit.edit.text));
  edit.edit.start = 2;
  ASSERT_EQ(SDL_PushEvent(&edit), 1) << SDL_GetError();
  host_->processEvents();
  ASSERT_EQ(field->markedText(), "\u306b\u307b");

  std::thread inputMethod;
  bool committed = false;
  size_t boundedSleeps = 0;
  int taps = 0;
  {
    SleepRecord record(*host_, taps, [&](const Sleep& sleep) {
      // A sleep with no timer armed and the frames' link paused: only input,
      // or the bound of a composition, ends it.
      if (sleep.armedTimers != 0 || sleep.framesRunning) return;
      if (!committed && sleep.deadline) {
        ++boundedSleeps;
        if (inputMethod.joinable()) return;
        // The commit, pushed where the X connection does not show it.
        inputMethod = std::thread([id = host_->windowID()] {
          SDL_Event text{};
          text.type = SDL_TEXTINPUT;
          text.text.windowID = id;
          SDL_strlcpy(text.text.text, "\u65e5\u672c", sizeof(text.text.text));
          SDL_PushEvent(&text);
          SDL_Event ended{};
          ended.type = SDL_TEXTEDITING;
          ended.edit.windowID = id;
          SDL_PushEvent(&ended);
        });
      } else if (!committed && !sleep.deadline) {
        dispatch::quit();  // resting while composing: the commit would wait
      } else if (committed && !sleep.deadline) {
        dispatch::quit();
      }
    });
    field->addAction([&](ui::Control&) { committed = true; }, ui::ControlEvent::ValueChanged);
    const RunBound bound;
    EXPECT_EQ(host_->run(), 0);
    EXPECT_FALSE(bound.fired()) << "run() did not end by itself";
    if (inputMethod.joinable()) inputMethod.join();
  }
  EXPECT_GE(boundedSleeps, 1u) << "the loop slept unbounded while the input method composed";
  EXPECT_TRUE(committed);
  EXPECT_EQ(field->text(), "\u65e5\u672c");
  EXPECT_EQ(field->markedText(), "");
}

// A quit signal that comes while the loop sleeps at rest ends run() at once:
// the signal's handler only wakes the loop, which then reads it. (The
// application ends here: the cases before it need it running.)
TEST_F(DesktopHostTest, AQuitSignalEndsRunFromItsSleep) {
  TapScreen screen;
  host_->setWindow(screen.window);
  std::thread signaller;
  {
    SleepRecord record(*host_, screen.taps, [&](const Sleep& sleep) {
      if (sleep.atRest() && !signaller.joinable()) signaller = std::thread([] { ::kill(::getpid(), SIGTERM); });
    });
    const RunBound bound;
    EXPECT_EQ(host_->run(), 0);
    EXPECT_FALSE(bound.fired()) << "the signal did not end run()";
    if (signaller.joinable()) signaller.join();
  }
  EXPECT_TRUE(host_->closeRequested());
}

}  // namespace
