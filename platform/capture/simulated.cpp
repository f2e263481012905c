#include "platform/capture/simulated.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/range_checked.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace capture {

// Everything of a drawing but the clock's hand: the colour table, the map from
// pixels to the chart and the blur. Two drawings with the same layout differ
// only where the hand is, and in the pixels the blur spreads it over.
struct ChartLayout {
  uint8_t lut[3][256];
  uint8_t alpha;
  double cx0, cy0;         // the chart point of pixel (0, 0), cx in chart units x kChartWidth
  double dxX, dxY, dyX, dyY;  // its steps along x and y
  int width, height, blurRadius;

  bool operator==(const ChartLayout& o) const {
    return std::memcmp(lut, o.lut, sizeof lut) == 0 && alpha == o.alpha && cx0 == o.cx0 && cy0 == o.cy0 &&
           dxX == o.dxX && dxY == o.dxY && dyX == o.dyX && dyY == o.dyY && width == o.width && height == o.height &&
           blurRadius == o.blurRadius;
  }
};

namespace {

// ---- the chart ------------------------------------------------------------
// In chart units: 0.75 wide, 1 high (the sensor's 3 : 4 held upright), y down.

constexpr double kChartWidth = 0.75;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kBackground{118, 118, 118};
constexpr Rgb kMarker{245, 245, 245};
constexpr Rgb kFace{225, 225, 215};
constexpr Rgb kRim{40, 40, 40};
constexpr Rgb kHand{20, 20, 20};
constexpr Rgb kPatches[2][3] = {{{200, 40, 40}, {40, 170, 60}, {40, 60, 190}},
                                {{40, 170, 190}, {190, 50, 160}, {220, 200, 40}}};

constexpr double kClockX = 0.375, kClockY = 0.70, kClockRadius = 0.15;

// The chart's colour at (x, y); the hand points along (hx, hy).
template <bool kWithHand>
FND_RANGE_CHECKED inline Rgb chart(double x, double y, double hx, double hy) {
  if (y >= 0.88 && y < 0.96) {
    if (x >= 0.15 && x < 0.60) {
      const auto g = uint8_t((x - 0.15) * (255.99 / 0.45));
      return {g, g, g};
    }
    return kBackground;
  }
  const double dx = x - kClockX, dy = y - kClockY;
  if (std::abs(dx) < kClockRadius && std::abs(dy) < kClockRadius) {
    const double d2 = dx * dx + dy * dy;
    if (d2 >= kClockRadius * kClockRadius) return kBackground;
    if (d2 > 0.14 * 0.14) return kRim;
    if constexpr (kWithHand) {
      const double along = dx * hx + dy * hy, across = dx * hy - dy * hx;
      if (along > -0.015 && along < 0.125 && std::abs(across) < 0.007) return kHand;
    }
    return kFace;
  }
  if (y >= 0.18 && y < 0.51) {
    const int row = y < 0.33 ? 0 : y >= 0.36 ? 1 : -1;
    const double c = (x - 0.09) / 0.20;
    if (row >= 0 && c >= 0 && c < 3) {
      const int col = int(c);
      if (c - col < 0.85) return kPatches[row][col];
    }
    return kBackground;
  }
  if (x >= 0.03 && x < 0.13 && y >= 0.03 && y < 0.13) return kMarker;
  return kBackground;
}

const std::array<float, 256>& linearOf() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

double encodeSRGB(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// ---- the light and the sensor ---------------------------------------------

// A warm lamp lights the chart; torch and flash add daylight-coloured light.
constexpr float kLampTemperature = 4000;
constexpr float kTorchStrength = 0.9f;
constexpr float kFlashStrength = 1.5f;
// Exposure duration x ISO that renders a mid-grey chart under the lamp alone
// as mid grey.
constexpr double kReferenceExposure = 1.2;
constexpr double kMidGrey = 0.18;
// Time constant of the automatic modes.
constexpr double kSettleSeconds = 0.15;

struct Light {
  double r, g, b;
};

Light sensorResponse(float temperature) {
  const WhiteBalanceGains g = gainsForTemperatureAndTint({temperature, 0});
  return {1 / double(g.red), 1 / double(g.green), 1 / double(g.blue)};
}

Light lightOn(const DeviceState& s, bool flash) {
  static const Light lamp = sensorResponse(kLampTemperature);
  static const Light daylight = sensorResponse(5500);
  double extra = s.torchMode == TorchMode::On ? kTorchStrength * s.torchLevel : 0;
  if (flash) extra += kFlashStrength;
  return {lamp.r + extra * daylight.r, lamp.g + extra * daylight.g, lamp.b + extra * daylight.b};
}

double exposureOf(const DeviceState& s) { return s.exposureDuration.seconds() * s.ISO / kReferenceExposure; }

bool flashFires(const DeviceState& s, bool hasFlash) {
  return hasFlash && (s.flashMode == FlashMode::On || (s.flashMode == FlashMode::Auto && s.ISO >= 400));
}

// Where a point of interest lies on the upright, unzoomed chart (0..1).
gfx::Point chartPointOf(gfx::Point poi, Position position, double zoom) {
  const gfx::Point f = position == Position::Front ? gfx::Point{poi.y, 1 - poi.x} : gfx::Point{1 - poi.y, poi.x};
  return {0.5 + (f.x - 0.5) / zoom, 0.5 + (f.y - 0.5) / zoom};
}

double lumaAt(double u, double v) {
  const Rgb c = chart<false>(u * kChartWidth, v, 0, 0);
  const auto& lin = linearOf();
  return 0.2126 * lin[c.r] + 0.7152 * lin[c.g] + 0.0722 * lin[c.b];
}

// The chart's mean reflectance as the meter sees it: half the visible
// picture, half the neighbourhood of the exposure point.
double meteredReflectance(const DeviceState& s, Position position) {
  const double zoom = s.videoZoomFactor;
  double frame = 0;
  constexpr int kCols = 24, kRows = 32;
  for (int j = 0; j < kRows; ++j)
    for (int i = 0; i < kCols; ++i)
      frame += lumaAt(0.5 + ((i + 0.5) / kCols - 0.5) / zoom, 0.5 + ((j + 0.5) / kRows - 0.5) / zoom);
  frame /= kCols * kRows;
  const gfx::Point p = chartPointOf(s.exposurePointOfInterest, position, zoom);
  double local = 0;
  constexpr int kSpot = 9;
  for (int j = 0; j < kSpot; ++j)
    for (int i = 0; i < kSpot; ++i)
      local += lumaAt(p.x + (i - 4) * 0.02 / zoom, p.y + (j - 4) * 0.015 / zoom);
  local /= kSpot * kSpot;
  return 0.5 * frame + 0.5 * local;
}

// Moves `value` toward `target` by the fraction `k`, landing on it once close.
double approach(double value, double target, double k, double snap) {
  return std::abs(target - value) < snap ? target : value + (target - value) * k;
}

// The duration and ISO an automatic exposure uses for duration x ISO = p:
// the lowest ISO at up to 1/30 s, then more ISO, then longer times.
void realiseExposure(double p, const Format& f, DeviceState& s) {
  const double minD = f.minExposureDuration.seconds(), maxD = f.maxExposureDuration.seconds();
  double iso = f.minISO, d = p / iso;
  if (d > 1.0 / 30) {
    d = std::max(1.0 / 30, minD);
    iso = p / d;
    if (iso > f.maxISO) {
      iso = f.maxISO;
      d = std::min(p / iso, maxD);
    }
  }
  d = std::clamp(d, minD, maxD);
  s.exposureDuration = Duration{std::llround(d * 1e9), 1000000000};
  s.ISO = float(std::round(iso * 10) / 10);
}

// ---- drawing --------------------------------------------------------------

// Writes one RGBA pixel with a single store: the live picture is drawn every frame, and under the sanitizers each
// store is checked, one check per pixel instead of four.
FND_RANGE_CHECKED inline void storePixel(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint32_t word = std::endian::native == std::endian::little
                            ? uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24
                            : uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | uint32_t(a);
  std::memcpy(p, &word, 4);
}

// A box blur of radius r over the colour of width x height RGBA pixels.
FND_RANGE_CHECKED void boxBlur(uint8_t* pixels, size_t stride, int width, int height, int r) {
  for (int y = 0; y < height; ++y) {
    fnd::declareRead(pixels + size_t(y) * stride, size_t(width) * 4);
    fnd::declareWrite(pixels + size_t(y) * stride, size_t(width) * 4);
  }
  thread_local std::vector<uint8_t> scratch;
  thread_local std::vector<uint32_t> sums;
  scratch.resize(size_t(width) * height * 3);
  sums.resize(size_t(width) * 3);
  const uint32_t n = 2 * r + 1, inv = (65536 + n / 2) / n;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + size_t(y) * stride;
    uint8_t* out = scratch.data() + size_t(y) * width * 3;
    for (int c = 0; c < 3; ++c) {
      uint32_t sum = (r + 1) * row[c];
      for (int i = 1; i <= r; ++i) sum += row[4 * std::min(i, width - 1) + c];
      for (int x = 0; x < width; ++x) {
        out[3 * x + c] = uint8_t((sum * inv) >> 16);
        sum += row[4 * std::min(x + r + 1, width - 1) + c];
        sum -= row[4 * std::max(x - r, 0) + c];
      }
    }
  }
  const auto rowOf = [&](int y) { return scratch.data() + size_t(std::clamp(y, 0, height - 1)) * width * 3; };
  const size_t count = size_t(width) * 3;
  for (size_t i = 0; i < count; ++i) sums[i] = (r + 1) * rowOf(0)[i];
  for (int j = 1; j <= r; ++j)
    for (size_t i = 0; i < count; ++i) sums[i] += rowOf(j)[i];
  for (int y = 0; y < height; ++y) {
    uint8_t* out = pixels + size_t(y) * stride;
    for (int x = 0; x < width; ++x)
      storePixel(out + 4 * x, uint8_t((sums[3 * x] * inv) >> 16), uint8_t((sums[3 * x + 1] * inv) >> 16),
                 uint8_t((sums[3 * x + 2] * inv) >> 16), out[4 * x + 3]);
    const uint8_t* in = rowOf(y + r + 1);
    const uint8_t* gone = rowOf(y - r);
    for (size_t i = 0; i < count; ++i) sums[i] += in[i] - gone[i];
  }
}

ChartLayout layoutOf(const DeviceState& s, bool hasFlash, bool stillFlash, const PictureTarget& t) {
  ChartLayout l;
  const Light light = lightOn(s, stillFlash && flashFires(s, hasFlash));
  const double exposure = exposureOf(s);
  const double gain[3] = {light.r * exposure * s.whiteBalanceGains.red, light.g * exposure * s.whiteBalanceGains.green,
                          light.b * exposure * s.whiteBalanceGains.blue};
  const float opacity = std::clamp(t.opacity, 0.0f, 1.0f);
  const auto& lin = linearOf();
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) l.lut[c][i] = uint8_t(std::lround(encodeSRGB(lin[i] * gain[c]) * opacity * 255));
  l.alpha = uint8_t(std::lround(opacity * 255));

