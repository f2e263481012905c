/*
 * Keeps the current camera backend with its list of devices, and runs the sessions, still captures
 * and live previews built on it. A device holds its controls in one state struct under its own
 * mutex: setters change it through configure(), a timer lets the backend's automatic modes move it
 * on, and copies go to the backend for drawing and stills. A session edits a pending configuration
 * and copies it to the live one when the outermost commit, or a change outside a configuration,
 * applies it. Stills and previews find their camera through the live configuration of a running
 * session. Where locks nest, the session's is taken before a device's or an output's, and new code
 * has to keep that order.
 */
#include "platform/capture/capture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/capture/backend.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/codec.h"

namespace capture {

namespace {

// The automatic modes move on at the frame rate of the live picture.
constexpr double kTickSeconds = 1.0 / 30;

// Returns false so that a setter can log its reason and refuse in one return statement;
// configure() then takes the false as a refusal and restores the state.
bool refuse(const char* what, const char* reason) {
  fnd::logf("Capture: %s refused: %s", what, reason);
  return false;
}

// The edges count as inside, so (0, 1) passes and (1.01, 0.5) does not. NaN and infinite
// coordinates fail.
bool inUnitSquare(gfx::Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
}

template <class Mode>
bool contains(const std::vector<Mode>& modes, Mode mode) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

}  // namespace

// ---- backend and device list ----------------------------------------------

namespace {
// What the whole process shares: the installed backend and the devices made from it. `made` is
// kept apart from the list because an empty list is a valid result, which would otherwise have the
// backend asked again on each call.
struct BackendSlot {
  std::mutex mutex;
  std::shared_ptr<Backend> backend;
  std::vector<std::shared_ptr<Device>> devices;
  bool made = false;
};
BackendSlot& slot() {
  static BackendSlot* s = new BackendSlot;  // never destroyed: devices may outlive main
  return *s;
}
}  // namespace

// Forgets the device list along with the backend; the next devices() call builds a new one.
// Devices still held elsewhere keep their own pointer to the earlier backend.
void setBackend(std::shared_ptr<Backend> backend) {
  auto& s = slot();
  // Declared outside the locked block so that devices released here are destroyed after the mutex
  // is free.
  std::vector<std::shared_ptr<Device>> old;
  {
    std::lock_guard lock(s.mutex);
    s.backend = std::move(backend);
    old.swap(s.devices);
    s.made = false;
  }
}

std::shared_ptr<Backend> backend() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return s.backend;
}

// Builds the list on the first call after a backend is installed and then hands out the same
// Device objects, so that callers share one state per camera. With no backend the list is empty
// and stays unmade, ready for a later one.
std::vector<std::shared_ptr<Device>> devices() {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (!s.made && s.backend) {
    const auto descriptions = s.backend->devices();
    // A device keeps its position in the backend's list, not in this one: with cameras 0 and 2
    // connected and 1 gone, the list holds two devices with indices 0 and 2.
    for (size_t i = 0; i < descriptions.size(); ++i)
      if (descriptions[i].connected)
        s.devices.push_back(std::make_shared<Device>(Device::Key_{}, s.backend, i, descriptions[i]));
    s.made = true;
  }
  return s.devices;
}

// Brings the list up to date while keeping the Device objects of cameras that are still there, so
// their settings and running sessions survive a rescan.
void refreshDevices() {
  const auto b = backend();
  if (!b) return;
  // The backend probes its cameras without the slot's lock, so devices() and backend() do not wait
  // for it. The price is that the backend may be replaced meanwhile, which is checked once the
  // lock is held.
  b->rescan();
  const auto descriptions = b->devices();
  auto& s = slot();
  // Declared before the lock guard: locals are destroyed in reverse order, so the mutex is
  // released before these devices are.
  std::vector<std::shared_ptr<Device>> gone;
  std::lock_guard lock(s.mutex);
  if (s.backend != b) return;  // replaced meanwhile
  std::vector<std::shared_ptr<Device>> list;
  for (size_t i = 0; i < descriptions.size(); ++i) {
    if (!descriptions[i].connected) continue;
    // Index and unique ID must both match. A different camera found at a known index gets a new
    // Device instead of inheriting the old one's state.
    const auto same = std::find_if(s.devices.begin(), s.devices.end(), [&](const auto& d) {
      return d->index_ == i && d->uniqueID_ == descriptions[i].uniqueID;
    });
    list.push_back(same != s.devices.end() ? *same
                                           : std::make_shared<Device>(Device::Key_{}, b, i, descriptions[i]));
  }
  gone.swap(s.devices);  // let go of outside the lock
  s.devices = std::move(list);
  s.made = true;
}

// An empty callback is ignored. Without a backend the refusal is still delivered from a queue, so
// the caller is not called back from inside its own call.
void requestAccess(std::function<void(bool granted)> answer) {
  if (!answer) return;
  if (const auto b = backend()) {
    b->requestAccess(std::move(answer));
    return;
  }
  fnd::log("Capture: no camera backend; access refused");
  dispatch::globalQueue()->async([answer = std::move(answer)] { answer(false); });
}

