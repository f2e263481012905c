/*
 * Chains three kinds of filter over one image, each run working on the result of the run before,
 * so the order of the calls shapes the look. The filters are locals set up afresh on every run,
 * and nothing is cached between runs. The user's values reach the first stage and the very last
 * saturation run; everything between them is fixed.
 */
#include "filters/effect/absurd.h"

#include "engine/filter_descriptor.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/adjust/unsharp_mask.h"
#include "filters/effect/lens_blur.h"

namespace {

// The panel's sliders store pixels per 640 of width.
constexpr PXParameterRow kAbsurdRecord[] = {
    // Both sizes are fractions of the width; the sliders move in pixels of
    // the 640-pixel reference.
    {.internalName = PXAbsurdFilter::kDilationStrengthToWidth, .displayName = "Absurd", .defaultValue = 0.8 / 640,
     .minValue = 0, .maxValue = 64.0 / 640, .minDisplayValue = 1, .maxDisplayValue = 100, .sliderPerStored = 640,
     .minSliderValue = 0, .maxSliderValue = 1},
    {.internalName = PXAbsurdFilter::kBlurRadiusToWidth, .displayName = "Blur", .defaultValue = 3.0 / 640,
     .minValue = 0, .maxValue = 640.0 / 640, .minDisplayValue = 0, .maxDisplayValue = 20, .sliderPerStored = 640,
     .minSliderValue = 0, .maxSliderValue = 20},
    {.internalName = PXAbsurdFilter::kSaturation, .displayName = "Saturation", .defaultValue = 0.5, .minValue = -10,
     .maxValue = 10, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0, .maxSliderValue = 1},
};

constexpr PXFilterDescriptor kAbsurdFilters[] = {
    {.internalName = "absurd",
     .className = "PXAbsurdFilter",
     .displayName = "Absurd",
     .parameters = kAbsurdRecord,
     .make = PXMakeFilter<PXAbsurdFilter>},
};

}  // namespace

PXAbsurdFilter::PXAbsurdFilter() {
  applyDescriptor(PXDescriptorRow(kAbsurdFilters, "PXAbsurdFilter"));
}

bool PXAbsurdFilter::GPUSupported() { return PXDilationFilter::GPUSupported(); }

void PXAbsurdFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  PXDilationFilter dilation;
  // Both stored values are already fractions of the width and are passed on unscaled; the default
  // strength is 0.8 / 640 = 0.00125.
  dilation.setDilationStrengthToWidth(c.getFloatValueForParameter(kDilationStrengthToWidth));
  dilation.setBlurRadiusToWidth(c.getFloatValueForParameter(kBlurRadiusToWidth));
  dilation.process(image);

  PXUnsharpMaskFilter sharpen;
  auto& s = *sharpen.parameterValueContainer();
  s.setFloatValue_forParameter(50, PXUnsharpMaskFilter::kAmount);
  // The radius follows the picture's width: 10 pixels at 640 become 20 at 1280. The float literals
  // matter, as the integer division 10 / 640 would give 0.
  s.setFloatValue_forParameter(10.0f / 640.0f, PXUnsharpMaskFilter::kRadiusToWidth);
  s.setFloatValue_forParameter(0, PXUnsharpMaskFilter::kThreshold);
  // Its Gaussian (12 pixels at the preview) costs several times the rest
  // of the pass on a software rasteriser; the CPU gives the same blur.
  sharpen.setBlurOnCPU(true);
  // The same settings serve both runs, and the second sharpens the already sharpened result.
  sharpen.process(image);
  sharpen.process(image);

  PXSaturationFilter saturation;
  // One filter object makes all three runs. The fixed value 2 has to be in place for the first
  // two, and the user's value replaces it after them; setting it earlier would change the fixed
  // boost.
  saturation.parameterValueContainer()->setFloatValue_forParameter(2, PXSliderAdjustmentParameter);
  saturation.process(image);
  saturation.process(image);
  saturation.parameterValueContainer()->setFloatValue_forParameter(c.getFloatValueForParameter(kSaturation),
                                                                   PXSliderAdjustmentParameter);
  saturation.process(image);
}

std::span<const PXFilterDescriptor> absurdFilterDescriptors() { return kAbsurdFilters; }
