#include "platform/capture/v4l2.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/capture/v4l2_camera.h"
#include "platform/capture/v4l2_controls.h"
#include "platform/capture/v4l2_probe.h"
#include "platform/capture/v4l2_stream.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/graphics/area_reduce.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace capture {

using webcam::Control;
using webcam::Frame;
using webcam::Probe;
using webcam::Stream;

namespace {

// A poll waits at most this long, so that a stop, a still or a control
// change is taken up within a frame.
constexpr int kPollSliceMs = 20;
// How often the values of the automatic modes are read back.
constexpr double kReadBackSeconds = 0.1;
// A still skips this many frames after the switch to its size, and then
// takes the first whose brightness has held since the frame before; a
// webcam that never settles gives its kStillMaxFrames-th frame, or the
// latest at kStillSeconds (inside the time a still is waited for).
constexpr int kStillSkippedFrames = 3;
constexpr int kStillMaxFrames = 15;
constexpr double kStillSeconds = 3.5;
// The frame the flash lights has a wait of its own after the strobe,
// whatever the settling took: a slow webcam spends all of kStillSeconds on
// its fifteen frames.
constexpr double kFlashFrameSeconds = V4L2Backend::kFrameTimeoutSeconds;
// A still is waited for as long as any backend's may take; the switch to
// its size, the settling, the flash frame and the switch back fit in it.
constexpr double kStillWaitSeconds = kStillMaxSeconds;
static_assert(kStillSeconds + kFlashFrameSeconds + 2 * V4L2Backend::kFrameTimeoutSeconds + 1 <= kStillWaitSeconds);
// A one-shot automatic mode locks after this long.
constexpr double kOneShotSeconds = 1.0;
// Retry of a camera that is not there (unplugged), while a session wants it.
constexpr double kReplugRetrySeconds = 0.25;

// The mean level of a frame's green, from a sparse grid (0 to 255).
double meanLevel(const Frame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return 0;
  const int stepX = std::max(1, frame.width / 64), stepY = std::max(1, frame.height / 64);
  double sum = 0;
  int n = 0;
  for (int y = stepY / 2; y < frame.height; y += stepY)
    for (int x = stepX / 2; x < frame.width; x += stepX, ++n)
      sum += frame.rgb[(size_t(y) * frame.width + x) * 3 + 1];
  return n ? sum / n : 0;
}

// Whether a frame looks as the one before it did: the exposure has settled.
bool steadyAfter(double level, double previous) {
  return previous >= 0 && std::abs(level - previous) <= std::max(2.0, 0.02 * previous);
}

}  // namespace

// ---- the backend ------------------------------------------------------------

std::shared_ptr<V4L2Backend> V4L2Backend::create(std::shared_ptr<V4L2System> system) {
  return std::make_shared<V4L2Backend>(std::move(system));
}

V4L2Backend::V4L2Backend(std::shared_ptr<V4L2System> system)
    : system_(std::move(system)), queue_(dispatch::Queue::create("com.fotavia.capture.v4l2")) {
  rescan();
}

void V4L2Backend::rescan() {
  // Probed outside the lock: probing a node takes its time.
  std::vector<std::pair<std::string, Probe>> found;
  for (const std::string& path : system_->deviceNodes())
    if (auto p = webcam::probe(*system_, path)) found.emplace_back(path, std::move(*p));
  std::lock_guard lock(camerasMutex_);
  for (const auto& c : cameras_) c->connected = false;
  for (auto& [path, p] : found) {
    // The camera known already keeps its place (and a session running it).
    const auto known = std::find_if(cameras_.begin(), cameras_.end(), [&, &path = path, &p = p](const auto& c) {
      return c->path == path && c->description.uniqueID == p.description.uniqueID;
    });
    if (known != cameras_.end()) {
      (*known)->connected = true;
      continue;
    }
    auto camera = std::make_unique<Camera>();
    camera->index = cameras_.size();
    camera->path = path;
    camera->description = std::move(p.description);
    camera->denied = p.denied;
    camera->convertible = p.convertible;
    camera->controls = std::move(p.controls);
    camera->streamWidth = p.streamWidth;
    camera->streamHeight = p.streamHeight;
    camera->stillWidth = p.stillWidth;
    camera->stillHeight = p.stillHeight;
    camera->autoExposure = p.autoExposure;
    cameras_.push_back(std::move(camera));
  }
}