// Maps a backend's report to the session using that camera. The slot's lock is dropped before the
// device's is taken, and null comes back when the camera is not listed or no living session runs
// it.
std::shared_ptr<Session> sessionRunning(const Backend& backend, size_t index) {
  std::shared_ptr<Device> device;
  {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    for (const auto& d : s.devices)
      if (d->backend_.get() == &backend && d->index_ == index) device = d;
  }
  if (!device) return nullptr;
  std::lock_guard lock(device->mutex_);
  return device->runningIn_.lock();
}

// sessionRunning() has released its locks by the time the session is called. That matters because
// failWithRuntimeError() locks the session and then the device.
void reportRuntimeError(const Backend& backend, size_t index, const std::string& message) {
  if (const auto session = sessionRunning(backend, index)) session->failWithRuntimeError(message);
}

void reportRecovered(const Backend& backend, size_t index) {
  if (const auto session = sessionRunning(backend, index)) session->postRecovered();
}

// With sx = (x + 0.5) / width and sy = (y + 0.5) / height, the half pixel goes into the origin and
// the rest into the steps. For a back camera at 400x300, pixel (0, 0) maps to u = 1 - 0.5/300 =
// 0.9983 and v = 0.5/400 = 0.00125, the upright picture's top right corner. For a front camera it
// maps to the bottom left.
void setSensorMapping(PictureTarget& t, Position position) {
  const double w = t.width, h = t.height;
  if (position == Position::Front) {  // u = sy, v = 1 - sx
    t.originU = 0.5 / h, t.dUdX = 0, t.dUdY = 1 / h;
    t.originV = 1 - 0.5 / w, t.dVdX = -1 / w, t.dVdY = 0;
  } else {  // u = 1 - sy, v = sx
    t.originU = 1 - 0.5 / h, t.dUdX = 0, t.dUdY = -1 / h;
    t.originV = 0.5 / w, t.dVdX = 1 / w, t.dVdY = 0;
  }
}

// ---- device ---------------------------------------------------------------

Device::Device(Key_, std::shared_ptr<Backend> backend, size_t index, const DeviceDescription& d)
    : Observable("com.fotavia.capture.device"),
      backend_(std::move(backend)),
      index_(index),
      uniqueID_(d.uniqueID),
      name_(d.localizedName),
      position_(d.position),
      hasFlash_(d.hasFlash),
      hasTorch_(d.hasTorch),
      focusPoint_(d.focusPointOfInterest),
      exposurePoint_(d.exposurePointOfInterest),
      focusModes_(d.focusModes),
      exposureModes_(d.exposureModes),
      whiteBalanceModes_(d.whiteBalanceModes),
      ISOSupported_(d.ISOSupported),
      whiteBalanceGainsSupported_(d.whiteBalanceGainsSupported),
      whiteBalanceTintSupported_(d.whiteBalanceTintSupported),
      flashModes_(d.flashModes),
      format_(d.format),
      minBias_(d.minExposureTargetBias),
      maxBias_(d.maxExposureTargetBias),
      maxGain_(d.maxWhiteBalanceGain),
      state_(d.initialState) {}

// The timer's callback holds the device weakly, so a running timer does not keep the device alive
// and has to be stopped here.
Device::~Device() {
  if (drift_) drift_->invalidate();
}

const std::string& Device::uniqueID() const { return uniqueID_; }
const std::string& Device::localizedName() const { return name_; }
Position Device::position() const { return position_; }
bool Device::hasFlash() const { return hasFlash_; }
bool Device::hasTorch() const { return hasTorch_; }
const Format& Device::activeFormat() const { return format_; }

// Returns a copy taken under the lock, so its values belong together. Two separate getter calls
// may fall on either side of a tick; code that needs matching values should read them from one
// copy.
DeviceState Device::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The backend is asked before mutex_ is taken, and a refusal leaves the count alone. The reason
// goes to the caller if it passed `error`, otherwise to the log.
bool Device::lockForConfiguration(std::string* error) {
  std::string reason;
  if (!backend_->lockForConfiguration(index_, &reason)) {
    if (error)
      *error = reason;
    else
      fnd::logf("Capture: %s cannot be locked for configuration: %s", name_.c_str(), reason.c_str());
    return false;
  }
  std::lock_guard lock(mutex_);
  // Locks are counted: after two locks, one unlock still leaves the setters usable.
  ++locks_;
  return true;
}

void Device::unlockForConfiguration() {
  std::lock_guard lock(mutex_);
  // An unlock too many is logged and ignored, which keeps the count from going below zero.
  if (locks_ == 0) {
    fnd::logf("Capture: %s unlocked without a lock", name_.c_str());
    return;
  }
  --locks_;
}

