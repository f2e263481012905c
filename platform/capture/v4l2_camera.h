#pragma once
// What the V4L2 backend keeps of one camera: what its probe found (the
// controls it can set, its sizes), what the session wants of it and what
// the camera answers, the latest frame, and the maps between the core's
// values and the camera's controls.

#include <linux/videodev2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/capture/v4l2.h"
#include "platform/capture/v4l2_frames.h"

namespace capture {

namespace webcam {

// The ISO range a gain control is shown as.
constexpr float kGainMinISO = 100, kGainMaxISO = 1600;

// A control the camera has, as its driver describes it.
struct Control {
  uint32_t type = 0;
  int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  // Menu items the control offers: index and (integer menus) value.
  std::vector<std::pair<int32_t, int64_t>> items;

  bool offers(int32_t index) const {
    return std::any_of(items.begin(), items.end(), [index](const auto& i) { return i.first == index; });
  }
  // The item whose value is nearest `value`.
  int32_t nearestItem(double value) const {
    int32_t best = minimum;
    double distance = -1;
    for (const auto& [index, v] : items) {
      const double d = std::abs(double(v) - value);
      if (distance < 0 || d < distance) best = index, distance = d;
    }
    return best;
  }
  int64_t itemValue(int32_t index) const {
    for (const auto& [i, v] : items)
      if (i == index) return v;
    return 0;
  }
  int32_t clampToStep(double value) const {
    const double s = std::max(1, step);
    const double v = minimum + std::round((std::clamp(value, double(minimum), double(maximum)) - minimum) / s) * s;
    return int32_t(std::min(v, double(maximum)));
  }
};

}  // namespace webcam

struct V4L2Backend::Camera {
  size_t index = 0;
  std::string path;
  DeviceDescription description;
  bool denied = false;
  bool convertible = false;
  bool connected = true;  // found by the latest look (the backend's list lock)
  std::map<uint32_t, webcam::Control> controls;
  int streamWidth = 0, streamHeight = 0;  // as the camera sends them (landscape)
  int stillWidth = 0, stillHeight = 0;
  int32_t autoExposure = -1;  // the EXPOSURE_AUTO item of an automatic exposure

  std::atomic<uint64_t> frames{0};
  // A fault was reported and no frame has come since.
  std::atomic<bool> failed{false};
  std::atomic<int> activeWidth{0}, activeHeight{0};
  std::atomic<uint32_t> activeFormat{0};

  // What the session wants and what the camera answers.
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  bool stop = false;
  uint64_t run = 0;
  std::optional<DeviceState> wanted;
  struct ReadBack {
    std::optional<float> lensPosition;
    std::optional<Duration> exposureDuration;
    std::optional<float> ISO;
    std::optional<float> temperature;
  } readBack;
  double focusAutoFor = 0, exposureAutoFor = 0, whiteBalanceAutoFor = 0;
  struct StillRequest {
    bool done = false;
    bool ok = false;
    webcam::Frame frame;
  };
  StillRequest* still = nullptr;

  // The latest frame; drawn under its lock, so the thread swaps a finished
  // frame in without a copy and without fresh memory.
  std::mutex frameMutex;
  webcam::Frame latest;

  const webcam::Control* control(uint32_t id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : &it->second;
  }
  bool has(uint32_t id) const { return controls.count(id) != 0; }

  // ---- the maps between the core's values and the camera's
  float lensPositionOf(int32_t value) const {
    const webcam::Control& c = *control(V4L2_CID_FOCUS_ABSOLUTE);
    return c.maximum > c.minimum ? float(double(c.maximum - value) / (c.maximum - c.minimum)) : 0.5f;
  }
  int32_t focusValueOf(float lens) const {
    const webcam::Control& c = *control(V4L2_CID_FOCUS_ABSOLUTE);
    return c.clampToStep(c.maximum - double(lens) * (c.maximum - c.minimum));
  }
  float ISOOf(int32_t value) const {
    if (const webcam::Control* iso = control(V4L2_CID_ISO_SENSITIVITY)) return float(iso->itemValue(value));
    const webcam::Control& g = *control(V4L2_CID_GAIN);
    constexpr float low = webcam::kGainMinISO, high = webcam::kGainMaxISO;
    if (g.maximum <= g.minimum) return low;
    return float(std::round(low + double(value - g.minimum) * (high - low) / (g.maximum - g.minimum)));
  }
  int32_t ISOValueOf(float iso) const {
    if (const webcam::Control* c = control(V4L2_CID_ISO_SENSITIVITY)) return c->nearestItem(iso);
    const webcam::Control& g = *control(V4L2_CID_GAIN);
    constexpr float low = webcam::kGainMinISO, high = webcam::kGainMaxISO;
    return g.clampToStep(g.minimum + (double(iso) - low) * (g.maximum - g.minimum) / (high - low));
  }
  uint32_t ISOControl() const { return has(V4L2_CID_ISO_SENSITIVITY) ? V4L2_CID_ISO_SENSITIVITY : V4L2_CID_GAIN; }
  bool hasISO() const { return has(V4L2_CID_ISO_SENSITIVITY) || has(V4L2_CID_GAIN); }
  double zoomOf(int32_t value) const {
    const webcam::Control& c = *control(V4L2_CID_ZOOM_ABSOLUTE);
    return c.minimum > 0 ? double(value) / c.minimum : 1 + double(value - c.minimum) / 100;
  }
  int32_t zoomValueOf(double factor) const {
    const webcam::Control& c = *control(V4L2_CID_ZOOM_ABSOLUTE);
    return c.clampToStep(c.minimum > 0 ? factor * c.minimum : c.minimum + (factor - 1) * 100);
  }
  double biasEVOf(int32_t value) const {
    const webcam::Control& c = *control(V4L2_CID_AUTO_EXPOSURE_BIAS);
    return (c.type == V4L2_CTRL_TYPE_INTEGER_MENU ? double(c.itemValue(value)) : double(value)) / 1000;
  }
  int32_t biasValueOf(double ev) const {
    const webcam::Control& c = *control(V4L2_CID_AUTO_EXPOSURE_BIAS);
    return c.type == V4L2_CTRL_TYPE_INTEGER_MENU ? c.nearestItem(ev * 1000) : c.clampToStep(ev * 1000);
  }
};

}  // namespace capture
