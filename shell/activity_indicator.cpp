/*
 * Keeps one shared busy panel that can show a spinner, a check mark, messages, a progress bar and
 * a Cancel button. The display calls set up the contents and then show the panel, or keep it up if
 * it is already in a window. hide() fades it out, and hidden() takes it off the window when the
 * fade ends, unless a new display has raised the alpha in the meantime. A completed display
 * schedules its own hide, while an activity display stays until hide() is called. A cancel action
 * has to be set after displayActivity, which clears the previous one.
 */
#include "shell/activity_indicator.h"

#include <cmath>
#include <numbers>

#include "platform/dispatch/once.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_named.h"
#include "platform/ui/key.h"
#include "platform/ui/screen.h"
#include "shell/window.h"

namespace {

constexpr const char* kCheckMarkImage = "activity_checkmark";
// The indicator while it offers Cancel: the spinner above, the button below.
constexpr double kCancelWidth = 120;
constexpr double kCancelHeight = 104;
constexpr double kCancelButtonHeight = 32;

// The indicator once made; it is never released.
std::shared_ptr<ActivityIndicator>*& indicatorSlot() {
  // Stays null until currentIndicator fills it, which lets other code find out whether an
  // indicator exists without making one.
  static std::shared_ptr<ActivityIndicator>* slot = nullptr;
  return slot;
}

std::shared_ptr<ui::Label> makeMessageLabel(const gfx::Rect& frame, double pointSize) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setBackgroundColor(gfx::Color::clear());
  label->setOpaque(false);
  label->setTextColor(gfx::Color::white(1));
  label->setFont(ui::Font::named("Futura-Medium", pointSize));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextShadowColor(gfx::Color::white(1.0 / 3.0));
  label->setTextShadowOffset({1, 1});
  label->setAdjustsFontSizeToFitWidth(true);
  return label;
}

}  // namespace

const std::shared_ptr<ActivityIndicator>& ActivityIndicator::currentIndicator() {
  static dispatch::OnceFlag once;
  dispatch::once(once, [] {
    const std::shared_ptr<PXWindow> window = applicationWindow();
    const gfx::Size size = window ? window->bounds().size : ui::mainScreen().size;
    // The origin is rounded so that the panel starts on whole points.
    const gfx::Rect frame = gfx::makeRect(std::round(size.width / 2 - kSide / 2), std::round(size.height / 2 - kSide / 2),
                                          kSide, kSide);
    indicatorSlot() = new std::shared_ptr<ActivityIndicator>(std::make_shared<ActivityIndicator>(frame));
  });
  return *indicatorSlot();
}

bool ActivityIndicator::isCurrentIndicatorShowing() {
  // Looks at the slot directly, because going through currentIndicator would create the indicator
  // merely to answer the question.
  const auto* slot = indicatorSlot();
  return slot && (*slot)->isShowing();
}

ActivityIndicator::ActivityIndicator(const gfx::Rect& frame) : ui::View(frame) {
  setBackgroundColor(gfx::Color::white(0, 0.5));
  setOpaque(false);
  // With an alpha of 0 the panel counts as not showing, and hide() has nothing to fade until the
  // first display.
  setAlpha(0);
  setCornerRadius(10);
  // Takes no touches by itself; layOutForCancel turns interaction on while Cancel is offered.
  setUserInteractionEnabled(false);
  setAutoresizesSubviews(true);
  setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin |
                      ui::Autoresizing::FlexibleTopMargin | ui::Autoresizing::FlexibleBottomMargin);
  setProperRotation(false);
  // The indicator removes the observer before it goes.
  orientationObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
      ui::kDeviceOrientationDidChangeNotification, nullptr, [this](const fnd::Notification&) { setProperRotation(); });
}

ActivityIndicator::~ActivityIndicator() {
  fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
  cancelDelayedHide();
}

