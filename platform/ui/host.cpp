/*
 * Turns a window's view tree into frames and feeds the window with touches, keys, text and wheel
 * turns. Every frame request ends in frame(), which lays the window out, decides whether a frame
 * is due, then composes it on the CPU or with GL and shows it. The scene revision, the window and
 * the frame flag remembered there decide whether the next one is due. Input is converted from
 * screen to window coordinates where it has a position, handed to the window, and followed by a
 * run of the main queue's pending blocks.
 */
#include "platform/ui/host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/pixel_convert.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/software_compositor.h"

namespace ui {

namespace {

std::vector<std::function<void()>>& workAfterNextFrame() {
  static std::vector<std::function<void()>> work;
  return work;
}

// Empties the list before queuing, so work that calls afterNextFrame() again waits for a further
// frame. The blocks go to the main queue instead of running inside frame().
void runWorkAfterFrame() {
  for (auto& work : std::exchange(workAfterNextFrame(), {})) dispatch::mainQueue()->async(std::move(work));
}

}  // namespace

// An empty function is dropped here, since calling one later would throw.
void afterNextFrame(std::function<void()> work) {
  if (work) workAfterNextFrame().push_back(std::move(work));
}

Host::~Host() = default;

std::shared_ptr<Window> Host::window() const {
  if (window_) return window_;
  return Application::shared().keyWindow();
}

// Passing nullptr returns the host to following the application's key window.
void Host::setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

bool Host::renderFrameIfNeeded() { return frame(false, nullptr); }

bool Host::renderFrame() { return frame(true, nullptr); }

std::shared_ptr<gfx::Image> Host::screenshot() {
  std::shared_ptr<gfx::Image> image;
  if (!frame(true, &image)) return nullptr;
  return image;
}

bool Host::screenshotPNG(const std::string& path) {
  std::shared_ptr<gfx::Image> image = screenshot();
  if (!image) return false;
  const fnd::Data png = gfx::encodePNGFast(*image);
  if (png.empty()) return false;  // logged
  return fnd::writeFileAtomically(path, png);
}

// The one path behind renderFrame(), renderFrameIfNeeded() and the screenshots. `force` skips only
// the due check; `capture`, when not null, receives the image of the composed frame. True means
// the frame was shown and, if asked for, captured.
bool Host::frame(bool force, std::shared_ptr<gfx::Image>* capture) {
  std::shared_ptr<Window> window = this->window();
  if (!window) {
    // Logged once for each stretch without a window, not at every frame; finding a window rearms
    // it.
    if (!loggedNoWindow_) fnd::log("ui: the host has no window to show");
    loggedNoWindow_ = true;
    return false;
  }
  loggedNoWindow_ = false;
  // Comes before the revision is read, so changes made by layout and redrawing belong to this
  // frame and do not make another one due.
  window->layoutAndDisplayIfNeeded();
  const uint64_t revision = sceneRevision();
  if (!force && !dueFor(*window, revision)) return false;
  // GL could not be started: said once, where it failed.
  if (!context_ && glFailed_) return false;

  // Taken only while no context exists and the starter has not been used. If the CPU cannot
  // compose this window, `why` holds the reason, GL is started, and the same frame goes on below.
  if (!context_ && glStarter_) {
    CompositorTarget screen;
    std::string why = "a screen the host cannot show without GL";
    std::shared_ptr<gfx::Image> image;
    if (describeCPUScreen(screen)) image = composeOnCPU(*window, screen, &why);
    if (image) {
      // Recorded before showing, so a frame that fails to show is not retried until something
      // makes one due again.
      lastRevision_ = revision;
      lastWindow_ = window.get();
      hasFrame_ = true;
      const bool shown = showCPUFrame(image);
      // The composed image is itself the screenshot, with no read-back. It is moved only after
      // showCPUFrame() has used it.
      if (capture) *capture = std::move(image);
      if (shown) runWorkAfterFrame();
      return shown;
    }
    fnd::logf("ui: GL starts for a frame the CPU does not draw: %s", why.c_str());
    if (!startGL()) return false;
  }

  CompositorTarget target;
  if (!beginFrame(target)) return false;
  // Made after beginFrame(), which makes the host's context current.
  if (!compositor_) compositor_ = std::make_unique<Compositor>(gl::Context::current());
  // Read before composing: whatever changes while the frame is drawn (a GL
  // view asking to be drawn again) makes the next frame due.
  lastRevision_ = revision;
  lastWindow_ = window.get();
  hasFrame_ = true;
  bool ok = compositor_->compose(*window, target);
  // Read back before endFrame(), because a window's back buffer need not keep its pixels after a
  // swap.
  if (ok && capture) {
    *capture = readScreen(target);
    ok = *capture != nullptr;
  }
  // endFrame() stands first so that it runs even when composing or reading back failed.
  const bool shown = endFrame() && ok;
  if (shown) runWorkAfterFrame();
  return shown;
}

// lastWindow_ is only compared as an address, never dereferenced, so it may outlive its window. A
// running animation keeps frames due even with an unchanged revision.
bool Host::dueFor(const Window& window, uint64_t revision) const {
  return !hasFrame_ || revision != lastRevision_ || runningAnimationCount() > 0 || lastWindow_ != &window;
}

bool Host::frameDue() const {
  const std::shared_ptr<Window> window = this->window();
  // Without a window, or with GL failed, no frame can be shown.
  if (!window || (!context_ && glFailed_)) return false;
  return dueFor(*window, sceneRevision());
}

bool Host::startGL() {
  if (context_) return true;
  if (!glStarter_) return false;
  // Takes the starter out before calling it, so it cannot be asked a second time. When it gives no
  // context, glFailed_ stops frame() from drawing until a context is set.
  auto starter = std::exchange(glStarter_, nullptr);
  context_ = starter();
  if (!context_) {
    fnd::log("ui: GL could not be started: no frame can be drawn");
    glFailed_ = true;
  }
  return context_ != nullptr;
}

std::shared_ptr<gfx::Image> Host::readScreen(const CompositorTarget& target) {
  if (!target.bind()) {
    fnd::log("ui: the screen could not be bound to be read back");
    return nullptr;
  }
  const int width = target.pixelWidth;
  const int height = target.pixelHeight;
  if (!gfx::imageSizeAllowed(width, height)) {
    fnd::logf("ui: a screen of %d x %d pixels cannot be read back", width, height);
    return nullptr;
  }
  // Read straight into the image's own (pooled) memory and turned into its
  // form there: a second screen-sized buffer would be fresh memory each time.
  const size_t stride = gfx::Image::strideFor(width, gfx::ImageStorage::Opaque);
  gfx::PixelBuffer pixels = gfx::allocatePixels(stride * size_t(height), false, "screen read-back");
  if (!pixels) return nullptr;
  // RGBA rows are width * 4 bytes, a multiple of 4, so GL adds no padding between them.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(target.originX, target.originY, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.get());
  if (!gl::checkError("ui::Host screenshot")) return nullptr;
  // Flips the rows in place when the framebuffer starts at the bottom. With a height of 5, rows 0
  // and 4 then 1 and 3 change places, and row 2 stays.
  if (!target.firstRowIsTop) {
    fnd::Data row(stride);
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* top = pixels.get() + size_t(y) * stride;
      uint8_t* bottom = pixels.get() + size_t(height - 1 - y) * stride;
      std::memcpy(row.data(), top, stride);
      std::memcpy(top, bottom, stride);
      std::memcpy(bottom, row.data(), stride);
    }
  }
  // The compositor starts every frame opaque and blends over it.
  gfx::pixelconv::convert(pixels.get(), stride, gfx::pixelconv::Format::RGBX, pixels.get(), stride,
                          gfx::pixelconv::Format::NativeOpaque, width, height);
  return gfx::Image::adopt(std::move(pixels), width, height, gfx::ImageStorage::Opaque);
}