  const double zoom = std::max(1.0, s.videoZoomFactor);
  const double u0 = 0.5 + (t.originU - 0.5) / zoom, v0 = 0.5 + (t.originV - 0.5) / zoom;
  l.cx0 = u0 * kChartWidth;
  l.cy0 = v0;
  l.dxX = t.dUdX / zoom * kChartWidth, l.dxY = t.dUdY / zoom * kChartWidth;
  l.dyX = t.dVdX / zoom, l.dyY = t.dVdY / zoom;
  l.width = t.width;
  l.height = t.height;

  // Out of focus, the picture blurs by up to 4 % of the chart's height.
  const double pixelHeight = std::max(std::abs(l.dyX), std::abs(l.dyY));
  const int radius = int(std::lround(std::abs(s.lensPosition - SimulatedBackend::kInFocusLensPosition) * 0.04 /
                                     0.62 / std::max(pixelHeight, 1e-9)));
  l.blurRadius = radius >= 1 ? std::min(radius, std::max(t.width, t.height)) : 0;
  return l;
}

struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

// Draws rows [box.y0, box.y1) and columns [box.x0, box.x1) of the chart into
// `rgba` (whose first pixel is the box's corner). Each row walks its chart
// point from the row's first pixel in the same steps as a whole drawing, so a
// box holds exactly the pixels a whole drawing has there.
template <bool kWithHand>
FND_RANGE_CHECKED void drawChartBox(const ChartLayout& l, double hx, double hy, const PixelBox& box, uint8_t* rgba,
                                    size_t stride) {
  for (int y = box.y0; y < box.y1; ++y) {
    uint8_t* row = rgba + size_t(y - box.y0) * stride;
    fnd::declareWrite(row, size_t(box.width()) * 4);
    double cx = l.cx0 + y * l.dxY, cy = l.cy0 + y * l.dyY;
    for (int x = 0; x < box.x0; ++x) {
      cx += l.dxX;
      cy += l.dyX;
    }
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb c = chart<kWithHand>(cx, cy, hx, hy);
      storePixel(row + 4 * (x - box.x0), l.lut[0][c.r], l.lut[1][c.g], l.lut[2][c.b], l.alpha);
      cx += l.dxX;
      cy += l.dyX;
    }
  }
}

