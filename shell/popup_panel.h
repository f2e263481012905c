#pragma once
// PXPopupPanel: a callout, a dark box with rounded corners and an arrow that
// points at the control that opened it. It is shown as the application
// window's floating view, which the window animates and closes.
//
// The size given includes a 15-point band for the arrow. The popup sits
// above its control when there is room, else below it with the arrow
// pointing up; it never leaves the screen sideways (a popup wider than the
// screen starts at x 0).
//
// Main thread only.

#include <memory>
#include <optional>

#include "platform/graphics/color.h"
#include "platform/ui/view.h"

class PXPopupPanel : public ui::View {
 public:
  static constexpr double kArrowHeight = 15;
  static constexpr double kArrowHalfWidth = 10.5;
  static constexpr double kCornerRadius = 10;
  static constexpr double kDefaultAnimationDistance = 15;

  // `control` is a view in the application window; nullptr yields nullptr.
  static std::shared_ptr<PXPopupPanel> initFromControl_size_hasShadow(const std::shared_ptr<ui::View>& control,
                                                                      gfx::Size size, bool hasShadow);
  explicit PXPopupPanel(const gfx::Rect& frame);
  ~PXPopupPanel() override;

  // Through the application window's floating view.
  void show();
  void hide();

  // The arrow's tip in the popup's own coordinates: under the control's
  // centre, on the bottom edge when above the control, on the top edge when
  // below it.
  gfx::Point anchorPoint() const { return anchorPoint_; }
  bool aboveAnchorPoint() const { return aboveAnchorPoint_; }

  std::shared_ptr<ui::View> srcCtrl() const { return srcCtrl_.lock(); }
  // YES: touches outside do not close the popup (only its source control's
  // own action does). NO by default.
  bool onlyHidingByClickSrcCtrl() const { return onlyHidingByClickSrcCtrl_; }
  void setOnlyHidingByClickSrcCtrl(bool only) { onlyHidingByClickSrcCtrl_ = only; }
  double animationDistance() const { return animationDistance_; }
  void setAnimationDistance(double distance) { animationDistance_ = distance; }
  // Unset: opaque grey 0.2.
  std::optional<gfx::Color> panelBackgroundColor() const { return panelBackgroundColor_; }
  void setPanelBackgroundColor(std::optional<gfx::Color> color);

  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  gfx::Point anchorPoint_;
  bool aboveAnchorPoint_ = true;
  bool onlyHidingByClickSrcCtrl_ = false;
  std::weak_ptr<ui::View> srcCtrl_;
  double animationDistance_ = kDefaultAnimationDistance;
  std::optional<gfx::Color> panelBackgroundColor_;
};
