#pragma once
// The tilt-shift tool: the panel ("tiltShift") that picks the blur kind, the
// shape of the sharp zone (none, a band, a circle), the blur and the width
// of the transition, and its own preview, which shows the rendered photo
// with the sharp zone's guide over it. One finger drags the guide; two
// fingers drag it, pinch or spread its sharp zone and turn it.
//
// The preview keeps the guide in pixels of the shown image (1:1, centred)
// and reports it to the panel as fractions: x of the image width, y of its
// height (from the top-left corner, y downward), sizes of its width.
//
// Main thread only, with the UI GL context current for drawing.

#include <cstdint>
#include <memory>

#include "engine/preview_view.h"
#include "shell/panel_view_controller.h"
#include "shell/preview_view_controller.h"

class PXSlider;
namespace dispatch {
class Timer;
}
namespace ui {
class Control;
class SegmentedControl;
}  // namespace ui

// The turn from the unit direction (a, b) to the unit direction (c, d),
// clockwise on the screen (y down), in [0, 2 pi): 0 for equal directions, pi
// for opposite ones, almost 2 pi for a small anticlockwise turn. Computed in
// single precision.
float angleBetweenDirections(float a, float b, float c, float d);

class PXTiltShift2PreviewViewDelegate {
 public:
  virtual ~PXTiltShift2PreviewViewDelegate() = default;
  // The guide moved, grew or turned; `render` is always true from the view.
  virtual void valueChanged(bool render) = 0;
};

class PXTiltShift2PreviewView : public PXGLPreviewView, public PXGLPreviewViewRenderDelegate {
 public:
  static constexpr double kGuideHideDelay = 1.0;
  // The guide's centre stays this many pixels inside the image.
  static constexpr double kAnchorInset = 5;
  // The sharp zone never shrinks below this (pixels).
  static constexpr float kMinimumClearAreaSize = 0.05f;
  // Two fingers closer than this (points) give no direction to turn by.
  static constexpr float kMinimumFingerDistance = 0.1f;

  explicit PXTiltShift2PreviewView(const gfx::Rect& frame);
  ~PXTiltShift2PreviewView() override;

  // No image, mode 0, no turn, the guide hidden and its timer stopped; no
  // redraw.
  void reset();

  // None of the setters redraw. Sizes and the anchor are turned into pixels
  // with the size of the image shown at the time of the call.
  int32_t tiltShiftMode() const { return tiltShiftMode_; }
  void setTiltShiftMode(int32_t mode) { tiltShiftMode_ = mode; }
  void setTransitionAreaSize(double fraction);
  void setClearAreaSize(double fraction);
  void setAnchorPoint(gfx::Point fraction);
  double clearAreaSize() const { return clearAreaSize_; }
  gfx::Point anchorPoint() const { return anchorPoint_; }
  // Radians from the x axis toward the downward y axis; never reduced to
  // one turn.
  double rotate() const { return rotate_; }
  void setRotate(double radians) { rotate_ = radians; }

  // The fractions from the pixels, then the delegate told. Without an image
  // (or with a side of 0) the fractions stay as they are.
  void updateTiltShiftFilterData(bool render);

  // Shows the guide with no timer (a finger is down).
  void showGuideLine();
  void hideGuideLine();
  // Shows the guide now and hides it kGuideHideDelay after the last call.
  void hideGuideLineAfterOneSecond();
  void timerFired();
  bool isGuideShown() const { return drawLineFlag_; }

