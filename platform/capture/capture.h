#pragma once
// The camera: capture devices with their focus, exposure, white balance, zoom,
// flash and torch controls, a capture session that runs one device, still
// outputs that take JPEG photos, and the live picture of a session.
//
// What a device is made of comes from the installed backend (backend.h): the
// simulated camera in tests and on machines without one. Everything here is
// safe from any thread. Changes of live values and of the session's state are
// told to observers on a queue of the observed object's own, never on the
// main thread; the camera screen brings them to the main thread itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/binary.h"
#include "platform/graphics/geometry.h"
#include "platform/capture/observable.h"
#include "platform/capture/values.h"
#include "platform/graphics/image.h"

namespace dispatch {
class Queue;
class Timer;
}  // namespace dispatch

namespace capture {

class Backend;
class Session;
struct DeviceDescription;

enum class Position { Unspecified = 0, Back = 1, Front = 2 };
// Auto settles once and then locks; ContinuousAuto keeps following the scene.
enum class FocusMode { Locked, Auto, ContinuousAuto };
enum class ExposureMode { Locked, Auto, ContinuousAuto, Custom };
enum class WhiteBalanceMode { Locked, Auto, ContinuousAuto };
enum class FlashMode { Off, On, Auto };
enum class TorchMode { Off, On };
// Photo takes stills at the sensor's full size; High at half of it.
enum class Preset { High, Photo };

// The sensor format the device runs in.
struct Format {
  Duration minExposureDuration{1, 8000};
  Duration maxExposureDuration{1, 2};
  float minISO = 32;
  float maxISO = 1600;
  double maxZoomFactor = 16;
  int stillWidth = 3264;  // the sensor's long side
  int stillHeight = 2448;
};

// The live values and settings of a device, as the backend sees them.
struct DeviceState {
  FocusMode focusMode = FocusMode::ContinuousAuto;
  gfx::Point focusPointOfInterest{0.5, 0.5};
  float lensPosition = 0.5f;
  ExposureMode exposureMode = ExposureMode::ContinuousAuto;
  gfx::Point exposurePointOfInterest{0.5, 0.5};
  Duration exposureDuration{1, 60};
  float ISO = 100;
  float exposureTargetBias = 0;
  float exposureTargetOffset = 0;
  WhiteBalanceMode whiteBalanceMode = WhiteBalanceMode::ContinuousAuto;
  WhiteBalanceGains whiteBalanceGains{2, 1, 2};
  double videoZoomFactor = 1;
  FlashMode flashMode = FlashMode::Off;
  TorchMode torchMode = TorchMode::Off;
  float torchLevel = 0;
};

// ---- devices --------------------------------------------------------------

// One camera. Every setter needs the configuration lock; a setter called
// without it, with a mode or feature the device lacks, or with a value out of
// range logs one line, changes nothing and returns false. While the device
// runs in a session, its automatic modes move the live values on the clock.
class Device final : public Observable, public std::enable_shared_from_this<Device> {
 public:
  ~Device();

  const std::string& uniqueID() const;
  const std::string& localizedName() const;
  Position position() const;
  bool hasFlash() const;
  bool hasTorch() const;
  const Format& activeFormat() const;

  // Fails (writing the reason to `error` when given) when the backend does
  // not let the device be configured now. Locks nest; unlock once per lock.
  bool lockForConfiguration(std::string* error = nullptr);
  void unlockForConfiguration();

  bool isFocusModeSupported(FocusMode mode) const;
  bool isFocusPointOfInterestSupported() const;
  FocusMode focusMode() const;
  bool setFocusMode(FocusMode mode);
  // Points of interest run from (0, 0) to (1, 1) over the sensor's picture,
  // top-left to bottom-right with the device on its side (see Preview).
  gfx::Point focusPointOfInterest() const;
  bool setFocusPointOfInterest(gfx::Point point);
  float lensPosition() const;  // 0 near to 1 far
  bool setFocusModeLockedWithLensPosition(float lensPosition);

  bool isExposureModeSupported(ExposureMode mode) const;
  // Whether a custom exposure sets the ISO too.
  bool isISOSupported() const;
  bool isExposurePointOfInterestSupported() const;
  ExposureMode exposureMode() const;
  bool setExposureMode(ExposureMode mode);
  gfx::Point exposurePointOfInterest() const;
  bool setExposurePointOfInterest(gfx::Point point);
  Duration exposureDuration() const;
  float ISO() const;
  // Custom mode with this duration and ISO; kExposureDurationCurrent and
  // kISOCurrent keep the current value.
  bool setExposureModeCustomWithDuration_ISO(Duration duration, float iso);
  float exposureTargetBias() const;
  float minExposureTargetBias() const;
  float maxExposureTargetBias() const;
  bool setExposureTargetBias(float bias);
  // How far, in EV, the metered picture lies from the exposure target.
  float exposureTargetOffset() const;

