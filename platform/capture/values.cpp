#include "platform/capture/values.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"

namespace capture {

int compareDurations(const Duration& a, const Duration& b) {
  if (!a.isValid() || !b.isValid()) return int(a.isValid()) - int(b.isValid());
  const __int128 left = __int128(a.value) * b.timescale;
  const __int128 right = __int128(b.value) * a.timescale;
  return left < right ? -1 : left > right ? 1 : 0;
}

// ---- white balance model --------------------------------------------------
//
// In log space the red and blue gains (green at 1) move linearly with the
// light's mired value (10^6 / kelvin) and together with the tint, so the
// model has an exact inverse. Fitted so that a 5000 K light needs about 1.9
// red and 1.8 blue, a 2000 K light about 1.1 red and 3.4 blue.

namespace {
constexpr double kMiredRef = 200;
const double kLogRed = std::log(1.9);
const double kLogBlue = std::log(1.8);
constexpr double kRedPerMired = 0.0018;
constexpr double kBluePerMired = 0.0021;
constexpr double kPerTint = 0.0017;
}  // namespace

WhiteBalanceGains gainsForTemperatureAndTint(TemperatureAndTint values) {
  if (!std::isfinite(values.temperature) || !std::isfinite(values.tint) || values.temperature <= 0) {
    fnd::logf("Capture: no white balance gains for %g K and tint %g", values.temperature, values.tint);
    return {0, 0, 0};
  }
  const double d = 1e6 / values.temperature - kMiredRef;
  const double red = kLogRed - kRedPerMired * d + kPerTint * values.tint;
  const double blue = kLogBlue + kBluePerMired * d + kPerTint * values.tint;
  return {float(std::exp(red)), 1.0f, float(std::exp(blue))};
}

TemperatureAndTint temperatureAndTintForGains(WhiteBalanceGains gains) {
  if (!(gains.red > 0) || !(gains.green > 0) || !(gains.blue > 0) || !std::isfinite(gains.red) ||
      !std::isfinite(gains.green) || !std::isfinite(gains.blue)) {
    fnd::logf("Capture: no temperature for gains %g %g %g", gains.red, gains.green, gains.blue);
    return {0, 0};
  }
  const double red = std::log(double(gains.red) / gains.green) - kLogRed;
  const double blue = std::log(double(gains.blue) / gains.green) - kLogBlue;
  const double d = (blue - red) / (kBluePerMired + kRedPerMired);
  const double tint = (red + kRedPerMired * d) / kPerTint;
  const double mired = std::max(1.0, kMiredRef + d);
  return {float(1e6 / mired), float(tint)};
}

}  // namespace capture
