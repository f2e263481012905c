#pragma once
// Red blue: red and blue read 1 % of the width apart in opposite directions
// (the "redBlue" pass), mixed with the picture by "factor".

#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXImageWrapper;

class PXRedBlueFilter : public PXFilter {
  PX_FILTER_CLASS(PXRedBlueFilter)

 public:
  static constexpr std::string_view kFactor = "factor";
  PXRedBlueFilter();
  void process(PXImageWrapper& image) override;
};

std::span<const PXFilterDescriptor> redBlueFilterDescriptors();
