#pragma once
// Absurd: a glowing, over-sharpened, over-saturated picture made of other
// filters: the dilation, the unsharp mask twice (amount 50, 10 pixels per
// 640, threshold 0), saturation 2 twice, then its own "saturation".

#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXImageWrapper;

class PXAbsurdFilter : public PXFilter {
  PX_FILTER_CLASS(PXAbsurdFilter)

 public:
  static constexpr std::string_view kDilationStrengthToWidth = "dilationStrengthToWidth";
  static constexpr std::string_view kBlurRadiusToWidth = "blurRadiusToWidth";
  static constexpr std::string_view kSaturation = "saturation";

  PXAbsurdFilter();
  static bool GPUSupported();
  void process(PXImageWrapper& image) override;
};

std::span<const PXFilterDescriptor> absurdFilterDescriptors();
