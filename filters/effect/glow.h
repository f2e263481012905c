#pragma once
// Glow: a blurred copy of the picture, toned by contrast and brightness, lets
// its light spill over the picture ("glow": out = a + max(b - a, 0) (1 - a)),
// so bright areas spread a soft haze into their surroundings. The blur radius
// is "radius" pixels of a 640-pixel-wide picture, or the fraction of the width
// "radiusToWidth" when the container has no "radius"; at least 1 pixel. The
// blur follows the CPU/GPU rule of blur_choice.h.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXFilterParameterValueContainer;

class PXGlowFilter : public PXFilter {
  PX_FILTER_CLASS(PXGlowFilter)

 public:
  static constexpr std::string_view kRadius = "radius";
  static constexpr std::string_view kRadiusToWidth = "radiusToWidth";
  static constexpr std::string_view kContrast = "contrast";
  static constexpr std::string_view kBrightness = "brightness";

  PXGlowFilter();
  void process(PXImageWrapper& image) override;

  // The blur radius in pixels the container asks for at that image width.
  static int32_t blurRadiusFor(const PXFilterParameterValueContainer& container, int32_t width);
};

std::span<const PXFilterDescriptor> glowFilterDescriptors();