// The pixels the clock face covers, widened by `margin`, clipped to the
// picture; nothing when the map cannot be inverted.
std::optional<PixelBox> clockBox(const ChartLayout& l, int margin) {
  const double det = l.dxX * l.dyY - l.dxY * l.dyX;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const double cx : {kClockX - kClockRadius, kClockX + kClockRadius})
    for (const double cy : {kClockY - kClockRadius, kClockY + kClockRadius}) {
      const double ex = cx - l.cx0, ey = cy - l.cy0;
      const double x = (l.dyY * ex - l.dxY * ey) / det, y = (l.dxX * ey - l.dyX * ex) / det;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  if (!std::isfinite(x0 + x1 + y0 + y1)) return std::nullopt;
  const double pad = 2.0 + margin;  // a pixel of rounding on either side
  PixelBox box;
  box.x0 = int(std::clamp(std::floor(x0 - pad), 0.0, double(l.width)));
  box.x1 = int(std::clamp(std::ceil(x1 + pad), 0.0, double(l.width)));
  box.y0 = int(std::clamp(std::floor(y0 - pad), 0.0, double(l.height)));
  box.y1 = int(std::clamp(std::ceil(y1 + pad), 0.0, double(l.height)));
  return box;
}

double handTurn(double time) { return 2 * M_PI * (time / 60 - std::floor(time / 60)); }

