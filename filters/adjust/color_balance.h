#pragma once
// Colour balance: shadows, midtones and highlights tinted separately, on the
// GPU whatever the settings (all factors 0 still draw it). Its panel writes
// the container under the keys below; a program that cannot be built leaves
// the image exactly as it was, with one log line.

#include <array>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "filters/adjust/tone_split.h"

struct PXFilterDescriptor;

// Tints shadows, midtones and highlights separately through two 256-entry
// tables built on the GPU: which tone each level belongs to, and the colour
// shift at each level.
class PXColorBalanceFilter : public PXFilter {
  PX_FILTER_CLASS(PXColorBalanceFilter)

 public:
  // Tone levels / 255 where the shadows end and the highlights begin.
  static constexpr std::string_view kShadowsUpperBoundary = PXShadowsUpperBoundaryKey;
  static constexpr std::string_view kHighlightsLowerBoundary = PXHighlightsLowerBoundaryKey;
  static constexpr double kDefaultShadowsUpperBoundary = 85.0 / 255.0;
  static constexpr double kDefaultHighlightsLowerBoundary = 170.0 / 255.0;
  // -1 to 1, 0 = no change; negative toward cyan, magenta or yellow,
  // positive toward red, green or blue. Index 3 x tone + axis.
  static constexpr std::array<std::string_view, 9> kFactorParameterNames = {
      "shadowsCyanRedFactor",    "shadowsMagentaGreenFactor",    "shadowsYellowBlueFactor",
      "midtonesCyanRedFactor",   "midtonesMagentaGreenFactor",   "midtonesYellowBlueFactor",
      "highlightsCyanRedFactor", "highlightsMagentaGreenFactor", "highlightsYellowBlueFactor",
  };
  // The weight of a factor of 1 in the impact table: 100/255 in single precision.
  static constexpr double kFactorWeight = 0.3921568691730499;

  PXColorBalanceFilter();
  void process(PXImageWrapper& image) override;
  // Fills the fields below from the container (a missing value reads as 0,
  // logged by the container).
  void getParameters();

  double shadowsUpperBoundaryValue() const { return shadowsUpperBoundaryValue_; }
  double highlightsLowerBoundaryValue() const { return highlightsLowerBoundaryValue_; }
  // Indexed 0 shadows, 1 midtones, 2 highlights.
  const std::array<double, 3>& cyanRedFactor() const { return cyanRedFactor_; }
  const std::array<double, 3>& magentaGreenFactor() const { return magentaGreenFactor_; }
  const std::array<double, 3>& yellowBlueFactor() const { return yellowBlueFactor_; }

 private:
  double shadowsUpperBoundaryValue_ = kDefaultShadowsUpperBoundary;
  double highlightsLowerBoundaryValue_ = kDefaultHighlightsLowerBoundary;
  std::array<double, 3> cyanRedFactor_{};
  std::array<double, 3> magentaGreenFactor_{};
  std::array<double, 3> yellowBlueFactor_{};
};

// Registers the class under its class name.
std::span<const PXFilterDescriptor> colorBalanceFilterDescriptors();
