/*
 * Both blurs run the same three steps: resample the picture into polar form, blur it along one
 * axis, resample it back. process reads the parameter and the picture's proportions into
 * parameterValue_ and aspectRatio_, and the later steps take them from there, so they depend on
 * process having run first. The subclasses supply the radius and the middle step. That step runs
 * on the GPU with the strength held in the picture's alpha, or on the CPU with strengths worked
 * out again for each row.
 */
#include "filters/effect/polar_blurs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "filters/shared/stack_blur.h"
#include "filters/shared/map_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

// neutralValue does more than describe the slider: process compares the parameter with it and
// skips the render when they are equal.
constexpr PXParameterRow kPolarBlurParameters[] = {
    {.internalName = PXPolarBlurFilter::kParameter, .displayName = "", .controlType = kPXRegisteredSlider,
     .defaultValue = 0.5, .minValue = 0, .maxValue = 1, .neutralValue = 0, .minDisplayValue = 0,
     .maxDisplayValue = 100},
};

// For a parameter from 0 to 1 the outer edge runs from 0.3 to 0.5, which stays beyond
// kClearAreaSize, so the ramp between the two has a positive width. The shader's uniform and the
// CPU strengths both come from here and must keep agreeing.
float transitionAreaSizeFor(float parameter) { return 0.3f + 0.2f * parameter; }

// The radius for `pixels` (the parameter's share of the width) plus the
// fixed 5. A value set past the record reader (the filter's own setter) may
// be anything, so the radius is held to the stack blur's largest before it
// becomes an int: the widened rows and their sums are sized from it.
int32_t boundedRadius(double pixels) {
  // std::clamp would hand a NaN straight through, and converting it to an int is undefined.
  if (std::isnan(pixels)) return 0;
  // The 5 taken off here makes room for the 5 added below, so the sum never passes
  // StackBlur::kMaxRadius.
  constexpr double kLargest = StackBlur::kMaxRadius - 5;
  // The cast drops the fraction before the 5 is added: 62.5 becomes 62, then 67.
  return static_cast<int32_t>(std::clamp(pixels, -kLargest, kLargest)) + 5;
}

constexpr std::string_view kPolarBlurPrograms[] = {"cartesianToPolar", "polarToCartesian", "gaussianRadiusMapBlur", "pad"};

constexpr PXFilterDescriptor kPolarBlurFilters[] = {
    {.internalName = "radialBlur",
     .className = "PXRadialBlurFilter",
     .displayName = "Radial Blur",
     .menu = {.group = "effect", .position = 1, .ownPanel = false, .icon = "radialblur"},
     .programs = kPolarBlurPrograms,
     .parameters = kPolarBlurParameters,
     .make = PXMakeFilter<PXRadialBlurFilter>},
    {.internalName = "circularBlur",
     .className = "PXCircularBlurFilter",
     .displayName = "Circular Blur",
     .menu = {.group = "effect", .position = 2, .ownPanel = false, .icon = "circularblur"},
     .programs = kPolarBlurPrograms,
     .parameters = kPolarBlurParameters,
     .make = PXMakeFilter<PXCircularBlurFilter>},
};

}  // namespace

// ---------------------------------------------------------------- shared

PXPolarBlurFilter::PXPolarBlurFilter(const PXFilterDescriptor& row) { applyDescriptor(row); }