void drawChart(const DeviceState& s, bool hasFlash, bool stillFlash, double time, const PictureTarget& t) {
  const ChartLayout l = layoutOf(s, hasFlash, stillFlash, t);
  const double turn = handTurn(time);
  drawChartBox<true>(l, std::sin(turn), -std::cos(turn), {0, 0, t.width, t.height}, t.rgba, t.stride);
  if (l.blurRadius >= 1) boxBlur(t.rgba, t.stride, t.width, t.height, l.blurRadius);
}

}  // namespace

// The live picture changes from frame to frame only where the clock's hand
// turns, unless the device's state changes: the rest is drawn once, kept, and
// copied. The pixels are exactly those of a whole drawing.
struct SimulatedBackend::PictureCache {
  std::mutex mutex;
  size_t index = SIZE_MAX;
  ChartLayout layout{};  // of the last frame
  bool kept = false;      // whether `picture` holds it
  std::vector<uint8_t> picture;  // without the hand, blurred as the layout says
  std::vector<uint8_t> box;      // the hand's neighbourhood, drawn again each frame
};

void SimulatedBackend::drawWholePicture(size_t index, const DeviceState& state, double time, const PictureTarget& t) {
  if (index >= cameras_.size() || !t.rgba || t.width <= 0 || t.height <= 0) return;
  drawChart(state, cameras_[index].hasFlash, false, time, t);
}

