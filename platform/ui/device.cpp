#include "platform/ui/device.h"

#include <cmath>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"

namespace ui {

DeviceOrientation deviceOrientationForGravity(const motion::Acceleration& g) {
  const double x = std::fabs(g.x), y = std::fabs(g.y), z = std::fabs(g.z);
  if (!(x > 0 || y > 0 || z > 0)) return DeviceOrientation::Unknown;  // no reading, or not a number
  if (z > x && z > y) return g.z < 0 ? DeviceOrientation::FaceUp : DeviceOrientation::FaceDown;
  if (y >= x) return g.y < 0 ? DeviceOrientation::Portrait : DeviceOrientation::PortraitUpsideDown;
  // Gravity along -x: the left side is down, the bottom edge on the right.
  return g.x < 0 ? DeviceOrientation::LandscapeLeft : DeviceOrientation::LandscapeRight;
}

bool interfaceOrientationForDevice(DeviceOrientation device, InterfaceOrientation& interface) {
  switch (device) {
    case DeviceOrientation::Portrait: interface = InterfaceOrientation::Portrait; return true;
    case DeviceOrientation::PortraitUpsideDown: interface = InterfaceOrientation::PortraitUpsideDown; return true;
    case DeviceOrientation::LandscapeLeft: interface = InterfaceOrientation::LandscapeRight; return true;
    case DeviceOrientation::LandscapeRight: interface = InterfaceOrientation::LandscapeLeft; return true;
    default: return false;
  }
}

Device& Device::current() {
  static Device device;
  return device;
}

void Device::beginGeneratingDeviceOrientationNotifications() {
  if (generating_++ > 0) return;
  motion_ = std::make_unique<motion::MotionManager>();
  if (!motion_->isAccelerometerAvailable()) {
    fnd::log("ui: the device has no accelerometer; its orientation stays unknown");
    return;
  }
  motion_->setAccelerometerUpdateInterval(kSampleInterval);
  // Only the way it is held matters: a device that tells when it turns is
  // not sampled while it is still.
  motion_->setSkipsUnchangedSamples(true);
  // The device lives as long as the process; the manager stops its updates
  // when it is let go.
  motion_->startAccelerometerUpdates(dispatch::mainQueue(), [this](const motion::AccelerometerData& data) {
    if (generating_ > 0) sampled(data.acceleration);
  });
}

void Device::endGeneratingDeviceOrientationNotifications() {
  if (generating_ == 0) return;
  if (--generating_ > 0) return;
  motion_.reset();
  orientation_ = DeviceOrientation::Unknown;
}

void Device::sampled(const motion::Acceleration& gravity) {
  const DeviceOrientation now = deviceOrientationForGravity(gravity);
  if (now == orientation_) return;
  orientation_ = now;
  InterfaceOrientation interface;
  if (interfaceOrientationForDevice(now, interface)) Application::shared().setStatusBarOrientation(interface);
  fnd::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
}

}  // namespace ui
