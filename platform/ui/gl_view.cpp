#include "platform/ui/gl_view.h"

#include <cmath>

#include "engine/render_target.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

int pixelsFor(double points, double scale) {
  const double pixels = std::round(points * scale);
  return pixels >= 1 && pixels <= 1e6 ? int(pixels) : 0;
}

}  // namespace

GLView::GLView() = default;

GLView::GLView(const gfx::Rect& frame) : View(frame) {}

GLView::~GLView() = default;

void GLView::setDrawCallback(DrawCallback callback) {
  callback_ = std::move(callback);
  setNeedsRedraw();
}

void GLView::setNeedsRedraw() {
  needsRedraw_ = true;
  // Tells the hosts that a frame is due.
  setNeedsDisplay();
}

double GLView::drawableScale() const { return drawableScale_ > 0 ? drawableScale_ : mainScreen().nativeScale; }

void GLView::setDrawableScale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) {
    fnd::log("ui: a drawable scale must be a positive number");
    return;
  }
  drawableScale_ = scale;
  setNeedsRedraw();
}

int GLView::drawablePixelWidth() const { return pixelsFor(bounds().width(), drawableScale()); }

int GLView::drawablePixelHeight() const { return pixelsFor(bounds().height(), drawableScale()); }

bool GLView::redrawIfNeeded() {
  const int width = drawablePixelWidth();
  const int height = drawablePixelHeight();
  if (width == 0 || height == 0) {
    drawable_.reset();
    needsRedraw_ = false;
    return false;
  }
  const bool sizeChanged =
      !drawable_ || int(drawable_->size().width) != width || int(drawable_->size().height) != height;
  if (!needsRedraw_ && !sizeChanged) return false;
  if (!gl::Context::current()) {
    fnd::log("ui: a GL view cannot draw with no GL context current");
    return false;
  }
  if (sizeChanged) {
    drawable_ = PXRenderTarget::initWithSize(gfx::Size{double(width), double(height)});
    if (!drawable_) return false;  // logged
    drawable_->setClearColorRed_green_blue_alpha(0, 0, 0, 0);
    drawable_->setAsCurrentRenderTarget();
  }
  needsRedraw_ = false;
  drawable_->setAsCurrentRenderTargetWithoutClear();
  drawInDrawable(*drawable_);
  return true;
}

void GLView::drawInDrawable(PXRenderTarget& drawable) {
  if (callback_) callback_(*this, drawable);
}

}  // namespace ui