void SimulatedBackend::drawPicture(size_t index, const DeviceState& state, double time, const PictureTarget& t) {
  if (index >= cameras_.size() || !t.rgba || t.width <= 0 || t.height <= 0) return;
  const ChartLayout l = layoutOf(state, cameras_[index].hasFlash, false, t);
  const int r = l.blurRadius;
  // What the hand can change (its face, widened by the blur), and what that
  // needs drawn (widened once more, since each blurred pixel reads r around).
  const auto changed = clockBox(l, r);
  const auto drawn = clockBox(l, 2 * r);
  if (!changed || !drawn || double(drawn->width()) * drawn->height() > 0.5 * double(t.width) * t.height) {
    drawChart(state, cameras_[index].hasFlash, false, time, t);
    return;
  }
  PictureCache& cache = *pictureCache_;
  std::lock_guard lock(cache.mutex);
  const size_t rowBytes = size_t(t.width) * 4;
  if (cache.index != index || !(cache.layout == l)) {
    // While the automatic modes settle every frame has a layout of its own:
    // only a layout seen twice in a row is worth keeping.
    cache.index = index;
    cache.layout = l;
    cache.kept = false;
    drawChart(state, cameras_[index].hasFlash, false, time, t);
    return;
  }
  if (!cache.kept) {
    cache.kept = true;
    cache.picture.resize(rowBytes * t.height);
    const PixelBox whole{0, 0, t.width, t.height};
    drawChartBox<false>(l, 0, 0, whole, cache.picture.data(), rowBytes);
    if (r >= 1) boxBlur(cache.picture.data(), rowBytes, t.width, t.height, r);
  }
  for (int y = 0; y < t.height; ++y)
    std::memcpy(t.rgba + size_t(y) * t.stride, cache.picture.data() + size_t(y) * rowBytes, rowBytes);

  const double turn = handTurn(time);
  const size_t boxStride = size_t(drawn->width()) * 4;
  cache.box.resize(boxStride * drawn->height());
  drawChartBox<true>(l, std::sin(turn), -std::cos(turn), *drawn, cache.box.data(), boxStride);
  if (r >= 1) boxBlur(cache.box.data(), boxStride, drawn->width(), drawn->height(), r);
  for (int y = changed->y0; y < changed->y1; ++y)
    std::memcpy(t.rgba + size_t(y) * t.stride + size_t(changed->x0) * 4,
                cache.box.data() + size_t(y - drawn->y0) * boxStride + size_t(changed->x0 - drawn->x0) * 4,
                size_t(changed->width()) * 4);
}

DeviceDescription SimulatedBackend::backCamera() {
  DeviceDescription d;
  d.uniqueID = "simulated.back";
  d.localizedName = "Back Camera";
  d.position = Position::Back;
  d.hasFlash = d.hasTorch = true;
  d.focusPointOfInterest = d.exposurePointOfInterest = true;
  d.focusModes = {FocusMode::Locked, FocusMode::Auto, FocusMode::ContinuousAuto};
  return d;
}

DeviceDescription SimulatedBackend::frontCamera() {
  DeviceDescription d;
  d.uniqueID = "simulated.front";
  d.localizedName = "Front Camera";
  d.position = Position::Front;
  d.exposurePointOfInterest = true;
  d.focusModes = {FocusMode::Locked};
  d.initialState.focusMode = FocusMode::Locked;
  d.initialState.lensPosition = kInFocusLensPosition;
  return d;
}

std::shared_ptr<SimulatedBackend> SimulatedBackend::create(std::vector<DeviceDescription> cameras) {
  return std::make_shared<SimulatedBackend>(std::move(cameras));
}

SimulatedBackend::SimulatedBackend(std::vector<DeviceDescription> cameras)
    : cameras_(std::move(cameras)),
      queue_(dispatch::Queue::create("com.fotavia.capture.simulated")),
      pictureCache_(std::make_unique<PictureCache>()) {}

SimulatedBackend::~SimulatedBackend() = default;

std::vector<DeviceDescription> SimulatedBackend::devices() const { return cameras_; }

void SimulatedBackend::requestAccess(std::function<void(bool granted)> answer) {
  {
    std::lock_guard lock(accessMutex_);
    if (accessHeld_) {
      heldAnswers_.push_back(std::move(answer));
      return;
    }
  }
  const bool granted = accessGranted_;
  queue_->async([answer = std::move(answer), granted] {
    if (answer) answer(granted);
  });
}

void SimulatedBackend::holdAccessAnswers() {
  std::lock_guard lock(accessMutex_);
  accessHeld_ = true;
}

void SimulatedBackend::releaseAccessAnswers() {
  std::vector<std::function<void(bool)>> answers;
  {
    std::lock_guard lock(accessMutex_);
    accessHeld_ = false;
    answers.swap(heldAnswers_);
  }
  const bool granted = accessGranted_;
  queue_->async([answers = std::move(answers), granted] {
    for (const auto& answer : answers)
      if (answer) answer(granted);
  });
}

