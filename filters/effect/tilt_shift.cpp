#include "filters/effect/tilt_shift.h"

#include <algorithm>
#include <cmath>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/shared/blurs.h"
#include "filters/effect/lens_blur.h"
#include "filters/shared/map_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

// The panel's ranges: positions and sizes are fractions of the picture
// (a little beyond it allowed), the rotation in radians, the strength 0..1.
constexpr PXParameterDeclaration kTiltShiftRecord[] = {
    pxIntParameter(PXTiltShiftFilter::kMode, PXTiltShiftModeNone, PXTiltShiftModeCircle),
    pxIntParameter(PXTiltShiftFilter::kBlurMode, PXTiltShiftBlurModeLens, PXTiltShiftBlurModeGaussian),
    pxFloatParameter(PXTiltShiftFilter::kAnchorPointX, -1, 2),
    pxFloatParameter(PXTiltShiftFilter::kAnchorPointY, -1, 2),
    pxFloatParameter(PXTiltShiftFilter::kClearAreaSize, 0, 4),
    pxFloatParameter(PXTiltShiftFilter::kTransitionAreaSize, 0, 4),
    pxFloatParameter(PXTiltShiftFilter::kRotate, -100, 100),
    pxFloatParameter(PXTiltShiftFilter::kBlurValue, 0, 1),
};

}  // namespace

PXTiltShiftFilter::PXTiltShiftFilter() {
  setInternalName("tiltShift");
  setName(fnd::localizedString("Tilt Shift"));
  declareRecordParameters(kTiltShiftRecord);
}

gfx::Size PXTiltShiftFilter::blurMapSizeFor(gfx::Size imageSize) {
  // Images under four pixels would get a map of no pixels at all.
  return {std::max(1.0, std::trunc(imageSize.width * 0.25)), std::max(1.0, std::trunc(imageSize.height * 0.25))};
}

int32_t PXTiltShiftFilter::gaussianRadiusFor(double blurValue, int32_t width) {
  const double radius = blurValue * 20 / 640 * width;
  if (!(radius > 0)) return 0;
  return static_cast<int32_t>(std::min(radius, double(StackBlur::kMaxRadius)));
}

void PXTiltShiftFilter::readParameters() {
  const auto& c = *parameterValueContainer();
  anchorPoint_ = {c.getFloatValueForParameter(kAnchorPointX), c.getFloatValueForParameter(kAnchorPointY)};
  clearAreaSize_ = c.getFloatValueForParameter(kClearAreaSize) / 2;
  transitionAreaSize_ = c.getFloatValueForParameter(kTransitionAreaSize);
  rotate_ = c.getFloatValueForParameter(kRotate);
  blurMode_ = c.getIntValueForParameter(kBlurMode);
  blurValue_ = c.getFloatValueForParameter(kBlurValue);
}

std::shared_ptr<PXTexture> PXTiltShiftFilter::generateBlurMap(PXImageWrapper& image) {
  const GLuint program = filterPassProgram("blurMap");
  if (program == 0) return nullptr;
  const auto input = filterPassInput(image);
  if (!input) return nullptr;
  const gfx::Size size = input->size();
  const float aspect = float(int32_t(size.height)) / float(int32_t(size.width));
  return drawFilterPass(*input, program, blurMapSizeFor(size), [&](GLuint p) {
    glUniform1i(glGetUniformLocation(p, "blurRadius"), blurRadius_);
    glUniform1i(glGetUniformLocation(p, "blurMapType"), mode_);
    glUniform1f(glGetUniformLocation(p, "aspectRatio"), aspect);
    glUniform2f(glGetUniformLocation(p, "anchorPoint"), float(anchorPoint_.x), float(anchorPoint_.y));
    glUniform1f(glGetUniformLocation(p, "clearAreaSize"), clearAreaSize());
    glUniform1f(glGetUniformLocation(p, "transitionAreaSize"), outerTransitionSize());
    const float c = std::cos(rotate_), s = std::sin(rotate_);
    const float rotation[4] = {c, -s, s, c};
    glUniformMatrix2fv(glGetUniformLocation(p, "rotationMatrix"), 1, GL_FALSE, rotation);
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
  if (blurMode_ != PXTiltShiftBlurModeLens) {
    result = mapBlurredTextureOf(texture, map, gaussianRadiusFor(blurValue_, image.getWidth()), kMapBlurOnCPU);
  } else {
    PXLensBlur2Filter lens;
    result = lens.lensBlur_sampleRadiusFactor_blurMap(texture, blurValue_, map);
  }
  if (!result) return;
  image.setTexture(std::move(result));
}

void registerTiltShiftFilterClasses() { fnd::registerClass<PXFilter, PXTiltShiftFilter>("PXTiltShiftFilter"); }
