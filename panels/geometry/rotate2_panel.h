#pragma once
// The rotate and flip tool: five buttons turn the photo by quarter turns and
// mirror it, each press shown as a short 3-D animation of the photo's quad;
// confirm stores the turns in the rotate slot.
//
// Two matrices record the same turns: the panel's, which PXRotateFilter
// applies to the image (whose y grows downwards), and the preview's, which
// turns the on-screen quad (y upwards). Quarter turns enter them with
// opposite signs; the mirror turns alike.
//
// Main thread only; the animation ticks on the display link.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "panels/geometry/geometry_panel.h"

class PXActionBar;
class PXActionBarItem;
class PXEasingFunction;
namespace ui {
class DisplayLink;
}

using PXMatrix4 = std::array<float, 16>;

class PXRotate2PreviewView : public PXGeometryPreviewView {
 public:
  static constexpr double kAnimationDuration = 0.35;
  static constexpr float kRestFovY = 0.07853981633974483f;  // pi/40
  static constexpr float kFovWidening = 0.3141592653589793f;  // pi/10

  enum AnimationType : int32_t { kNone = 0, kLeft90 = 1, kRight90 = 2, kFlipHorizontal = 3, kFlipVertical = 4 };

  explicit PXRotate2PreviewView(const gfx::Rect& frame);
  ~PXRotate2PreviewView() override;

  const PXMatrix4& getTransformMatrix() const { return transformMatrix_; }
  // The committed and the drawn transform both become the matrix.
  void setTransformMatrix(const PXMatrix4& matrix);
  int32_t getRotationCountAroundZAxis() const { return rotationCountAroundZAxis_; }
  void setRotationCountAroundZAxis(int32_t count) { rotationCountAroundZAxis_ = count; }
  bool isAnimating() const { return isAnimating_; }

  // At once, no animation: identity, count 0, the fitted depth.
  void rotateOriginal();
  void rotateLeft90();
  void rotateRight90();
  void flipHorizontal();
  void flipVertical();

  // The depth at which the (turned) image fills the view on its limiting
  // axis, never drawn larger than one image pixel per device pixel.
  float calculateZ() const;

  void render(PXRenderTarget& target) override;

  // Told when an animation has ended (the panel's confirm button follows).
  void setAnimationDidEnd(std::function<void()> callback) { animationDidEnd_ = std::move(callback); }

  float fovY() const { return fovY_; }
  float imageZPosition() const { return imageZPosition_; }
  const PXMatrix4& displayTransformMatrix() const { return displayTransformMatrix_; }
  int32_t animationType() const { return animationType_; }

  // One tick of the running animation (the display link calls it).
  void animatingRotation();

 protected:
  void layoutForImage() override;

 private:
  void startRotation(float angle);

  float fovY_ = kRestFovY;
  PXMatrix4 transformMatrix_;
  PXMatrix4 targetTransformMatrix_;
  PXMatrix4 displayTransformMatrix_;
  int32_t animationType_ = kNone;
  int32_t rotationCountAroundZAxis_ = 0;
  float deltaRotation_ = 0;
  float imageZPosition_ = 0;
  float targetZ_ = 0;
  float deltaZ_ = 0;
  double animationStartDate_ = 0;
  bool isAnimating_ = false;
  std::shared_ptr<PXEasingFunction> easing_;
  std::shared_ptr<ui::DisplayLink> link_;
  std::function<void()> animationDidEnd_;
};

using PXRotate2PreviewViewController = PXGeometryPreviewViewController<PXRotate2PreviewView, false>;

class PXRotate2PanelViewController : public PXGeometryPanelViewController {
 public:
  PXRotate2PanelViewController();
  ~PXRotate2PanelViewController() override;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void resetAction() override;

  // Each ignored while the preview animates.
  void rotateOriginal(PXActionBarItem& sender);
  void rotateLeft90(PXActionBarItem& sender);
  void rotateRight90(PXActionBarItem& sender);
  void flipHorizontal(PXActionBarItem& sender);
  void flipVertical(PXActionBarItem& sender);

  const PXMatrix4& transformMatrix() const { return transformMatrix_; }
  std::shared_ptr<PXRotate2PreviewView> rotatePreviewView() { return geometryPreviewView<PXRotate2PreviewView>(); }
  std::shared_ptr<PXActionBar> actionBar();

 protected:
  bool isReadyToConfirm() const override;
  bool isShowingImage() const override;
  std::shared_ptr<PXFilter> slotFilterForConfirm(bool& ok) override;

 private:
  // Whether a press may act now; the panel's matrix takes R x M when it does.
  bool press(const PXMatrix4* turn);

  PXMatrix4 transformMatrix_;
};
