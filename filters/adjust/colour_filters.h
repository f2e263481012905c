#pragma once
// The colour filters that dedicated panels drive: selective colour, channel
// mixer, colour balance and monochrome. They have no float registry items;
// their panels write the container under the keys below (the one list of
// them, which the panels and the tests use too) and confirm the filter like
// any other.
//
// Each runs on the GPU whatever its settings (a neutral setting still draws
// its pass). Input that would give a wrong picture leaves the image exactly
// as it was, with one log line: a parameter array shorter than the filter
// reads, a table file that does not load, a program that cannot be built.

#include <array>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "filters/adjust/tone_split.h"

struct PXFilterDescriptor;

// Shifts nine colour ranges separately. Each range's key holds 4 floats,
// -1 to 1, 0 = no change: cyan (-) .. red (+), magenta .. green, yellow ..
// blue, and the black amount (+ darker).
class PXSelectiveColorFilter : public PXFilter {
  PX_FILTER_CLASS(PXSelectiveColorFilter)

 public:
  static constexpr size_t kValuesPerRange = 4;
  // In the order the program takes them.
  static constexpr std::array<std::string_view, 9> kRangeParameterNames = {
      "redParameters",     "yellowParameters", "greenParameters",   "cyanParameters",  "blueParameters",
      "magentaParameters", "whiteParameters",  "neutralParameters", "blackParameters",
  };

  PXSelectiveColorFilter();
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
};

// Rebuilds each output channel from the input channels: out.c = row_c[0] R
// + row_c[1] G + row_c[2] B + row_c[3]. The identity rows are neutral.
class PXChannelMixerFilter : public PXFilter {
  PX_FILTER_CLASS(PXChannelMixerFilter)

 public:
  static constexpr size_t kValuesPerRow = 4;
  // The red, green and blue output rows.
  static constexpr std::array<std::string_view, 3> kRowParameterNames = {
      "redParameters",
      "greenParameters",
      "blueParameters",
  };

  PXChannelMixerFilter();
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
};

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

// A black-and-white image: the grey of each pixel, mapped through an optional
// tone table, coloured through an optional tint table, at the strength
// "blendFactor" (1 full). The monochrome preset panel names it.
class PXMonochromeFilter : public PXFilter {
  PX_FILTER_CLASS(PXMonochromeFilter)

 public:
  static constexpr std::string_view kBlendFactor = kPXBlendFactor;
  // A tone table file ("lut_b1.tex"), or kNoLut. Absent reads as kNoLut.
  static constexpr std::string_view kLutFilename = "lutFilename";
  // The monochrome panel's tint, by row of PXMonochromeTintLutFilenames.
  static constexpr std::string_view kTintIndex = "currentTintIndex";
  static constexpr std::string_view kNoLut = "none";
  // A tint table file ("lut_t0.tex" is no tint). Absent means no tint.
  static constexpr std::string_view kTintLutFilename = "tintLutFilename";

  PXMonochromeFilter();
  void process(PXImageWrapper& image) override;
};

// Registers the four classes under their class names.
std::span<const PXFilterDescriptor> colourFilterDescriptors();
