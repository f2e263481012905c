#include "engine/preview_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"

// ---------------------------------------------------------------- PXPreviewView

std::shared_ptr<PXPreviewView> PXPreviewView::initWithFrame(const gfx::Rect& frame) {
  return makePreviewView<PXPreviewView>(frame);
}

PXPreviewView::PXPreviewView(const gfx::Rect& frame)
    : ui::GLView(frame), imageLayer_(std::make_shared<ui::View>()) {
  imageLayer_->setUserInteractionEnabled(false);
}

PXPreviewView::~PXPreviewView() = default;

bool PXPreviewView::setUpView() {
  addSubview(imageLayer_);
  return true;
}

void PXPreviewView::setImage(std::shared_ptr<PXImageWrapper> image) {
  imageWrapper_ = image;
  std::shared_ptr<gfx::Image> shown;
  if (image) {
    // Reading a texture back needs a context; on the main thread, the UI one.
    if (image->form() == PXImageWrapper::Form::Texture && !useUIGLContext()) return;  // logged
    if (const auto cgImage = image->getCGImage()) {
      shown = cgImage->withScaleAndOrientation(screenScale(), gfx::Orientation::Up);
    }
  }
  ui::performWithoutAnimation([&] {
    imageLayer_->setContents(shown);
    if (!shown) return;
    const gfx::Size points = shown->size();
    imageLayer_->setBounds(gfx::makeRect(0, 0, points.width, points.height));
    imageLayer_->setCenter({ui::mainScreen().size.width / 2, previewAreaHeight() / 2});
  });
}

std::shared_ptr<const gfx::Image> PXPreviewView::getLayerContentCGImage() const { return imageLayer_->contents(); }

bool PXPreviewView::softwareContents(SoftwareContents& out) const {
  out = {};
  return true;
}

// ---------------------------------------------------------------- PXGLPreviewView

std::shared_ptr<PXGLPreviewView> PXGLPreviewView::initWithFrame(const gfx::Rect& frame) {
  return makePreviewView<PXGLPreviewView>(frame);
}

PXGLPreviewView::PXGLPreviewView(const gfx::Rect& frame) : PXPreviewView(frame) {
  setDrawableScale(screenScale());
  setOpaque(true);
}

PXGLPreviewView::~PXGLPreviewView() {
  // ui::GLView's destructor, which runs next, releases the drawable's texture:
  // that needs a context of the share group current.
  if (drawable() && uiGLContext()) useUIGLContext();
}

