#pragma once
// PXHalftoneFilter: the photo printed as a screen of dots, lines or crosses.
// One pass; "style" picks the screen's program from kStyles only, so a record
// can never name another program: an unknown style leaves the image as it
// was, with one log line.

#include <array>
#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXImageWrapper;

class PXHalftoneFilter : public PXFilter {
  PX_FILTER_CLASS(PXHalftoneFilter)

 public:
  static constexpr std::string_view kStyle = "style";
  static constexpr std::string_view kDotSizeToWidth = "dotSizeToWidth";
  static constexpr std::string_view kRotation = "rotation";
  static constexpr std::array<std::string_view, 3> kStyles = {"halftone_dot", "halftone_line", "halftone_cross"};

  PXHalftoneFilter();
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;

  // The uniforms of an image `width` pixels wide: the cell size in pixels and
  // the screen angle in radians, each worked out in double, handed on as float.
  struct Screen {
    float dotSize = 0;
    float rotation = 0;
  };
  static Screen screenFor(double dotSizeToWidth, double rotationDegrees, int32_t width);
  // True for a name in kStyles.
  static bool isKnownStyle(std::string_view style);
};

std::span<const PXFilterDescriptor> halftoneFilterDescriptors();
