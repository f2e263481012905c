#pragma once
// What a camera backend supplies behind capture.h: the list of its cameras,
// access, opening and configuring them, how their automatic modes follow what
// they see, their live picture and their stills. The core keeps every
// control's state, checks ranges and delivers observations; a backend only
// acts on the state it is handed. Backends are called from any thread, for
// one device at a time per call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/capture.h"

namespace capture {

struct DeviceDescription {
  std::string uniqueID;
  std::string localizedName;
  Position position = Position::Back;
  bool hasFlash = false;
  bool hasTorch = false;
  // The modes a flash offers besides off (only read when it has one).
  std::vector<FlashMode> flashModes{FlashMode::On, FlashMode::Auto};
  bool focusPointOfInterest = false;
  bool exposurePointOfInterest = false;
  std::vector<FocusMode> focusModes{FocusMode::Locked};
  std::vector<ExposureMode> exposureModes{ExposureMode::Locked, ExposureMode::Auto, ExposureMode::ContinuousAuto,
                                          ExposureMode::Custom};
  // Whether a custom exposure can set the ISO (else it keeps the device's).
  bool ISOSupported = true;
  std::vector<WhiteBalanceMode> whiteBalanceModes{WhiteBalanceMode::Locked, WhiteBalanceMode::Auto,
                                                  WhiteBalanceMode::ContinuousAuto};
  // Whether the white balance can be locked at given gains.
  bool whiteBalanceGainsSupported = true;
  // Whether locked gains keep their tint (else only the temperature they
  // make neutral is kept, at no tint).
  bool whiteBalanceTintSupported = true;
  Format format;
  float minExposureTargetBias = -8;
  float maxExposureTargetBias = 8;
  float maxWhiteBalanceGain = 4;
  DeviceState initialState;
  // False for a camera the backend found before that has gone since: it
  // keeps its index (the others keep theirs) and no list offers it.
  bool connected = true;
};

// Where the picture goes: an affine map from an output pixel's centre
// (x + 0.5, y + 0.5) to the upright, unzoomed picture (0..1 on both axes):
//   u = originU + x * dUdX + y * dUdY,  v = originV + x * dVdX + y * dVdY.
struct PictureTarget {
  uint8_t* rgba = nullptr;  // premultiplied RGBA
  size_t stride = 0;
  int width = 0;
  int height = 0;
  double originU = 0, originV = 0, dUdX = 0, dUdY = 0, dVdX = 0, dVdY = 0;
  float opacity = 1;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Indexed as every other call: the description at position i is device i.
  virtual std::vector<DeviceDescription> devices() const = 0;
  // Looks for the cameras again (one plugged in or unplugged since), off the
  // main thread; devices() tells what it found.
  virtual void rescan() {}
  // Answers on a queue of the backend's.
  virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
  // Called when an input is made for the device.
  virtual bool openDevice(size_t index, std::string* error) = 0;
  virtual bool lockForConfiguration(size_t index, std::string* error) = 0;

  // A session starts or stops running the device (the device is opened,
  // then closed again). Called under the session's locks: it must not wait
  // for anything that reports back to the session.
  virtual void setRunning(size_t index, bool running) {
    (void)index;
    (void)running;
  }
  // Moves the device's automatic values on by `seconds` of clock time.
  virtual void drift(size_t index, DeviceState& state, double seconds) = 0;
  // Draws what the device sees at `time` (seconds of the clock).
  virtual void drawPicture(size_t index, const DeviceState& state, double time, const PictureTarget& target) = 0;
  // A JPEG of width x height, stored as the sensor lies (see Preview); an
  // empty result is a failed capture.
  virtual fnd::Data captureStill(size_t index, const DeviceState& state, double time, int width, int height) = 0;
};

// The mapping for a still of width x height stored as the sensor lies: the
// sensor's long side across, turned a quarter from upright (a back camera's
// still is shown upright by turning it right, a front camera's by turning it
// right and mirroring, which shows what its mirrored preview showed). Points
// of interest use the same grid scaled to 0..1.
void setSensorMapping(PictureTarget& target, Position position);

// Installs the backend that devices() and requestAccess() use; nullptr
// leaves no camera at all. Devices of an earlier backend keep working.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// Tells the session that runs the device that it failed: the session stops
// and posts kSessionRuntimeErrorNotification. Nothing when no session runs it.
void reportRuntimeError(const Backend& backend, size_t index, const std::string& message);
// Tells the session that runs the device that it works again after a
// runtime error: the session posts kSessionDeviceRecoveredNotification.
void reportRecovered(const Backend& backend, size_t index);

}  // namespace capture
