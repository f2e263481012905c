#pragma once
// The split of the tones into shadows, midtones and highlights that colour
// balance and shadows/highlights share: two boundaries stored as levels /
// 255, set on one two-thumb slider in levels 0 to 255. The shadows' upper
// boundary moves over levels 30 to 165, the highlights' lower over 90 to
// 225; a record may hold any fraction.

#include <cstdint>
#include <string_view>

#include "engine/filter_parameter.h"

inline constexpr std::string_view PXShadowsUpperBoundaryKey = "shadowsUpperBoundary";
inline constexpr std::string_view PXHighlightsLowerBoundaryKey = "highlightsLowerBoundary";

constexpr PXParameterRow pxToneBoundaryRow(std::string_view key, int32_t controlType, double level,
                                           double minLevel, double maxLevel) {
  return {.internalName = key,
          .controlType = controlType,
          .defaultValue = level / 255,
          .minValue = 0,
          .maxValue = 1,
          .neutralValue = level / 255,
          .minDisplayValue = 0,
          .maxDisplayValue = 255,
          .sliderPerStored = 255,
          .minSliderValue = minLevel,
          .maxSliderValue = maxLevel};
}
constexpr PXParameterRow pxShadowsUpperBoundaryRow(int32_t controlType) {
  return pxToneBoundaryRow(PXShadowsUpperBoundaryKey, controlType, 85, 30, 165);
}
constexpr PXParameterRow pxHighlightsLowerBoundaryRow(int32_t controlType) {
  return pxToneBoundaryRow(PXHighlightsLowerBoundaryKey, controlType, 170, 90, 225);
}
