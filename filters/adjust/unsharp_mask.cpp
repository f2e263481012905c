/*
 * Sharpens an image against its own blur. process copies the settings into the filter's fields,
 * gets the program and the input texture, blurs that input, and draws the program with both
 * textures at hand. The image takes the result only as the last step, so a blur or draw that fails
 * ends the work before the texture is replaced.
 */
#include "filters/adjust/unsharp_mask.h"

#include <utility>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "platform/gl/gl.h"

namespace {

// Sliders of the dedicated panel (control type 1), labelled there. The radius is stored as a fraction of the width and shown in pixels
// of a 640-pixel-wide reference.
constexpr int32_t kUnsharpMaskSlider = kPXRegisteredSlider;
using USM = PXUnsharpMaskFilter;

// Amount starts at 50 while its neutral value is 0, so a filter left at its defaults does sharpen.
// The rows are filled by position and must keep the field order of PXParameterRow.
constexpr PXParameterRow kUnsharpMaskParameters[] = {
    {USM::kAmount, "Amount", kUnsharpMaskSlider, 50, 0, 100, 0, 0, 100},
    {USM::kRadiusToWidth, "Radius", kUnsharpMaskSlider, 10.0 / 640, 0, 200.0 / 640, 10.0 / 640, 0, 200,
     PXShownForm::Whole, 640},
    {USM::kThreshold, "Threshold", kUnsharpMaskSlider, 0, 0, 100, 0, 0, 100},
    kPXSimpleUIModeRow,
};

constexpr std::string_view kUnsharpMaskPrograms[] = {"unsharpmask"};

constexpr PXFilterDescriptor kUnsharpMaskFilters[] = {
    {.internalName = "unsharpMask",
     .className = "PXUnsharpMaskFilter",
     .displayName = "Sharp",
     .menu = {.group = "adjust", .position = 6, .ownPanel = true, .icon = "unsharpmask"},
     .programs = kUnsharpMaskPrograms,
     .parameters = kUnsharpMaskParameters,
     .make = PXMakeFilter<PXUnsharpMaskFilter>},
};

}  // namespace

PXUnsharpMaskFilter::PXUnsharpMaskFilter() {
  applyDescriptor(PXDescriptorRow(kUnsharpMaskFilters, "PXUnsharpMaskFilter"));
}

void PXUnsharpMaskFilter::getParameters() {
  const auto& c = *parameterValueContainer();
  amountValue_ = c.getFloatValueForParameter(kAmount);
  radiusToWidthValue_ = c.getFloatValueForParameter(kRadiusToWidth);
  thresholdValue_ = c.getFloatValueForParameter(kThreshold);
}

void PXUnsharpMaskFilter::process(PXImageWrapper& image) {
  getParameters();
  if (amountValue_ == 0) return;
  // Looked up before the image is asked for its input, so a missing program ends the work with the
  // image not yet touched.
  const GLuint program = filterPassProgram("unsharpmask");
  if (program == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;
  // The fraction is taken of this image's own width: 10/640 is 10 pixels at a width of 640 and 20
  // at 1280.
  const int32_t radius = blurRadiusForFraction(radiusToWidthValue_, image.getWidth());
  const auto blur = blurOnCPU_ ? blurredTextureOnCPUOf(input, radius) : blurredTextureOf(input, radius);
  if (!blur) return;
  auto result = drawAgainstBlur(program, *input, *blur, [this](GLuint p) {
    // A stored amount of 50 reaches the program as 0.5, while the threshold is passed on unscaled.
    PXUniforms(p).set("amount", amountValue_ / 100);
    PXUniforms(p).set("threshold", thresholdValue_);
  });
  if (!result) return;
  image.setTexture(std::move(result));
}

std::span<const PXFilterDescriptor> unsharpMaskFilterDescriptors() { return kUnsharpMaskFilters; }