bool PXGLPreviewView::setUpView() {
  if (!PXPreviewView::setUpView()) return false;
  // The drawable is made by the first frame drawn with GL.
  if (PXCoreDataManager::sharedSingleton().glStartsLater()) return true;
  if (!useUIGLContext()) return false;  // logged
  if (drawablePixelWidth() == 0 || drawablePixelHeight() == 0) {
    // A surface without pixels cannot be complete.
    fnd::log("glCheckFramebufferStatus Failed.");
    return false;
  }
  // The first frame (the grey) makes the drawable.
  drawFunc();
  if (!drawable()) return false;  // logged by the render target
  renderTarget()->setAsCurrentRenderTargetWithoutClear();
  // An incomplete framebuffer was logged by the render target when it was made.
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void PXGLPreviewView::renderToFrameBuffer() {
  if (!drawable() || !useUIGLContext()) return;
  renderTarget()->setClearColorRed_green_blue_alpha(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 1);
  renderTarget()->setAsCurrentRenderTarget();
  drawableChanged();
}

bool PXGLPreviewView::presentFrameBuffer() {
  if (!drawable()) {
    fnd::log("PXGLPreviewView: nothing to present, the view has no drawable");
    return false;
  }
  // The compositor samples the drawable as it is: it and the hosts only need
  // to know that it changed.
  drawableChanged();
  return true;
}

void PXGLPreviewView::redraw() { drawFunc(); }

void PXGLPreviewView::drawFunc() {
  if (!useUIGLContext()) return;  // logged
  setNeedsRedraw();
  redrawIfNeeded();
}

const std::shared_ptr<PXRenderTarget>& PXGLPreviewView::renderTarget() const {
  const std::shared_ptr<gl::OffscreenTarget>& drawable = this->drawable();
  if (!drawable) {
    renderTarget_.reset();
  } else if (!renderTarget_ || renderTarget_->offscreenTarget() != drawable) {
    renderTarget_ = PXRenderTarget::initWithOffscreenTarget(drawable);
  }
  return renderTarget_;
}

void PXGLPreviewView::drawInDrawable(gl::OffscreenTarget&) {
  PXRenderTarget& target = *renderTarget();
  target.setClearColorRed_green_blue_alpha(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey, 1);
  glDisable(GL_DEPTH_TEST);
  if (const auto delegate = renderDelegate_.lock()) {
    delegate->render(target);
    return;
  }
  target.setAsCurrentRenderTarget();
  if (!imageWrapper_) return;
  const auto texture = imageWrapper_->getTexture();
  if (!texture) return;
  target.setBlendMode(1);
  target.setBlendColor({1, 1, 1, 1});
  // Centred on whole pixels: where the image and the drawable differ in
  // width or height by an odd count, a truly centred quad starts half a
  // pixel in, and every pixel then samples half-way between two texels.
  const gfx::Size image = texture->size();
  const gfx::Size frame = target.size();
  const gfx::Rect placed = gfx::makeRect(std::floor((frame.width - image.width) / 2),
                                         std::floor((frame.height - image.height) / 2), image.width, image.height);
  target.drawTexture_srcRect_dstRect(*texture, gfx::makeRect(0, 0, image.width, image.height), placed);
}

void PXGLPreviewView::setImage(std::shared_ptr<PXImageWrapper> image) {
  if (!image) {
    imageWrapper_.reset();
    return;
  }
  if (image->isEmpty()) {
    fnd::log("PXGLPreviewView: an empty image is not shown; the preview keeps its frame");
    return;
  }
  if (PXCoreDataManager::sharedSingleton().glStartsLater()) {
    // Drawn from its pixels until GL is there, then with its texture.
    imageWrapper_ = std::move(image);
    setNeedsRedraw();
    return;
  }
  if (!useUIGLContext()) return;  // logged
  const auto texture = image->getTexture();
  if (!texture || texture->texture() == 0) return;  // logged by the texture
  imageWrapper_ = std::move(image);
  drawFunc();
}

bool PXGLPreviewView::softwareContents(SoftwareContents& out) const {
  if (renderDelegate_.lock()) return false;
  out = {};
  out.fill = gfx::Color::white(kBackgroundGrey);
  if (!imageWrapper_) return true;
  if (imageWrapper_->form() == PXImageWrapper::Form::Texture) return false;
  out.image = imageWrapper_->getCGImage();
  if (!out.image) return false;
  // On the whole pixel drawFunc puts the texture's corner on.
  out.left = int(std::floor((drawablePixelWidth() - out.image->pixelWidth()) / 2.0));
  out.top = int(std::floor((drawablePixelHeight() - out.image->pixelHeight()) / 2.0));
  return true;
}

void PXGLPreviewView::setRenderDelegate(std::weak_ptr<PXGLPreviewViewRenderDelegate> delegate) {
  renderDelegate_ = std::move(delegate);
}

void PXGLPreviewView::drawGrid(const gfx::Rect& rect) {
  PXRenderTarget* target = renderTarget().get();
  if (!target) return;
  const auto W = static_cast<float>(target->size().width);
  const auto H = static_cast<float>(target->size().height);
  const auto x = static_cast<float>(rect.origin.x);
  const auto y = static_cast<float>(rect.origin.y);
  const auto w = static_cast<float>(rect.size.width);
  const auto h = static_cast<float>(rect.size.height);
  const auto s = static_cast<float>(drawableScale());

  target->setFillColor({0, 0, 0, 0.5f});
  target->fillRectOrigin_size({0, 0}, {W, y});
  target->fillRectOrigin_size({0, y}, {x, h});
  target->fillRectOrigin_size({x + w, y}, {W - x - w, h});
  target->fillRectOrigin_size({0, y + h}, {W, H - y - h});

  const float thirdX1 = x + w / 3.0f;
  const float thirdX2 = x + 2.0f * w / 3.0f;
  const float thirdY1 = y + h / 3.0f;
  const float thirdY2 = y + 2.0f * h / 3.0f;
  const auto line = [target](float x0, float y0, float x1, float y1) { target->drawLineFrom_to({x0, y0}, {x1, y1}); };
  const auto thirds = [&](PXRenderTargetColor color, float width) {
    target->setLineColor(color);
    target->setLineWidth(width);
    line(thirdX1, y, thirdX1, y + h);
    line(thirdX2, y, thirdX2, y + h);
    line(x, thirdY1, x + w, thirdY1);
    line(x, thirdY2, x + w, thirdY2);
  };
  const auto border = [&](PXRenderTargetColor color, float width) {
    target->setLineColor(color);
    target->setLineWidth(width);
    line(x, y, x + w, y);
    line(x + w, y, x + w, y + h);
    line(x + w, y + h, x, y + h);
    line(x, y + h, x, y);
  };
  thirds({0, 0, 0, 0.2f}, 2 * s);
  thirds({1, 1, 1, 0.5f}, s);
  border({0, 0, 0, 0.3f}, 4 * s);
  border({1, 1, 1, 1}, 2 * s);
}

double PXGLPreviewView::renderBufferWidth() const { return drawable() ? drawable()->width() : 0; }

double PXGLPreviewView::renderBufferHeight() const { return drawable() ? drawable()->height() : 0; }
