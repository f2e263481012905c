/*
 * Prepares the light in a side texture and merges it in one last pass. The input is blurred, the
 * blurred copy goes into a temporary image that the contrast and brightness filters process in
 * turn, and the final pass draws the sharp input with that result as a second texture. The
 * caller's image receives its new texture last, so a step that fails returns before the picture is
 * replaced.
 */
#include "filters/effect/glow.h"

#include <algorithm>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/shared/blur_choice.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"

namespace {

constexpr double kReferenceWidth = 640;

constexpr PXParameterRow kGlowParameters[] = {
    {.internalName = PXGlowFilter::kRadius, .displayName = "Radius", .controlType = kPXRegisteredSlider,
     .defaultValue = 10, .minValue = 0, .maxValue = 50, .neutralValue = 10, .minDisplayValue = 0,
     .maxDisplayValue = 50},
    {.internalName = PXGlowFilter::kContrast, .displayName = "Contrast", .controlType = kPXRegisteredSlider,
     .defaultValue = 1, .minValue = 0.2, .maxValue = 1.8, .neutralValue = 1, .minDisplayValue = -100,
     .maxDisplayValue = 100},
    {.internalName = PXGlowFilter::kBrightness, .displayName = "Brightness", .controlType = kPXRegisteredSlider,
     .defaultValue = 1, .minValue = 0.4, .maxValue = 1.6, .neutralValue = 1, .minDisplayValue = -100,
     .maxDisplayValue = 100},
    // The radius as a fraction of the width, read when there is no "radius":
    // the slider's range over the 640-pixel reference.
    pxFloatParameter(PXGlowFilter::kRadiusToWidth, 0, 50 / kReferenceWidth),
};

// Shared by the descriptor and process, so the declared program and the one drawn with cannot
// drift apart.
constexpr std::string_view kGlowPrograms[] = {"glow"};

constexpr PXFilterDescriptor kGlowFilters[] = {
    {.internalName = "glow",
     .className = "PXGlowFilter",
     .displayName = "Glow",
     .menu = {.group = "effect", .position = 3, .ownPanel = false, .icon = "glow"},
     .programs = kGlowPrograms,
     .parameters = kGlowParameters,
     .make = PXMakeFilter<PXGlowFilter>},
};

}  // namespace

PXGlowFilter::PXGlowFilter() { applyDescriptor(kGlowFilters[0]); }

int32_t PXGlowFilter::blurRadiusFor(const PXFilterParameterValueContainer& container, int32_t width) {
  // Presence decides, not value: a stored radius of 0 still wins over radiusToWidth. The default
  // 10 becomes 10 / 640 = 0.015625, which is 30 pixels of a 1920-pixel-wide picture.
  const double fraction = container.doesParameterExist(kRadius)
                              ? container.getFloatValueForParameter(kRadius) / kReferenceWidth
                              : container.getFloatValueForParameter(kRadiusToWidth);
  return std::max(1, blurRadiusForFraction(fraction, width));
}

void PXGlowFilter::process(PXImageWrapper& image) {
  // Fetched before the blur, so an unavailable program costs no blurring.
  const GLuint program = filterPassProgram(kGlowPrograms[0]);
  if (program == 0) return;
  const auto& c = *parameterValueContainer();
  const auto input = filterPassInput(image);
  if (!input) return;
  const auto blurred = blurredTextureOf(input, blurRadiusFor(c, image.getWidth()));
  if (!blurred) return;
  PXImageWrapper glow;
  glow.setTexture(blurred);
  // Both helper filters read their amount from the same slider key in their own containers, so
  // this filter's two values are copied across under that key.
  PXContrastFilter contrast;
  contrast.parameterValueContainer()->setFloatValue_forParameter(c.getFloatValueForParameter(kContrast),
                                                                 PXSliderAdjustmentParameter);
  contrast.process(glow);
  PXBrightnessFilter brightness;
  brightness.parameterValueContainer()->setFloatValue_forParameter(c.getFloatValueForParameter(kBrightness),
                                                                   PXSliderAdjustmentParameter);
  brightness.process(glow);
  // Taken from the wrapper again, since the toned result is whatever texture it holds now, not
  // necessarily the blurred one put in above.
  const auto light = glow.getTexture();
  if (!light) return;
  // The unblurred input is the pass's main texture and sets the output size; the toned light goes
  // to unit 1.
  auto target = drawFilterPass(*input, program, input->size(), [&](GLuint p) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(p, "texBlur", *light, 1);
  });
  if (!target) return;
  image.setTexture(std::move(target));
}

std::span<const PXFilterDescriptor> glowFilterDescriptors() { return kGlowFilters; }