// Turns the panel to match the status bar. The transform is built from the angle each time and
// replaces the old one, so repeated notifications do not add up.
void ActivityIndicator::setProperRotation(bool animated) {
  double angle = 0;
  switch (ui::Application::shared().statusBarOrientation()) {
    case ui::InterfaceOrientation::Portrait: angle = 0; break;
    case ui::InterfaceOrientation::PortraitUpsideDown: angle = std::numbers::pi; break;
    case ui::InterfaceOrientation::LandscapeRight: angle = std::numbers::pi / 2; break;
    case ui::InterfaceOrientation::LandscapeLeft: angle = -std::numbers::pi / 2; break;
  }
  auto turn = [this, angle] { setTransform(gfx::AffineTransform::makeRotation(angle)); };
  if (animated) {
    ui::animate(kRotationDuration, turn);
  } else {
    ui::performWithoutAnimation(turn);
  }
}

bool ActivityIndicator::isShowing() const { return superview() != nullptr && alpha() > 0; }

void ActivityIndicator::cancelDelayedHide() {
  // Callers go through here before starting a new display or timer, so that a timer left from an
  // earlier completed display cannot hide the new one.
  if (delayedHide_) delayedHide_->invalidate();
  delayedHide_.reset();
}

void ActivityIndicator::show() {
  const std::shared_ptr<PXWindow> window = applicationWindow();
  // A panel that is already in this window keeps its place. Without a window the alpha is still
  // raised, but isShowing() stays false as long as there is no superview.
  if (window && superview().get() != window.get()) {
    // Centred in the window it joins, which need not be the one it was
    // first made for.
    const gfx::Size size = window->bounds().size;
    const gfx::Size own = bounds().size;
    setFrame(gfx::makeRect(std::round(size.width / 2 - own.width / 2), std::round(size.height / 2 - own.height / 2),
                           own.width, own.height));
    window->addActivityIndicatorView(sharedView());
  }
  cancelDelayedHide();
  // At once: what it waits for may keep the next frames from coming soon.
  ui::performWithoutAnimation([this] { setAlpha(1); });
}

void ActivityIndicator::hideAfterDelay() {
  cancelDelayedHide();
  // The timer holds the view weakly, so a pending hide does not keep the indicator alive.
  std::weak_ptr<ui::View> weak = sharedView();
  delayedHide_ = dispatch::Timer::schedule(dispatch::mainQueue(), kHideDelay, 0, [weak] {
    if (auto view = weak.lock()) static_cast<ActivityIndicator&>(*view).hide();
  });
}

void ActivityIndicator::setCancelAction(std::function<void()> action) {
  cancelAction_ = std::move(action);
  const bool offered = static_cast<bool>(cancelAction_);
  // The button is made at the first offer and reused. It calls cancelTapped, which looks up the
  // current action, so a new action needs no new wiring.
  if (offered && !cancelButton_) {
    cancelButton_ = std::make_shared<ui::Button>();
    cancelButton_->setTitle(fnd::localizedString("Cancel"), ui::ControlState::Normal);
    cancelButton_->setTitleColor(gfx::Color::white(1), ui::ControlState::Normal);
    cancelButton_->setTitleColor(gfx::Color::white(0.6), ui::ControlState::Highlighted);
    cancelButton_->setBackgroundColor(gfx::Color::white(1, 0.15));
    cancelButton_->setCornerRadius(6);
    cancelButton_->addKeyEquivalent(ui::Key::Escape);
    cancelButton_->addTarget(std::static_pointer_cast<ActivityIndicator>(sharedView()),
                             &ActivityIndicator::cancelTapped, ui::ControlEvent::TouchUpInside);
  }
  // Also runs when the action is empty, to take the button away and bring back the plain square
  // size.
  layOutForCancel(offered);
}

void ActivityIndicator::cancelTapped(ui::Control&) {
  // The action is moved out first because hide() clears the member, and the member is emptied so
  // that a second tap does nothing. The action runs after hide(), so a display it starts is not
  // hidden by this tap.
  std::function<void()> action = std::move(cancelAction_);
  cancelAction_ = nullptr;
  if (!action) return;
  hide();
  action();
}