// The common path of the setters: checks the configuration lock, runs `change` on the state and
// reports the differences. `change` runs with mutex_ held, so it must use the state it is given
// and not call state() or a getter built on it, which take the same mutex.
template <class Fn>
bool Device::configure(const char* what, Fn&& change) {
  std::lock_guard lock(mutex_);
  if (locks_ == 0) return refuse(what, "the device is not locked for configuration");
  // This copy serves twice: it undoes a change that was refused halfway, and it is the old side of
  // the notifications.
  const DeviceState before = state_;
  if (!change(state_)) {
    state_ = before;
    return false;
  }
  notifyChanges(before, state_);
  return true;
}

// Passes on the old and new value of the six observable controls. Modes, points of interest, zoom,
// flash and torch are not among them, so a change to those alone is not seen by observers.
void Device::notifyChanges(const DeviceState& a, const DeviceState& b) {
  notify(Key::LensPosition, a.lensPosition, b.lensPosition);
  notify(Key::ExposureDuration, a.exposureDuration, b.exposureDuration);
  notify(Key::ISO, a.ISO, b.ISO);
  notify(Key::ExposureTargetBias, a.exposureTargetBias, b.exposureTargetBias);
  notify(Key::ExposureTargetOffset, a.exposureTargetOffset, b.exposureTargetOffset);
  notify(Key::WhiteBalanceGains, a.whiteBalanceGains, b.whiteBalanceGains);
}

bool Device::isFocusModeSupported(FocusMode mode) const { return contains(focusModes_, mode); }
bool Device::isFocusPointOfInterestSupported() const { return focusPoint_; }
FocusMode Device::focusMode() const { return state().focusMode; }
gfx::Point Device::focusPointOfInterest() const { return state().focusPointOfInterest; }
float Device::lensPosition() const { return state().lensPosition; }

// Stores the mode and leaves the lens position as it is; moving it in an automatic mode is the
// work of the backend's drift(), called from tick().
bool Device::setFocusMode(FocusMode mode) {
  return configure("focus mode", [&](DeviceState& s) {
    if (!isFocusModeSupported(mode)) return refuse("focus mode", "not supported by the device");
    s.focusMode = mode;
    return true;
  });
}

// The point is stored without touching the focus mode.
bool Device::setFocusPointOfInterest(gfx::Point point) {
  return configure("focus point", [&](DeviceState& s) {
    if (!focusPoint_) return refuse("focus point", "not supported by the device");
    if (!inUnitSquare(point)) return refuse("focus point", "outside 0..1");
    s.focusPointOfInterest = point;
    return true;
  });
}

bool Device::setFocusModeLockedWithLensPosition(float lensPosition) {
  return configure("lens position", [&](DeviceState& s) {
    // A camera with fixed focus can offer Locked too, as the default description does, so the
    // presence of Auto is what tells that the lens moves.
    if (!isFocusModeSupported(FocusMode::Locked) || !contains(focusModes_, FocusMode::Auto))
      return refuse("lens position", "the lens does not move");
    // Written as a negated range test so that NaN, which fails both comparisons, is refused. The
    // other numeric setters use the same form.
    if (!(lensPosition >= 0 && lensPosition <= 1)) return refuse("lens position", "outside 0..1");
    s.focusMode = FocusMode::Locked;
    s.lensPosition = lensPosition;
    return true;
  });
}

bool Device::isExposureModeSupported(ExposureMode mode) const { return contains(exposureModes_, mode); }
bool Device::isISOSupported() const { return ISOSupported_; }
bool Device::isExposurePointOfInterestSupported() const { return exposurePoint_; }
ExposureMode Device::exposureMode() const { return state().exposureMode; }
gfx::Point Device::exposurePointOfInterest() const { return state().exposurePointOfInterest; }
Duration Device::exposureDuration() const { return state().exposureDuration; }
float Device::ISO() const { return state().ISO; }
float Device::exposureTargetBias() const { return state().exposureTargetBias; }
float Device::minExposureTargetBias() const { return minBias_; }
float Device::maxExposureTargetBias() const { return maxBias_; }
float Device::exposureTargetOffset() const { return state().exposureTargetOffset; }

bool Device::setExposureMode(ExposureMode mode) {
  return configure("exposure mode", [&](DeviceState& s) {
    if (!isExposureModeSupported(mode)) return refuse("exposure mode", "not supported by the device");
    s.exposureMode = mode;
    return true;
  });
}

bool Device::setExposurePointOfInterest(gfx::Point point) {
  return configure("exposure point", [&](DeviceState& s) {
    if (!exposurePoint_) return refuse("exposure point", "not supported by the device");
    if (!inUnitSquare(point)) return refuse("exposure point", "outside 0..1");
    s.exposurePointOfInterest = point;
    return true;
  });
}

