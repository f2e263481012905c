// The camera screen's reading of the way the device is held: the
// accelerometer's samples, smoothed, give the direction of gravity; a change
// of the quarter it falls in turns every icon of the screen so the user sees
// it upright, and decides how the photo is turned (cameraPhotoOrientation).

#include <cmath>
#include <numbers>

#include "camera/camera_view_controller.h"
#include "controls/expandable_group.h"
#include "platform/dispatch/queue.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"

namespace {

// The accelerometer's rate and the filter's cutoff: a constant of 1/3.
constexpr double kSampleRate = 10;
constexpr double kCutoffFrequency = 5;
constexpr double kRotateDuration = 0.25;

}  // namespace

PXCameraDeviceOrientation cameraDeviceOrientation(double x, double y) {
  const float fx = float(x), fy = float(y);
  // 0 with the device's left side down, -90 upright.
  const float a = float(std::atan2(double(fy), -double(fx)) * 180.0 / std::numbers::pi);
  // A boundary belongs to the band above it in this list.
  if (a >= -135 && a <= -45) return {1, 0};
  if (a > -45 && a <= 45) return {3, 90};
  if (a > 45 && a <= 135) return {2, 180};
  return {4, 270};
}

void PXCameraViewController::startDetectInterfaceOrientation() {
  motionManager_ = std::make_shared<motion::MotionManager>();
  accelerometerFilter_ = LowpassFilter::initWithSampleRate_cutoffFrequency(kSampleRate, kCutoffFrequency);
  accelerometerFilter_->setAdaptive(true);
  if (!motionManager_->isAccelerometerAvailable()) return;
  motionManager_->setAccelerometerUpdateInterval(1.0 / kSampleRate);
  std::weak_ptr<PXCameraViewController> weak = self();
  motionManager_->startAccelerometerUpdates(dispatch::mainQueue(), [weak](const motion::AccelerometerData& data) {
    if (auto me = weak.lock(); me && !me->cleaned_) me->accelerometerDidUpdate(data.acceleration);
  });
}

void PXCameraViewController::endDetectInterfaceOrientation() {
  if (motionManager_) motionManager_->stopAccelerometerUpdates();
}

void PXCameraViewController::accelerometerDidUpdate(const motion::Acceleration& acceleration) {
  accelerometerFilter_->addAcceleration(acceleration);
  const PXCameraDeviceOrientation held = cameraDeviceOrientation(accelerometerFilter_->x(), accelerometerFilter_->y());
  if (held.interfaceOrientation == interfaceOrientation_) return;
  interfaceOrientation_ = held.interfaceOrientation;
  rotateUIItems(held.iconDegrees);
}

void PXCameraViewController::rotateUIItems(double degrees) {
  UIItemsRotateRadian_ = degrees * std::numbers::pi / 180.0;
  ui::animate(kRotateDuration, [this] { rotateUIItems(); });
}

gfx::AffineTransform PXCameraViewController::UIItemsRotateTransform() const {
  return gfx::AffineTransform::makeRotation(UIItemsRotateRadian_);
}

void PXCameraViewController::turnWithDevice(const std::shared_ptr<ui::View>& view) {
  if (!view) return;
  std::erase_if(turnedViews_, [](const std::weak_ptr<ui::View>& held) { return held.expired(); });
  turnedViews_.push_back(view);
  view->setTransform(UIItemsRotateTransform());
}

void PXCameraViewController::rotateUIItems() {
  const gfx::AffineTransform turn = UIItemsRotateTransform();
  // The items and the pickers turn their icons; the bars stay level.
  for (const auto& item : {focusItem_, exposureDurationItem_, ISOItem_, EVItem_, whiteBalanceItem_, zoomItem_}) {
    if (item) item->transformTo(turn);
  }
  for (const auto& picker : {flashExpandableGroup_, timerExpandableGroup_}) {
    if (picker) picker->transformTo(turn);
  }
  for (const auto& button : {buttonTakePhoto_, buttonAuto_, buttonClose_, buttonChangeCamera_}) {
    if (button) button->setTransform(turn);
  }
  // The open panel's auto and lock buttons; its sliders and labels stay level.
  for (const auto& held : {focusAutoButton_, focusLockButton_, exposureAutoButton_, exposureLockButton_,
                           whiteBalanceAutoButton_, whiteBalanceLockButton_}) {
    if (auto button = held.lock()) button->setTransform(turn);
  }
  for (const auto& target : {focusExposureIconView_, focusIconView_, exposureIconView_}) {
    if (target) target->setTransform(turn);
  }
  std::erase_if(turnedViews_, [](const std::weak_ptr<ui::View>& held) { return held.expired(); });
  for (const auto& held : turnedViews_) {
    if (auto view = held.lock()) view->setTransform(turn);
  }
}
