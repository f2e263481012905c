/*
 * Builds the touch layer that turns pinches and drags into a zoom and an offset for the photo in a
 * frame's window. setSizeofOriginalPreviewImage has to come before setInitScrollAreaRect, because
 * a zero image size leaves no scroll area. From then on the scroll view holds the zoom and offset,
 * the getters read them from it, and its callbacks all end in report.
 */
#include "panels/frame/frame_preview.h"

#include <algorithm>

#include "engine/core_data_manager.h"
#include "platform/ui/screen.h"

PXFrameScrollStart frameScrollStart(gfx::Size source, gfx::Size window) {
  if (window.width < 0.001 || window.height <= 0 || source.width <= 0 || source.height <= 0) return {};
  // The larger of the two ratios covers both sides. A 400 by 300 source in a 200 by 200 window
  // gets max(0.5, 0.667) = 0.667, becomes 266.7 by 200, and starts at offset (33.3, 0).
  const double zoom = std::max(window.width / source.width, window.height / source.height);
  return {zoom, {(source.width * zoom - window.width) / 2, (source.height * zoom - window.height) / 2}};
}

PXFramePreviewView::PXFramePreviewView(const gfx::Rect& frame) : PXGLPreviewView(frame) {
  setMultipleTouchEnabled(true);
}

PXFramePreviewView::~PXFramePreviewView() = default;

void PXFramePreviewView::removeScrollArea() {
  contentView_.reset();
  // The delegate goes first, so a scroll view still held elsewhere sends no more reports here.
  if (imageScrollView_) {
    imageScrollView_->setDelegate(nullptr);
    imageScrollView_->removeFromSuperview();
    imageScrollView_.reset();
  }
}

// Replaces any earlier area, and leaves none when a size is unusable. The view must already be
// owned by a shared_ptr, since shared_from_this is used below.
void PXFramePreviewView::setInitScrollAreaRect(const gfx::Rect& rect) {
  removeScrollArea();
  if (rect.size.width < 0.001) return;
  const double e = screenScale();
  const double f = sizeofOriginalPreviewImage_.width / e;
  const double g = sizeofOriginalPreviewImage_.height / e;
  const gfx::Size view = bounds().size;
  const double cw = rect.size.width / e;
  const double ch = rect.size.height / e;
  if (f <= 0 || g <= 0 || ch <= 0) return;

  // The image is centred in the view, so its margin is added to the window's origin. At scale 2, a
  // 600-pixel image in a 320-point view has a margin of 10, and a window at pixel 40 starts at 20
  // + 10 = 30.
  imageScrollView_ = std::make_shared<ui::ScrollView>(gfx::makeRect(
      rect.origin.x / e + (view.width - f) / 2, rect.origin.y / e + (view.height - g) / 2, cw, ch));
  imageScrollView_->setBackgroundColor(gfx::Color::clear());
  imageScrollView_->setShowsHorizontalScrollIndicator(false);
  imageScrollView_->setShowsVerticalScrollIndicator(false);
  imageScrollView_->setDecelerationRate(ui::ScrollView::kDecelerationRateFast);

  const PXFrameScrollStart start = frameScrollStart({f, g}, {cw, ch});
  contentView_ = std::make_shared<ui::View>(gfx::makeRect(0, 0, f, g));
  contentView_->setBackgroundColor(gfx::Color::clear());
  imageScrollView_->addSubview(contentView_);
  imageScrollView_->setContentSize({f, g});
  imageScrollView_->setMinimumZoomScale(start.zoom);
  imageScrollView_->setMaximumZoomScale(kMaximumZoomFactor * start.zoom);
  // The delegate (and so the zoom view) is set before zooming; reports go
  // out from here on, as for any change made from code.
  imageScrollView_->setDelegate(std::shared_ptr<ui::ScrollViewDelegate>(
      std::static_pointer_cast<PXFramePreviewView>(shared_from_this()), this));
  imageScrollView_->setZoomScale(start.zoom);
  // The offset is measured in zoomed content, so it follows the zoom.
  imageScrollView_->setContentOffset(start.offset);
  addSubview(imageScrollView_);
  sendSubviewToBack(imageScrollView_.get());
}

void PXFramePreviewView::setZoomScale(double scale) {
  if (imageScrollView_) imageScrollView_->setZoomScale(scale);
}

void PXFramePreviewView::setContentOffset(gfx::Point offset) {
  if (imageScrollView_) imageScrollView_->setContentOffset(offset);
}

double PXFramePreviewView::getZoomScale() const { return imageScrollView_ ? imageScrollView_->zoomScale() : 0; }

gfx::Point PXFramePreviewView::getContentOffset() const {
  return imageScrollView_ ? imageScrollView_->contentOffset() : gfx::Point{};
}

void PXFramePreviewView::report() {
  if (auto delegate = delegate_.lock()) delegate->valueChanged();
}

void PXFramePreviewViewController::loadView() {
  const gfx::Rect frame = gfx::makeRect(0, 0, ui::mainScreen().size.width, previewAreaHeight());
  if (auto view = PXPreviewView::makePreviewView<PXFramePreviewView>(frame)) {
    setView(view);
    return;
  }
  PXPreviewViewController::loadView();
}

std::shared_ptr<PXFramePreviewView> PXFramePreviewViewController::framePreviewView() {
  // Null when loadView fell back to the base preview.
  return std::dynamic_pointer_cast<PXFramePreviewView>(view());
}
