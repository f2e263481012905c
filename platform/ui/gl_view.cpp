/*
 * Keeps a GL view's offscreen drawable in step with its bounds and draws into it on demand. The
 * setters touch no GL: they set a flag or move the generation on, and tell the hosts that a frame
 * is due. redrawIfNeeded() does the GL work later, with a context current, and passes the bound
 * drawable through drawInDrawable() to the callback.
 */
#include "platform/ui/gl_view.h"

#include <cmath>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/ui/screen.h"

namespace ui {
namespace {

// Gives 0, meaning no pixels, for sizes that round below 1, exceed a million or are NaN, so the
// cast to int stays in range. At scale 2, 100.3 points give 201 pixels and 0.2 points give 0.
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

// Leaves needsRedraw_ alone, so the pixels the owner drew are not drawn over by the callback.
void GLView::drawableChanged() {
  ++drawableGeneration_;
  // Tells the hosts that a frame is due.
  setNeedsDisplay();
}

double GLView::drawableScale() const { return drawableScale_ > 0 ? drawableScale_ : mainScreen().nativeScale; }

void GLView::setDrawableScale(double scale) {
  // Written as a negation so that NaN is refused too.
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
    // Counts once, when a drawable is really dropped. When the view has pixels again, the missing
    // drawable counts as a size change and forces a redraw.
    if (drawable_) ++drawableGeneration_;
    drawable_.reset();
    needsRedraw_ = false;
    return false;
  }
  const bool sizeChanged =
      !drawable_ || drawable_->width() != width || drawable_->height() != height;
  if (!needsRedraw_ && !sizeChanged) return false;
  // The mark stays set on this return, so a later call with a context current still draws.
  if (!gl::Context::current()) {
    fnd::log("ui: a GL view cannot draw with no GL context current");
    return false;
  }
  if (sizeChanged) {
    drawable_ = gl::OffscreenTarget::create(width, height);
    if (!drawable_) return false;  // logged
    drawable_->bindAndClear(0, 0, 0, 0);
  }
  // Cleared before drawing: a setNeedsRedraw() made by the callback then survives and asks for
  // another frame.
  needsRedraw_ = false;
  ++drawableGeneration_;
  drawable_->bind();
  drawInDrawable(*drawable_);
  return true;
}

bool GLView::softwareContents(SoftwareContents&) const { return false; }

void GLView::drawInDrawable(gl::OffscreenTarget& drawable) {
  if (callback_) callback_(*this, drawable);
}

}  // namespace ui
