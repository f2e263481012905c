#pragma once
// Colour map: one "colorMap" pass (a false-colour ramp) mixed with the
// picture by "factor".

#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXImageWrapper;

class PXColorMapFilter : public PXFilter {
  PX_FILTER_CLASS(PXColorMapFilter)

 public:
  static constexpr std::string_view kFactor = "factor";
  PXColorMapFilter();
  void process(PXImageWrapper& image) override;
};

std::span<const PXFilterDescriptor> colorMapFilterDescriptors();
