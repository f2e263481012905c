#pragma once
// The straighten and perspective correction tools: one slider turns the
// photo by up to 30 degrees either way, in the plane (straighten) or in 3-D
// about the vertical or horizontal axis (perspective); the preview shows the
// turned photo under the grid of the rectangle that will remain. Sliding
// only redraws the preview; confirm stores the angle in the tool's slot.
//
// Main thread only, with the UI GL context current.

#include <array>
#include <cstdint>
#include <memory>

#include "panels/geometry/geometry_panel.h"

class PXSlider;
namespace ui {
class Control;
}

// ---------------------------------------------------------------- straighten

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

// What straighten and the perspective panels share: one angle slider whose
// value turns the preview view (a PreviewView, with setRotationRadians) as
// it moves, a reset back to 0, and the angle stored in the tool's slot taken
// up when the panel shows.
template <class PreviewView>
class PXAngleSliderPanelViewController : public PXGeometryPanelViewController {
 public:
  explicit PXAngleSliderPanelViewController(PXGeometrySlot slot) : PXGeometryPanelViewController(slot) {}

  void loadView() override;
  void resetAction() override;
  void sliderValueChangedAction(ui::Control& sender);

  double rotationRadians() const { return rotationRadians_; }
  const std::shared_ptr<PXSlider>& slider() const { return slider_; }

 protected:
  std::shared_ptr<PreviewView> anglePreviewView() { return geometryPreviewView<PreviewView>(); }
  // The slot's stored angle, when it holds a step, into the slider and
  // `preview`.
  void takeStoredAngle(const std::shared_ptr<PreviewView>& preview);

  double rotationRadians_ = 0;
  std::shared_ptr<PXSlider> slider_;
};
extern template class PXAngleSliderPanelViewController<PXStraightPreviewView>;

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

// ---------------------------------------------------------------- perspective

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

extern template class PXAngleSliderPanelViewController<PXPerspectiveCorrectionPreviewView>;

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
