#pragma once
// ui::Host: what shows a window's tree and feeds it with touches. Two
// hosts stand behind this interface: the headless host (host_headless.h: an
// offscreen screen, synthetic touches, any clock) and the desktop host
// (host_sdl.h: an SDL window, the mouse and keyboard, real time).
//
// A host draws with the GL context it is handed (the application's UI
// context, which must be set before the first frame) through one Compositor. A
// frame is composed when the scene changed since the last one
// (ui::sceneRevision), while an animation runs, or when asked; before it,
// the window is laid out and its marked views redrawn.
//
// Points are the screen's; the window is fed in its own coordinates.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/compositor.h"
#include "platform/ui/window.h"

namespace ui {

// Work that waits until the next frame has been shown by any host: each is
// queued on the main queue once that frame is on the screen (for what a first
// look should not wait for). Main thread only.
void afterNextFrame(std::function<void()> work);

class Host {
 public:
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The window shown and fed: the one set here (and held), else the
  // application's key window.
  std::shared_ptr<Window> window() const;
  void setWindow(std::shared_ptr<Window> window);

  // The screen's size in pixels, and pixels per point.
  virtual int pixelWidth() const = 0;
  virtual int pixelHeight() const = 0;
  virtual double pixelsPerPoint() const = 0;

  // Lays out and redraws what is marked, then composes and shows a frame
  // when one is due. True when a frame was shown.
  bool renderFrameIfNeeded();
  // The same, whether a frame is due or not.
  bool renderFrame();
  // Whether renderFrameIfNeeded() would show a frame now (marked views
  // count: marking changes the scene).
  bool frameDue() const;

  // Composes a frame and reads it back: opaque, the top row first, of
  // pixelWidth() x pixelHeight(). nullptr (one log line) on failure.
  std::shared_ptr<gfx::Image> screenshot();
  // The screenshot as a PNG file, written atomically (the folder must
  // exist). False (one log line) on failure.
  bool screenshotPNG(const std::string& path);

  // Synthetic touches, at screen points. Each change is delivered to the
  // window, then the main queue's waiting blocks run. Fingers are numbered
  // from 0 as Window::handleTouches expects.
  void sendTouches(std::vector<TouchInput> changes);
  // Down and up at one place.
  void tap(gfx::Point point);
  // Down at `from`, `steps` moves (at least 1) in a straight line to `to`,
  // up there.
  void drag(gfx::Point from, gfx::Point to, int steps = 8);
  // Two fingers on opposite sides of `center`, `startDistance` apart along
  // `startAngle` (radians, 0 = side by side), moving in `steps` steps to
  // `endDistance` along `endAngle`: a pinch, a spread or a turn.
  void twoFingerGesture(gfx::Point center, double startDistance, double endDistance, double startAngle,
                        double endAngle, int steps = 8);

  // Scripted keys, as a keyboard would send them: to the window's focused
  // view, or to the window itself without one (Window::handleKey), then the
  // main queue's waiting blocks run. Typed text goes to the focused view
  // alone.
  // typeText hands the text on as typed text (each byte that is not UTF-8 a
  // U+FFFD); "\b" is not Backspace there: keys go through pressKey.
  // `repeat` is a held key's repeat (Window::handleKey says where it goes).
  void pressKey(Key key, bool repeat = false);
  void typeText(std::string_view utf8);
  // What an input method is composing, as Window::handleMarkedText takes it.
  void composeText(std::string_view utf8, size_t cursorCharacters);

  // A mouse wheel's turn at a screen point, in points (+ reveals content
  // further right or down): the innermost scroll view under the point that
  // can scroll that way moves, as a finger's swipe would move it. False when
  // none could.
  bool scrollWheel(gfx::Point point, double across, double down);

  // The context every frame is drawn with; the compositor is made with the
  // first one set, so it is set once, before the first frame.
  const std::shared_ptr<gl::Context>& glContext() const { return context_; }
  void setGLContext(std::shared_ptr<gl::Context> context) { context_ = std::move(context); }

  // A host handed a starter instead of a context draws its frames on the
  // CPU (software_compositor.h) while it can, and asks the starter for the
  // context at the first frame the CPU cannot draw, or at startGL(). Once
  // it has one, every frame is drawn with GL.
  void setGLStarter(std::function<std::shared_ptr<gl::Context>()> starter) { glStarter_ = std::move(starter); }
  // Asks the starter now, when the host has no context yet. True when the
  // host has a context. The starter is asked once: when it gives none, no
  // frame is drawn from then on (the caller, told by its starter, ends).
  bool startGL();

  // nullptr before the first frame drawn with GL.
  const Compositor* compositor() const { return compositor_.get(); }

 protected:
  Host() = default;

  // Makes glContext() current for drawing into the screen and describes
  // the screen's framebuffer. False (logged) when the screen cannot be
  // drawn.
  virtual bool beginFrame(CompositorTarget& target) = 0;
  // Shows the frame composed into the screen (a window swaps).
  virtual bool endFrame() = 0;
  // For frames drawn on the CPU: the screen's size in pixels and its scale
  // (the target's bind is not used), and the frame shown. False from both
  // when the host cannot show such frames, as by default.
  virtual bool describeCPUScreen(CompositorTarget&) { return false; }
  virtual bool showCPUFrame(const std::shared_ptr<gfx::Image>&) { return false; }
  // Screen points -> the window's coordinates.
  gfx::Point toWindow(const Window& window, gfx::Point screenPoint) const;
  // The screen's pixels as they stand, the top row first.
  static std::shared_ptr<gfx::Image> readScreen(const CompositorTarget& target);

 private:
  bool frame(bool force, std::shared_ptr<gfx::Image>* capture);
  bool dueFor(const Window& window, uint64_t revision) const;

  std::shared_ptr<Window> window_;
  std::shared_ptr<gl::Context> context_;
  std::function<std::shared_ptr<gl::Context>()> glStarter_;
  std::unique_ptr<Compositor> compositor_;
  bool hasFrame_ = false;
  bool glFailed_ = false;
  uint64_t lastRevision_ = 0;
  const Window* lastWindow_ = nullptr;
  bool loggedNoWindow_ = false;
};

}  // namespace ui