  bool isWhiteBalanceModeSupported(WhiteBalanceMode mode) const;
  // Whether the white balance can be locked at given gains.
  bool isLockingWhiteBalanceGainsSupported() const;
  // Whether locked gains keep their tint; without, the device keeps the
  // temperature the gains make neutral at no tint.
  bool isWhiteBalanceTintSupported() const;
  WhiteBalanceMode whiteBalanceMode() const;
  bool setWhiteBalanceMode(WhiteBalanceMode mode);
  WhiteBalanceGains deviceWhiteBalanceGains() const;
  float maxWhiteBalanceGain() const;
  // Each gain from 1 to maxWhiteBalanceGain.
  bool setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(WhiteBalanceGains gains);
  // The light that the gains make neutral, and back (the model inverts).
  TemperatureAndTint temperatureAndTintValuesForDeviceWhiteBalanceGains(WhiteBalanceGains gains) const;
  WhiteBalanceGains deviceWhiteBalanceGainsForTemperatureAndTintValues(TemperatureAndTint values) const;

  double videoZoomFactor() const;
  bool setVideoZoomFactor(double factor);  // 1 to the format's maximum

  bool isFlashModeSupported(FlashMode mode) const;
  FlashMode flashMode() const;
  bool setFlashMode(FlashMode mode);
  bool isTorchModeSupported(TorchMode mode) const;
  TorchMode torchMode() const;
  float torchLevel() const;
  // Level above 0 up to 1; the reason goes to `error` on failure.
  bool setTorchModeOnWithLevel(float level, std::string* error = nullptr);
  bool setTorchMode(TorchMode mode);  // On means full level

  DeviceState state() const;

  // The device's seat in a session (used by Session).
  struct Seat;

  // Made by the device list only; the key keeps it there.
  class Key_ {
    Key_() = default;
    friend std::vector<std::shared_ptr<Device>> devices();
    friend void refreshDevices();
  };
  Device(Key_, std::shared_ptr<Backend> backend, size_t index, const DeviceDescription& description);

 private:
  friend class Session;
  friend class StillOutput;
  friend class Preview;
  friend class DeviceInput;
  // The session that runs the backend's device of that index, if one does.
  friend std::shared_ptr<Session> sessionRunning(const Backend& backend, size_t index);
  friend void refreshDevices();

  template <class Fn>
  bool configure(const char* what, Fn&& change);
  void notifyChanges(const DeviceState& before, const DeviceState& after);
  // Starts or stops the drift of the automatic modes.
  void setRunning(bool running, const std::shared_ptr<Session>& session);
  void tick();

  std::shared_ptr<Backend> backend_;
  size_t index_;
  std::string uniqueID_;
  std::string name_;
  Position position_;
  bool hasFlash_, hasTorch_, focusPoint_, exposurePoint_;
  std::vector<FocusMode> focusModes_;
  std::vector<ExposureMode> exposureModes_;
  std::vector<WhiteBalanceMode> whiteBalanceModes_;
  bool ISOSupported_, whiteBalanceGainsSupported_, whiteBalanceTintSupported_;
  std::vector<FlashMode> flashModes_;
  Format format_;
  float minBias_, maxBias_, maxGain_;

  mutable std::mutex mutex_;
  DeviceState state_;
  int locks_ = 0;
  bool inInput_ = false;  // taken by a session's input
  std::weak_ptr<Session> runningIn_;
  std::shared_ptr<dispatch::Timer> drift_;
  double lastTick_ = 0;
};

// The connected cameras of the installed backend, made once per backend
// (the same objects on every call until another backend is installed or
// refreshDevices finds the list changed).
std::vector<std::shared_ptr<Device>> devices();
// Has the backend look for its cameras again: one found since joins the
// list, one gone leaves it, and the rest stay the same objects. It probes
// the devices, so it is called off the main thread.
void refreshDevices();

// Asks the user for camera access. The answer arrives on a queue of the
// backend's, never on the main thread.
void requestAccess(std::function<void(bool granted)> answer);

// ---- session --------------------------------------------------------------

class DeviceInput {
 public:
  // nullptr, with the reason in `error` and the log, when the device cannot
  // be opened (access refused, the backend failing).
  static std::shared_ptr<DeviceInput> create(const std::shared_ptr<Device>& device, std::string* error = nullptr);
  const std::shared_ptr<Device>& device() const { return device_; }

  explicit DeviceInput(std::shared_ptr<Device> device) : device_(std::move(device)) {}

 private:
  std::shared_ptr<Device> device_;
};

// What a finished still holds: the JPEG as the device wrote it, its decoded
// pixels (stored as the sensor lies; see Preview for how to turn it), and the
// device that took it. The session's input may have changed by the time the
// still arrives, so whoever turns or mirrors it asks the still, not the
// session.
struct Still {
  fnd::Data jpeg;
  std::shared_ptr<gfx::Image> image;
  std::shared_ptr<Device> device;
};

// The longest a backend's captureStill takes on the clock before it answers
// (with a failed capture at the latest); only the JPEG's encoding comes
// after it. Whoever waits for a still on its way (the program's end) waits
// this long, and each backend answers within it.
inline constexpr double kStillMaxSeconds = 10.5;

class StillOutput final : public Observable, public std::enable_shared_from_this<StillOutput> {
 public:
  static std::shared_ptr<StillOutput> create();
  ~StillOutput();