std::shared_ptr<ui::View> ActivityIndicator::cancelButtonAt(gfx::Point windowPoint, const ui::Event* event) {
  // hide() clears the action at once, so the button stops being found during the fade even though
  // it is still in the panel.
  if (!offersCancel() || !cancelAction_ || !superview()) return nullptr;
  const gfx::Point local = cancelButton_->convertPointFromView(windowPoint, superview().get());
  return cancelButton_->pointInside(local, event) ? cancelButton_ : nullptr;
}

void ActivityIndicator::layOutForCancel(bool offered) {
  const gfx::Size size = offered ? gfx::Size{kCancelWidth, kCancelHeight} : gfx::Size{kSide, kSide};
  // The size is changed through bounds and centre, which stay meaningful under the rotation
  // transform, where a frame would not. Putting the old centre back makes the panel grow or shrink
  // around its middle.
  const gfx::Point centre = center();
  if (bounds().size != size) {
    setBounds(gfx::makeRect(0, 0, size.width, size.height));
    setCenter(centre);
  }
  setUserInteractionEnabled(offered);
  // With Cancel the spinner is centred in the space above the button: (104 - 32 - 8) / 2 puts it
  // at 32, and the button below starts at 104 - 32 - 10 = 62.
  const double spinnerCentreY = offered ? (size.height - kCancelButtonHeight - 8) / 2 : size.height / 2;
  if (spinner_) {
    const gfx::Size own = spinner_->bounds().size;
    spinner_->setFrame(gfx::makeRect(std::round(size.width / 2 - own.width / 2),
                                     std::round(spinnerCentreY - own.height / 2), own.width, own.height));
  }
  if (!cancelButton_) return;
  if (offered) {
    cancelButton_->setFrame(gfx::makeRect(12, size.height - kCancelButtonHeight - 10, size.width - 24,
                                          kCancelButtonHeight));
    addSubview(cancelButton_);
  } else {
    cancelButton_->removeFromSuperview();
  }
}

void ActivityIndicator::hide() {
  // Nothing may be cancelled once the indicator goes, by whoever hides it.
  cancelAction_ = nullptr;
  // The action above is dropped even if the panel is already out of sight; only the fade is
  // skipped.
  if (alpha() == 0) return;
  std::weak_ptr<ui::View> weak = sharedView();
  ui::animate(
      kHideDuration, [this] { setAlpha(0); },
      [weak](bool) {
        if (auto view = weak.lock()) static_cast<ActivityIndicator&>(*view).hidden();
      });
}

void ActivityIndicator::persist() {
  cancelDelayedHide();
  // Also rescues a panel that is fading out: with the alpha back at 1, hidden() leaves it in the
  // window.
  ui::performWithoutAnimation([this] { setAlpha(1); });
}

void ActivityIndicator::hidden() {
  if (alpha() != 0) return;
  // The Cancel layout is undone only after the fade, so the panel does not change shape while it
  // is visible. If a new action has been set in the meantime, its layout is kept.
  if (!cancelAction_) layOutForCancel(false);
  removeFromSuperview();
}

void ActivityIndicator::showOrPersist() {
  if (superview()) {
    persist();
  } else {
    show();
  }
}

void ActivityIndicator::removeCheckMark() {
  if (checkMarkView_) checkMarkView_->removeFromSuperview();
}

void ActivityIndicator::displayActivity(std::string_view) {
  // Calls are not counted: the first caller's hide will end this one too.
  if (isShowing()) fnd::log("ActivityIndicator: displayActivity while it is already showing; one hide ends both");
  // A Cancel belongs to the display that offered it.
  setCancelAction(nullptr);
  // Follows the clearing of Cancel, which may have resized the panel, so that a new spinner is
  // centred in the final bounds.
  showSpinner();
  // The centre message occupies the same spot as the spinner, so it has to go before the spinner
  // is shown.
  if (centerMessageLabel_) centerMessageLabel_->removeFromSuperview();
  centerMessageLabel_.reset();
  removeCheckMark();
  showOrPersist();
}