V4L2Backend::Camera* V4L2Backend::camera(size_t index) const {
  std::lock_guard lock(camerasMutex_);
  return index < cameras_.size() ? cameras_[index].get() : nullptr;
}

V4L2Backend::~V4L2Backend() {
  size_t count;
  {
    std::lock_guard lock(camerasMutex_);
    count = cameras_.size();
  }
  for (size_t i = 0; i < count; ++i) setRunning(i, false);
}

uint64_t V4L2Backend::framesReceived(size_t index) const {
  const Camera* c = camera(index);
  return c ? c->frames.load() : 0;
}
int V4L2Backend::streamWidth(size_t index) const {
  const Camera* c = camera(index);
  return c ? c->activeWidth.load() : 0;
}
int V4L2Backend::streamHeight(size_t index) const {
  const Camera* c = camera(index);
  return c ? c->activeHeight.load() : 0;
}
uint32_t V4L2Backend::streamPixelFormat(size_t index) const {
  const Camera* c = camera(index);
  return c ? c->activeFormat.load() : 0;
}

std::vector<DeviceDescription> V4L2Backend::devices() const {
  std::lock_guard lock(camerasMutex_);
  std::vector<DeviceDescription> list;
  for (const auto& c : cameras_) {
    list.push_back(c->description);
    list.back().connected = c->connected;
  }
  return list;
}

void V4L2Backend::requestAccess(std::function<void(bool granted)> answer) {
  // Refused when every camera there is refuses this user (not in the group
  // that owns the device nodes).
  bool granted;
  {
    std::lock_guard lock(camerasMutex_);
    granted = std::none_of(cameras_.begin(), cameras_.end(), [](const auto& c) { return c->connected; }) ||
              std::any_of(cameras_.begin(), cameras_.end(), [](const auto& c) { return c->connected && !c->denied; });
  }
  queue_->async([answer = std::move(answer), granted] {
    if (answer) answer(granted);
  });
}

bool V4L2Backend::openDevice(size_t index, std::string* error) {
  std::string reason;
  Camera* const found = camera(index);
  if (!found) {
    reason = "no such camera";
  } else if (found->denied) {
    reason = "permission to use " + found->path + " was denied";
  } else if (!found->convertible) {
    reason = "the camera sends no picture format that can be converted";
  } else {
    Camera& c = *found;
    std::lock_guard lock(c.mutex);
    // A running stream holds the device; otherwise try the format now, so
    // that a camera busy in another program is told at once.
    if (!c.thread.joinable()) {
      Stream s(*system_);
      if (!s.open(c.path))
        reason = webcam::openFailure(c.path);
      else if (s.setFormat(c.streamWidth, c.streamHeight, &reason))
        s.start(&reason, true);
    }
  }
  if (!reason.empty() && error) *error = reason;
  return reason.empty();
}

bool V4L2Backend::lockForConfiguration(size_t index, std::string* error) {
  if (camera(index)) return true;
  if (error) *error = "no such camera";
  return false;
}

void V4L2Backend::setRunning(size_t index, bool running) {
  Camera* const found = camera(index);
  if (!found) return;
  Camera& c = *found;
  std::thread ending;
  {
    std::lock_guard lock(c.mutex);
    ++c.run;
    c.stop = true;
    ending = std::move(c.thread);
    c.changed.notify_all();
  }
  if (ending.joinable()) ending.join();
  if (!running) {
    std::lock_guard frameLock(c.frameMutex);
    c.latest.width = c.latest.height = 0;
    return;
  }
  if (c.denied || !c.convertible) return;
  std::lock_guard lock(c.mutex);
  c.stop = false;
  c.wanted.reset();
  c.readBack = {};
  c.thread = std::thread([this, &c] { stream(c); });
}

