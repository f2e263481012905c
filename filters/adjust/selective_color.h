#pragma once
// Selective colour: nine colour ranges shifted separately, in one GPU pass
// whatever the settings (a neutral setting still draws it). Its panel
// writes the container under the keys below and confirms the filter like
// any other; a range's array shorter than the filter reads leaves the image
// exactly as it was, with one log line, as does a program that cannot be
// built.

#include <array>
#include <span>
#include <string_view>

#include "engine/filter.h"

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

// Registers the class under its class name.
std::span<const PXFilterDescriptor> selectiveColorFilterDescriptors();
