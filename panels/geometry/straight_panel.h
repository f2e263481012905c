#pragma once
// The straighten tool: the angle slider turns the photo in the plane by up
// to 30 degrees either way; the preview shows the turned photo under the
// grid of the rectangle that will remain. Sliding only redraws the preview;
// confirm stores the angle in the tool's slot.
//
// Main thread only, with the UI GL context current.

#include <memory>

#include "panels/geometry/angle_slider_panel.h"

class PXStraightPreviewView : public PXGeometryPreviewView {
 public:
  explicit PXStraightPreviewView(const gfx::Rect& frame);
  ~PXStraightPreviewView() override;

  double rotationRadians() const { return rotationRadians_; }
  // Stores the angle; with an image shown, the grid follows and the view redraws.
  void setRotationRadians(double radians);

  void render(PXRenderTarget& target) override;

  gfx::Size displaySizeOfImage() const { return displaySizeOfImage_; }
  // The kept rectangle's size in device pixels.
  gfx::Size gridRectSize() const { return gridRectSize_; }
  // Where the grid is drawn, centred in the render target.
  gfx::Rect gridRect() const;

 protected:
  void layoutForImage() override;

 private:
  void calculateGridRectSize();

  double rotationRadians_ = 0;
  gfx::Size displaySizeOfImage_{0, 0};
  gfx::Size gridRectSize_{0, 0};
};

using PXStraightPreviewViewController = PXGeometryPreviewViewController<PXStraightPreviewView, false>;

class PXStraightPanelViewController : public PXAngleSliderPanelViewController<PXStraightPreviewView> {
 public:
  PXStraightPanelViewController();
  ~PXStraightPanelViewController() override;

  void viewWillAppear(bool animated) override;

  std::shared_ptr<PXStraightPreviewView> straightPreviewView() { return anglePreviewView(); }

 protected:
  bool isShowingImage() const override;
  std::shared_ptr<PXFilter> slotFilterForConfirm(bool& ok) override;
};
