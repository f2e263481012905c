#pragma once
// ActivityIndicator: the one busy indicator, a small dark square with a
// white spinner at the centre of the application window (centred again each
// time it joins a window). While it shows the
// window swallows every touch, so nothing can be started twice; the
// indicator itself takes no touches either.
//
// Calls are not counted: one hide ends any number of displayActivity calls
// before it (a second display while one shows is logged, since its caller
// will be ended by the first caller's hide). isShowing follows the target
// alpha, so touches pass again as soon as the fade-out starts. It appears at
// full strength at once: the work it stands for may hold up the next frames.
//
// Work that can be given up (a long chain rendered for a panel) offers a
// Cancel button on the indicator (setCancelAction): it is the one thing the
// window lets a touch reach while the indicator shows, Escape presses it
// too, and it answers at once: the indicator goes and the action runs; the
// work itself stops as soon as it next looks. Any hide takes the button
// away, so no later display inherits it.
//
// The check mark of displayCompleted is the bundle image "activity_checkmark":
// the interface fonts have no check-mark glyph.
//
// It stands upright for the interface's orientation (the application's
// status-bar orientation) when made, and turns with the device, in 0.3 s, at
// each device-orientation notification (ui::Device), about its centre, so
// it stays at the window's centre.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/timer.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/view.h"

class ActivityIndicator : public ui::View {
 public:
  static constexpr double kSide = 56;
  static constexpr double kHideDuration = 0.4;
  static constexpr double kHideDelay = 0.6;
  static constexpr double kProgressHideDuration = 0.35;
  static constexpr double kRotationDuration = 0.3;

  // Made on first use, centred in the application window's bounds (the main
  // screen's without a window), and never released.
  static const std::shared_ptr<ActivityIndicator>& currentIndicator();
  // isShowing of the indicator when it has been made; false before.
  static bool isCurrentIndicatorShowing();

  explicit ActivityIndicator(const gfx::Rect& frame);
  ~ActivityIndicator() override;

  // In a window with an alpha (target value) above 0.
  bool isShowing() const;
  void show();
  void hideAfterDelay();
  void hide();
  void persist();
  // The end of the fade-out.
  void hidden();

  // Turns it upright for the status-bar orientation, in 0.3 s when animated.
  void setProperRotation(bool animated = true);

  // The spinner alone (the text is not shown).
  void displayActivity(std::string_view text);
  // The check mark above the text, fading out 0.6 s later unless shown again.
  void displayCompleted(std::string_view text);

  // Shows the Cancel button (an empty action takes it away): a touch on it,
  // or Escape, hides the indicator and then runs the action, once.
  void setCancelAction(std::function<void()> action);
  const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
  bool offersCancel() const { return cancelButton_ && cancelButton_->superview() != nullptr; }
  // The Cancel button when it is offered and the window point lies on it.
  std::shared_ptr<ui::View> cancelButtonAt(gfx::Point windowPoint, const ui::Event* event);

  // nullopt forgets the label without taking it off the indicator.
  void setCenterMessage(std::optional<std::string> text);
  void setSubMessage(std::optional<std::string> text);
  void showSpinner();
  void hideSpinner();
  void showProgress();
  void hideProgress();

  const std::shared_ptr<ui::Label>& centerMessageLabel() const { return centerMessageLabel_; }
  const std::shared_ptr<ui::Label>& subMessageLabel() const { return subMessageLabel_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
  const std::shared_ptr<ui::ProgressView>& progress() const { return progress_; }
  const std::shared_ptr<ui::ImageView>& checkMarkView() const { return checkMarkView_; }

 private:
  void cancelTapped(ui::Control& sender);
  // The square alone, or room below the spinner for the Cancel button; the
  // centre stays where it is.
  void layOutForCancel(bool offered);
  void cancelDelayedHide();
  void showOrPersist();
  void removeCheckMark();

  std::shared_ptr<ui::Label> centerMessageLabel_;
  std::shared_ptr<ui::Label> subMessageLabel_;
  std::shared_ptr<ui::ActivityIndicatorView> spinner_;
  std::shared_ptr<ui::ProgressView> progress_;
  std::shared_ptr<ui::ImageView> checkMarkView_;
  std::shared_ptr<ui::Button> cancelButton_;
  std::function<void()> cancelAction_;
  std::shared_ptr<dispatch::Timer> delayedHide_;
  uint64_t orientationObserver_ = 0;
};