  void render(PXRenderTarget& target) override;
  // One pair of guide lines `distance` pixels on each side of the centre line.
  void drawLine_distance(PXRenderTarget& target, gfx::Point centre, double distance);

  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet&, const ui::Event&) override {}

  std::shared_ptr<PXTiltShift2PreviewViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXTiltShift2PreviewViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The guide in pixels of the image (for tests and drawing).
  gfx::Point anchorPointInternal() const { return anchorPointInternal_; }
  float clearAreaSizeInternal() const { return clearAreaSizeInternal_; }
  double transitionAreaSizeInternal() const { return transitionAreaSizeInternal_; }
  // Where the image's top-left corner lies in the drawable (device pixels).
  gfx::Point imageOrigin() const;

 protected:
  bool setUpView() override;

 private:
  gfx::Size imageSize() const;
  void moveAnchorBy(gfx::Point deltaPoints);

  int32_t tiltShiftMode_ = 0;
  double transitionAreaSizeInternal_ = 0;
  gfx::Point anchorPointInternal_{0, 0};
  gfx::Point lastReferencePoint_{0, 0};
  float clearAreaSizeInternal_ = 0;
  float lastFingerDist_ = 0;
  gfx::Point lastFingerDir_{1, 0};
  bool drawLineFlag_ = false;
  std::shared_ptr<dispatch::Timer> guideLineHideTimer_;
  std::weak_ptr<PXTiltShift2PreviewViewDelegate> delegate_;
  double clearAreaSize_ = 0;
  double rotate_ = 0;
  gfx::Point anchorPoint_{0, 0};
};

// The preview controller the tilt-shift panel names: its view is a
// PXTiltShift2PreviewView over the preview area.
class PXTiltShiftPreviewViewController : public PXPreviewViewController {
 public:
  void loadView() override;
  std::shared_ptr<PXTiltShift2PreviewView> tiltShiftPreviewView();
};

class PXTiltShiftPanelViewController : public PXPanelViewController, public PXTiltShift2PreviewViewDelegate {
 public:
  static constexpr double kPanelHeight = 100;
  static constexpr double kDefaultClearAreaSize = 0.4;
  enum : int { kBlurTag = 0, kModeTag = 1 };

  PXTiltShiftPanelViewController();
  ~PXTiltShiftPanelViewController() override;

  void loadView() override;
  void ratioSliderUpAction(ui::Control& sender);
  void segmentControlAction(ui::Control& sender);
  void valueChanged(bool render) override;

  void loadPanelGadget() override;
  void resetAction() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  bool confirmAction() override;
  void cancelAction() override;

  // The eight settings of a step from the panel's fields.
  std::shared_ptr<PXFilterParameterValueContainer> createFilterParameterValueContainer() const;

  int32_t blurModeSegmentSelectIndex() const { return blurModeSegmentSelectIndex_; }
  int32_t segmentSelectIndex() const { return segmentSelectIndex_; }
  int32_t tiltShiftMode() const { return tiltShiftMode_; }
  double blurSliderValue() const { return blurSliderValue_; }
  double transitionAreaSize() const { return transitionAreaSize_; }
  double clearAreaSize() const { return clearAreaSize_; }
  gfx::Point anchorPoint() const { return anchorPoint_; }
  double rotate() const { return rotate_; }
  const std::shared_ptr<ui::SegmentedControl>& blurModeSegmentedCtrl() const { return blurModeSegmentedCtrl_; }
  const std::shared_ptr<ui::SegmentedControl>& segmentControl() const { return segmentControl_; }
  const std::shared_ptr<PXSlider>& blurSlider() const { return blurSlider_; }
  const std::shared_ptr<PXSlider>& transitionAreaSizeSlider() const { return transitionAreaSizeSlider_; }
  std::shared_ptr<PXTiltShift2PreviewView> tiltShiftPreviewView();

 private:
  // The controls follow the chosen mode: enabled with their values in a
  // mode with a zone, disabled showing the bottom of their range in none.
  void updateControlsForMode();
  void settingsChanged();

  std::shared_ptr<ui::SegmentedControl> blurModeSegmentedCtrl_;
  int32_t blurModeSegmentSelectIndex_ = 0;
  std::shared_ptr<PXSlider> blurSlider_;
  double blurSliderValue_ = 0;  // the rows' defaults, from the constructor on
  std::shared_ptr<ui::SegmentedControl> segmentControl_;
  int32_t segmentSelectIndex_ = 2;
  std::shared_ptr<PXSlider> transitionAreaSizeSlider_;
  int32_t tiltShiftMode_ = 2;
  double transitionAreaSize_ = 0;
  double clearAreaSize_ = kDefaultClearAreaSize;
  gfx::Point anchorPoint_{0.5, 0.5};
  double rotate_ = 0;
};
