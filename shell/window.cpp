/*
 * Routes touches for the application's one window and animates what it lays over its content: a
 * modal sheet with its veil, one floating view, and the busy indicator's place among them. The
 * present and show methods set the members that hitTest reads, so routing changes as soon as one
 * is called, before its animation has run. Taking away differs: hideFloatView clears its member
 * first and animates afterwards, while dismissModalViewController keeps the sheet in its member
 * until the slide has ended. Stacking is judged by the order of the window's direct subviews.
 */
#include "shell/window.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/animation.h"
#include "shell/activity_indicator.h"
#include "shell/popup_panel.h"

namespace {

// The static sits inside a function, so it is constructed on first use and does not depend on the
// order in which other files' globals are initialised.
std::shared_ptr<PXWindow>& applicationWindowSlot() {
  static std::shared_ptr<PXWindow> window;
  return window;
}

}  // namespace

// Returned by value: the caller's copy keeps the window alive while it is used, even if the slot
// is set to another one meanwhile.
std::shared_ptr<PXWindow> applicationWindow() { return applicationWindowSlot(); }
void setApplicationWindow(std::shared_ptr<PXWindow> window) { applicationWindowSlot() = std::move(window); }

PXWindow::PXWindow() = default;
PXWindow::PXWindow(const gfx::Rect& frame) : ui::Window(frame) {}
PXWindow::~PXWindow() = default;

namespace {

// The place of a direct subview in the window's order, back to front; -1
// when it is not one.
std::ptrdiff_t orderOf(const ui::View& window, const ui::View* view) {
  const auto& subviews = window.subviews();
  const auto it = std::find_if(subviews.begin(), subviews.end(), [view](const auto& sub) { return sub.get() == view; });
  return it == subviews.end() ? -1 : it - subviews.begin();
}

}  // namespace

std::shared_ptr<ui::View> PXWindow::alertInFront() const {
  std::shared_ptr<ui::View> alert = ui::AlertView::visibleAlert();
  // An alert whose superview is another view has no place in this window's order and takes no
  // touches here.
  if (!alert || alert->superview().get() != this) return nullptr;
  // A higher index is nearer the front: with the alert at 2 and the sheet at 3 the sheet covers
  // it, and hitTest goes on to the sheet. A sheet view that is not a direct subview counts as -1
  // and never covers the alert. isViewLoaded is asked first, so view() is called only for a view
  // that already exists.
  if (presentViewController_ && presentViewController_->isViewLoaded() &&
      orderOf(*this, presentViewController_->view().get()) > orderOf(*this, alert.get())) {
    return nullptr;
  }
  return alert;
}

std::shared_ptr<ui::View> PXWindow::hitTest(gfx::Point point, const ui::Event* event) {
  if (const std::shared_ptr<ui::View> alert = alertInFront()) {
    return alert->hitTest(alert->convertPointFromView(point, this), event);
  }
  if (presentViewController_) {
    const std::shared_ptr<ui::View> sheet = presentViewController_->view();
    const gfx::Point local = sheet->convertPointFromView(point, this);
    if (!sheet->pointInside(local, event)) return nullptr;
    return sheet->hitTest(local, event);
  }
  if (ActivityIndicator::isCurrentIndicatorShowing()) {
    return ActivityIndicator::currentIndicator()->cancelButtonAt(point, event);
  }
  if (!floatView_) return ui::Window::hitTest(point, event);

  // This copy keeps the view alive through the rest of the method: hideFloatView empties
  // floatView_, and `popup` below is a plain pointer into the same object.
  const std::shared_ptr<ui::View> floating = floatView_;
  const gfx::Point local = floating->convertPointFromView(point, this);
  if (floating->pointInside(local, event)) return floating->hitTest(local, event);

  auto* popup = dynamic_cast<PXPopupPanel*>(floating.get());
  if (!popup) {
    hideFloatView(kDefaultFloatViewDistance);
  } else if (!popup->onlyHidingByClickSrcCtrl()) {
    hideFloatView(popup->animationDistance());
    std::shared_ptr<ui::View> hit = ui::Window::hitTest(point, event);
    // The touch that closes a popup must not reach the control that opened
    // it, or it would open again at once.
    if (hit && hit == popup->srcCtrl()) return nullptr;
    return hit;
  }
  return ui::Window::hitTest(point, event);
}

