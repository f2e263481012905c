/*
 * Blurs the picture by a map that says how strongly each place is affected. process reads the mode
 * and the other settings into members, generateBlurMap draws the map from them at a quarter of the
 * size, and either the Gaussian or the lens blur then applies it to the full picture. The caller's
 * texture is replaced only at the very end, once a result exists.
 */
#include "filters/effect/tilt_shift.h"

#include <algorithm>
#include <cmath>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/shared/stack_blur.h"
#include "filters/effect/lens_blur.h"
#include "filters/shared/map_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

// The panel's ranges: positions and sizes are fractions of the picture
// (a little beyond it allowed), the rotation in radians, the strength 0..1.
// The transition's slider moves over 0.1 to 0.3 of the width; a record may
// hold any width up to the bound.
constexpr PXParameterRow kTiltShiftRecord[] = {
    pxIntParameter(PXTiltShiftFilter::kMode, PXTiltShiftModeNone, PXTiltShiftModeCircle),
    pxIntParameter(PXTiltShiftFilter::kBlurMode, PXTiltShiftBlurModeLens, PXTiltShiftBlurModeGaussian),
    pxFloatParameter(PXTiltShiftFilter::kAnchorPointX, -1, 2),
    pxFloatParameter(PXTiltShiftFilter::kAnchorPointY, -1, 2),
    pxFloatParameter(PXTiltShiftFilter::kClearAreaSize, 0, 4),
    {.internalName = PXTiltShiftFilter::kTransitionAreaSize, .defaultValue = 0.2, .minValue = 0, .maxValue = 4,
     .minDisplayValue = 20, .maxDisplayValue = 100, .minSliderValue = 0.1, .maxSliderValue = 0.3},
    pxFloatParameter(PXTiltShiftFilter::kRotate, -100, 100),
    {.internalName = PXTiltShiftFilter::kBlurValue, .defaultValue = 0.5, .minValue = 0, .maxValue = 1,
     .minDisplayValue = 0, .maxDisplayValue = 100},
};

constexpr std::string_view kTiltShiftPrograms[] = {"blurMap"};

constexpr PXFilterDescriptor kTiltShiftFilters[] = {
    {.internalName = "tiltShift",
     .className = "PXTiltShiftFilter",
     .displayName = "Tilt Shift",
     .menu = {.group = "effect", .position = 0, .ownPanel = true, .icon = "tiltshift"},
     .programs = kTiltShiftPrograms,
     .parameters = kTiltShiftRecord,
     .make = PXMakeFilter<PXTiltShiftFilter>},
};

}  // namespace

PXTiltShiftFilter::PXTiltShiftFilter() {
  applyDescriptor(PXDescriptorRow(kTiltShiftFilters, "PXTiltShiftFilter"));
}

// Each side is quartered and truncated: 1023 x 3 gives 255 x 1, the 1 coming from the lower bound.
gfx::Size PXTiltShiftFilter::blurMapSizeFor(gfx::Size imageSize) {
  // Images under four pixels would get a map of no pixels at all.
  return {std::max(1.0, std::trunc(imageSize.width * 0.25)), std::max(1.0, std::trunc(imageSize.height * 0.25))};
}

// Full strength is 20 pixels on a picture 640 wide and scales with the width, so the look holds at
// any size: 0.5 on a width of 1280 gives 20.
int32_t PXTiltShiftFilter::gaussianRadiusFor(double blurValue, int32_t width) {
  const double radius = blurValue * 20 / 640 * width;
  // Written as a negation so that a NaN also ends up as 0.
  if (!(radius > 0)) return 0;
  // The limit is applied while the value is still a double, as an oversized one could not be
  // converted to an int.
  return static_cast<int32_t>(std::min(radius, double(StackBlur::kMaxRadius)));
}

// Fills what generateBlurMap and the blur read, except mode_, which process has read already.
void PXTiltShiftFilter::readParameters() {
  const auto& c = *parameterValueContainer();
  anchorPoint_ = {c.getFloatValueForParameter(kAnchorPointX), c.getFloatValueForParameter(kAnchorPointY)};
  // Halved here, so the member differs from the recorded setting: 0.4 is kept as 0.2.
  clearAreaSize_ = c.getFloatValueForParameter(kClearAreaSize) / 2;
  transitionAreaSize_ = c.getFloatValueForParameter(kTransitionAreaSize);
  rotate_ = c.getFloatValueForParameter(kRotate);
  blurMode_ = c.getIntValueForParameter(kBlurMode);
  blurValue_ = c.getFloatValueForParameter(kBlurValue);
}

std::shared_ptr<PXTexture> PXTiltShiftFilter::generateBlurMap(PXImageWrapper& image) {
  // Checked before filterPassInput, so a failed build leaves the image alone, its form included.
  const GLuint program = filterPassProgram("blurMap");
  if (program == 0) return nullptr;
  const auto input = filterPassInput(image);
  if (!input) return nullptr;
  const gfx::Size size = input->size();
  const float aspect = float(int32_t(size.height)) / float(int32_t(size.width));
  // The map comes back as a texture of its own; the image keeps its picture, which process still
  // has to blur.
  return drawFilterPass(*input, program, blurMapSizeFor(size), [&](GLuint p) {
    PXUniforms(p).setInt("blurRadius", blurRadius_);
    PXUniforms(p).setInt("blurMapType", mode_);
    PXUniforms(p).set("aspectRatio", aspect);
    PXUniforms(p).set("anchorPoint", float(anchorPoint_.x), float(anchorPoint_.y));
    PXUniforms(p).set("clearAreaSize", clearAreaSize());
    PXUniforms(p).set("transitionAreaSize", outerTransitionSize());
    const float c = std::cos(rotate_), s = std::sin(rotate_);
    // The angle is in radians; at 0 this is the identity.
    const float rotation[4] = {c, -s, s, c};
    PXUniforms(p).setMatrix2("rotationMatrix", rotation);
  });
}

void PXTiltShiftFilter::process(PXImageWrapper& image) {
  mode_ = parameterValueContainer()->getIntValueForParameter(kMode);
  if (mode_ == PXTiltShiftModeNone) return;
  readParameters();
  const auto map = generateBlurMap(image);
  if (!map) return;
  const auto texture = image.getTexture();
  std::shared_ptr<PXTexture> result;
  // Every mode other than the lens takes the Gaussian branch.
  if (blurMode_ != PXTiltShiftBlurModeLens) {
    // The radius is based on the full picture's width, not on that of the smaller map.
    result = mapBlurredTextureOf(texture, map, gaussianRadiusFor(blurValue_, image.getWidth()), kMapBlurOnCPU);
  } else {
    PXLensBlur2Filter lens;
    result = lens.lensBlur_sampleRadiusFactor_blurMap(texture, blurValue_, map);
  }
  // A blur that gave nothing leaves the picture as it was.
  if (!result) return;
  image.setTexture(std::move(result));
}

std::span<const PXFilterDescriptor> tiltShiftFilterDescriptors() { return kTiltShiftFilters; }
