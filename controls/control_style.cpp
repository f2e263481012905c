#include "controls/control_style.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace controls {

std::string formatRoundedInteger(double value) {
  const double rounded = value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
  char text[64];
  if (rounded >= double(std::numeric_limits<int>::min()) && rounded <= double(std::numeric_limits<int>::max())) {
    std::snprintf(text, sizeof text, "%d", int(rounded));
  } else {
    std::snprintf(text, sizeof text, "%.0f", rounded);
  }
  return text;
}

std::string formatTwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace controls
