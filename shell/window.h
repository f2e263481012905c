#pragma once
// PXWindow: the application's one window. Besides holding the root screen it
// routes every touch: a modal sheet takes all of them, the busy indicator
// swallows all of them while it shows, and a floating view (the callout
// popups) is closed by a touch outside it.
//
// applicationWindow() is the process-wide reference the busy indicator and
// the popups reach the window through; the launch sets it.
//
// Main thread only.

#include <memory>

#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

class PXWindow : public ui::Window {
 public:
  // The slide of a floating view that is not a popup when a touch outside
  // closes it.
  static constexpr double kDefaultFloatViewDistance = 15;
  static constexpr double kFloatViewDuration = 0.2;
  static constexpr double kModalDuration = 0.25;
  static constexpr double kModalVeilAlpha = 0.6;

  PXWindow();
  explicit PXWindow(const gfx::Rect& frame);
  ~PXWindow() override;

  // First match wins: an alert in front of everything gets every touch (it
  // asks about the work the busy indicator stands for, and must not wait on
  // it); a modal sheet gets the touches inside it and nothing
  // else of the window gets any; while the busy indicator shows, nothing
  // but its Cancel button when it offers one;
  // then the floating view; a touch outside the floating view closes it
  // (a popup stays when it closes only by its source control) and still
  // reaches what it landed on, unless that is the popup's own source control.
  std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override;

  // Puts the busy indicator on top of the window's content, or just below a
  // modal sheet or an alert.
  void addActivityIndicatorView(const std::shared_ptr<ui::View>& view);

  // Makes `view` the one floating view: it comes up `distance` points from
  // below and fades in over 0.2 s. An earlier floating view is hidden first;
  // showing the floating view again changes nothing.
  void showFloatView_animationDistance(const std::shared_ptr<ui::View>& view, double distance);
  // The floating view leaves routing at once, slides `distance` points down
  // while it fades out, and is removed when that ends. Without a floating
  // view nothing happens.
  void hideFloatView(double distance);
  const std::shared_ptr<ui::View>& floatView() const { return floatView_; }

  // Shows the controller's view sliding up from below the screen over a
  // black veil; from then on it takes every touch. A second present while
  // one is shown is refused (logged).
  void presentModalViewController(const std::shared_ptr<ui::ViewController>& controller);
  // Slides it down and removes it with the veil when that ends. Nothing
  // happens without a sheet, or while it is already leaving.
  void dismissModalViewController();
  const std::shared_ptr<ui::ViewController>& presentViewController() const { return presentViewController_; }
  const std::shared_ptr<ui::View>& darkView() const { return darkView_; }

 private:
  // The alert showing on this window when no modal sheet lies over it.
  std::shared_ptr<ui::View> alertInFront() const;

  std::shared_ptr<ui::ViewController> presentViewController_;
  std::shared_ptr<ui::View> floatView_;
  std::shared_ptr<ui::View> darkView_;
  bool dismissingModal_ = false;
  // The view fading out after hideFloatView and the y it rested at, so that
  // showing it again within the fade puts it back in its place.
  std::weak_ptr<ui::View> leavingFloatView_;
  double leavingFloatViewRestY_ = 0;
};

// The window made at launch (nullptr before).
std::shared_ptr<PXWindow> applicationWindow();
void setApplicationWindow(std::shared_ptr<PXWindow> window);
