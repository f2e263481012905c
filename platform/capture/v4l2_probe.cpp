#include "platform/capture/v4l2_probe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/capture/v4l2_stream.h"

namespace capture::webcam {

namespace {

// The streaming size is the one nearest this.
constexpr int kPreferredWidth = 1280, kPreferredHeight = 720;
constexpr uint32_t kMaxControls = 512;
constexpr int64_t kMaxMenuItems = 256;  // indices asked per menu
// A probe makes at most kListCalls + kControlCalls requests in all, whatever
// each list claims, in shares that no list before can spend. The formats, their sizes
// and each size's conversion tried have the first, as large as it ever was:
// a capture card's 14 formats of 256 sizes take some 6 700 requests only to
// be read, by libv4lconvert and here. The controls come last and are few: a
// UVC webcam's take some 50 requests (about 20 controls, a few short menus,
// ten present values), a sensor with an image processor's a few hundred.
// Their share asks every control the list may give and some 500 menu items
// besides, and keeps a part for the present values (ten at most) that no
// list reaches.
constexpr int kListCalls = 8192;
constexpr int kControlCalls = 1024;  // the controls' share, the present values' included
constexpr int kValueCalls = 16;      // the present values' part of it

// The device as a probe reaches it: at most `calls` requests get through,
// libv4lconvert's own included (its tries of each size's formats are a
// request or more each); past that every request is refused until a share
// of its own begins.
class BoundedRequests final : public V4L2System {
 public:
  BoundedRequests(V4L2System& system, int calls) : system_(system), left_(calls) {}
  bool spent() const { return left_ <= 0; }
  // What is left of the share before is not carried over: each share stays
  // within its own bound.
  void beginShare(int calls) { left_ = calls; }

  std::vector<std::string> deviceNodes() override { return system_.deviceNodes(); }
  int open(const std::string& path, int flags) override { return system_.open(path, flags); }
  int close(int fd) override { return system_.close(fd); }
  int ioctl(int fd, unsigned long request, void* arg) override {
    if (left_ <= 0) {
      errno = EINVAL;  // what a driver answers past the end of a list
      return -1;
    }
    --left_;
    return system_.ioctl(fd, request, arg);
  }
  void* mmap(size_t length, int prot, int flags, int fd, off_t offset) override {
    return system_.mmap(length, prot, flags, fd, offset);
  }
  int munmap(void* address, size_t length) override { return system_.munmap(address, length); }
  int poll(int fd, short events, int timeoutMs, short* revents) override {
    return system_.poll(fd, events, timeoutMs, revents);
  }
  dispatch::TimePoint now() override { return system_.now(); }