// kExposureDurationCurrent and kISOCurrent each keep the value in force. Passing a duration with
// kISOCurrent therefore changes the duration and switches to Custom at the ISO reached so far.
bool Device::setExposureModeCustomWithDuration_ISO(Duration duration, float iso) {
  return configure("custom exposure", [&](DeviceState& s) {
    if (!isExposureModeSupported(ExposureMode::Custom)) return refuse("custom exposure", "not supported by the device");
    if (!(duration == kExposureDurationCurrent)) {
      // Both ends of the format's range are accepted. A zero duration is refused on its own
      // account, whatever the range says.
      if (!duration.isValid() || duration.value == 0 || compareDurations(duration, format_.minExposureDuration) < 0 ||
          compareDurations(duration, format_.maxExposureDuration) > 0)
        return refuse("custom exposure", "duration outside the format's range");
      s.exposureDuration = duration;
    }
    // The new duration may already be in `s` here. Refusing the ISO is still clean, because
    // configure() puts the whole earlier state back.
    if (iso != kISOCurrent && !ISOSupported_) return refuse("custom exposure", "the device has no ISO control");
    if (iso != kISOCurrent) {
      if (!(iso >= format_.minISO && iso <= format_.maxISO))
        return refuse("custom exposure", "ISO outside the format's range");
      s.ISO = iso;
    }
    s.exposureMode = ExposureMode::Custom;
    return true;
  });
}

bool Device::setExposureTargetBias(float bias) {
  return configure("exposure bias", [&](DeviceState& s) {
    if (!(bias >= minBias_ && bias <= maxBias_)) return refuse("exposure bias", "outside the device's range");
    s.exposureTargetBias = bias;
    return true;
  });
}

bool Device::isWhiteBalanceModeSupported(WhiteBalanceMode mode) const { return contains(whiteBalanceModes_, mode); }
bool Device::isLockingWhiteBalanceGainsSupported() const { return whiteBalanceGainsSupported_; }
bool Device::isWhiteBalanceTintSupported() const { return whiteBalanceTintSupported_; }
WhiteBalanceMode Device::whiteBalanceMode() const { return state().whiteBalanceMode; }
WhiteBalanceGains Device::deviceWhiteBalanceGains() const { return state().whiteBalanceGains; }
float Device::maxWhiteBalanceGain() const { return maxGain_; }

bool Device::setWhiteBalanceMode(WhiteBalanceMode mode) {
  return configure("white balance mode", [&](DeviceState& s) {
    if (!isWhiteBalanceModeSupported(mode)) return refuse("white balance mode", "not supported by the device");
    s.whiteBalanceMode = mode;
    return true;
  });
}

// Each gain must lie in 1..maxGain_: with a maximum of 4, a red of 0.9 or 4.1 refuses all three.
// The mode becomes Locked along with the gains.
bool Device::setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(WhiteBalanceGains g) {
  return configure("white balance gains", [&](DeviceState& s) {
    if (!whiteBalanceGainsSupported_ || !isWhiteBalanceModeSupported(WhiteBalanceMode::Locked))
      return refuse("white balance gains", "not supported by the device");
    for (const float gain : {g.red, g.green, g.blue})
      if (!(gain >= 1 && gain <= maxGain_)) return refuse("white balance gains", "a gain outside 1..maximum");
    s.whiteBalanceMode = WhiteBalanceMode::Locked;
    // Without tint support the gains go to a temperature and back at tint 0, so the gains read
    // back afterwards can differ from those passed in.
    s.whiteBalanceGains =
        whiteBalanceTintSupported_ ? g : gainsForTemperatureAndTint({temperatureAndTintForGains(g).temperature, 0});
    return true;
  });
}

// The conversion uses neither the device's state nor its lock, so it needs no configuration lock;
// the inverse below is the same.
TemperatureAndTint Device::temperatureAndTintValuesForDeviceWhiteBalanceGains(WhiteBalanceGains gains) const {
  return temperatureAndTintForGains(gains);
}

WhiteBalanceGains Device::deviceWhiteBalanceGainsForTemperatureAndTintValues(TemperatureAndTint values) const {
  return gainsForTemperatureAndTint(values);
}

double Device::videoZoomFactor() const { return state().videoZoomFactor; }

// The factor is only stored here. The backend receives it within the state passed to drawPicture()
// and captureStill().
bool Device::setVideoZoomFactor(double factor) {
  return configure("zoom", [&](DeviceState& s) {
    if (!(factor >= 1 && factor <= format_.maxZoomFactor)) return refuse("zoom", "outside 1..maximum");
    s.videoZoomFactor = factor;
    return true;
  });
}

// Off is supported even without a flash. hasFlash_ is tested before the list because a
// description's default list names On and Auto whether or not there is a flash.
bool Device::isFlashModeSupported(FlashMode mode) const {
  return mode == FlashMode::Off || (hasFlash_ && contains(flashModes_, mode));
}
FlashMode Device::flashMode() const { return state().flashMode; }

bool Device::setFlashMode(FlashMode mode) {
  return configure("flash mode", [&](DeviceState& s) {
    if (!isFlashModeSupported(mode)) return refuse("flash mode", "the device has no flash");
    s.flashMode = mode;
    return true;
  });
}

bool Device::isTorchModeSupported(TorchMode mode) const { return hasTorch_ || mode == TorchMode::Off; }
TorchMode Device::torchMode() const { return state().torchMode; }
float Device::torchLevel() const { return state().torchLevel; }

