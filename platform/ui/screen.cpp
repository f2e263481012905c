#include "platform/ui/screen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include "platform/foundation/user_defaults.h"

namespace ui {
namespace {

constexpr std::string_view kProfileKey = "ScreenProfile";
// What a screen can be: a side from a small phone's to a large desktop's in
// points, a scale from half a pixel per point to four, and no side more
// device pixels than a GL texture surely holds (the screen is drawn into
// one).
constexpr double kMinSide = 100;
constexpr double kMaxSide = 4096;
constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 4;
constexpr double kMaxPixelSide = 8192;

struct ScreenState {
  std::mutex mutex;
  std::optional<ScreenProfile> override;
};

ScreenState& state() {
  static ScreenState screen;
  return screen;
}

// A finite number from `least` to `most` that fills `text` entirely.
std::optional<double> parseNumber(std::string_view text, double least, double most) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || ptr != end || !std::isfinite(value) || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

bool isScreenProfile(std::string_view text) { return parseScreenProfile(text).has_value(); }

// The setting is checked as the settings read it, so a value out of range
// is told once there and reads as unset.
fnd::UserDefaults& declaredDefaults() {
  static const bool declared = [] {
    fnd::UserDefaults::shared().declareRule(kProfileKey, fnd::UserDefaults::stringRule(64, isScreenProfile));
    return true;
  }();
  (void)declared;
  return fnd::UserDefaults::shared();
}

}  // namespace

std::optional<ScreenProfile> parseScreenProfile(std::string_view text) {
  const size_t times = text.find('x');
  const size_t at = text.find('@');
  if (times == std::string_view::npos || at == std::string_view::npos || at < times) return std::nullopt;
  const size_t slash = text.find('/', at);
  const auto width = parseNumber(text.substr(0, times), kMinSide, kMaxSide);
  const auto height = parseNumber(text.substr(times + 1, at - times - 1), kMinSide, kMaxSide);
  const auto scale = parseNumber(text.substr(at + 1, slash == std::string_view::npos ? slash : slash - at - 1),
                                 kMinScale, kMaxScale);
  std::optional<double> nativeScale = scale;
  if (slash != std::string_view::npos) nativeScale = parseNumber(text.substr(slash + 1), kMinScale, kMaxScale);
  if (!width || !height || !scale || !nativeScale) return std::nullopt;
  if (std::max(*width, *height) * std::max(*scale, *nativeScale) > kMaxPixelSide) return std::nullopt;
  return ScreenProfile{{*width, *height}, *scale, *nativeScale};
}

ScreenProfile mainScreen() {
  ScreenState& screen = state();
  {
    std::lock_guard<std::mutex> lock(screen.mutex);
    if (screen.override) return *screen.override;
  }
  // A setting out of range reads as unset: the settings have told it.
  const std::string setting = declaredDefaults().getString(kProfileKey);
  return parseScreenProfile(setting).value_or(ScreenProfile{});
}

void setMainScreenOverride(std::optional<ScreenProfile> profile) {
  ScreenState& screen = state();
  std::lock_guard<std::mutex> lock(screen.mutex);
  screen.override = profile;
}

ScopedScreenOverride::ScopedScreenOverride(const ScreenProfile& profile) {
  ScreenState& screen = state();
  std::lock_guard<std::mutex> lock(screen.mutex);
  previous_ = screen.override;
  screen.override = profile;
}

ScopedScreenOverride::~ScopedScreenOverride() { setMainScreenOverride(previous_); }

}  // namespace ui
