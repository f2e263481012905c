#pragma once
// ui::Device: the device the editor runs on, as far as the screens ask about
// it: the way it is held.
//
// Between beginGeneratingDeviceOrientationNotifications() and as many
// endGenerating...() calls, the device reads its motion sensors
// (platform/motion) every kSampleInterval of clock time on the main queue
// (a device that tells when it turns, as the simulated one does, only at
// the next such tick after each turn).
// When the way it is held changes, the application's status-bar orientation
// follows it first (the interface turns with the device in all four upright
// orientations; face up, face down and unknown leave it as it was), then
// kDeviceOrientationDidChangeNotification is posted on the default
// notification centre with the device as its object. The application's run
// loop generates them while it runs (Application::run); tests begin and end
// them themselves, on their virtual clock.
//
// Main thread only.

#include <memory>

#include "platform/motion/motion.h"

namespace ui {

enum class DeviceOrientation {
  Unknown,
  Portrait,            // upright, the bottom edge down
  PortraitUpsideDown,  // the bottom edge up
  LandscapeLeft,       // turned a quarter counter-clockwise: the bottom edge on the right
  LandscapeRight,      // turned a quarter clockwise: the bottom edge on the left
  FaceUp,
  FaceDown,
};

// The interface's orientation names the side of the device its bottom edge
// is on: LandscapeRight is upright on a device held LandscapeLeft.
enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

inline constexpr const char* kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";

// The way a device is held, from the gravity its accelerometer reads: the
// axis gravity lies nearest to decides.
DeviceOrientation deviceOrientationForGravity(const motion::Acceleration& gravity);

// The interface orientation that stands upright on a device held that way;
// false for face up, face down and unknown.
bool interfaceOrientationForDevice(DeviceOrientation device, InterfaceOrientation& interface);

class Device {
 public:
  static constexpr double kSampleInterval = 0.1;

  // The process's device.
  static Device& current();

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Unknown while no notifications are generated and until the first
  // sample after the begin.
  DeviceOrientation orientation() const { return orientation_; }

  // Counted: the last end stops the sampling.
  void beginGeneratingDeviceOrientationNotifications();
  void endGeneratingDeviceOrientationNotifications();
  bool isGeneratingDeviceOrientationNotifications() const { return generating_ > 0; }

 private:
  Device() = default;
  void sampled(const motion::Acceleration& gravity);

  std::unique_ptr<motion::MotionManager> motion_;
  int generating_ = 0;
  DeviceOrientation orientation_ = DeviceOrientation::Unknown;
};

}  // namespace ui