bool Device::setTorchModeOnWithLevel(float level, std::string* error) {
  // Stays null when configure() refuses before running the lambda, which is how the missing
  // configuration lock is told apart from a missing torch or a bad level.
  const char* reason = nullptr;
  const bool ok = configure("torch", [&](DeviceState& s) {
    if (!hasTorch_) reason = "the device has no torch";
    else if (!(level > 0 && level <= 1)) reason = "level outside 0..1";
    if (reason) return refuse("torch", reason);
    s.torchMode = TorchMode::On;
    s.torchLevel = level;
    return true;
  });
  if (!ok && error) *error = reason ? reason : "the device is not locked for configuration";
  return ok;
}

// On means full level. Turning off works on a device without a torch as well, but like the other
// changes it needs the configuration lock.
bool Device::setTorchMode(TorchMode mode) {
  if (mode == TorchMode::On) return setTorchModeOnWithLevel(1);
  return configure("torch", [&](DeviceState& s) {
    s.torchMode = TorchMode::Off;
    s.torchLevel = 0;
    return true;
  });
}

// Called by the session with its own mutex held. drift_ doubles as the mark that the camera runs:
// a repeated start just updates the session, a repeated stop does nothing more, and the backend
// sees one start for one stop.
void Device::setRunning(bool running, const std::shared_ptr<Session>& session) {
  std::shared_ptr<dispatch::Timer> stopped;
  {
    std::lock_guard lock(mutex_);
    if (running) {
      runningIn_ = session;
      if (!drift_) {
        backend_->setRunning(index_, true);
        // Set before the timer exists, so that the first tick counts from the start and not from
        // an earlier run.
        lastTick_ = dispatch::nowSeconds();
        // The device owns the timer, so a strong pointer in the callback would form a cycle and
        // the device would never be destroyed.
        std::weak_ptr<Device> weak = weak_from_this();
        drift_ = dispatch::Timer::schedule(queue(), kTickSeconds, kTickSeconds, [weak] {
          if (const auto device = weak.lock()) device->tick();
        });
      }
    } else {
      runningIn_.reset();
      stopped = std::move(drift_);
      if (stopped) backend_->setRunning(index_, false);
    }
  }
  // Done after mutex_ is released because tick() takes that mutex. A tick that comes in between
  // finds drift_ empty and returns.
  if (stopped) stopped->invalidate();
}

// Lets the automatic modes advance by the time that really passed, not by the nominal interval: a
// tick arriving after 0.1 s passes 0.1, not 1/30. The backend changes state_ under mutex_, so
// readers see it before or after a step.
void Device::tick() {
  std::lock_guard lock(mutex_);
  if (!drift_) return;
  const double now = dispatch::nowSeconds();
  const double seconds = now - lastTick_;
  lastTick_ = now;
  // Without elapsed time there is nothing to move on, and a negative step must not reach the
  // backend.
  if (seconds <= 0) return;
  const DeviceState before = state_;
  backend_->drift(index_, state_, seconds);
  notifyChanges(before, state_);
}

// ---- input ----------------------------------------------------------------

std::shared_ptr<DeviceInput> DeviceInput::create(const std::shared_ptr<Device>& device, std::string* error) {
  // This initial text is the reason reported for a null device; otherwise openDevice() fills in
  // its own. Opening does not yet claim the camera, which happens in Session::addInput().
  std::string reason = "no device";
  if (device && device->backend_->openDevice(device->index_, &reason)) return std::make_shared<DeviceInput>(device);
  fnd::logf("Capture: no input for %s: %s", device ? device->localizedName().c_str() : "nothing", reason.c_str());
  if (error) *error = reason;
  return nullptr;
}

// ---- still output ---------------------------------------------------------

std::shared_ptr<StillOutput> StillOutput::create() { return std::make_shared<StillOutput>(Key_{}); }

// Captures get a queue of their own, so a slow one holds up neither the caller nor the queue that
// delivers completions.
StillOutput::StillOutput(Key_)
    : Observable("com.fotavia.capture.still"), work_(dispatch::Queue::create("com.fotavia.capture.stillwork")) {}

StillOutput::~StillOutput() = default;

bool StillOutput::isCapturingStill() const {
  std::lock_guard lock(mutex_);
  return capturing_;
}

// The notification and the new value fall under one lock, so isCapturingStill() called from
// another thread waits until both are done.
void StillOutput::setCapturing(bool capturing) {
  std::lock_guard lock(mutex_);
  notify(Key::CapturingStill, capturing_, capturing);
  capturing_ = capturing;
}