void ActivityIndicator::displayCompleted(std::string_view text) {
  if (!checkMarkView_) {
    checkMarkView_ = std::make_shared<ui::ImageView>(ui::imageNamed(kCheckMarkImage));
    checkMarkView_->setContentMode(ui::ContentMode::Center);
  }
  const gfx::Size size = bounds().size;
  const gfx::Size mark = checkMarkView_->bounds().size;
  // Centred on each call, because the panel may have changed size since the mark was made.
  checkMarkView_->setFrame(gfx::makeRect(std::round(size.width / 2 - mark.width / 2),
                                         std::round(size.height / 2 - mark.height / 2), mark.width, mark.height));
  addSubview(checkMarkView_);
  setSubMessage(std::string(text));
  hideSpinner();
  // Released as well as hidden, so the next activity display makes a new spinner and places it for
  // the bounds of that time.
  spinner_.reset();
  showOrPersist();
  // Must come after showOrPersist, which cancels any pending hide and would cancel this one too.
  hideAfterDelay();
}

void ActivityIndicator::setCenterMessage(std::optional<std::string> text) {
  if (!text) {
    centerMessageLabel_.reset();
    return;
  }
  const gfx::Size size = bounds().size;
  if (!centerMessageLabel_) {
    centerMessageLabel_ = makeMessageLabel(
        gfx::makeRect(12, std::round(size.height / 2 - 25), size.width - 24, 50), 40);
    addSubview(centerMessageLabel_);
  }
  centerMessageLabel_->setText(std::move(*text));
  // The spinner would otherwise lie behind the message in the middle of the panel.
  hideSpinner();
}

void ActivityIndicator::setSubMessage(std::optional<std::string> text) {
  if (!text) {
    subMessageLabel_.reset();
    return;
  }
  const gfx::Size size = bounds().size;
  if (!subMessageLabel_) {
    // Starts 45 above the bottom edge and is 30 high, which leaves 15 free below it.
    subMessageLabel_ = makeMessageLabel(gfx::makeRect(12, size.height - 45, size.width - 24, 30), 17);
    addSubview(subMessageLabel_);
  }
  subMessageLabel_->setText(std::move(*text));
}

void ActivityIndicator::showSpinner() {
  if (!spinner_) {
    spinner_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    const gfx::Size size = bounds().size;
    const gfx::Size own = spinner_->bounds().size;
    spinner_->setFrame(gfx::makeRect(std::round(size.width / 2 - own.width / 2),
                                     std::round(size.height / 2 - own.height / 2), own.width, own.height));
    // A new spinner starts in the middle; if Cancel is on offer, the layout moves it up clear of
    // the button.
    if (offersCancel()) layOutForCancel(true);
  }
  // Added again on each call, because hideSpinner takes it out of the panel but keeps the object.
  addSubview(spinner_);
  spinner_->startAnimating();
}

void ActivityIndicator::hideSpinner() {
  if (spinner_) spinner_->removeFromSuperview();
}

void ActivityIndicator::showProgress() {
  if (!progress_) {
    progress_ = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Bar);
    progress_->setFrame(gfx::makeRect(15, 15, bounds().width() - 30, ui::ProgressView::kHeight));
  }
  addSubview(progress_);
  // The bar is reused, so it is set back to zero for each new run.
  progress_->setProgress(0);
}

void ActivityIndicator::hideProgress() {
  // A bar that is already fading or not on the panel is left alone, so a second call does not
  // start another fade.
  if (!progress_ || progress_->alpha() < 1 || !progress_->superview()) return;
  std::shared_ptr<ui::ProgressView> bar = progress_;
  ui::animate(
      kProgressHideDuration, [&] { bar->setAlpha(0); },
      [bar](bool) {
        bar->removeFromSuperview();
        // The alpha is restored once the bar is off the panel, because showProgress reuses the
        // same bar and does not set its alpha.
        bar->setAlpha(1);
      });
}
