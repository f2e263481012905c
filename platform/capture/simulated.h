#pragma once
// The simulated camera: a backend for machines without a camera and for
// tests. Its cameras look at a fixed test chart lit by a warm lamp: colour
// patches, a grey ramp, a clock whose hand turns once a minute on the clock,
// and a white marker at the chart's top-left. The picture follows exposure,
// white balance, zoom, focus, torch and (in stills) flash; the automatic modes
// settle on the chart over a fraction of a second of clock time.
//
// Tests reach the failures a real camera has through the hooks below.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture/backend.h"

namespace dispatch {
class Queue;
}

namespace capture {

class SimulatedBackend final : public Backend, public std::enable_shared_from_this<SimulatedBackend> {
 public:
  // A back camera with flash, torch, focus and exposure points, and a front
  // camera with a fixed-focus lens and an exposure point only.
  static DeviceDescription backCamera();
  static DeviceDescription frontCamera();
  // The lens position at which the chart is sharp.
  static constexpr float kInFocusLensPosition = 0.62f;

  // The given cameras (any number, none included).
  static std::shared_ptr<SimulatedBackend> create(std::vector<DeviceDescription> cameras = {backCamera(),
                                                                                            frontCamera()});
  explicit SimulatedBackend(std::vector<DeviceDescription> cameras);
  ~SimulatedBackend() override;

  // ---- test hooks ----
  void setAccessGranted(bool granted) { accessGranted_ = granted; }
  // Access questions asked while held are answered only when released (on
  // the backend's queue, in the order they were asked): a test orders the
  // answer against what the session tells.
  void holdAccessAnswers();
  void releaseAccessAnswers();
  void failNextInput() { failNextInput_ = true; }
  void setConfigurationLockFails(bool fails) { lockFails_ = fails; }
  void failNextCapture() { failNextCapture_ = true; }
  // The next still is a JPEG cut short, which does not decode.
  void damageNextCapture() { damageNextCapture_ = true; }
  // The session that runs the camera stops with a runtime error.
  void fireRuntimeError(size_t index);
  // The camera gives its picture again, as a webcam does once it is back.
  void fireRecovered(size_t index);
  // The live picture drawn whole, with nothing kept from earlier frames.
  void drawWholePicture(size_t index, const DeviceState& state, double time, const PictureTarget& target);

  // ---- Backend ----
  std::vector<DeviceDescription> devices() const override;
  void requestAccess(std::function<void(bool granted)> answer) override;
  bool openDevice(size_t index, std::string* error) override;
  bool lockForConfiguration(size_t index, std::string* error) override;
  void drift(size_t index, DeviceState& state, double seconds) override;
  void drawPicture(size_t index, const DeviceState& state, double time, const PictureTarget& target) override;
  fnd::Data captureStill(size_t index, const DeviceState& state, double time, int width, int height) override;

 private:
  std::vector<DeviceDescription> cameras_;
  std::shared_ptr<dispatch::Queue> queue_;
  std::atomic<bool> accessGranted_{true};
  std::mutex accessMutex_;
  bool accessHeld_ = false;
  std::vector<std::function<void(bool)>> heldAnswers_;
  std::atomic<bool> failNextInput_{false};
  std::atomic<bool> lockFails_{false};
  std::atomic<bool> failNextCapture_{false};
  std::atomic<bool> damageNextCapture_{false};

  struct PictureCache;
  std::unique_ptr<PictureCache> pictureCache_;
};

}  // namespace capture