// Undoes the window's own transform. One that cannot be inverted, such as a scale of 0, leaves the
// point as it is.
gfx::Point Host::toWindow(const Window& window, gfx::Point screenPoint) const {
  const gfx::AffineTransform toScreen = window.transformToSuperview();
  if (!toScreen.isInvertible()) return screenPoint;
  return toScreen.inverted().apply(screenPoint);
}

void Host::sendTouches(std::vector<TouchInput> changes) {
  std::shared_ptr<Window> window = this->window();
  if (!window) {
    fnd::log("ui: touches sent to a host without a window");
    return;
  }
  // `changes` is the function's own copy, so the locations can be converted in place.
  for (TouchInput& change : changes) change.location = toWindow(*window, change.location);
  window->handleTouches(changes);
  // Blocks queued by the touch handlers run before this returns, so each step of a scripted
  // gesture sees the effects of the one before.
  dispatch::runPending();
}

void Host::pressKey(Key key, bool repeat) {
  std::shared_ptr<Window> window = this->window();
  if (!window) {
    fnd::log("ui: a key sent to a host without a window");
    return;
  }
  window->handleKey(key, repeat);
  dispatch::runPending();
}

void Host::typeText(std::string_view utf8) {
  std::shared_ptr<Window> window = this->window();
  if (!window) {
    fnd::log("ui: text sent to a host without a window");
    return;
  }
  window->handleText(utf8);
  dispatch::runPending();
}

