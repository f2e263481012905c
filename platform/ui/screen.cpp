#include "platform/ui/screen.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace ui {
namespace {

constexpr std::string_view kProfileKey = "ScreenProfile";
constexpr double kMaxSide = 10000;
constexpr double kMaxScale = 8;

struct ScreenState {
  std::mutex mutex;
  std::optional<ScreenProfile> override;
  std::string lastRefused;  // so a bad setting is not logged on every read
};

ScreenState& state() {
  static ScreenState screen;
  return screen;
}

// A positive finite number up to `limit` that fills `text` entirely.
std::optional<double> parseNumber(std::string_view text, double limit) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || ptr != end || !std::isfinite(value) || value <= 0 || value > limit) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<ScreenProfile> parseScreenProfile(std::string_view text) {
  const size_t times = text.find('x');
  const size_t at = text.find('@');
  if (times == std::string_view::npos || at == std::string_view::npos || at < times) return std::nullopt;
  const size_t slash = text.find('/', at);
  const auto width = parseNumber(text.substr(0, times), kMaxSide);
  const auto height = parseNumber(text.substr(times + 1, at - times - 1), kMaxSide);
  const auto scale = parseNumber(text.substr(at + 1, slash == std::string_view::npos ? slash : slash - at - 1),
                                 kMaxScale);
  std::optional<double> nativeScale = scale;
  if (slash != std::string_view::npos) nativeScale = parseNumber(text.substr(slash + 1), kMaxScale);
  if (!width || !height || !scale || !nativeScale) return std::nullopt;
  return ScreenProfile{{*width, *height}, *scale, *nativeScale};
}

ScreenProfile mainScreen() {
  ScreenState& screen = state();
  {
    std::lock_guard<std::mutex> lock(screen.mutex);
    if (screen.override) return *screen.override;
  }
  const std::string setting = fnd::UserDefaults::shared().getString(kProfileKey);
  if (setting.empty()) return ScreenProfile{};
  if (auto profile = parseScreenProfile(setting)) return *profile;
  std::lock_guard<std::mutex> lock(screen.mutex);
  if (screen.lastRefused != setting) {
    screen.lastRefused = setting;
    fnd::logf("Screen: setting \"ScreenProfile\" = \"%s\" is not WxH@scale; using 375x667@2", setting.c_str());
  }
  return ScreenProfile{};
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