 private:
  V4L2System& system_;
  int left_;
};

// Whether the backend can set the control: not read-only, not disabled,
// and not inactive, unless it is inactive only while an automatic mode or
// the LED's mode (which the backend itself switches) holds it.
bool settable(const v4l2_queryctrl& q) {
  if (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) return false;
  if (!(q.flags & V4L2_CTRL_FLAG_INACTIVE)) return true;
  switch (q.id) {
    case V4L2_CID_EXPOSURE_ABSOLUTE:
    case V4L2_CID_GAIN:
    case V4L2_CID_ISO_SENSITIVITY:
    case V4L2_CID_AUTO_EXPOSURE_BIAS:
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
    case V4L2_CID_FOCUS_ABSOLUTE:
    case V4L2_CID_FLASH_TORCH_INTENSITY:
    case V4L2_CID_FLASH_STROBE:
    case V4L2_CID_FLASH_STROBE_STOP: return true;
    default: return false;
  }
}

}  // namespace

std::optional<Probe> probe(V4L2System& device, const std::string& path) {
  // Every list a driver gives is read within bounds, and all it is asked
  // (each size's conversion tried, each control, each menu item, each
  // present value) within its shares of requests, whatever its lists claim.
  BoundedRequests system(device, kListCalls);
  Probe p;
  p.description.uniqueID = "v4l2:" + path;
  p.description.position = Position::Front;
  p.description.hasFlash = p.description.hasTorch = false;
  p.description.focusPointOfInterest = p.description.exposurePointOfInterest = false;
  Stream s(system);
  if (!s.open(path)) {
    if (errno != EACCES && errno != EPERM) return std::nullopt;
    // Nothing can be read without access: a camera to be refused when asked for.
    p.denied = true;
    p.description.localizedName = "Camera (" + path + ")";
    p.description.focusModes = {FocusMode::Locked};
    p.description.format.maxZoomFactor = 1;
    p.description.minExposureTargetBias = p.description.maxExposureTargetBias = 0;
    return p;
  }
  v4l2_capability cap{};
  if (s.ioctl(VIDIOC_QUERYCAP, &cap) != 0) return std::nullopt;
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return std::nullopt;
  p.description.localizedName = reinterpret_cast<const char*>(cap.card);
  if (cap.bus_info[0]) p.description.uniqueID += std::string(":") + reinterpret_cast<const char*>(cap.bus_info);

  const auto ask = [&](unsigned long request, void* arg) { return s.ioctl(request, arg) == 0; };

  // Sizes of every format libv4lconvert can turn into RGB, within the sizes
  // a frame may have.
  std::vector<std::pair<int, int>> sizes;
  const auto offer = [&](int64_t w, int64_t h) {
    if (sizeAllowed(w, h)) sizes.emplace_back(int(w), int(h));
  };
  for (uint32_t f = 0; f < kMaxFormats; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!ask(VIDIOC_ENUM_FMT, &desc)) break;
    for (uint32_t i = 0; i < kMaxFrameSizes; ++i) {
      v4l2_frmsizeenum size{};
      size.index = i;
      size.pixel_format = desc.pixelformat;
      if (!ask(VIDIOC_ENUM_FRAMESIZES, &size)) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        offer(size.discrete.width, size.discrete.height);
        continue;
      }
      // A range: its largest size within bounds and the one nearest the
      // streaming size, both on its steps.
      const v4l2_frmsize_stepwise& r = size.stepwise;
      const bool continuous = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
      const auto onSteps = [](double v, uint32_t lo, uint32_t hi, uint32_t step, bool down) {
        const int64_t st = std::max<int64_t>(1, step), low = lo, high = std::max<int64_t>(lo, hi);
        const double n = (std::clamp(v, double(low), double(high)) - low) / double(st);
        return std::min(high, low + int64_t(down ? std::floor(n) : std::round(n)) * st);
      };
      const auto stepW = continuous ? 1 : r.step_width, stepH = continuous ? 1 : r.step_height;
      int64_t w = onSteps(double(kMaxSide), r.min_width, r.max_width, stepW, true);
      int64_t h = onSteps(double(kMaxSide), r.min_height, r.max_height, stepH, true);
      if (w * h > kMaxPixels) {
        const double shrink = std::sqrt(double(kMaxPixels) / (double(w) * double(h)));
        w = onSteps(w * shrink, r.min_width, r.max_width, stepW, true);
        h = onSteps(h * shrink, r.min_height, r.max_height, stepH, true);
      }
      offer(w, h);
      offer(onSteps(kPreferredWidth, r.min_width, r.max_width, stepW, false),
            onSteps(kPreferredHeight, r.min_height, r.max_height, stepH, false));
      break;
    }
  }
  if (sizes.empty()) {
    v4l2_format current{};
    current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ask(VIDIOC_G_FMT, &current)) offer(current.fmt.pix.width, current.fmt.pix.height);
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  // Only two sizes are ever used: the largest that converts (for stills)
  // and the one nearest the streaming size that converts. Each is looked for
  // in its own order, the two in turn, so that the requests' bound never
  // leaves one of them untried for sizes that would not be used. Ties go to
  // the smaller width.
  using Size = std::pair<int, int>;
  const auto area = [](const Size& size) { return int64_t(size.first) * size.second; };
  const auto distance = [&](const Size& size) {
    return std::abs(std::log(double(area(size)) / (kPreferredWidth * kPreferredHeight)));
  };
  std::vector<Size> largestFirst = sizes, nearestFirst = sizes;
  std::stable_sort(largestFirst.begin(), largestFirst.end(),
                   [&](const Size& a, const Size& b) { return area(a) > area(b); });
  std::stable_sort(nearestFirst.begin(), nearestFirst.end(),
                   [&](const Size& a, const Size& b) { return distance(a) < distance(b); });
  std::map<Size, bool> tried;
  struct Search {
    const std::vector<Size>& order;
    size_t next = 0;
    std::optional<Size> found;
    bool searching() const { return !found && next < order.size(); }
  };
  Search still{largestFirst}, stream{nearestFirst};
  while (!system.spent() && (still.searching() || stream.searching())) {
    for (Search* search : {&still, &stream}) {
      if (system.spent() || !search->searching()) continue;
      const Size size = search->order[search->next++];
      auto it = tried.find(size);
      if (it == tried.end()) {
        v4l2_format source{};
        it = tried.emplace(size, s.convertibleAt(size.first, size.second, &source)).first;
      }
      if (it->second) search->found = size;
    }
  }
  // What the bound cut short takes the size the other found.
  if (!still.found) still.found = stream.found;
  if (!stream.found) stream.found = still.found;
  if (still.found) {
    p.convertible = true;
    std::tie(p.stillWidth, p.stillHeight) = *still.found;
    std::tie(p.streamWidth, p.streamHeight) = *stream.found;
  }

  // The controls it has that can be set (and the orientation, which is
  // only read).
  system.beginShare(kControlCalls - kValueCalls);
  uint32_t last = 0;
  for (uint32_t n = 0; n < kMaxControls; ++n) {
    v4l2_queryctrl q{};
    q.id = last | V4L2_CTRL_FLAG_NEXT_CTRL;
    if (!ask(VIDIOC_QUERYCTRL, &q)) break;
    const uint32_t id = q.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    if (id <= last) break;  // a driver going round in circles
    last = id;
    if (!settable(q) && id != V4L2_CID_CAMERA_ORIENTATION) continue;
    Control c;
    c.type = q.type;
    c.minimum = q.minimum;
    c.maximum = q.maximum;
    c.step = std::max<int32_t>(1, q.step);
    c.defaultValue = q.default_value;
    if (q.type == V4L2_CTRL_TYPE_MENU || q.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
      const int64_t end = std::min<int64_t>(q.maximum, int64_t(std::max(0, q.minimum)) + kMaxMenuItems - 1);
      for (int64_t i = std::max(0, q.minimum); i <= end; ++i) {
        v4l2_querymenu m{};
        m.id = id;
        m.index = uint32_t(i);
        if (ask(VIDIOC_QUERYMENU, &m))
          c.items.emplace_back(int32_t(i), q.type == V4L2_CTRL_TYPE_INTEGER_MENU ? m.value : i);
      }
    }
    p.controls[id] = std::move(c);
  }

  // What they make of the description, and the state the camera is in.
  system.beginShare(kValueCalls);
  DeviceDescription& d = p.description;
  DeviceState& state = d.initialState;
  const auto has = [&](uint32_t id) { return p.controls.count(id) != 0; };
  const auto read = [&](uint32_t id) {
    int32_t v = p.controls.count(id) ? p.controls[id].defaultValue : 0;
    s.get(id, &v);
    return v;
  };
  V4L2Backend::Camera c;  // for the value maps
  c.controls = p.controls;

  d.focusModes = {FocusMode::Locked};
  if (has(V4L2_CID_FOCUS_AUTO) && has(V4L2_CID_FOCUS_ABSOLUTE))
    d.focusModes = {FocusMode::Locked, FocusMode::Auto, FocusMode::ContinuousAuto};
  state.focusMode = has(V4L2_CID_FOCUS_AUTO) && read(V4L2_CID_FOCUS_AUTO) && d.focusModes.size() > 1
                        ? FocusMode::ContinuousAuto
                        : FocusMode::Locked;
  if (has(V4L2_CID_FOCUS_ABSOLUTE)) state.lensPosition = c.lensPositionOf(read(V4L2_CID_FOCUS_ABSOLUTE));

  d.exposureModes.clear();
  if (const Control* ea = c.control(V4L2_CID_EXPOSURE_AUTO)) {
    for (int32_t item : {int32_t(V4L2_EXPOSURE_APERTURE_PRIORITY), int32_t(V4L2_EXPOSURE_AUTO)})
      if (ea->offers(item)) p.autoExposure = item;
    if (p.autoExposure >= 0) d.exposureModes = {ExposureMode::Auto, ExposureMode::ContinuousAuto};
    if (ea->offers(V4L2_EXPOSURE_MANUAL)) {
      d.exposureModes.push_back(ExposureMode::Locked);
      if (has(V4L2_CID_EXPOSURE_ABSOLUTE)) d.exposureModes.push_back(ExposureMode::Custom);
    }
  } else {
    d.exposureModes = {ExposureMode::ContinuousAuto};  // it meters by itself
  }
  const bool autoExposureOn = !has(V4L2_CID_EXPOSURE_AUTO) || read(V4L2_CID_EXPOSURE_AUTO) != V4L2_EXPOSURE_MANUAL;
  state.exposureMode = autoExposureOn ? ExposureMode::ContinuousAuto : ExposureMode::Locked;
  if (const Control* e = c.control(V4L2_CID_EXPOSURE_ABSOLUTE)) {
    d.format.minExposureDuration = Duration{std::max<int64_t>(1, e->minimum), 10000};
    d.format.maxExposureDuration = Duration{std::max<int64_t>(1, e->maximum), 10000};
    state.exposureDuration = Duration{std::max<int64_t>(1, read(V4L2_CID_EXPOSURE_ABSOLUTE)), 10000};
  }
  d.ISOSupported = c.hasISO();
  if (c.hasISO()) {
    if (const Control* iso = c.control(V4L2_CID_ISO_SENSITIVITY); iso && !iso->items.empty()) {
      d.format.minISO = float(iso->items.front().second);
      d.format.maxISO = float(iso->items.back().second);
    } else {
      d.format.minISO = kGainMinISO;
      d.format.maxISO = kGainMaxISO;
    }
    state.ISO = c.ISOOf(read(c.ISOControl()));
  } else {
    d.format.minISO = d.format.maxISO = state.ISO = kGainMinISO;
  }
  if (const Control* bias = c.control(V4L2_CID_AUTO_EXPOSURE_BIAS)) {
    const bool menu = bias->type == V4L2_CTRL_TYPE_INTEGER_MENU;
    d.minExposureTargetBias = float(menu ? c.biasEVOf(bias->items.empty() ? 0 : bias->items.front().first) : bias->minimum / 1000.0);
    d.maxExposureTargetBias = float(menu ? c.biasEVOf(bias->items.empty() ? 0 : bias->items.back().first) : bias->maximum / 1000.0);
    state.exposureTargetBias = float(c.biasEVOf(read(V4L2_CID_AUTO_EXPOSURE_BIAS)));
  } else {
    d.minExposureTargetBias = d.maxExposureTargetBias = state.exposureTargetBias = 0;
  }
  state.exposureTargetOffset = 0;

  d.whiteBalanceModes.clear();
  if (has(V4L2_CID_AUTO_WHITE_BALANCE))
    d.whiteBalanceModes = {WhiteBalanceMode::Locked, WhiteBalanceMode::Auto, WhiteBalanceMode::ContinuousAuto};
  else
    d.whiteBalanceModes = {has(V4L2_CID_WHITE_BALANCE_TEMPERATURE) ? WhiteBalanceMode::Locked
                                                                   : WhiteBalanceMode::ContinuousAuto};
  // A temperature alone: the gains' tint has nothing to go to.
  d.whiteBalanceGainsSupported = has(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
  d.whiteBalanceTintSupported = false;
  state.whiteBalanceMode = has(V4L2_CID_AUTO_WHITE_BALANCE) ? (read(V4L2_CID_AUTO_WHITE_BALANCE)
                                                                   ? WhiteBalanceMode::ContinuousAuto
                                                                   : WhiteBalanceMode::Locked)
                                                             : d.whiteBalanceModes.front();
  if (const Control* t = c.control(V4L2_CID_WHITE_BALANCE_TEMPERATURE)) {
    const WhiteBalanceGains cold = gainsForTemperatureAndTint({float(std::max(1000, t->maximum)), 0});
    const WhiteBalanceGains warm = gainsForTemperatureAndTint({float(std::max(1000, t->minimum)), 0});
    d.maxWhiteBalanceGain = std::max({4.0f, cold.red, cold.blue, warm.red, warm.blue});
    state.whiteBalanceGains = gainsForTemperatureAndTint({float(std::max(1000, read(V4L2_CID_WHITE_BALANCE_TEMPERATURE))), 0});
  }

  if (const Control* z = c.control(V4L2_CID_ZOOM_ABSOLUTE); z && z->maximum > z->minimum) {
    d.format.maxZoomFactor = c.zoomOf(z->maximum);
    state.videoZoomFactor = c.zoomOf(read(V4L2_CID_ZOOM_ABSOLUTE));
  } else {
    d.format.maxZoomFactor = 1;
    state.videoZoomFactor = 1;
  }

  if (const Control* led = c.control(V4L2_CID_FLASH_LED_MODE)) {
    d.hasFlash = led->offers(V4L2_FLASH_LED_MODE_FLASH);
    d.hasTorch = led->offers(V4L2_FLASH_LED_MODE_TORCH);
    d.flashModes = {FlashMode::On, FlashMode::Auto};
  }
  // A camera that says it faces away from the user is a back camera (the
  // flash picker is offered for those); any other shows as a front one.
  if (has(V4L2_CID_CAMERA_ORIENTATION) && read(V4L2_CID_CAMERA_ORIENTATION) == V4L2_CAMERA_ORIENTATION_BACK)
    d.position = Position::Back;
  p.controls.erase(V4L2_CID_CAMERA_ORIENTATION);
  state.flashMode = FlashMode::Off;
  state.torchMode = TorchMode::Off;
  state.torchLevel = 0;

  // Stills short side first: the core turns the sensor's picture upright,
  // and a webcam's picture is upright as it comes.
  d.format.stillWidth = std::max(1, p.stillHeight);
  d.format.stillHeight = std::max(1, p.stillWidth);
  return p;
}

}  // namespace capture::webcam
