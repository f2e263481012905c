#include "platform/ui/host_headless.h"

#include <cmath>

#include "engine/core_data_manager.h"
#include "engine/render_target.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"

namespace ui {

std::unique_ptr<HeadlessHost> HeadlessHost::create() {
  std::unique_ptr<HeadlessHost> host(new HeadlessHost());
  host->profile_ = mainScreen();
  host->width_ = int(std::lround(host->profile_.size.width * host->profile_.scale));
  host->height_ = int(std::lround(host->profile_.size.height * host->profile_.scale));
  return host;
}

HeadlessHost::~HeadlessHost() {
  if (!screen_) return;
  // The screen's texture goes back to the UI context's pool, which needs
  // that context current.
  const std::shared_ptr<gl::Context> previous = gl::Context::current();
  const std::shared_ptr<gl::WindowSurface> previousSurface = previous ? previous->currentSurface() : nullptr;
  const std::shared_ptr<gl::Context> ui = uiGLContext();
  if (ui && ui != previous) ui->makeCurrent();
  screen_.reset();
  if (ui && ui != previous) {
    if (previous) {
      previous->makeCurrentWithSurface(previousSurface);
    } else {
      gl::Context::clearCurrent();
    }
  }
}

void HeadlessHost::advance(double seconds) {
  dispatch::runFor(seconds);
  renderFrameIfNeeded();
}

bool HeadlessHost::beginFrame(CompositorTarget& target) {
  if (!useUIGLContext()) return false;  // logged
  if (!screen_) {
    screen_ = PXRenderTarget::initWithSize(gfx::Size{double(width_), double(height_)});
    if (!screen_) return false;  // logged
  }
  PXRenderTarget* screen = screen_.get();
  target.bind = [screen] {
    screen->setAsCurrentRenderTargetWithoutClear();
    return true;
  };
  target.pixelWidth = width_;
  target.pixelHeight = height_;
  target.scale = profile_.scale;
  target.firstRowIsTop = true;
  return true;
}

}  // namespace ui
