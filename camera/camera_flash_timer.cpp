// The camera screen's flash and torch picker and its self-timer: the
// picker's choice goes to the device on the session queue; a shutter press
// with a delay counts down once a second on the main run loop, beeping and
// showing the seconds left in the middle of the screen, and snaps at 0.

#include <string>
#include <utility>

#include "camera/camera_view_controller.h"
#include "controls/expandable_group.h"
#include "platform/audio/audio.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

namespace {

constexpr double kCountdownInterval = 1.0;
constexpr const char* kCountdownSound = "cam_countdown.aif";

struct FlashItem {
  const char* name;
  capture::FlashMode mode;
};
constexpr FlashItem kFlashItems[] = {{"cam_flash_auto", capture::FlashMode::Auto},
                                     {"cam_flash_on", capture::FlashMode::On},
                                     {"cam_flash_off", capture::FlashMode::Off}};
constexpr const char* kTorchItem = "cam_flash_torch";

constexpr std::pair<const char*, int> kTimerItems[] = {
    {"cam_timer", 0}, {"cam_timer_3", 3}, {"cam_timer_5", 5}, {"cam_timer_7", 7}, {"cam_timer_10", 10}};

}  // namespace

// ---- flash and torch

void PXCameraViewController::createFlashButton() {
  auto input = videoDeviceInput();
  if (!input || !input->device()->hasFlash()) return;
  const auto& device = input->device();
  flashExpandableGroup_ =
      PXExpandableGroup::initWithCollapseFrame_expandDirection(gfx::makeRect(8, 8, 50, 50), kPXExpandDirectionRight);
  for (const FlashItem& item : kFlashItems) {
    if (device->isFlashModeSupported(item.mode)) flashExpandableGroup_->addItem(item.name);
  }
  if (device->isTorchModeSupported(capture::TorchMode::On)) flashExpandableGroup_->addItem(kTorchItem);
  flashExpandableGroup_->setCurrentItem("cam_flash_auto");
  if (flashExpandableGroup_->currentItem().empty()) {
    // No automatic flash: the picker would show no item at all and could not
    // be opened. It shows what the device does instead.
    for (const FlashItem& item : kFlashItems) {
      if (item.mode == device->flashMode()) flashExpandableGroup_->setCurrentItem(item.name);
    }
  }
  flashExpandableGroup_->addTarget(self(), &PXCameraViewController::flashExpandableGroupValueChangedAction,
                                   ui::ControlEvent::ValueChanged);
  cameraContainerView_->addSubview(flashExpandableGroup_);
  cameraContainerView_->setFlashExpandableGroup(flashExpandableGroup_);
  // The device keeps its flash and torch from the last opening (or from
  // wherever it started): it is put in the state the picker shows. A front
  // camera's picker is not shown, and its flash is left as it is.
  if (device->position() == capture::Position::Back) sendFlashChoice();
}

void PXCameraViewController::flashExpandableGroupValueChangedAction(ui::Control&) { sendFlashChoice(); }

void PXCameraViewController::sendFlashChoice() {
  const std::string chosen = flashExpandableGroup_->currentItem();
  configureDevice([chosen](capture::Device& device) {
    if (chosen == kTorchItem) {
      std::string error;
      if (!device.setTorchModeOnWithLevel(1.0f, &error)) fnd::logf("setTorchModeOnWithLevel error:%s", error.c_str());
      return;
    }
    if (device.torchMode() == capture::TorchMode::On) device.setTorchMode(capture::TorchMode::Off);
    for (const FlashItem& item : kFlashItems) {
      if (chosen == item.name) device.setFlashMode(item.mode);
    }
  });
}

// ---- self-timer

void PXCameraViewController::timerExpandableGroupValueChangedAction(ui::Control&) {
  const std::string& chosen = timerExpandableGroup_->currentItem();
  for (const auto& [name, seconds] : kTimerItems) {
    if (chosen == name) timerDelayTime_ = seconds;
  }
}

void PXCameraViewController::snapStillImage(ui::Control&) {
  // One countdown at a time: a second one would snap and hand over twice.
  if (cleaned_ || countdownTimer_) return;
  if (timerDelayTime_ <= 0) {
    snap();
    return;
  }
  if (timerCountDownSound_ == 0) {
    // A beep that cannot be read leaves a silent countdown.
    if (auto path = fnd::bundlePathForResource(kCountdownSound)) {
      timerCountDownSound_ = audio::createSystemSoundWithFile(*path);
    } else {
      fnd::logf("no %s in the bundle", kCountdownSound);
    }
    if (timerCountDownSound_ != 0) audio::playSystemSound(timerCountDownSound_);
  }
  timerCounter_ = timerDelayTime_;
  std::weak_ptr<PXCameraViewController> weak = self();
  countdownTimer_ = dispatch::Timer::schedule(dispatch::mainQueue(), 0, kCountdownInterval, [weak] {
    if (auto me = weak.lock()) me->timerFireAction();
  });
}

void PXCameraViewController::timerFireAction() {
  if (!timerCounterLabel_) {
    const gfx::Size screen = ui::mainScreen().size;
    timerCounterLabel_ =
        std::make_shared<ui::Label>(gfx::makeRect((screen.width - 100) / 2, (screen.height - 80) / 2, 100, 80));
    timerCounterLabel_->setFont(ui::Font::named("AvenirNextCondensed-Regular", 40));
    timerCounterLabel_->setTextAlignment(ui::TextAlignment::Center);
    timerCounterLabel_->setTextColor(gfx::Color::white(1));
    timerCounterLabel_->setBackgroundColor(gfx::Color::white(0, 0.6));
    timerCounterLabel_->setCornerRadius(10);
    cameraContainerView_->addSubview(timerCounterLabel_);
    turnWithDevice(timerCounterLabel_);
  }
  if (timerCounter_ != 0 && timerCountDownSound_ != 0) audio::playSystemSound(timerCountDownSound_);
  timerCounterLabel_->setText(std::to_string(timerCounter_));
  if (timerCounter_ == 0) {
    stopCountdown();
    snap();
  }
  --timerCounter_;
}

void PXCameraViewController::stopCountdown() {
  if (countdownTimer_) countdownTimer_->invalidate();
  countdownTimer_.reset();
  if (timerCounterLabel_) timerCounterLabel_->removeFromSuperview();
  timerCounterLabel_.reset();
}

void PXCameraViewController::disposeCountdownSound() {
  if (timerCountDownSound_ != 0) audio::disposeSystemSound(timerCountDownSound_);
  timerCountDownSound_ = 0;
}
