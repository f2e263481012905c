#include "platform/capture/v4l2.h"

#include <fcntl.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/capture/fake_webcam.h"
#include "platform/capture/simulated.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace capture {

namespace {

constexpr int kPreferredWidth = 1280, kPreferredHeight = 720;
constexpr uint32_t kBufferCount = 4;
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
// How long a still is waited for: the switch to its size, the settling,
// the flash frame, and the switch back.
constexpr double kStillWaitSeconds = kStillSeconds + kFlashFrameSeconds + 2 * V4L2Backend::kFrameTimeoutSeconds + 1;
// A one-shot automatic mode locks after this long.
constexpr double kOneShotSeconds = 1.0;
// Retry of a camera that is not there (unplugged), while a session wants it.
constexpr double kReplugRetrySeconds = 0.25;
// The ISO range a gain control is shown as.
constexpr float kGainMinISO = 100, kGainMaxISO = 1600;
// An automatic flash fires from this sensitivity on.
constexpr float kAutoFlashISO = 400;

// What a driver's answers may come to, so that one that misreports costs
// neither minutes of probing nor gigabytes. A probe makes at most
// kMaxProbeCalls calls in all, whatever each list claims.
constexpr uint32_t kMaxFormats = 64;
constexpr uint32_t kMaxFrameSizes = 256;  // per format
constexpr uint32_t kMaxControls = 512;
constexpr int64_t kMaxMenuItems = 256;  // indices asked per menu
constexpr int kMaxProbeCalls = 8192;
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(8192) * 4096;
// A stream asks for kBufferCount buffers; a driver may give a few more.
constexpr uint32_t kMaxBufferCount = 32;

std::string errorText(int error) { return std::strerror(error); }

bool sizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// The bytes the converter reads from a frame of this format, whatever the
// frame (or the driver's sizeimage and bytesperline) says it holds; 0 for a
// compressed format, whose decoder stays inside the bytes it is given.
// Nothing for a format whose frames' size is not known here (HM12's tiles,
// vendor compressions): the backend takes none of those, since only the
// driver's word would stand between a short buffer and the converter.
std::optional<uint64_t> frameBytesRead(const v4l2_pix_format& pix) {
  const uint64_t w = pix.width, h = pix.height, line = pix.bytesperline;
  // Rows of `bits` a pixel, each at least as long as the driver says.
  const auto rows = [&](uint64_t bits) { return std::max(line, (w * bits + 7) / 8) * h; };
  switch (pix.pixelformat) {
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return 0;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_YVYU:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_VYUY:
    case V4L2_PIX_FMT_RGB565:
    case V4L2_PIX_FMT_Y16:
    case V4L2_PIX_FMT_Y16_BE: return rows(16);
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24: return rows(24);
    case V4L2_PIX_FMT_GREY:
    case V4L2_PIX_FMT_SBGGR8:
    case V4L2_PIX_FMT_SGBRG8:
    case V4L2_PIX_FMT_SGRBG8:
    case V4L2_PIX_FMT_SRGGB8: return rows(8);
    case V4L2_PIX_FMT_Y10BPACK: return rows(10);
    // Planar and semi-planar, bytesperline giving the luma plane's rows; M420
    // interleaves two luma rows with one of chroma.
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_M420: return rows(8) * 3 / 2;
    case V4L2_PIX_FMT_NV16:
    case V4L2_PIX_FMT_NV61:
    case V4L2_PIX_FMT_YUV422P: return rows(8) * 2;
    default: return std::nullopt;
  }
}

bool frameBytesKnown(uint32_t pixelFormat) {
  v4l2_pix_format pix{};
  pix.pixelformat = pixelFormat;
  return frameBytesRead(pix).has_value();
}

bool deviceGone(int error) { return error == ENODEV || error == ENOENT || error == ENXIO; }

// Why a call that sets the camera up failed (errno): another program holding
// it, or `what` with the system's reason. Always false.
bool setUpFailed(std::string* error, const char* what) {
  *error = errno == EBUSY ? "the camera is in use by another program" : std::string(what) + ": " + errorText(errno);
  return false;
}

// Why the node at `path` did not open (errno).
std::string openFailure(const std::string& path) {
  if (errno == EACCES || errno == EPERM) return "permission to use " + path + " was denied";
  if (deviceGone(errno)) return "the camera is not connected";
  return "the camera cannot be opened: " + errorText(errno);
}

// ---- libv4lconvert reaches the device through the seam

// What libv4lconvert is shown of one open device. It reads the format list
// (and each format's sizes) on every open until the driver refuses an
// index: it is shown the first kMaxFormats entries at most, read once, and
// of those only the formats whose frames' size the backend checks, so that
// it never picks another.
struct SeamDevice {
  V4L2System* system = nullptr;
  bool listed = false;
  std::vector<v4l2_fmtdesc> formats;
};

int seamIoctl(void* priv, int fd, unsigned long request, void* arg) {
  SeamDevice& device = *static_cast<SeamDevice*>(priv);
  const auto refuse = [] {
    errno = EINVAL;
    return -1;
  };
  if (request == VIDIOC_ENUM_FMT) {
    auto& f = *static_cast<v4l2_fmtdesc*>(arg);
    if (f.type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return refuse();
    if (!device.listed) {
      device.listed = true;
      for (uint32_t i = 0; i < kMaxFormats; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (device.system->ioctl(fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
        if (frameBytesKnown(desc.pixelformat)) device.formats.push_back(desc);
      }
    }
    if (f.index >= device.formats.size()) return refuse();
    const uint32_t index = f.index;
    f = device.formats[index];
    f.index = index;
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMESIZES && static_cast<v4l2_frmsizeenum*>(arg)->index >= kMaxFrameSizes)
    return refuse();
  return device.system->ioctl(fd, request, arg);
}
ssize_t noRead(void*, int, void*, size_t) {
  errno = EINVAL;
  return -1;
}
ssize_t noWrite(void*, int, const void*, size_t) {
  errno = EINVAL;
  return -1;
}
const libv4l_dev_ops kSeamOps = {nullptr, nullptr, seamIoctl, noRead, noWrite, nullptr, nullptr,
                                 nullptr, nullptr, nullptr,   nullptr, nullptr};


struct ConvertDeleter {
  void operator()(v4lconvert_data* data) const { v4lconvert_destroy(data); }
};
using Converter = std::unique_ptr<v4lconvert_data, ConvertDeleter>;

// ---- controls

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

// A picture converted from a frame: RGB, 3 bytes a pixel, rows packed.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Draws the frame through the target's map (nearest pixel), premultiplied by
// the target's opacity.
void drawFrame(const Frame& frame, const PictureTarget& t) {
  const float opacity = std::clamp(t.opacity, 0.0f, 1.0f);
  const uint8_t alpha = uint8_t(std::lround(opacity * 255));
  uint8_t fade[256];
  for (int i = 0; i < 256; ++i) fade[i] = uint8_t(std::lround(i * opacity));
  const int w = frame.width, h = frame.height;
  if (w <= 0 || h <= 0) {
    for (int y = 0; y < t.height; ++y) {
      uint8_t* row = t.rgba + size_t(y) * t.stride;
      for (int x = 0; x < t.width; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0, row[4 * x + 3] = alpha;
    }
    return;
  }
  // In frame pixels, 16.16 fixed point.
  const auto fixed = [](double v) { return int64_t(std::llround(v * 65536)); };
  const int64_t dxX = fixed(t.dUdX * w), dyX = fixed(t.dVdX * h);
  const int64_t dxY = fixed(t.dUdY * w), dyY = fixed(t.dVdY * h);
  int64_t rowX = fixed(t.originU * w), rowY = fixed(t.originV * h);
  const int64_t maxX = int64_t(w - 1) << 16, maxY = int64_t(h - 1) << 16;
  for (int y = 0; y < t.height; ++y, rowX += dxY, rowY += dyY) {
    uint8_t* out = t.rgba + size_t(y) * t.stride;
    int64_t fx = rowX, fy = rowY;
    for (int x = 0; x < t.width; ++x, fx += dxX, fy += dyX) {
      const int64_t cx = std::clamp<int64_t>(fx, 0, maxX) >> 16, cy = std::clamp<int64_t>(fy, 0, maxY) >> 16;
      const uint8_t* in = frame.rgb.data() + (size_t(cy) * w + size_t(cx)) * 3;
      out[4 * x] = fade[in[0]];
      out[4 * x + 1] = fade[in[1]];
      out[4 * x + 2] = fade[in[2]];
      out[4 * x + 3] = alpha;
    }
  }
}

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

// The frame reduced to width x height by the mean of the area each new pixel
// covers (no larger than the frame on either side).
Frame reduced(const Frame& frame, int width, int height) {
  Frame out;
  out.width = std::clamp(width, 1, frame.width);
  out.height = std::clamp(height, 1, frame.height);
  // Each new pixel's span of source pixels, with the weight of each.
  struct Tap {
    int first = 0;
    std::vector<float> weights;
  };
  const auto taps = [](int from, int to) {
    std::vector<Tap> list(to);
    const double scale = double(from) / to;
    for (int i = 0; i < to; ++i) {
      const double a = i * scale, b = (i + 1) * scale;
      Tap& t = list[i];
      t.first = int(std::floor(a));
      for (int k = t.first; k < from && k < b; ++k)
        t.weights.push_back(float((std::min(b, k + 1.0) - std::max(a, double(k))) / scale));
    }
    return list;
  };
  const auto across = taps(frame.width, out.width), down = taps(frame.height, out.height);
  std::vector<float> rows(size_t(out.width) * frame.height * 3);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.rgb.data() + size_t(y) * frame.width * 3;
    float* o = rows.data() + size_t(y) * out.width * 3;
    for (int x = 0; x < out.width; ++x) {
      float r = 0, g = 0, b = 0;
      const Tap& t = across[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = in + size_t(t.first + int(k)) * 3;
        r += t.weights[k] * p[0], g += t.weights[k] * p[1], b += t.weights[k] * p[2];
      }
      o[3 * x] = r, o[3 * x + 1] = g, o[3 * x + 2] = b;
    }
  }
  out.rgb.resize(size_t(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    const Tap& t = down[y];
    uint8_t* o = out.rgb.data() + size_t(y) * out.width * 3;
    for (int i = 0; i < out.width * 3; ++i) {
      float v = 0;
      for (size_t k = 0; k < t.weights.size(); ++k) v += t.weights[k] * rows[size_t(t.first + int(k)) * out.width * 3 + i];
      o[i] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return out;
}

v4l2_format captureFormat(int width, int height, uint32_t pixelFormat, uint32_t bytesPerLine, uint32_t size) {
  v4l2_format f{};
  f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  f.fmt.pix.width = width;
  f.fmt.pix.height = height;
  f.fmt.pix.pixelformat = pixelFormat;
  f.fmt.pix.field = V4L2_FIELD_NONE;
  f.fmt.pix.bytesperline = bytesPerLine;
  f.fmt.pix.sizeimage = size;
  return f;
}

// Only for sizes within sizeAllowed, whose bytes fit the fields.
v4l2_format rgbFormat(int width, int height) {
  return captureFormat(width, height, V4L2_PIX_FMT_RGB24, uint32_t(width) * 3,
                       uint32_t(uint64_t(width) * uint64_t(height) * 3));
}

// Converts `bytes` of the source format into `frame`; false when it does not
// convert (a damaged frame, a format nothing converts).
bool convertInto(v4lconvert_data* converter, const v4l2_format& source, const uint8_t* bytes, size_t size,
                 Frame& frame) {
  if (!sizeAllowed(source.fmt.pix.width, source.fmt.pix.height) || size > size_t(INT32_MAX)) return false;
  const int w = int(source.fmt.pix.width), h = int(source.fmt.pix.height);
  const v4l2_format dest = rgbFormat(w, h);
  frame.rgb.resize(size_t(w) * size_t(h) * 3);
  const int written = v4lconvert_convert(converter, &source, &dest, const_cast<uint8_t*>(bytes), int(size),
                                         frame.rgb.data(), int(frame.rgb.size()));
  if (written < 0 || size_t(written) < frame.rgb.size()) return false;
  frame.width = w;
  frame.height = h;
  return true;
}

}  // namespace

// ---- a camera ---------------------------------------------------------------

struct V4L2Backend::Camera {
  size_t index = 0;
  std::string path;
  DeviceDescription description;
  bool denied = false;
  bool convertible = false;
  bool connected = true;  // found by the latest look (the backend's list lock)
  std::map<uint32_t, Control> controls;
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
    Frame frame;
  };
  StillRequest* still = nullptr;

  // The latest frame; drawn under its lock, so the thread swaps a finished
  // frame in without a copy and without fresh memory.
  std::mutex frameMutex;
  Frame latest;

  const Control* control(uint32_t id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : &it->second;
  }
  bool has(uint32_t id) const { return controls.count(id) != 0; }

  // ---- the maps between the core's values and the camera's
  float lensPositionOf(int32_t value) const {
    const Control& c = *control(V4L2_CID_FOCUS_ABSOLUTE);
    return c.maximum > c.minimum ? float(double(c.maximum - value) / (c.maximum - c.minimum)) : 0.5f;
  }
  int32_t focusValueOf(float lens) const {
    const Control& c = *control(V4L2_CID_FOCUS_ABSOLUTE);
    return c.clampToStep(c.maximum - double(lens) * (c.maximum - c.minimum));
  }
  float ISOOf(int32_t value) const {
    if (const Control* iso = control(V4L2_CID_ISO_SENSITIVITY)) return float(iso->itemValue(value));
    const Control& g = *control(V4L2_CID_GAIN);
    if (g.maximum <= g.minimum) return kGainMinISO;
    return float(std::round(kGainMinISO + double(value - g.minimum) * (kGainMaxISO - kGainMinISO) / (g.maximum - g.minimum)));
  }
  int32_t ISOValueOf(float iso) const {
    if (const Control* c = control(V4L2_CID_ISO_SENSITIVITY)) return c->nearestItem(iso);
    const Control& g = *control(V4L2_CID_GAIN);
    return g.clampToStep(g.minimum + (double(iso) - kGainMinISO) * (g.maximum - g.minimum) / (kGainMaxISO - kGainMinISO));
  }
  uint32_t ISOControl() const { return has(V4L2_CID_ISO_SENSITIVITY) ? V4L2_CID_ISO_SENSITIVITY : V4L2_CID_GAIN; }
  bool hasISO() const { return has(V4L2_CID_ISO_SENSITIVITY) || has(V4L2_CID_GAIN); }
  double zoomOf(int32_t value) const {
    const Control& c = *control(V4L2_CID_ZOOM_ABSOLUTE);
    return c.minimum > 0 ? double(value) / c.minimum : 1 + double(value - c.minimum) / 100;
  }
  int32_t zoomValueOf(double factor) const {
    const Control& c = *control(V4L2_CID_ZOOM_ABSOLUTE);
    return c.clampToStep(c.minimum > 0 ? factor * c.minimum : c.minimum + (factor - 1) * 100);
  }
  double biasEVOf(int32_t value) const {
    const Control& c = *control(V4L2_CID_AUTO_EXPOSURE_BIAS);
    return (c.type == V4L2_CTRL_TYPE_INTEGER_MENU ? double(c.itemValue(value)) : double(value)) / 1000;
  }
  int32_t biasValueOf(double ev) const {
    const Control& c = *control(V4L2_CID_AUTO_EXPOSURE_BIAS);
    return c.type == V4L2_CTRL_TYPE_INTEGER_MENU ? c.nearestItem(ev * 1000) : c.clampToStep(ev * 1000);
  }
};

namespace {

// ---- what one open of a camera holds: the descriptor, the converter and
// the mapped buffers; torn down in reverse.

struct Stream {
  V4L2System& system;
  int fd = -1;
  // What the converter is shown of the device (it outlives the converter).
  std::unique_ptr<SeamDevice> seam;
  Converter converter;
  v4l2_format source{};
  uint64_t frameBytes = 0;  // what the converter reads of a frame
  struct Buffer {
    void* address = MAP_FAILED;
    size_t length = 0;
  };
  std::vector<Buffer> buffers;
  bool on = false;

  explicit Stream(V4L2System& s) : system(s) {}
  ~Stream() { close(); }

  int ioctl(unsigned long request, void* arg) { return system.ioctl(fd, request, arg); }

  // Opens the node; errno tells why not.
  bool open(const std::string& path) {
    fd = system.open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) return false;
    converter.reset();
    seam = std::make_unique<SeamDevice>();
    seam->system = &system;
    converter.reset(v4lconvert_create_with_dev_ops(fd, seam.get(), &kSeamOps));
    if (!converter) {
      const int error = errno ? errno : ENOMEM;
      close();
      errno = error;
      return false;
    }
    return true;
  }

  // Whether the camera sends width x height in a format that converts to
  // RGB, and which (in `found`).
  bool convertibleAt(int width, int height, v4l2_format* found) {
    v4l2_format dest = rgbFormat(width, height), picked{};
    if (v4lconvert_try_format(converter.get(), &dest, &picked) != 0 ||
        dest.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24)
      return false;
    if (int(dest.fmt.pix.width) == width && int(dest.fmt.pix.height) == height) {
      *found = picked;
      return true;
    }
    // libv4lconvert picks among the sizes a driver lists one by one, and
    // misreads a range of sizes: the driver is asked for the size itself,
    // in the format libv4lconvert picked (which it converts).
    v4l2_format direct = captureFormat(width, height, picked.fmt.pix.pixelformat, 0, 0);
    if (ioctl(VIDIOC_TRY_FMT, &direct) != 0 || int(direct.fmt.pix.width) != width ||
        int(direct.fmt.pix.height) != height || direct.fmt.pix.pixelformat != picked.fmt.pix.pixelformat)
      return false;
    *found = direct;
    return true;
  }

  // The format libv4lconvert picks to give RGB at width x height (or about
  // it), set on the camera; the reason on failure.
  bool setFormat(int width, int height, std::string* error) {
    v4l2_format dest = rgbFormat(width, height);
    source = {};
    if (!convertibleAt(width, height, &source) &&
        (v4lconvert_try_format(converter.get(), &dest, &source) != 0 ||
         dest.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24)) {
      *error = "the camera sends no picture format that can be converted";
      return false;
    }
    v4l2_format set = source;
    if (ioctl(VIDIOC_S_FMT, &set) != 0) return setUpFailed(error, "the camera refused its format");
    if (!sizeAllowed(set.fmt.pix.width, set.fmt.pix.height)) {
      *error = "the camera's picture size is out of range (" + std::to_string(set.fmt.pix.width) + " x " +
               std::to_string(set.fmt.pix.height) + ")";
      return false;
    }
    // A driver may set another format than the one asked for.
    const std::optional<uint64_t> bytes = frameBytesRead(set.fmt.pix);
    if (!bytes) {
      *error = "the camera sends no picture format that can be converted";
      return false;
    }
    source = set;
    frameBytes = *bytes;
    return true;
  }

  // Buffers for the format set, each checked against what a frame of it
  // takes; mapped, queued and streaming unless `checkOnly` (then given back).
  bool start(std::string* error, bool checkOnly = false) {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (ioctl(VIDIOC_REQBUFS, &request) != 0 || request.count == 0)
      return setUpFailed(error, "the camera gave no buffers");
    const auto release = [&] {
      v4l2_requestbuffers none{};
      none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      none.memory = V4L2_MEMORY_MMAP;
      ioctl(VIDIOC_REQBUFS, &none);
    };
    if (request.count > kMaxBufferCount) {
      release();
      *error = "the camera offered " + std::to_string(request.count) + " buffers";
      return false;
    }
    std::vector<v4l2_buffer> found(request.count);
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer& b = found[i];
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      b.index = i;
      if (ioctl(VIDIOC_QUERYBUF, &b) != 0) {
        setUpFailed(error, "the camera's buffer cannot be read");
        release();
        return false;
      }
      if (b.length < frameBytes) {
        release();
        *error = "the camera's buffers are smaller than its format";
        return false;
      }
    }
    if (checkOnly) {
      release();
      return true;
    }
    buffers.resize(request.count);
    for (v4l2_buffer& b : found) {
      void* address = system.mmap(b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
      if (address == MAP_FAILED) return setUpFailed(error, "the camera's buffer cannot be mapped");
      buffers[b.index] = Buffer{address, b.length};
      if (ioctl(VIDIOC_QBUF, &b) != 0) return setUpFailed(error, "the camera refused a buffer");
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctl(VIDIOC_STREAMON, &type) != 0) return setUpFailed(error, "the camera does not stream");
    on = true;
    return true;
  }

  void stopStreaming() {
    if (fd < 0) return;
    if (on) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      ioctl(VIDIOC_STREAMOFF, &type);
      on = false;
    }
    for (const Buffer& b : buffers)
      if (b.address != MAP_FAILED) system.munmap(b.address, b.length);
    if (!buffers.empty()) {
      v4l2_requestbuffers release{};
      release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      release.memory = V4L2_MEMORY_MMAP;
      ioctl(VIDIOC_REQBUFS, &release);
    }
    buffers.clear();
  }

  void close() {
    stopStreaming();
    converter.reset();
    if (fd >= 0) system.close(fd);
    fd = -1;
  }

  enum class Wait { Frame, Nothing, Failed };
  // Waits up to ms for a frame and converts it into `frame`; a frame that
  // does not convert counts as none.
  Wait next(int ms, Frame& frame, int* error) {
    short revents = 0;
    const int ready = system.poll(fd, POLLIN, ms, &revents);
    if (ready < 0) {
      *error = errno;
      return errno == EINTR ? Wait::Nothing : Wait::Failed;
    }
    if (ready == 0) return Wait::Nothing;
    if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Tell an unplugged camera from one that stopped.
      v4l2_capability cap{};
      *error = ioctl(VIDIOC_QUERYCAP, &cap) != 0 ? errno : EIO;
      return Wait::Failed;
    }
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (ioctl(VIDIOC_DQBUF, &b) != 0) {
      *error = errno;
      return errno == EAGAIN ? Wait::Nothing : Wait::Failed;
    }
    bool converted = false;
    // A damaged or short frame is dropped: the converter would read past
    // what it holds.
    if (b.index < buffers.size() && !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused >= frameBytes &&
        buffers[b.index].length >= frameBytes)
      converted = convertInto(converter.get(), source, static_cast<const uint8_t*>(buffers[b.index].address),
                              std::min<size_t>(b.bytesused, buffers[b.index].length), frame);
    if (ioctl(VIDIOC_QBUF, &b) != 0) {
      *error = errno;
      return Wait::Failed;
    }
    return converted ? Wait::Frame : Wait::Nothing;
  }

  bool get(uint32_t id, int32_t* value) {
    v4l2_control c{id, 0};
    if (ioctl(VIDIOC_G_CTRL, &c) != 0) return false;
    *value = c.value;
    return true;
  }
  bool set(uint32_t id, int32_t value) {
    v4l2_control c{id, value};
    if (ioctl(VIDIOC_S_CTRL, &c) == 0) return true;
    fnd::logf("Capture: the camera refused control %#x = %d: %s", id, value, std::strerror(errno));
    return false;
  }
};

// Reads what a node offers: nullopt for a node that is no capture device.
struct Probe {
  DeviceDescription description;
  bool denied = false;
  bool convertible = false;
  bool connected = true;  // found by the latest look (the backend's list lock)
  std::map<uint32_t, Control> controls;
  int streamWidth = 0, streamHeight = 0, stillWidth = 0, stillHeight = 0;
  int32_t autoExposure = -1;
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

std::optional<Probe> probe(V4L2System& system, const std::string& path) {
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

  // Every list a driver gives is read within bounds: a count it misreports
  // costs at most kMaxProbeCalls calls.
  int calls = 0;
  const auto ask = [&](unsigned long request, void* arg) { return ++calls <= kMaxProbeCalls && s.ioctl(request, arg) == 0; };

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
  for (const auto& [w, h] : sizes) {
    v4l2_format source{};
    if (!s.convertibleAt(w, h, &source)) continue;
    p.convertible = true;
    if (int64_t(w) * h > int64_t(p.stillWidth) * p.stillHeight) p.stillWidth = w, p.stillHeight = h;
    const auto distance = [](int a, int b) {
      return std::abs(std::log(double(a) * b / (kPreferredWidth * kPreferredHeight)));
    };
    if (!p.streamWidth || distance(w, h) < distance(p.streamWidth, p.streamHeight))
      p.streamWidth = w, p.streamHeight = h;
  }

  // The controls it has that can be set (and the orientation, which is
  // only read).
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

// Sends to the camera what the session wants and `applied` does not hold yet.
void apply(V4L2Backend::Camera& c, Stream& s, const DeviceState& want, std::optional<DeviceState>& applied) {
  const bool all = !applied;
  const DeviceState& was = all ? want : *applied;
  if (c.has(V4L2_CID_FOCUS_AUTO) && (all || want.focusMode != was.focusMode))
    s.set(V4L2_CID_FOCUS_AUTO, want.focusMode != FocusMode::Locked);
  if (c.has(V4L2_CID_FOCUS_ABSOLUTE) && want.focusMode == FocusMode::Locked &&
      (all || want.focusMode != was.focusMode || want.lensPosition != was.lensPosition))
    s.set(V4L2_CID_FOCUS_ABSOLUTE, c.focusValueOf(want.lensPosition));

  const bool manual = want.exposureMode == ExposureMode::Locked || want.exposureMode == ExposureMode::Custom;
  if (c.has(V4L2_CID_EXPOSURE_AUTO) && (all || want.exposureMode != was.exposureMode)) {
    if (manual && c.control(V4L2_CID_EXPOSURE_AUTO)->offers(V4L2_EXPOSURE_MANUAL))
      s.set(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL);
    else if (!manual && c.autoExposure >= 0)
      s.set(V4L2_CID_EXPOSURE_AUTO, c.autoExposure);
  }
  // An ISO menu may have an automatic mode of its own, which holds it.
  if (c.has(V4L2_CID_ISO_SENSITIVITY_AUTO) && (all || want.exposureMode != was.exposureMode))
    s.set(V4L2_CID_ISO_SENSITIVITY_AUTO, manual ? V4L2_ISO_SENSITIVITY_MANUAL : V4L2_ISO_SENSITIVITY_AUTO);
  if (manual && (all || want.exposureMode != was.exposureMode || !(want.exposureDuration == was.exposureDuration))) {
    if (const Control* e = c.control(V4L2_CID_EXPOSURE_ABSOLUTE))
      s.set(V4L2_CID_EXPOSURE_ABSOLUTE, e->clampToStep(want.exposureDuration.seconds() * 10000));
  }
  if (manual && c.hasISO() && (all || want.exposureMode != was.exposureMode || want.ISO != was.ISO))
    s.set(c.ISOControl(), c.ISOValueOf(want.ISO));
  if (c.has(V4L2_CID_AUTO_EXPOSURE_BIAS) && (all || want.exposureTargetBias != was.exposureTargetBias))
    s.set(V4L2_CID_AUTO_EXPOSURE_BIAS, c.biasValueOf(want.exposureTargetBias));

  if (c.has(V4L2_CID_AUTO_WHITE_BALANCE) && (all || want.whiteBalanceMode != was.whiteBalanceMode))
    s.set(V4L2_CID_AUTO_WHITE_BALANCE, want.whiteBalanceMode != WhiteBalanceMode::Locked);
  if (const Control* t = c.control(V4L2_CID_WHITE_BALANCE_TEMPERATURE);
      t && want.whiteBalanceMode == WhiteBalanceMode::Locked &&
      (all || want.whiteBalanceMode != was.whiteBalanceMode || !(want.whiteBalanceGains == was.whiteBalanceGains)))
    s.set(V4L2_CID_WHITE_BALANCE_TEMPERATURE,
          t->clampToStep(temperatureAndTintForGains(want.whiteBalanceGains).temperature));

  if (c.has(V4L2_CID_ZOOM_ABSOLUTE) && (all || want.videoZoomFactor != was.videoZoomFactor))
    s.set(V4L2_CID_ZOOM_ABSOLUTE, c.zoomValueOf(want.videoZoomFactor));

  if (c.has(V4L2_CID_FLASH_LED_MODE) && (all || want.torchMode != was.torchMode || want.torchLevel != was.torchLevel)) {
    const bool torch = want.torchMode == TorchMode::On && c.control(V4L2_CID_FLASH_LED_MODE)->offers(V4L2_FLASH_LED_MODE_TORCH);
    if (torch) {
      if (const Control* level = c.control(V4L2_CID_FLASH_TORCH_INTENSITY))
        s.set(V4L2_CID_FLASH_TORCH_INTENSITY, level->clampToStep(level->minimum + double(want.torchLevel) * (level->maximum - level->minimum)));
    }
    s.set(V4L2_CID_FLASH_LED_MODE, torch ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE);
  }
  applied = want;
}

// Whether a still taken with `want` fires the flash: always when it is on,
// in dim light (a sensitivity of ISO 400 or more) when it is automatic;
// never while the torch is lit.
bool flashFires(const V4L2Backend::Camera& c, const DeviceState& want) {
  if (!c.description.hasFlash || want.torchMode == TorchMode::On) return false;
  return want.flashMode == FlashMode::On || (want.flashMode == FlashMode::Auto && want.ISO >= kAutoFlashISO);
}

// The LED set to flash and, where the camera strobes on command, strobed
// now, for the frame that follows.
void fireFlash(const V4L2Backend::Camera& c, Stream& s) {
  if (const Control* source = c.control(V4L2_CID_FLASH_STROBE_SOURCE);
      source && source->offers(V4L2_FLASH_STROBE_SOURCE_SOFTWARE))
    s.set(V4L2_CID_FLASH_STROBE_SOURCE, V4L2_FLASH_STROBE_SOURCE_SOFTWARE);
  s.set(V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_FLASH);
  if (c.has(V4L2_CID_FLASH_STROBE)) s.set(V4L2_CID_FLASH_STROBE, 0);
}

// The flash put out and the LED back to what the session wants of it.
void endFlash(const V4L2Backend::Camera& c, Stream& s, const DeviceState& want) {
  if (c.has(V4L2_CID_FLASH_STROBE_STOP)) s.set(V4L2_CID_FLASH_STROBE_STOP, 0);
  s.set(V4L2_CID_FLASH_LED_MODE, want.torchMode == TorchMode::On ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE);
}

// Reads the values the automatic modes choose.
V4L2Backend::Camera::ReadBack readBack(V4L2Backend::Camera& c, Stream& s, const DeviceState& want) {
  V4L2Backend::Camera::ReadBack r;
  int32_t v = 0;
  if (want.focusMode != FocusMode::Locked && c.has(V4L2_CID_FOCUS_ABSOLUTE) && s.get(V4L2_CID_FOCUS_ABSOLUTE, &v))
    r.lensPosition = c.lensPositionOf(v);
  const bool manual = want.exposureMode == ExposureMode::Locked || want.exposureMode == ExposureMode::Custom;
  if (!manual && c.has(V4L2_CID_EXPOSURE_ABSOLUTE) && s.get(V4L2_CID_EXPOSURE_ABSOLUTE, &v))
    r.exposureDuration = Duration{std::max(1, v), 10000};
  if (!manual && c.hasISO() && s.get(c.ISOControl(), &v)) r.ISO = c.ISOOf(v);
  if (want.whiteBalanceMode != WhiteBalanceMode::Locked && c.has(V4L2_CID_WHITE_BALANCE_TEMPERATURE) &&
      s.get(V4L2_CID_WHITE_BALANCE_TEMPERATURE, &v))
    r.temperature = float(std::max(1000, v));
  return r;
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
    if (auto p = probe(*system_, path)) found.emplace_back(path, std::move(*p));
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
        reason = openFailure(c.path);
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
    if (!deviceGone(errno)) {
      report(c, run, openFailure(c.path));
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
    if (want) apply(c, s, *want, applied);
    if (want && since(lastReadBack) >= kReadBackSeconds) {
      lastReadBack = system.now();
      auto r = readBack(c, s, *want);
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
      const bool flash = ok && want && flashFires(c, *want);
      if (flash) {
        fireFlash(c, s);
        ok = take(system.now() + dispatch::fromSeconds(kFlashFrameSeconds));
        endFlash(c, s, *want);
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
      fault = deviceGone(waitError) ? "the camera was unplugged" : "the camera stopped: " + errorText(waitError);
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
  drawFrame(c.latest, target);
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
      drawFrame(reduced(request.frame, height, width), target);
    else
      drawFrame(request.frame, target);
    return true;
  });
  return image ? gfx::encodeJPEG(*image, 90) : fnd::Data{};
}

// ---- the benchmark's drawer -------------------------------------------------

struct V4L2FrameDrawer::State {
  // The converter wants a device to ask: a fake webcam offering both formats.
  std::shared_ptr<FakeWebcam> device = [] {
    auto fake = FakeWebcam::create({});
    fake->addNode(FakeNode::uvcWebcam());
    return fake;
  }();
  int fd = device->open("/dev/video0", O_RDWR);
  SeamDevice seam{device.get()};
  Converter converter{v4lconvert_create_with_dev_ops(fd, &seam, &kSeamOps)};
  Frame frame;
  ~State() {
    converter.reset();
    device->close(fd);
  }
};

V4L2FrameDrawer::V4L2FrameDrawer() : state_(std::make_unique<State>()) {}
V4L2FrameDrawer::~V4L2FrameDrawer() = default;

bool V4L2FrameDrawer::draw(uint32_t pixelFormat, int width, int height, const uint8_t* bytes, size_t size,
                           const PictureTarget& target) {
  if (!state_->converter) return false;
  const v4l2_format source =
      captureFormat(width, height, pixelFormat, pixelFormat == V4L2_PIX_FMT_YUYV ? width * 2 : 0, uint32_t(size));
  if (!convertInto(state_->converter.get(), source, bytes, size, state_->frame)) return false;
  drawFrame(state_->frame, target);
  return true;
}

// ---- which backend ----------------------------------------------------------

namespace {
// The backend chooseBackend picked by itself (FOTAVIA_CAMERA unset), which
// refreshCameras may replace.
struct AutomaticChoice {
  std::mutex mutex;
  std::weak_ptr<Backend> backend;
  std::shared_ptr<V4L2System> system;  // where webcams are looked for
};
AutomaticChoice& automaticChoice() {
  static AutomaticChoice* choice = new AutomaticChoice;  // never destroyed: backends may outlive main
  return *choice;
}
}  // namespace

std::shared_ptr<Backend> chooseBackend(std::shared_ptr<V4L2System> system) {
  const char* forced = std::getenv("FOTAVIA_CAMERA");
  const std::string choice = forced ? forced : "";
  if (choice == "simulated") return SimulatedBackend::create();
  if (choice.rfind("fake", 0) == 0) {
    const std::string photo = choice.size() > 5 && choice[4] == ':' ? choice.substr(5) : "";
    auto image = photo.empty() ? nullptr : gfx::decodeImageFile(photo);
    if (!image) fnd::logf("Capture: FOTAVIA_CAMERA=fake:PHOTO needs a photo that reads (%s)", photo.c_str());
    auto fake = FakeWebcam::create({image});
    fake->addNode(FakeNode::uvcWebcam());
    fake->addNode(FakeNode::metadata());
    // A second webcam to plug in and out of the running editor, facing away
    // (so the screen offers the switch to it): there while the file
    // FOTAVIA_FAKE_PLUG names exists.
    if (const char* plug = std::getenv("FOTAVIA_FAKE_PLUG"); plug && *plug) {
      fake->plugWhileFileExists(fake->addNode(FakeNode::backWebcam()), plug);
    }
    return V4L2Backend::create(fake);
  }
  auto v4l2 = V4L2Backend::create(system);
  if (choice == "v4l2") return v4l2;
  if (!choice.empty()) fnd::logf("Capture: FOTAVIA_CAMERA=%s is not known (simulated, v4l2, fake:PHOTO)", choice.c_str());
  std::shared_ptr<Backend> chosen = v4l2;
  if (v4l2->devices().empty()) chosen = SimulatedBackend::create();
  std::lock_guard lock(automaticChoice().mutex);
  automaticChoice().backend = chosen;
  automaticChoice().system = std::move(system);
  return chosen;
}

void refreshCameras() {
  const auto current = backend();
  bool automatic;
  std::shared_ptr<V4L2System> system;
  {
    std::lock_guard lock(automaticChoice().mutex);
    automatic = current && automaticChoice().backend.lock() == current;
    system = automaticChoice().system;
  }
  if (automatic) {
    std::shared_ptr<Backend> replacement;
    if (const auto webcams = std::dynamic_pointer_cast<V4L2Backend>(current)) {
      // One look at the nodes serves both the device list and the choice
      // (each probe is a round of a webcam's USB control exchanges).
      refreshDevices();
      const auto list = webcams->devices();
      if (std::none_of(list.begin(), list.end(), [](const DeviceDescription& d) { return d.connected; }))
        replacement = SimulatedBackend::create();
      else
        return;
    } else if (auto found = V4L2Backend::create(system); !found->devices().empty()) {
      replacement = found;
    }
    if (replacement) {
      {
        std::lock_guard lock(automaticChoice().mutex);
        automaticChoice().backend = replacement;
      }
      setBackend(replacement);
      return;
    }
  }
  refreshDevices();
}

}  // namespace capture