void PXWindow::addActivityIndicatorView(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  // Below the lowest of the modal sheet and the alert, so neither is hidden
  // behind it.
  const ui::View* below = nullptr;
  if (presentViewController_ && presentViewController_->isViewLoaded() &&
      presentViewController_->view()->superview().get() == this) {
    below = presentViewController_->view().get();
  }
  // The alert replaces the sheet as the mark only when it lies lower: with the sheet at 4 and the
  // alert at 2, the indicator goes under the alert, and so under both.
  if (const std::shared_ptr<ui::AlertView> alert = ui::AlertView::visibleAlert();
      alert && alert->superview().get() == this && (!below || orderOf(*this, alert.get()) < orderOf(*this, below))) {
    below = alert.get();
  }
  if (below) {
    insertSubviewBelow(view, below);
  } else {
    addSubview(view);
  }
}

void PXWindow::showFloatView_animationDistance(const std::shared_ptr<ui::View>& view, double distance) {
  if (!view || view == floatView_) return;
  if (floatView_) {
    const auto* popup = dynamic_cast<const PXPopupPanel*>(floatView_.get());
    hideFloatView(popup ? popup->animationDistance() : kDefaultFloatViewDistance);
  }
  floatView_ = view;
  gfx::Rect frame = view->frame();
  // A view still fading out has its frame already moved down. Resting at y 100 and hidden by 15 it
  // reads 115, and taking that as its place would let it sink a little each time it is shown
  // again.
  if (leavingFloatView_.lock() == view) frame.origin.y = leavingFloatViewRestY_;
  leavingFloatView_.reset();
  ui::performWithoutAnimation([&] {
    setOriginY(*view, frame.minY() + distance);
    view->setAlpha(0);
  });
  addSubview(view);
  bringSubviewToFront(view.get());
  ui::animate(kFloatViewDuration, [&] {
    setOriginY(*view, frame.minY());
    view->setAlpha(1);
  });
}

void PXWindow::hideFloatView(double distance) {
  if (!floatView_) return;
  std::shared_ptr<ui::View> view = std::move(floatView_);
  floatView_.reset();
  leavingFloatView_ = view;
  // Read before the animation block below moves the frame.
  leavingFloatViewRestY_ = view->frame().minY();
  ui::animate(
      kFloatViewDuration,
      [&] {
        setOriginY(*view, view->frame().minY() + distance);
        view->setAlpha(0);
      },
      [view](bool finished) {
        // A fade that did not finish leaves the view in the window, since it may have been shown
        // again meanwhile.
        if (finished) view->removeFromSuperview();
      });
}

void PXWindow::presentModalViewController(const std::shared_ptr<ui::ViewController>& controller) {
  if (!controller) return;
  if (presentViewController_) {
    fnd::log("PXWindow: a modal view controller is already shown; the second one is not presented");
    return;
  }
  const double height = bounds().height();
  const std::shared_ptr<ui::View> sheet = controller->view();
  // The resting frame, taken before the sheet is moved below the screen; the animation brings it
  // back to this.
  const gfx::Rect frame = sheet->frame();
  ui::performWithoutAnimation([&] {
    setOriginY(*sheet, height);
    sheet->setAlpha(0);
  });

  darkView_ = std::make_shared<ui::View>(gfx::makeRect(0, 0, bounds().width(), height));
  darkView_->setBackgroundColor(gfx::Color::white(0));
  darkView_->setAlpha(0);
  addSubview(darkView_);

  presentViewController_ = controller;
  dismissingModal_ = false;
  addSubview(sheet);
  bringSubviewToFront(sheet.get());
  const std::shared_ptr<ui::View> veil = darkView_;
  ui::animate(kModalDuration, [&] {
    veil->setAlpha(kModalVeilAlpha);
    sheet->setFrame(frame);
    sheet->setAlpha(1);
  });
}

void PXWindow::dismissModalViewController() {
  if (!presentViewController_ || dismissingModal_) return;
  dismissingModal_ = true;
  const std::shared_ptr<ui::View> sheet = presentViewController_->view();
  const std::shared_ptr<ui::View> veil = darkView_;
  const double height = bounds().height();
  // The window may be gone before the slide ends, so it is held weakly; the sheet and veil are
  // held strongly and are removed either way.
  std::weak_ptr<PXWindow> weakSelf = std::static_pointer_cast<PXWindow>(sharedView());
  ui::animate(
      kModalDuration,
      [&] {
        setOriginY(*sheet, height);
        sheet->setAlpha(0);
        if (veil) veil->setAlpha(0);
      },
      [weakSelf, sheet, veil](bool) {
        sheet->removeFromSuperview();
        if (veil) veil->removeFromSuperview();
        auto self = weakSelf.lock();
        if (!self) return;
        // Cleared only now, so a present asked for during the slide is still refused.
        self->presentViewController_.reset();
        self->darkView_.reset();
        self->dismissingModal_ = false;
      });
}
