#pragma once
// Monochrome: the grey of each pixel through optional tone and tint tables,
// on the GPU. The monochrome panels write the container under the keys
// below; a table file that does not load (or a name that is a path) leaves
// the image exactly as it was, with one log line, as does a program that
// cannot be built.

#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;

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

// Registers the class under its class name.
std::span<const PXFilterDescriptor> monochromeFilterDescriptors();
