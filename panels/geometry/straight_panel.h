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

class PXStraightPanelViewController : public PXGeometryPanelViewController {
 public:
  PXStraightPanelViewController();
  ~PXStraightPanelViewController() override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void resetAction() override;
  void sliderValueChangedAction(ui::Control& sender);

  double rotationRadians() const { return rotationRadians_; }
  const std::shared_ptr<PXSlider>& slider() const { return slider_; }
  std::shared_ptr<PXStraightPreviewView> straightPreviewView() {
    return geometryPreviewView<PXStraightPreviewView>();
  }

 protected:
  bool isShowingImage() const override;
  std::shared_ptr<PXFilter> slotFilterForConfirm(bool& ok) override;

 private:
  double rotationRadians_ = 0;
  std::shared_ptr<PXSlider> slider_;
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

// The base of the two perspective panels; no menu opens it by itself.
class PXPerspectiveCorrectionPanelViewController : public PXGeometryPanelViewController {
 public:
  explicit PXPerspectiveCorrectionPanelViewController(PXPerspectiveCorrectionType type);
  ~PXPerspectiveCorrectionPanelViewController() override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void resetAction() override;
  void sliderValueChangedAction(ui::Control& sender);

  PXPerspectiveCorrectionType perspectiveCorrectionType() const { return perspectiveCorrectionType_; }
  double rotationRadians() const { return rotationRadians_; }
  const std::shared_ptr<PXSlider>& slider() const { return slider_; }
  std::shared_ptr<PXPerspectiveCorrectionPreviewView> perspectivePreviewView() {
    return geometryPreviewView<PXPerspectiveCorrectionPreviewView>();
  }

 protected:
  bool isShowingImage() const override;
  std::shared_ptr<PXFilter> slotFilterForConfirm(bool& ok) override;

 private:
  PXPerspectiveCorrectionType perspectiveCorrectionType_;
  double rotationRadians_ = 0;
  std::shared_ptr<PXSlider> slider_;
};

class PXHorizontalPerspectiveCorrectionPanelViewController : public PXPerspectiveCorrectionPanelViewController {
 public:
  PXHorizontalPerspectiveCorrectionPanelViewController() : PXPerspectiveCorrectionPanelViewController(0) {}
};

class PXVerticalPerspectiveCorrectionPanelViewController : public PXPerspectiveCorrectionPanelViewController {
 public:
  PXVerticalPerspectiveCorrectionPanelViewController() : PXPerspectiveCorrectionPanelViewController(1) {}
};
