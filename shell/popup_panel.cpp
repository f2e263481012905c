/*
 * Places a callout beside a control and paints it. The factory turns the control's centre into
 * window coordinates, picks a side and a sideways position, and stores the arrow's tip and side in
 * the popup. draw works from those two stored values and the bounds, so they have to agree with
 * the frame. Showing and hiding go through the application window's floating view.
 */
#include "shell/popup_panel.h"

#include <algorithm>
#include <numbers>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/screen.h"
#include "shell/window.h"

std::shared_ptr<PXPopupPanel> PXPopupPanel::initFromControl_size_hasShadow(const std::shared_ptr<ui::View>& control,
                                                                         gfx::Size size, bool hasShadow) {
  if (!control) return nullptr;
  const gfx::Size controlSize = control->bounds().size;
  const gfx::Point center =
      control->convertPointToView({controlSize.width / 2, controlSize.height / 2}, nullptr);
  const double screenWidth = ui::mainScreen().size.width;

  // The right edge is limited first and the left edge last, so the left one wins when both cannot
  // hold. On a 320-point screen, a 200-point popup centred on x 290 would start at 190, is pulled
  // back to 120, and its arrow tip lands at 290 - 120 = 170.
  double x = std::min(center.x - size.width / 2, screenWidth - size.width);
  x = std::max(x, 0.0);
  // The popup's bottom edge meets the control's top edge. For a 40-point control centred on y 100,
  // a 90-point popup gets 100 - 20 - 90 = -10, so it goes below instead, at y 120.
  double y = center.y - controlSize.height / 2 - size.height;
  bool above = true;
  if (y < 0) {
    y = center.y + controlSize.height / 2;
    above = false;
  }

  auto popup = std::make_shared<PXPopupPanel>(gfx::makeRect(x, y, size.width, size.height));
  popup->srcCtrl_ = control;
  popup->aboveAnchorPoint_ = above;
  popup->anchorPoint_ = {center.x - x, above ? size.height : 0};
  if (hasShadow) {
    popup->setShadowColor(gfx::Color::white(0));
    popup->setShadowOffset({0, 0});
    popup->setShadowOpacity(1);
    popup->setShadowRadius(10);
  }
  return popup;
}

PXPopupPanel::PXPopupPanel(const gfx::Rect& frame) : ui::View(frame) {
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
}

PXPopupPanel::~PXPopupPanel() = default;

void PXPopupPanel::show() {
  if (auto window = applicationWindow()) {
    window->showFloatView_animationDistance(std::static_pointer_cast<ui::View>(sharedView()), animationDistance_);
  }
}

void PXPopupPanel::hide() {
  auto window = applicationWindow();
  // Only the popup that is shown may close the window's floating view.
  if (window && window->floatView().get() == this) window->hideFloatView(animationDistance_);
}

void PXPopupPanel::setPanelBackgroundColor(std::optional<gfx::Color> color) {
  panelBackgroundColor_ = color;
  setNeedsDisplay();
}

void PXPopupPanel::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  const double w = bounds().width();
  const double h = bounds().height();
  const double r = kCornerRadius;
  constexpr double pi = std::numbers::pi;
  // The box leaves the arrow's band free on the side of the control.
  const double top = aboveAnchorPoint_ ? 0 : kArrowHeight;
  const double bottom = aboveAnchorPoint_ ? h - kArrowHeight : h;

  context.setFillColor(panelBackgroundColor_.value_or(gfx::Color::white(0.2)));
  context.beginPath();
  // The angles keep growing from pi to 3 pi, one quarter turn per corner, clockwise on the screen
  // from the left edge.
  context.addArc(r, top + r, r, pi, 3 * pi / 2, gfx::ArcDirection::Positive);
  context.addArc(w - r, top + r, r, 3 * pi / 2, 2 * pi, gfx::ArcDirection::Positive);
  context.addArc(w - r, bottom - r, r, 2 * pi, 5 * pi / 2, gfx::ArcDirection::Positive);
  context.addArc(r, bottom - r, r, 5 * pi / 2, 3 * pi, gfx::ArcDirection::Positive);
  context.closePath();
  context.fillPath();

  const double ax = anchorPoint_.x;
  const double ay = anchorPoint_.y;
  // The arrow's base lies on the box's edge: from a tip at h it is h - kArrowHeight, which is
  // bottom; from a tip at 0 it is kArrowHeight, which is top.
  const double toward = aboveAnchorPoint_ ? -kArrowHeight : kArrowHeight;
  context.beginPath();
  context.moveTo(ax, ay);
  context.addLineTo(ax + kArrowHalfWidth, ay + toward);
  context.addLineTo(ax - kArrowHalfWidth, ay + toward);
  context.closePath();
  context.fillPath();
}
