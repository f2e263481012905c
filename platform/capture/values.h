#pragma once
// The values a camera's controls take that are more than a number: exposure
// durations as fractions of a second, white balance gains, and the model
// between gains and a light's temperature and tint.

#include <cstdint>

namespace capture {

// A time as value over timescale seconds (1/125 s is {1, 125}).
struct Duration {
  int64_t value = 0;
  int32_t timescale = 0;
  bool isValid() const { return timescale > 0 && value >= 0; }
  double seconds() const { return isValid() ? double(value) / timescale : 0; }
  friend bool operator==(const Duration&, const Duration&) = default;
};
// Compares the times, not the fractions ({1, 2} == {2, 4}); invalid ones
// order first.
int compareDurations(const Duration& a, const Duration& b);

// Custom exposure arguments that keep the device's current duration or ISO.
inline constexpr Duration kExposureDurationCurrent{};
inline constexpr float kISOCurrent = 0;

struct WhiteBalanceGains {
  float red = 1, green = 1, blue = 1;
  friend bool operator==(const WhiteBalanceGains&, const WhiteBalanceGains&) = default;
};
struct TemperatureAndTint {
  float temperature = 0;  // kelvin
  float tint = 0;         // positive toward green
};

// The white balance model: gains with green at 1 for a light of the given
// temperature and tint, and its exact inverse (gains are compared by their
// ratios, so any common scale gives the same light).
WhiteBalanceGains gainsForTemperatureAndTint(TemperatureAndTint values);
TemperatureAndTint temperatureAndTintForGains(WhiteBalanceGains gains);

}  // namespace capture