void Host::composeText(std::string_view utf8, size_t cursorCharacters) {
  std::shared_ptr<Window> window = this->window();
  if (!window) {
    fnd::log("ui: composed text sent to a host without a window");
    return;
  }
  window->handleMarkedText(utf8, cursorCharacters);
  dispatch::runPending();
}

bool Host::scrollWheel(gfx::Point point, double across, double down) {
  std::shared_ptr<Window> window = this->window();
  if (!window) return false;
  bool moved = false;
  // Climbs from the deepest view hit towards the window and stops at the first scroll view that
  // reports a move. One already at its limit thus passes the turn to the scroll view around it.
  for (std::shared_ptr<View> view = window->hitTest(toWindow(*window, point), nullptr); view && !moved;
       view = view->superview()) {
    if (auto* scrollView = dynamic_cast<ScrollView*>(view.get())) moved = scrollView->scrollWithWheel(across, down);
  }
  dispatch::runPending();
  return moved;
}

void Host::tap(gfx::Point point) {
  sendTouches({TouchInput{0, TouchPhase::Began, point}});
  sendTouches({TouchInput{0, TouchPhase::Ended, point}});
}

void Host::drag(gfx::Point from, gfx::Point to, int steps) {
  // At least one move, so the touch arrives at `to` before it lifts. From x = 0 to 80 in 8 steps,
  // the moves land on 10, 20 and so on up to 80.
  steps = std::max(steps, 1);
  sendTouches({TouchInput{0, TouchPhase::Began, from}});
  for (int i = 1; i <= steps; ++i) {
    const double t = double(i) / steps;
    sendTouches({TouchInput{0, TouchPhase::Moved, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}}});
  }
  sendTouches({TouchInput{0, TouchPhase::Ended, to}});
}

void Host::twoFingerGesture(gfx::Point center, double startDistance, double endDistance, double startAngle,
                            double endAngle, int steps) {
  steps = std::max(steps, 1);
  // Places both fingers at fraction `t` of the gesture, half the distance to either side of the
  // center. For a center at x = 100, angle 0 and a distance going from 40 to 80, they start at x =
  // 80 and 120 and are at 70 and 130 when t is 0.5.
  auto fingers = [&](double t, TouchPhase phase) {
    const double half = (startDistance + (endDistance - startDistance) * t) / 2;
    const double angle = startAngle + (endAngle - startAngle) * t;
    const double dx = std::cos(angle) * half;
    const double dy = std::sin(angle) * half;
    return std::vector<TouchInput>{{0, phase, {center.x - dx, center.y - dy}},
                                   {1, phase, {center.x + dx, center.y + dy}}};
  };
  sendTouches(fingers(0, TouchPhase::Began));
  for (int i = 1; i <= steps; ++i) sendTouches(fingers(double(i) / steps, TouchPhase::Moved));
  sendTouches(fingers(1, TouchPhase::Ended));
}

}  // namespace ui