void V4L2Backend::report(Camera& c, uint64_t run, const std::string& message) {
  fnd::logf("Capture: %s: %s", c.description.localizedName.c_str(), message.c_str());
  {
    std::lock_guard frameLock(c.frameMutex);
    c.latest.width = c.latest.height = 0;
  }
  c.failed = true;
  tellSession(c, run, [message](const Backend& backend, size_t index) { reportRuntimeError(backend, index, message); });
}

void V4L2Backend::tellSession(Camera& c, uint64_t run, std::function<void(const Backend&, size_t)> tell) {
  std::weak_ptr<V4L2Backend> weak = weak_from_this();
  const size_t index = c.index;
  // Not from the thread itself: the session's stop waits for the thread.
  queue_->async([weak, index, run, tell = std::move(tell)] {
    const auto self = weak.lock();
    if (!self) return;
    {
      Camera& camera = *self->camera(index);
      std::lock_guard lock(camera.mutex);
      if (camera.run != run) return;  // stopped since
    }
    tell(*self, index);
  });
}

void V4L2Backend::stream(Camera& c) {
  uint64_t run;
  {
    std::lock_guard lock(c.mutex);
    run = c.run;
  }
  const auto stopping = [&] {
    std::lock_guard lock(c.mutex);
    return c.stop;
  };
  const auto answerStill = [&](bool ok, Frame* frame) {
    std::lock_guard lock(c.mutex);
    if (!c.still) return;
    c.still->ok = ok;
    if (ok) std::swap(c.still->frame, *frame);
    c.still->done = true;
    c.still = nullptr;
    c.changed.notify_all();
  };

  V4L2System& system = *system_;
  // Seconds of the camera's clock since `then`.
  const auto since = [&](dispatch::TimePoint then) { return dispatch::toSeconds(system.now() - then); };
  // Waits for a stop until the camera's clock reads `until`; true when
  // stopped.
  const auto stoppedBy = [&](dispatch::TimePoint until) {
    std::unique_lock lock(c.mutex);
    while (!c.stop && system.now() < until)
      c.changed.wait_for(lock, std::chrono::milliseconds(kPollSliceMs), [&] { return c.stop; });
    return c.stop;
  };

  Stream s(system);
  // Wait for the camera to be there (it may be coming back from an unplug),
  // trying again a while after each try began.
  for (;;) {
    const dispatch::TimePoint tried = system.now();
    if (s.open(c.path)) break;
    if (!webcam::deviceGone(errno)) {
      report(c, run, webcam::openFailure(c.path));
      answerStill(false, nullptr);
      return;
    }
    if (stoppedBy(tried + dispatch::fromSeconds(kReplugRetrySeconds))) {
      answerStill(false, nullptr);
      return;
    }
    std::lock_guard lock(c.mutex);
    if (c.still) {
      c.still->done = true;
      c.still = nullptr;
      c.changed.notify_all();
    }
  }

  std::string error;
  const auto startAt = [&](int w, int h) {
    s.stopStreaming();
    if (!s.setFormat(w, h, &error) || !s.start(&error)) return false;
    c.activeWidth = int(s.source.fmt.pix.width);
    c.activeHeight = int(s.source.fmt.pix.height);
    c.activeFormat = s.source.fmt.pix.pixelformat;
    return true;
  };
  if (!startAt(c.streamWidth, c.streamHeight)) {
    report(c, run, error);
    answerStill(false, nullptr);
    c.activeWidth = c.activeHeight = 0;
    c.activeFormat = 0;
    return;
  }

  Frame working;
  std::optional<DeviceState> applied;
  dispatch::TimePoint lastFrame = system.now(), lastReadBack = system.now();
  std::string fault;
  while (!stopping()) {
    // Controls first, so that a change shows in the next frame.
    std::optional<DeviceState> want;
    bool stillWanted;
    {
      std::lock_guard lock(c.mutex);
      want = c.wanted;
      stillWanted = c.still != nullptr;
    }
    if (want) webcam::apply(c, s, *want, applied);
    if (want && since(lastReadBack) >= kReadBackSeconds) {
      lastReadBack = system.now();
      auto r = webcam::readBack(c, s, *want);
      std::lock_guard lock(c.mutex);
      c.readBack = r;
    }

    if (stillWanted) {
      // The largest size for one frame, lit by the flash where it fires,
      // then back. Many webcams send dark or half-drawn frames right after
      // streaming starts: the still waits for the picture to settle, and
      // the flash fires for the frame after that.
      bool ok = startAt(c.stillWidth, c.stillHeight);
      Frame still, next;
      const dispatch::TimePoint settled = system.now() + dispatch::fromSeconds(kStillSeconds);
      int waitError = 0;
      // The next good frame into `still`, by `deadline` and within the time
      // a frame may take.
      const auto take = [&](dispatch::TimePoint deadline) {
        const dispatch::TimePoint by = std::min(deadline, system.now() + dispatch::fromSeconds(kFrameTimeoutSeconds));
        while (system.now() < by && !stopping()) {
          const auto got = s.next(kPollSliceMs, next, &waitError);
          if (got == Stream::Wait::Failed) return false;
          if (got != Stream::Wait::Frame) continue;
          std::swap(still, next);
          return true;
        }
        return false;
      };
      if (ok) {
        ok = false;
        double previous = -1;
        for (int seen = 1; take(settled); ++seen) {
          ok = true;
          const double level = meanLevel(still);
          const bool steady = steadyAfter(level, previous);
          previous = level;
          if ((seen > kStillSkippedFrames && steady) || seen >= kStillMaxFrames) break;
        }
      }
      const bool flash = ok && want && webcam::flashFires(c, *want);
      if (flash) {
        webcam::fireFlash(c, s);
        ok = take(system.now() + dispatch::fromSeconds(kFlashFrameSeconds));
        webcam::endFlash(c, s, *want);
      }
      answerStill(ok, &still);
      if (!startAt(c.streamWidth, c.streamHeight)) {
        fault = error;
        break;
      }
      lastFrame = system.now();
      continue;
    }

    int waitError = 0;
    const auto got = s.next(kPollSliceMs, working, &waitError);
    if (got == Stream::Wait::Failed) {
      fault = webcam::deviceGone(waitError) ? "the camera was unplugged"
                                            : "the camera stopped: " + webcam::errorText(waitError);
      break;
    }
    if (got == Stream::Wait::Frame) {
      lastFrame = system.now();
      {
        std::lock_guard frameLock(c.frameMutex);
        std::swap(c.latest, working);
      }
      ++c.frames;
      if (c.failed.exchange(false)) tellSession(c, run, reportRecovered);
    } else if (since(lastFrame) > kFrameTimeoutSeconds) {
      fault = "no picture from the camera within 2 s";
      break;
    }
  }
  s.close();
  c.activeWidth = c.activeHeight = 0;
  c.activeFormat = 0;
  answerStill(false, nullptr);
  if (!fault.empty()) report(c, run, fault);
}

