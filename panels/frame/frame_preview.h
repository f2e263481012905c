#pragma once
// PXFramePreviewViewController and PXFramePreviewView: the frame panel's
// preview. The view draws the rendered image like every GL preview and lays
// over the frame's window a transparent scroll area whose zoom and offset
// the fingers change (pinch and drag); every change is reported to the
// delegate, which renders the photo zoomed and moved inside the window.
//
// Units: the panel passes rectangles and sizes in device pixels; the scroll
// area works in points (device pixels / screenScale()).
//
// Main thread only.

#include <memory>

#include "engine/preview_view.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/scroll_view.h"
#include "shell/preview_view_controller.h"

class PXFramePreviewViewDelegate {
 public:
  virtual ~PXFramePreviewViewDelegate() = default;
  // The zoom or the offset of the scroll area changed.
  virtual void valueChanged() = 0;
};

// Where the photo starts in a frame's window: the smallest zoom at which a
// source of `source` pixels covers a window of `window` pixels, and the
// offset (device pixels) that centres the zoomed source on it. Zoom 0 and
// offset (0, 0) for an empty window or source. The screen scale cancels out,
// so this serves where no view exists (the shuffle).
struct PXFrameScrollStart {
  double zoom = 0;
  gfx::Point offset;
};
PXFrameScrollStart frameScrollStart(gfx::Size source, gfx::Size window);

class PXFramePreviewView : public PXGLPreviewView, public ui::ScrollViewDelegate {
 public:
  static constexpr double kMaximumZoomFactor = 3;

  explicit PXFramePreviewView(const gfx::Rect& frame);
  ~PXFramePreviewView() override;

  // Sets up the scroll area over a window (device pixels, in the rendered
  // image) at its starting zoom and centred; a window narrower than 0.001
  // removes it.
  void setInitScrollAreaRect(const gfx::Rect& rect);
  // Held within the minimum and maximum zoom.
  void setZoomScale(double scale);
  // In points, taken as it is.
  void setContentOffset(gfx::Point offset);
  // 0 without a scroll area.
  double getZoomScale() const;
  // In points; (0, 0) without a scroll area.
  gfx::Point getContentOffset() const;

  std::shared_ptr<PXFramePreviewViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<PXFramePreviewViewDelegate>& delegate) { delegate_ = delegate; }
  gfx::Size sizeofOriginalPreviewImage() const { return sizeofOriginalPreviewImage_; }
  void setSizeofOriginalPreviewImage(gfx::Size size) { sizeofOriginalPreviewImage_ = size; }

  const std::shared_ptr<ui::ScrollView>& imageScrollView() const { return imageScrollView_; }

  std::shared_ptr<ui::View> viewForZooming(ui::ScrollView&) override { return contentView_; }
  void scrollViewDidScroll(ui::ScrollView&) override { report(); }
  void scrollViewDidZoom(ui::ScrollView&) override { report(); }
  void scrollViewDidEndZooming(ui::ScrollView&, ui::View*, double) override { report(); }

 private:
  void report();
  void removeScrollArea();

  std::shared_ptr<ui::ScrollView> imageScrollView_;
  std::shared_ptr<ui::View> contentView_;
  std::weak_ptr<PXFramePreviewViewDelegate> delegate_;
  gfx::Size sizeofOriginalPreviewImage_;
};

class PXFramePreviewViewController : public PXPreviewViewController {
 public:
  // A PXFramePreviewView over the preview area.
  void loadView() override;
  std::shared_ptr<PXFramePreviewView> framePreviewView();
};
