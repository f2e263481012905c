#pragma once
// The horizontal and vertical perspective corrections: the angle slider
// turns the photo by up to 30 degrees in 3-D about the vertical or the
// horizontal axis; the preview shows the turned photo under the grid of the
// rectangle that will remain. Sliding only redraws the preview; confirm
// stores the angle and the grid ratios in the tool's slot.
//
// Main thread only, with the UI GL context current.

#include <array>
#include <cstdint>
#include <memory>

#include "panels/geometry/angle_slider_panel.h"

// 0 turns the photo about the vertical axis (horizontal correction), 1 about
// the horizontal axis (vertical correction).
using PXPerspectiveCorrectionType = int32_t;

class PXPerspectiveCorrectionPreviewView : public PXGeometryPreviewView {
 public:
  explicit PXPerspectiveCorrectionPreviewView(const gfx::Rect& frame);
  ~PXPerspectiveCorrectionPreviewView() override;

  PXPerspectiveCorrectionType perspectiveCorrectionType() const { return perspectiveCorrectionType_; }
  void setPerspectiveCorrectionType(PXPerspectiveCorrectionType type) { perspectiveCorrectionType_ = type; }
  double rotationRadians() const { return rotationRadians_; }
  // Stores the angle; with an image shown, the turn and the grid follow and
  // the view redraws.
  void setRotationRadians(double radians);
  // The render target's size over the grid's, each way; false (both 0) when
  // there is no grid to divide by.
  bool ratioOfRenderTargetSizeToGridRectSize(double& widthRatio, double& heightRatio) const;

  void render(PXRenderTarget& target) override;

  float fovY() const { return fovY_; }
  float imageZPosition() const { return imageZPosition_; }
  const gfx::Rect& gridRect() const { return gridRect_; }
  gfx::Size renderTargetPixelSize() const;

 protected:
  void layoutForImage() override;

 private:
  void calculateTransformAndGrid();

  float fovY_;
  std::array<float, 16> transformMatrix_;
  float imageZPosition_ = 0;
  gfx::Rect gridRect_;
  PXPerspectiveCorrectionType perspectiveCorrectionType_ = 1;
  double rotationRadians_ = 0;
};

using PXPerspectiveCorrectionPreviewViewController =
    PXGeometryPreviewViewController<PXPerspectiveCorrectionPreviewView, false>;

// The base of the two perspective panels; no menu opens it by itself.
class PXPerspectiveCorrectionPanelViewController
    : public PXAngleSliderPanelViewController<PXPerspectiveCorrectionPreviewView> {
 public:
  explicit PXPerspectiveCorrectionPanelViewController(PXPerspectiveCorrectionType type);
  ~PXPerspectiveCorrectionPanelViewController() override;

  void viewWillAppear(bool animated) override;

  PXPerspectiveCorrectionType perspectiveCorrectionType() const { return perspectiveCorrectionType_; }
  std::shared_ptr<PXPerspectiveCorrectionPreviewView> perspectivePreviewView() { return anglePreviewView(); }

 protected:
  bool isShowingImage() const override;
  std::shared_ptr<PXFilter> slotFilterForConfirm(bool& ok) override;

 private:
  PXPerspectiveCorrectionType perspectiveCorrectionType_;
};

class PXHorizontalPerspectiveCorrectionPanelViewController : public PXPerspectiveCorrectionPanelViewController {
 public:
  PXHorizontalPerspectiveCorrectionPanelViewController() : PXPerspectiveCorrectionPanelViewController(0) {}
};

class PXVerticalPerspectiveCorrectionPanelViewController : public PXPerspectiveCorrectionPanelViewController {
 public:
  PXVerticalPerspectiveCorrectionPanelViewController() : PXPerspectiveCorrectionPanelViewController(1) {}
};