void V4L2Backend::drift(size_t index, DeviceState& state, double seconds) {
  Camera* const found = camera(index);
  if (!found) return;
  Camera& c = *found;
  std::lock_guard lock(c.mutex);
  const Camera::ReadBack& r = c.readBack;
  if (state.focusMode != FocusMode::Locked && r.lensPosition) state.lensPosition = *r.lensPosition;
  if (state.exposureMode == ExposureMode::Auto || state.exposureMode == ExposureMode::ContinuousAuto) {
    if (r.exposureDuration) state.exposureDuration = *r.exposureDuration;
    if (r.ISO) state.ISO = *r.ISO;
  }
  if (state.whiteBalanceMode != WhiteBalanceMode::Locked && r.temperature)
    state.whiteBalanceGains = gainsForTemperatureAndTint({*r.temperature, 0});
  // A locked temperature beyond the camera's range shows as the one it keeps.
  if (const Control* t = c.control(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
      t && state.whiteBalanceMode == WhiteBalanceMode::Locked) {
    const float asked = temperatureAndTintForGains(state.whiteBalanceGains).temperature;
    const float kept = float(t->clampToStep(asked));
    if (std::abs(kept - asked) >= 1) state.whiteBalanceGains = gainsForTemperatureAndTint({kept, 0});
  }
  // A one-shot automatic mode settles, then holds what it found.
  const auto oneShot = [&](bool on, double& elapsed) {
    elapsed = on ? elapsed + std::max(0.0, seconds) : 0;
    return on && elapsed >= kOneShotSeconds;
  };
  if (oneShot(state.focusMode == FocusMode::Auto, c.focusAutoFor)) state.focusMode = FocusMode::Locked;
  if (oneShot(state.exposureMode == ExposureMode::Auto, c.exposureAutoFor)) state.exposureMode = ExposureMode::Locked;
  if (oneShot(state.whiteBalanceMode == WhiteBalanceMode::Auto, c.whiteBalanceAutoFor))
    state.whiteBalanceMode = WhiteBalanceMode::Locked;
  c.wanted = state;
  c.changed.notify_all();
}

void V4L2Backend::drawPicture(size_t index, const DeviceState&, double, const PictureTarget& target) {
  Camera* const found = camera(index);
  if (!found || !target.rgba || target.width <= 0 || target.height <= 0) return;
  Camera& c = *found;
  std::lock_guard frameLock(c.frameMutex);
  webcam::drawFrame(c.latest, target);
}

fnd::Data V4L2Backend::captureStill(size_t index, const DeviceState& state, double, int width, int height) {
  Camera* const found = camera(index);
  if (!found) return {};
  Camera& c = *found;
  Camera::StillRequest request;
  {
    std::unique_lock lock(c.mutex);
    if (!c.thread.joinable() || c.stop || c.still) return {};
    c.wanted = state;
    c.still = &request;
    c.changed.notify_all();
    // The thread answers every request it takes, and one it never took is
    // withdrawn here, once the camera's clock has passed the time a still
    // takes at most.
    const dispatch::TimePoint by = system_->now() + dispatch::fromSeconds(kStillWaitSeconds);
    while (!request.done && system_->now() < by)
      c.changed.wait_for(lock, std::chrono::milliseconds(kPollSliceMs), [&] { return request.done; });
    if (!request.done) {
      if (c.still == &request) c.still = nullptr;
      if (!request.done) {
        fnd::log("Capture: the camera gave no still in time");
        return {};
      }
    }
  }
  if (!request.ok) {
    fnd::log("Capture: the camera gave no still");
    return {};
  }
  PictureTarget target;
  const auto image = gfx::Image::createByFilling(width, height, gfx::PixelLayout::RGBX, [&](uint8_t* pixels, size_t stride) {
    target.rgba = pixels;
    target.stride = stride;
    target.width = width;
    target.height = height;
    setSensorMapping(target, c.description.position);
    // The sensor mapping turns the still's sides: a frame reduced to the
    // still's upright sides maps one pixel to one.
    if (height < request.frame.width || width < request.frame.height)
      webcam::drawFrame(gfx::areaReduced(request.frame, height, width), target);
    else
      webcam::drawFrame(request.frame, target);
    return true;
  });
  return image ? gfx::encodeJPEG(*image, 90) : fnd::Data{};
}

}  // namespace capture
