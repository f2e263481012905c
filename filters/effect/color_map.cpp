/*
 * Declares one filter in a static descriptor table and draws it with a single pass. The row ties
 * the class name to its program, its parameter row and its factory; the constructor looks that row
 * up by class name, so the two strings must stay equal.
 */
#include "filters/effect/color_map.h"

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "platform/gl/gl.h"

namespace {

// How much of the effect is mixed over the picture; the colour map panel's
// slider shows it as it is stored.
constexpr PXParameterRow kColorMapRecord[] = {
    {.internalName = PXColorMapFilter::kFactor, .defaultValue = 0.5, .minValue = 0, .maxValue = 1,
     .minDisplayValue = 0, .maxDisplayValue = 1},
};

constexpr std::string_view kColorMapPrograms[] = {"colorMap"};

constexpr PXFilterDescriptor kColorMapFilters[] = {
    {.internalName = "colorMap",
     .className = "PXColorMapFilter",
     .displayName = "colorMap",
     .programs = kColorMapPrograms,
     .parameters = kColorMapRecord,
     .make = PXMakeFilter<PXColorMapFilter>},
};

}  // namespace

PXColorMapFilter::PXColorMapFilter() {
  applyDescriptor(PXDescriptorRow(kColorMapFilters, "PXColorMapFilter"));
}

void PXColorMapFilter::process(PXImageWrapper& image) {
  // Read once here and captured by value, so the uniform callback needs neither the container nor
  // this filter.
  const float factor = parameterValueContainer()->getFloatValueForParameter(kFactor);
  runFilterPass(image, "colorMap", [factor](GLuint p) { PXUniforms(p).set("factor", factor); });
}

std::span<const PXFilterDescriptor> colorMapFilterDescriptors() { return kColorMapFilters; }