// Takes the still on the work queue and then calls `completion` on the output's queue, with null
// for any failure. Holding `self` keeps the output alive until then. The output must be owned by a
// shared_ptr, as create() makes it.
void StillOutput::captureStill(std::function<void(std::shared_ptr<const Still>)> completion) {
  auto self = shared_from_this();
  work_->async([self, completion = std::move(completion)] {
    std::shared_ptr<Session> session;
    {
      // Held just long enough to copy the pointer. The session locks itself before its outputs, so
      // calling it with this lock held would reverse the order and could deadlock.
      std::lock_guard lock(self->mutex_);
      session = self->session_.lock();
    }
    const auto device = session && session->isRunning() ? session->runningDevice() : nullptr;
    std::shared_ptr<Still> still;
    if (!device) {
      fnd::log("Capture: no still: the output is in no running session with a camera");
    } else {
      self->setCapturing(true);
      const Format& format = device->activeFormat();
      // Photo takes the format's full size, other presets half of it each way: 4000x3000 becomes
      // 2000x1500. Integer division drops an odd pixel.
      const bool full = session->runningPreset() == Preset::Photo;
      const int width = full ? format.stillWidth : format.stillWidth / 2;
      const int height = full ? format.stillHeight : format.stillHeight / 2;
      fnd::Data jpeg = device->backend_->captureStill(device->index_, device->state(), dispatch::nowSeconds(),
                                                      width, height);
      if (jpeg.empty()) {
        fnd::log("Capture: the device gave no still");
      } else if (auto image = gfx::decodeJPEG(jpeg.data(), jpeg.size())) {
        // The image is decoded in the condition above, before the bytes are moved into the still.
        still = std::make_shared<Still>(Still{std::move(jpeg), std::move(image), device});
      } else {
        fnd::log("Capture: the still from the device does not decode");
      }
      self->setCapturing(false);
    }
    // After the observers have heard that capturing ended.
    self->queue()->async([completion, still] {
      if (completion) completion(still);
    });
  });
}

// ---- session --------------------------------------------------------------

std::shared_ptr<Session> Session::create() { return std::make_shared<Session>(Key_{}); }

Session::Session(Key_) : Observable("com.fotavia.capture.session") {}

// Stops the live camera, then frees the claims of the pending inputs. Inputs already removed from
// the pending list gave up their claim in removeInput().
Session::~Session() {
  if (const auto device = live_.inputs.empty() ? nullptr : live_.inputs.front()->device())
    device->setRunning(false, nullptr);
  for (const auto& input : pending_.inputs) {
    std::lock_guard lock(input->device()->mutex_);
    input->device()->inInput_ = false;
  }
}

bool Session::canSetSessionPreset(Preset) const { return true; }

// Reads the pending preset; inside a configuration it can differ from runningPreset() until the
// commit.
Preset Session::sessionPreset() const {
  std::lock_guard lock(mutex_);
  return pending_.preset;
}

void Session::setSessionPreset(Preset preset) {
  std::lock_guard lock(mutex_);
  pending_.preset = preset;
  if (configDepth_ == 0) applyLocked();
}

// A session takes one camera, and a camera belongs to one input list at a time across sessions.
// Switching cameras therefore means removing the old input before adding the new one.
bool Session::canAddInput(const std::shared_ptr<DeviceInput>& input) const {
  if (!input) return false;
  std::lock_guard lock(mutex_);
  if (!pending_.inputs.empty()) return false;
  std::lock_guard deviceLock(input->device()->mutex_);
  return !input->device()->inInput_;
}

// canAddInput() locks the session itself, so it is called before this function takes the lock.
bool Session::addInput(const std::shared_ptr<DeviceInput>& input) {
  if (!canAddInput(input)) {
    fnd::log("Capture: input refused: the session has a camera or the camera is in use");
    return false;
  }
  std::lock_guard lock(mutex_);
  {
    std::lock_guard deviceLock(input->device()->mutex_);
    // The claim takes effect at once, even inside an open configuration, so that another session
    // cannot add the camera before the commit.
    input->device()->inInput_ = true;
  }
  pending_.inputs.push_back(input);
  if (configDepth_ == 0) applyLocked();
  return true;
}

// Frees the claim at once, while the live configuration keeps the input until changes are applied.
// An input that is not in the session is ignored.
void Session::removeInput(const std::shared_ptr<DeviceInput>& input) {
  std::lock_guard lock(mutex_);
  const auto it = std::find(pending_.inputs.begin(), pending_.inputs.end(), input);
  if (it == pending_.inputs.end()) return;
  {
    std::lock_guard deviceLock(input->device()->mutex_);
    input->device()->inInput_ = false;
  }
  pending_.inputs.erase(it);
  if (configDepth_ == 0) applyLocked();
}

std::vector<std::shared_ptr<DeviceInput>> Session::inputs() const {
  std::lock_guard lock(mutex_);
  return pending_.inputs;
}

// An output whose session has been destroyed is free again, since it refers to it weakly. One
// removed from this session in an open configuration still names it as owner and may be added
// back.
bool Session::canAddOutput(const std::shared_ptr<StillOutput>& output) const {
  if (!output) return false;
  std::lock_guard lock(mutex_);
  if (std::find(pending_.outputs.begin(), pending_.outputs.end(), output) != pending_.outputs.end()) return false;
  std::lock_guard outputLock(output->mutex_);
  const auto owner = output->session_.lock();
  return !owner || owner.get() == this;
}

bool Session::addOutput(const std::shared_ptr<StillOutput>& output) {
  if (!canAddOutput(output)) {
    fnd::log("Capture: output refused: it is in a session already");
    return false;
  }
  std::lock_guard lock(mutex_);
  pending_.outputs.push_back(output);
  if (configDepth_ == 0) applyLocked();
  return true;
}

