/*
 * Draws the photo through one of three screen programs in a single pass. process checks the style,
 * turns the stored fraction and degrees into pixels and radians with screenFor, then draws into a
 * new target, which replaces the image's texture only if the draw returned one. The descriptor row
 * supplies the parameters, and the constructor finds that row by class name, so the two strings
 * must agree.
 */
#include "filters/art/halftone.h"

#include <algorithm>
#include <numbers>
#include <string>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/gpu_support.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

constexpr PXParameterRow kHalftoneRecord[] = {
    pxStringParameter(PXHalftoneFilter::kStyle, PXHalftoneFilter::kStyles),
    // The size as a fraction of the width; the slider shows pixels of the
    // 640-pixel reference.
    {.internalName = PXHalftoneFilter::kDotSizeToWidth, .displayName = "Dot Size", .defaultValue = 6.0 / 640,
     .minValue = 0, .maxValue = 1, .minDisplayValue = 1, .maxDisplayValue = 10, .sliderPerStored = 640,
     .minSliderValue = 4, .maxSliderValue = 13},
    {.internalName = PXHalftoneFilter::kRotation, .displayName = "Rotation", .defaultValue = 0, .minValue = -360,
     .maxValue = 360, .minDisplayValue = 0, .maxDisplayValue = 360, .minSliderValue = 0, .maxSliderValue = 360},
};

// process hands the style straight to filterPassProgram, so these names are also the style values:
// a style added to kStyles needs its program listed here as well.
constexpr std::string_view kHalftonePrograms[] = {"halftone_dot", "halftone_line", "halftone_cross"};

constexpr PXFilterDescriptor kHalftoneFilters[] = {
    {.internalName = "halftone",
     .className = "PXHalftoneFilter",
     .displayName = "Halftone",
     .menu = {.group = "art", .position = 4, .ownPanel = true, .icon = "halftone"},
     .gpuSupported = &PXHalftoneFilter::GPUSupported,
     .programs = kHalftonePrograms,
     .parameters = kHalftoneRecord,
     .make = PXMakeFilter<PXHalftoneFilter>},
};

}  // namespace

PXHalftoneFilter::PXHalftoneFilter() {
  applyDescriptor(PXDescriptorRow(kHalftoneFilters, "PXHalftoneFilter"));
}

// The extension gives OpenGL ES 2 fragment shaders dFdx, dFdy and fwidth.
bool PXHalftoneFilter::GPUSupported() { return gl::hasExtension("GL_OES_standard_derivatives"); }

bool PXHalftoneFilter::isKnownStyle(std::string_view style) {
  return std::find(kStyles.begin(), kStyles.end(), style) != kStyles.end();
}

// A fraction of the width keeps the number of cells across the same at any size: 6/640 gives 6
// pixels at width 640 and 12 at 1280, about 107 cells either way.
PXHalftoneFilter::Screen PXHalftoneFilter::screenFor(double dotSizeToWidth, double rotationDegrees,
                                                     int32_t width) {
  return {static_cast<float>(dotSizeToWidth * static_cast<double>(width)),
          static_cast<float>(rotationDegrees * std::numbers::pi / 180.0)};
}

void PXHalftoneFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  const std::string style = c.getStringValueForParameter(kStyle).value_or("");
  if (!isKnownStyle(style)) {
    fnd::logf("halftone: unknown style \"%s\"; image left unchanged", fnd::printableForLog(style).c_str());
    return;
  }
  const Screen screen =
      screenFor(c.getFloatValueForParameter(kDotSizeToWidth), c.getFloatValueForParameter(kRotation), image.getWidth());
  const GLuint program = filterPassProgram(style);
  if (program == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;
  const float w = input->size().width, h = input->size().height;
  auto target = drawFilterPass(*input, program, input->size(), [&](GLuint p) {
    PXUniforms(p).set("dotSize", screen.dotSize);
    PXUniforms(p).set("rotation", screen.rotation);
    PXUniforms(p).set("dims", w, h);
    // The step of one pixel in coordinates that run from 0 to 1: 1/1280 across for a picture 1280
    // wide.
    PXUniforms(p).set("one", 1.0f / w, 1.0f / h);
  });
  // A null target leaves the image with the texture it came with.
  if (target) image.setTexture(std::move(target));
}

std::span<const PXFilterDescriptor> halftoneFilterDescriptors() { return kHalftoneFilters; }