bool SimulatedBackend::openDevice(size_t index, std::string* error) {
  const char* reason = index >= cameras_.size() ? "no such camera"
                       : !accessGranted_        ? "camera access was refused"
                       : failNextInput_.exchange(false) ? "the camera could not be opened"
                                                        : nullptr;
  if (reason && error) *error = reason;
  return !reason;
}

bool SimulatedBackend::lockForConfiguration(size_t, std::string* error) {
  if (!lockFails_) return true;
  if (error) *error = "the camera is in use by another application";
  return false;
}

void SimulatedBackend::fireRuntimeError(size_t index) {
  reportRuntimeError(*this, index, "the camera stopped sending pictures");
}

void SimulatedBackend::fireRecovered(size_t index) { reportRecovered(*this, index); }

void SimulatedBackend::drift(size_t index, DeviceState& s, double seconds) {
  if (index >= cameras_.size() || !(seconds > 0)) return;
  const DeviceDescription& d = cameras_[index];
  const double k = 1 - std::exp(-seconds / kSettleSeconds);

  const bool lensMoves = std::find(d.focusModes.begin(), d.focusModes.end(), FocusMode::Auto) != d.focusModes.end();
  if (lensMoves && (s.focusMode == FocusMode::Auto || s.focusMode == FocusMode::ContinuousAuto)) {
    s.lensPosition = float(approach(s.lensPosition, kInFocusLensPosition, k, 0.002));
    if (s.focusMode == FocusMode::Auto && s.lensPosition == kInFocusLensPosition) s.focusMode = FocusMode::Locked;
  }

  const Light light = lightOn(s, false);
  const double metered = meteredReflectance(s, d.position) * light.g;
  const double target = kMidGrey * std::exp2(s.exposureTargetBias);
  if (s.exposureMode == ExposureMode::Auto || s.exposureMode == ExposureMode::ContinuousAuto) {
    const double wanted = target / metered * kReferenceExposure;
    const double now = s.exposureDuration.seconds() * s.ISO;
    const double step = std::log2(wanted) - std::log2(now);
    const double p = std::abs(step) < 0.005 ? wanted : now * std::exp2(step * k);
    realiseExposure(p, d.format, s);
    if (s.exposureMode == ExposureMode::Auto && p == wanted) s.exposureMode = ExposureMode::Locked;
  }
  s.exposureTargetOffset =
      float(std::round(100 * std::clamp(std::log2(metered * exposureOf(s) / target), -8.0, 8.0)) / 100);

  if (s.whiteBalanceMode == WhiteBalanceMode::Auto || s.whiteBalanceMode == WhiteBalanceMode::ContinuousAuto) {
    const auto gain = [&](double channel) { return std::clamp(light.g / channel, 1.0, double(d.maxWhiteBalanceGain)); };
    WhiteBalanceGains& g = s.whiteBalanceGains;
    g.red = float(approach(g.red, gain(light.r), k, 0.002));
    g.green = float(approach(g.green, 1, k, 0.002));
    g.blue = float(approach(g.blue, gain(light.b), k, 0.002));
    if (s.whiteBalanceMode == WhiteBalanceMode::Auto && g.red == float(gain(light.r)) && g.green == 1 &&
        g.blue == float(gain(light.b)))
      s.whiteBalanceMode = WhiteBalanceMode::Locked;
  }
}


fnd::Data SimulatedBackend::captureStill(size_t index, const DeviceState& state, double time, int width, int height) {
  if (index >= cameras_.size() || failNextCapture_.exchange(false)) return {};
  const DeviceDescription& d = cameras_[index];
  const auto image = gfx::Image::createByFilling(width, height, gfx::PixelLayout::RGBX, [&](uint8_t* pixels, size_t stride) {
    PictureTarget target;
    target.rgba = pixels;
    target.stride = stride;
    target.width = width;
    target.height = height;
    setSensorMapping(target, d.position);
    drawChart(state, d.hasFlash, true, time, target);
    return true;
  });
  if (!image) return {};
  fnd::Data jpeg = gfx::encodeJPEG(*image, 90);
  if (damageNextCapture_.exchange(false) && jpeg.size() > 600) jpeg.resize(600);
  return jpeg;
}

}  // namespace capture