// A smoothstep between the two edges. With parameter 0.5 the ramp runs from 0.2 to 0.4: distance
// 0.3 gives t = 0.5 and strength 0.5, distance 0.35 gives t = 0.75 and strength about 0.84.
double PXPolarBlurFilter::strengthAtDistance(double distance, float parameter) {
  const double edge0 = kClearAreaSize, edge1 = transitionAreaSizeFor(parameter);
  const double t = std::clamp((distance - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

void PXPolarBlurFilter::process(PXImageWrapper& image) {
  parameterValue_ = parameterValueContainer()->getFloatValueForParameter(kParameter);
  // The finite check is needed beside the comparison, because a NaN equals nothing and would go on
  // into the passes.
  if (parameterValue_ == float(kPolarBlurParameters[0].neutralValue) || !std::isfinite(parameterValue_)) return;
  const auto input = filterPassInput(image);
  if (!input) return;
  const auto width = static_cast<int32_t>(input->size().width);
  // Height over width, because distances are measured in fractions of the width.
  aspectRatio_ = float(input->size().height) / float(input->size().width);
  // The steps work on a wrapper of their own, so a step that cannot run
  // leaves the caller's image as it came.
  PXImageWrapper work;
  work.setTexture(input);
  // The order is fixed and the first failure ends the chain. The radius comes from the width of
  // the original picture, which the polar picture shares.
  if (!cartesianToPolar(work) || !blurPolar(work, blurRadiusFor(parameterValue_, width)) || !polarToCartesian(work)) {
    fnd::logf("%s: a pass could not run; image left unchanged", className());
    return;
  }
  image.setTexture(work.getTexture());
}

bool PXPolarBlurFilter::cartesianToPolar(PXImageWrapper& image) {
  const float transition = transitionAreaSizeFor(parameterValue_);
  const float aspect = aspectRatio_;
  return runFilterPass(image, "cartesianToPolar", image.getSize(), [&](GLuint p) {
    PXUniforms(p).set("aspectRatio", aspect);
    PXUniforms(p).set("clearAreaSize", kClearAreaSize);
    PXUniforms(p).set("transitionAreaSize", transition);
  });
}

// This draws at the size of the picture it is given, so blurPolar has to hand back the width it
// received.
bool PXPolarBlurFilter::polarToCartesian(PXImageWrapper& image) {
  const float aspect = aspectRatio_;
  return runFilterPass(image, "polarToCartesian", image.getSize(),
                  [&](GLuint p) { PXUniforms(p).set("aspectRatio", aspect); });
}

bool PXPolarBlurFilter::blurAlongAxis(PXImageWrapper& image, int32_t radius, bool horizontal, double tcDeltaWidth) {
  // A radius under 1 is success with nothing to do, not a failure that would abandon the render.
  if (radius < 1) return true;
  const gfx::Size size = image.getSize();
  if (!blurRunsOnCPU(radius)) {
    // One texel's step along the blurred axis and none along the other. tcDeltaWidth is read only
    // for a horizontal blur on this path.
    const float delta[2] = {horizontal ? float(1.0 / tcDeltaWidth) : 0.0f,
                            horizontal ? 0.0f : float(1.0 / std::floor(size.height))};
    return runFilterPass(image, "gaussianRadiusMapBlur", size, [&](GLuint p) {
      PXUniforms(p).setInt("blurRadius", radius);
      PXUniforms(p).setVec2("tcDelta", delta);
    });
  }
  const auto input = filterPassInput(image);
  if (!input) return false;
  const auto height = static_cast<int32_t>(size.height);
  const std::vector<float> strengths = rowStrengths(height);
  auto blurred = cpuBlurredTextureOf(input, [&](uint8_t* pixels, int32_t width, int32_t rows) {
    // The strengths form a map one column wide and one entry per row. The last two arguments are
    // opposites, so exactly one axis is blurred.
    mapBlurPixels(pixels, width, rows, {strengths.data(), 1, height}, radius, horizontal, !horizontal);
  });
  if (!blurred) return false;
  image.setTexture(std::move(blurred));
  return true;
}

// The last row lies near the corner of the picture, half a diagonal from the centre: with
// aspectRatio_ 0.75 that is 0.5 x 1.25 = 0.625 of the width. Each row is taken at its middle, so
// row 0 of 100 stands at 0.005 x 0.625, about 0.003.
std::vector<float> PXPolarBlurFilter::rowStrengths(int32_t height) const {
  const double maxDistance = 0.5 * std::sqrt(1.0 + double(aspectRatio_) * aspectRatio_);
  std::vector<float> strengths(static_cast<size_t>(std::max(height, 0)));
  for (int32_t y = 0; y < height; ++y) {
    strengths[size_t(y)] = float(strengthAtDistance((y + 0.5) / height * maxDistance, parameterValue_));
  }
  return strengths;
}

// ---------------------------------------------------------------- radial

PXRadialBlurFilter::PXRadialBlurFilter() : PXPolarBlurFilter(PXDescriptorRow(kPolarBlurFilters, "PXRadialBlurFilter")) {}

// Parameter 0.5 on a width of 1000 gives 125 + 5 = 130.
int32_t PXRadialBlurFilter::radiusFor(float parameter, int32_t width) {
  return boundedRadius(double(parameter) * width * 0.25);
}

// Rows are distances, so blurring down the columns smears the picture outwards from the centre.
bool PXRadialBlurFilter::blurVertical(PXImageWrapper& image, int32_t radius) {
  return blurAlongAxis(image, radius, false, 0);
}

// ---------------------------------------------------------------- circular

PXCircularBlurFilter::PXCircularBlurFilter() : PXPolarBlurFilter(PXDescriptorRow(kPolarBlurFilters, "PXCircularBlurFilter")) {}

// Parameter 0.5 on a width of 1000 gives 50 + 5 = 55.
int32_t PXCircularBlurFilter::radiusFor(float parameter, int32_t width) {
  return boundedRadius(double(parameter) * width / 10);
}

// Uses the parameter of the last process call; before one it is 0 and the radius is 5.
int32_t PXCircularBlurFilter::getBlurRadius(const PXImageWrapper& image) const {
  return radiusFor(parameterValue_, image.getWidth());
}

bool PXCircularBlurFilter::blurPolar(PXImageWrapper& image, int32_t radius) {
  // Stored first, because pad, blurHorizontal and clip all read it and must see the same value.
  blurRadius_ = radius;
  if (!blurRunsOnCPU(radius)) return pad(image) && blurHorizontal(image) && clip(image);
  // On the CPU the rows are widened as they are read, so the widened
  // picture (and its two passes, and its larger read-back) is never made;
  // the result is the one pad, blurHorizontal and clip give.
  const auto input = filterPassInput(image);
  if (!input) return false;
  const std::vector<float> strengths = rowStrengths(static_cast<int32_t>(input->size().height));
  auto blurred = cpuBlurredTextureOf(input, [&](uint8_t* pixels, int32_t width, int32_t height) {
    mapBlurRowsWrapped(pixels, width, height, strengths.data(), radius, radius);
  });
  if (!blurred) return false;
  image.setTexture(std::move(blurred));
  return true;
}

bool PXCircularBlurFilter::pad(PXImageWrapper& image) {
  const gfx::Size size = image.getSize();
  const double padded = size.width + 2.0 * blurRadius_;
  if (padded > gl::Caps::maxTextureSize()) {
    fnd::logf("circular blur: the widened picture (%.0f pixels) exceeds the largest texture (%d); not blurred",
              padded, gl::Caps::maxTextureSize());
    return false;
  }
  // Both are shares of the widened width, and two pads and the picture add up to 1: width 1000
  // with radius 55 gives 1110, so about 0.0495 and 0.9009.
  const float padWidth = float(blurRadius_) / float(padded);
  const float texWidth = float(size.width) / float(padded);
  return runFilterPass(image, "pad", {padded, size.height}, [&](GLuint p) {
    PXUniforms(p).set("padWidth", padWidth);
    PXUniforms(p).set("texWidth", texWidth);
  });
}

// The image is the widened one by now, so the texel step follows the padded width, not the
// original.
bool PXCircularBlurFilter::blurHorizontal(PXImageWrapper& image) {
  return blurAlongAxis(image, blurRadius_, true, std::floor(image.getSize().width));
}

bool PXCircularBlurFilter::clip(PXImageWrapper& image) {
  const auto input = filterPassInput(image);
  if (!input) return false;
  // Undoes pad exactly as long as blurRadius_ has not changed since: 1110 - 2 x 55 = 1000.
  const gfx::Size size{input->size().width - 2.0 * blurRadius_, input->size().height};
  auto target = PXRenderTarget::initWithSize_internalFormat_format_type(size, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!target) return false;
  // Drawn over transparent black, source-over writes the texels as they are
  // (the polar picture's alpha is a strength, not an opacity).
  target->setClearColorRed_green_blue_alpha(0, 0, 0, 0);
  target->setAsCurrentRenderTarget();
  target->drawTexture(*input);
  image.setTexture(std::move(target));
  return true;
}

std::span<const PXFilterDescriptor> polarBlurFilterDescriptors() { return kPolarBlurFilters; }