void Session::removeOutput(const std::shared_ptr<StillOutput>& output) {
  std::lock_guard lock(mutex_);
  const auto it = std::find(pending_.outputs.begin(), pending_.outputs.end(), output);
  if (it == pending_.outputs.end()) return;
  pending_.outputs.erase(it);
  if (configDepth_ == 0) applyLocked();
}

std::vector<std::shared_ptr<StillOutput>> Session::outputs() const {
  std::lock_guard lock(mutex_);
  return pending_.outputs;
}

// Configurations nest: after two begins, the first commit just lowers the count and the second
// applies the changes. Removing and adding an input in between switches the camera of a running
// session in one step.
void Session::beginConfiguration() {
  std::lock_guard lock(mutex_);
  ++configDepth_;
}

void Session::commitConfiguration() {
  std::lock_guard lock(mutex_);
  if (configDepth_ == 0) {
    fnd::log("Capture: configuration committed without a begin");
    return;
  }
  if (--configDepth_ == 0) applyLocked();
}

// Makes the pending configuration live; the caller holds mutex_. Outputs of the old configuration
// are detached first and those of the new one attached after, so a removed output ends with no
// session and a kept one with this.
void Session::applyLocked() {
  const auto deviceOf = [](const Config& c) { return c.inputs.empty() ? nullptr : c.inputs.front()->device(); };
  const auto before = deviceOf(live_);
  for (const auto& output : live_.outputs) {
    std::lock_guard outputLock(output->mutex_);
    output->session_.reset();
  }
  live_ = pending_;
  const auto self = shared_from_this();
  for (const auto& output : live_.outputs) {
    std::lock_guard outputLock(output->mutex_);
    output->session_ = self;
  }
  const auto after = deviceOf(live_);
  // Compares devices, not inputs, so a new preset or another input for the same camera does not
  // restart it. On a switch the old camera is closed before the new one is opened.
  if (running_ && before != after) {
    if (before) before->setRunning(false, nullptr);
    if (after) after->setRunning(true, self);
  }
}

// Starts the live camera, so one added in an open configuration waits for the commit. A session
// without a camera counts as running too, and applyLocked() starts the camera once one arrives. A
// second start changes nothing and notifies no one.
void Session::startRunning() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  running_ = true;
  if (!live_.inputs.empty()) live_.inputs.front()->device()->setRunning(true, shared_from_this());
  notify(Key::Running, false, true);
}

void Session::stopRunning() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  running_ = false;
  if (!live_.inputs.empty()) live_.inputs.front()->device()->setRunning(false, nullptr);
  notify(Key::Running, true, false);
}

bool Session::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

// Gives the live camera whether or not the session runs; callers that need a running one check
// isRunning() first.
std::shared_ptr<Device> Session::runningDevice() const {
  std::lock_guard lock(mutex_);
  return live_.inputs.empty() ? nullptr : live_.inputs.front()->device();
}

Preset Session::runningPreset() const {
  std::lock_guard lock(mutex_);
  return live_.preset;
}

std::string Session::runtimeError() const {
  std::lock_guard lock(mutex_);
  return runtimeError_;
}

// Stops the session as stopRunning() does, but records the message first, so that it can be read
// once the stop is known. On a session that is already stopped the report is dropped.
void Session::failWithRuntimeError(const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    runtimeError_ = message;
    if (!live_.inputs.empty()) live_.inputs.front()->device()->setRunning(false, nullptr);
    notify(Key::Running, true, false);
  }
  fnd::logf("Capture: the session stopped: %s", message.c_str());
  // Posted from the queue with no lock held, so an observer may call back into the session. The
  // weak pointer keeps a waiting post from prolonging the session's life.
  std::weak_ptr<Session> weak = weak_from_this();
  queue()->async([weak] {
    if (const auto session = weak.lock())
      fnd::NotificationCenter::defaultCenter().post(kSessionRuntimeErrorNotification, session.get());
  });
}

// Only posts the notification; the running flag and the stored error stay as they are.
void Session::postRecovered() {
  std::weak_ptr<Session> weak = weak_from_this();
  queue()->async([weak] {
    if (const auto session = weak.lock())
      fnd::NotificationCenter::defaultCenter().post(kSessionDeviceRecoveredNotification, session.get());
  });
}

// ---- preview --------------------------------------------------------------

gfx::Rect aspectFillRegion(gfx::Size viewSize, const Format& format) {
  // The still is stored lying on its side, so its height is the upright width: 4000x3000 gives
  // 0.75. A view without area or a frame that is zero or NaN falls back to the whole picture.
  const double frame = double(format.stillHeight) / format.stillWidth;  // upright width / height
  if (!(viewSize.width > 0) || !(viewSize.height > 0) || !(frame > 0)) return gfx::makeRect(0, 0, 1, 1);
  const double view = viewSize.width / viewSize.height;
  // The view is wider than the picture, so top and bottom are cut equally: a square view of a 0.75
  // picture shows the full width and a height of 0.75, starting at 0.125.
  if (view > frame) {
    const double h = frame / view;
    return gfx::makeRect(0, (1 - h) / 2, 1, h);
  }
  // Here the sides are cut instead: a 300x600 view has ratio 0.5, so it shows 0.5 / 0.75 = 0.667
  // of the width, starting at 0.167.
  const double w = view / frame;
  return gfx::makeRect((1 - w) / 2, 0, w, 1);
}

