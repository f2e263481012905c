/*
 * Splits the colour channels sideways in a single "redBlue" pass. The constructor takes names and
 * parameters from the descriptor row, and process reads the strength at each render and sends it
 * with three fixed offsets.
 */
#include "filters/effect/red_blue.h"

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "platform/gl/gl.h"

namespace {

// How much of the effect is mixed over the picture.
constexpr PXParameterRow kRedBlueRecord[] = {
    {.internalName = PXRedBlueFilter::kFactor, .defaultValue = 0.5, .minValue = 0, .maxValue = 1,
     .minDisplayValue = 0, .maxDisplayValue = 1},
};

constexpr std::string_view kRedBluePrograms[] = {"redBlue"};

constexpr PXFilterDescriptor kRedBlueFilters[] = {
    {.internalName = "redBlue",
     .className = "PXRedBlueFilter",
     .displayName = "Red Blue",
     .programs = kRedBluePrograms,
     .parameters = kRedBlueRecord,
     .make = PXMakeFilter<PXRedBlueFilter>},
};

}  // namespace

// The row is looked up by class name, so this string must match the className in the table.
PXRedBlueFilter::PXRedBlueFilter() {
  applyDescriptor(PXDescriptorRow(kRedBlueFilters, "PXRedBlueFilter"));
}

void PXRedBlueFilter::process(PXImageWrapper& image) {
  const float factor = parameterValueContainer()->getFloatValueForParameter(kFactor);
  runFilterPass(image, "redBlue", [factor](GLuint p) {
    PXUniforms(p).set("factor", factor);
    // The offsets are shares of the picture, so the split grows with it: at 1000 pixels wide, red
    // and blue each shift 10 pixels, in opposite directions, while green stays in place.
    PXUniforms(p).set("offsetRed", -0.01f, 0.0f);
    PXUniforms(p).set("offsetGreen", 0.0f, 0.0f);
    PXUniforms(p).set("offsetBlue", 0.01f, 0.0f);
  });
}

std::span<const PXFilterDescriptor> redBlueFilterDescriptors() { return kRedBlueFilters; }