  bool isCapturingStill() const;
  // Takes a photo asynchronously: "capturing" turns YES, the device makes the
  // JPEG, "capturing" turns NO, and then `completion` runs on the output's
  // queue with the still, or with nullptr (one log line) when the output is
  // in no running session with a camera, or the device gave no JPEG or one
  // that does not decode.
  void captureStill(std::function<void(std::shared_ptr<const Still>)> completion);

  class Key_ {
    Key_() = default;
    friend class StillOutput;
  };
  explicit StillOutput(Key_);

 private:
  friend class Session;
  void setCapturing(bool capturing);

  std::shared_ptr<dispatch::Queue> work_;  // makes the stills, off the observers' queue
  mutable std::mutex mutex_;
  std::weak_ptr<Session> session_;
  bool capturing_ = false;
};

// Posted through the foundation's default notification centre, with the
// session as the object, when the running session fails; the session has
// stopped by then.
inline constexpr const char* kSessionRuntimeErrorNotification = "capture.session.runtimeError";
// Posted the same way when the device of a session that failed gives its
// picture again (a camera plugged back in, frames coming again).
inline constexpr const char* kSessionDeviceRecoveredNotification = "capture.session.deviceRecovered";

class Session final : public Observable, public std::enable_shared_from_this<Session> {
 public:
  static std::shared_ptr<Session> create();
  ~Session();

  bool canSetSessionPreset(Preset preset) const;
  Preset sessionPreset() const;
  void setSessionPreset(Preset preset);

  // One camera input at a time, and a device in one session at a time.
  bool canAddInput(const std::shared_ptr<DeviceInput>& input) const;
  bool addInput(const std::shared_ptr<DeviceInput>& input);  // false (logged) when refused
  void removeInput(const std::shared_ptr<DeviceInput>& input);
  std::vector<std::shared_ptr<DeviceInput>> inputs() const;

  bool canAddOutput(const std::shared_ptr<StillOutput>& output) const;
  bool addOutput(const std::shared_ptr<StillOutput>& output);
  void removeOutput(const std::shared_ptr<StillOutput>& output);
  std::vector<std::shared_ptr<StillOutput>> outputs() const;

  // Changes made between begin and commit take effect together at the
  // outermost commit, so the picture never shows a half-made configuration.
  void beginConfiguration();
  void commitConfiguration();

  // "running" is observed when it changes.
  void startRunning();
  void stopRunning();
  bool isRunning() const;

  // The device of the committed input, or nullptr.
  std::shared_ptr<Device> runningDevice() const;
  Preset runningPreset() const;
  // Why the session last failed (see kSessionRuntimeErrorNotification);
  // empty while it never has.
  std::string runtimeError() const;

  class Key_ {
    Key_() = default;
    friend class Session;
  };
  explicit Session(Key_);

 private:
  friend void reportRuntimeError(const Backend& backend, size_t index, const std::string& message);
  friend void reportRecovered(const Backend& backend, size_t index);
  struct Config {
    Preset preset = Preset::High;
    std::vector<std::shared_ptr<DeviceInput>> inputs;
    std::vector<std::shared_ptr<StillOutput>> outputs;
  };
  void applyLocked();  // mutex_ held
  void failWithRuntimeError(const std::string& message);
  void postRecovered();

  mutable std::mutex mutex_;
  Config pending_;
  Config live_;
  int configDepth_ = 0;
  bool running_ = false;
  std::string runtimeError_;
};

// ---- the live picture -----------------------------------------------------

// The live picture of a session, as a view of the camera screen shows it:
// the device held upright, the picture filling the view (aspect fill, the
// overflow cut off evenly), mirrored for a front camera, and faded by the
// opacity.
class Preview {
 public:
  static std::shared_ptr<Preview> create();

  std::shared_ptr<Session> session() const;
  void setSession(std::shared_ptr<Session> session);

  // 0 to 1 (clamped); the shutter blink takes it to 0 and animates it back.
  float opacity() const;
  void setOpacity(float opacity);

  // Draws the picture into width x height RGBA pixels (premultiplied by the
  // opacity). Without a running session with a camera the view is black
  // (still faded by the opacity). False (one log line) for a bad size or
  // buffer.
  bool draw(uint8_t* rgba, size_t stride, int width, int height) const;

  // A point of a view of `viewSize` to the device's point of interest of the
  // session's camera: the view's centre is (0.5, 0.5). A point outside the
  // picture is clamped to its edge.
  gfx::Point captureDevicePointOfInterestForPoint(gfx::Point point, gfx::Size viewSize) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Session> session_;
  float opacity_ = 1;
};

// The part of the upright picture (0..1 on both axes) that a view of
// `viewSize` shows with aspect fill, for a sensor of the format's sides.
gfx::Rect aspectFillRegion(gfx::Size viewSize, const Format& format);

}  // namespace capture