std::shared_ptr<Preview> Preview::create() { return std::make_shared<Preview>(); }

std::shared_ptr<Session> Preview::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

void Preview::setSession(std::shared_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

float Preview::opacity() const {
  std::lock_guard lock(mutex_);
  return opacity_;
}

void Preview::setOpacity(float opacity) {
  std::lock_guard lock(mutex_);
  // Out-of-range values are clamped, so 2 becomes 1 and -0.5 becomes 0. NaN and infinities are
  // caught beforehand and mean fully opaque.
  opacity_ = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
}

// Returns false just for an unusable buffer: the stride is in bytes, so 100 pixels need at least
// 400. Without a running camera it paints black and still returns true.
bool Preview::draw(uint8_t* rgba, size_t stride, int width, int height) const {
  if (!rgba || width <= 0 || height <= 0 || stride < size_t(width) * 4) {
    fnd::logf("Capture: cannot draw the picture into %dx%d pixels", width, height);
    return false;
  }
  // Session and opacity are copied out so that the preview's lock is not held while the session is
  // queried and the picture drawn.
  std::shared_ptr<Session> session;
  float opacity;
  {
    std::lock_guard lock(mutex_);
    session = session_;
    opacity = opacity_;
  }
  const auto device = session && session->isRunning() ? session->runningDevice() : nullptr;
  if (!device) {
    // The pixels are premultiplied, so black is 0 in the colour channels at any opacity and only
    // alpha varies: 0.5 gives 127.5, rounded to 128.
    const uint8_t alpha = uint8_t(std::lround(opacity * 255));
    for (int y = 0; y < height; ++y) {
      uint8_t* row = rgba + size_t(y) * stride;
      for (int x = 0; x < width; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0, row[4 * x + 3] = alpha;
    }
    return true;
  }
  const gfx::Rect region = aspectFillRegion(gfx::Size{double(width), double(height)}, device->activeFormat());
  PictureTarget target;
  target.rgba = rgba;
  target.stride = stride;
  target.width = width;
  target.height = height;
  target.opacity = opacity;
  target.dUdX = region.width() / width;
  // The half step puts the sample at the pixel's centre. For a 300 pixel wide view showing 0.667
  // from 0.167, the step is 0.00222 and the first sample lies at 0.1678.
  target.originU = region.minX() + 0.5 * target.dUdX;
  // Walks the same region from right to left. The region is centred, so mirroring keeps it in
  // place: a first sample at 0.1678 becomes 0.8322 and the step turns negative.
  if (device->position() == Position::Front) {  // shown as in a mirror
    target.originU = 1 - target.originU;
    target.dUdX = -target.dUdX;
  }
  target.dVdY = region.height() / height;
  target.originV = region.minY() + 0.5 * target.dVdY;
  device->backend_->drawPicture(device->index_, device->state(), dispatch::nowSeconds(), target);
  return true;
}

// Undoes what draw() shows, taking a view point through the visible region to the sensor's grid.
// With the whole picture in view, a tap in the top left corner gives (0, 1) on a back camera and
// (1, 1) on a front one.
gfx::Point Preview::captureDevicePointOfInterestForPoint(gfx::Point point, gfx::Size viewSize) const {
  const auto session = this->session();
  const auto device = session ? session->runningDevice() : nullptr;
  // Without a camera the mapping falls back to a default format and a back camera; the session
  // need not be running.
  const Format format = device ? device->activeFormat() : Format{};
  const Position position = device ? device->position() : Position::Back;
  if (!(viewSize.width > 0) || !(viewSize.height > 0)) return {0.5, 0.5};
  const gfx::Rect region = aspectFillRegion(viewSize, format);
  // Points outside the view are clamped to its edge. NaN passes through the clamp and is caught by
  // the check below, which answers with the centre.
  double u = region.minX() + std::clamp(point.x / viewSize.width, 0.0, 1.0) * region.width();
  const double v = region.minY() + std::clamp(point.y / viewSize.height, 0.0, 1.0) * region.height();
  if (!std::isfinite(u) || !std::isfinite(v)) return {0.5, 0.5};
  // First undoes the mirroring of the preview, then inverts the front mapping of
  // setSensorMapping(): u = sy and v = 1 - sx give sx = 1 - v and sy = u.
  if (position == Position::Front) {
    u = 1 - u;
    return {1 - v, u};
  }
  // The inverse of the back camera's u = 1 - sy, v = sx. A change to setSensorMapping() has to be
  // matched here, or points of interest land elsewhere than where the user tapped.
  return {v, 1 - u};
}

}  // namespace capture
