/*
 * Shows frames either in an offscreen GL target or as an image drawn on the CPU. The first
 * beginFrame() that succeeds makes the target and drops the CPU image. From then on shownFrame()
 * reads the target back, whatever showCPUFrame() keeps later.
 */
#include "platform/ui/host_headless.h"

#include <cmath>

#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"

namespace ui {

std::unique_ptr<HeadlessHost> HeadlessHost::create(std::shared_ptr<gl::Context> context) {
  std::unique_ptr<HeadlessHost> host(new HeadlessHost());
  host->setGLContext(std::move(context));
  host->profile_ = mainScreen();
  // The size is fixed here, in whole pixels: 333 points at scale 1.5 are 499.5, which rounds to
  // 500.
  host->width_ = int(std::lround(host->profile_.size.width * host->profile_.scale));
  host->height_ = int(std::lround(host->profile_.size.height * host->profile_.scale));
  return host;
}

HeadlessHost::~HeadlessHost() {
  if (!screen_) return;
  // Deleting the screen's texture needs a context of its share group current.
  const gl::ContextScope scope(glContext());
  // Left to member destruction, the target would go only after the scope had ended.
  screen_.reset();
}

void HeadlessHost::advance(double seconds) {
  dispatch::runFor(seconds);
  renderFrameIfNeeded();
}

std::shared_ptr<gfx::Image> HeadlessHost::shownFrame() {
  if (!screen_ && cpuScreen_) return cpuScreen_;
  if (!screen_) {
    fnd::log("ui: the headless host has shown no frame yet");
    return nullptr;
  }
  if (!glContext()->makeCurrent()) return nullptr;  // logged
  gl::OffscreenTarget* screen = screen_.get();
  CompositorTarget target;
  // The lambda holds a plain pointer, so the target must not be bound after screen_ goes.
  target.bind = [screen] { return screen->bind(); };
  target.pixelWidth = width_;
  target.pixelHeight = height_;
  target.scale = profile_.scale;
  target.firstRowIsTop = true;
  return readScreen(target);
}

bool HeadlessHost::beginFrame(CompositorTarget& target) {
  if (!glContext()) {
    fnd::log("ui: the headless host was handed no GL context to draw with");
    return false;
  }
  if (!glContext()->makeCurrent()) return false;  // logged
  // A target made in this call holds no earlier frame, so its buffer age is 0.
  const bool fresh = !screen_;
  if (fresh) {
    // On failure screen_ stays null: the CPU image remains the shown frame and the next call tries
    // again.
    screen_ = gl::OffscreenTarget::create(width_, height_);
    if (!screen_) return false;  // logged
    cpuScreen_.reset();
  }
  gl::OffscreenTarget* screen = screen_.get();
  target.bind = [screen] { return screen->bind(); };
  target.pixelWidth = width_;
  target.pixelHeight = height_;
  target.scale = profile_.scale;
  target.firstRowIsTop = true;
  // Nothing but the compositor draws into the screen.
  target.bufferAge = keepsFrames_ && !fresh ? 1 : 0;
  return true;
}

bool HeadlessHost::describeCPUScreen(CompositorTarget& target) {
  target.pixelWidth = width_;
  target.pixelHeight = height_;
  target.scale = profile_.scale;
  target.firstRowIsTop = true;
  return true;
}

bool HeadlessHost::showCPUFrame(const std::shared_ptr<gfx::Image>& frame) {
  // A null frame also replaces the image kept so far.
  cpuScreen_ = frame;
  return frame != nullptr;
}

}  // namespace ui
