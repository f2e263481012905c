#include "filters/adjust/slider_adjustments.h"

#include <array>
#include <cstdint>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

// Slider items are plain sliders (control type 1) without a label of their
// own: the panel shows the filter's name instead.
constexpr int32_t kSliderControl = 1;

float parameterOf(const PXFilter& filter) {
  return filter.parameterValueContainer()->getFloatValueForParameter(PXSliderAdjustmentParameter);
}

// The luminance-weighted saturation matrix S(s), column-major as the mat3
// uniform takes it: out = s x in + (wr R + wg G + wb B) (1 - s) per channel,
// so 0 is the grey of the weighted luminance and 1 the identity.
std::array<float, 9> saturationMatrix(float s) {
  constexpr float wr = 0.3086f;
  constexpr float wg = 0.6094f;
  constexpr float wb = 0.0820f;
  const double r = (1.0 - double(s)) * double(wr);
  const double g = (1.0 - double(s)) * double(wg);
  const double b = (1.0 - double(s)) * double(wb);
  return {float(s + r), float(r), float(r), float(g), float(s + g), float(g), float(b), float(b), float(s + b)};
}

void setFloat(GLuint program, const char* name, float value) {
  glUniform1f(glGetUniformLocation(program, name), value);
}

void setSaturationMatrix(GLuint program, float s) {
  const std::array<float, 9> matrix = saturationMatrix(s);
  glUniformMatrix3fv(glGetUniformLocation(program, "colorMatrix"), 1, GL_FALSE, matrix.data());
}

}  // namespace

// ---------------------------------------------------------------- brightness

PXBrightnessFilter::PXBrightnessFilter() {
  addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
      PXSliderAdjustmentParameter, "", kSliderControl, 1, 0, 2, -100, 100);
  setInternalName("brightness");
  setName(fnd::localizedString("Brightness"));
}

void PXBrightnessFilter::process(PXImageWrapper& image) {
  const float v = parameterOf(*this);
  if (v == 1.0f) return;
  runFilterPass(image, "brightness", [v](GLuint program) { setFloat(program, "brightnessFactor", v); });
}

// ---------------------------------------------------------------- contrast

PXContrastFilter::PXContrastFilter() {
  addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
      PXSliderAdjustmentParameter, "", kSliderControl, 1, 0, 2, -100, 100);
  setInternalName("contrast");
  setName(fnd::localizedString("Contrast"));
}

void PXContrastFilter::process(PXImageWrapper& image) {
  const float v = parameterOf(*this);
  if (v == 1.0f) return;
  // Both programs before the image is touched: a failure in the second pass
  // must not leave a converted image behind.
  const GLuint pivotProgram = filterPassProgram("desaturation");
  if (pivotProgram == 0) return;
  const GLuint contrastProgram = filterPassProgram("contrast");
  if (contrastProgram == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;

  // A 1 x 1 draw samples the image once, at its centre, through the linear
  // filter: the pivot is the grey of the central pixels, not an average.
  const auto pivotTarget = drawFilterPass(*input, pivotProgram, {1, 1}, nullptr);
  if (!pivotTarget) return;
  uint8_t pivot[4] = {};
  if (!pivotTarget->fillPixelDataToBuffer(pivot)) return;
  const float grey = float(pivot[0]) / 255.0f;
  const auto f0 = float((1.0 - double(v)) * double(grey));

  auto target = drawFilterPass(*input, contrastProgram, input->size(), [v, f0](GLuint program) {
    setFloat(program, "contrastFactor", v);
    setFloat(program, "f0", f0);
  });
  if (!target) return;
  image.setTexture(std::move(target));
}

// ---------------------------------------------------------------- gamma

PXGammaFilter::PXGammaFilter() {
  addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
      PXSliderAdjustmentParameter, "", kSliderControl, 1, 0, 2, -100, 100);
  setInternalName("gamma");
  setName(fnd::localizedString("Gamma"));
}

void PXGammaFilter::process(PXImageWrapper& image) {
  const float v = parameterOf(*this);
  if (v == 1.0f) return;
  runFilterPass(image, "gamma", [v](GLuint program) { setFloat(program, "gammaFactor", v); });
}

// ---------------------------------------------------------------- saturation

PXSaturationFilter::PXSaturationFilter() {
  addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
      PXSliderAdjustmentParameter, "", kSliderControl, 1, 0, 2, -100, 100);
  setInternalName("saturation");
  setName(fnd::localizedString("Saturation"));
}

void PXSaturationFilter::process(PXImageWrapper& image) {
  const float v = parameterOf(*this);
  if (v == 1.0f) return;
  runFilterPass(image, "saturation", [v](GLuint program) { setSaturationMatrix(program, v); });
}

// ---------------------------------------------------------------- vibrance

PXVibranceFilter::PXVibranceFilter() {
  addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
      PXSliderAdjustmentParameter, "", kSliderControl, 1, 0, 2, -100, 100);
  setInternalName("vibrance");
  setName(fnd::localizedString("Vibrance"));
}

void PXVibranceFilter::process(PXImageWrapper& image) {
  const float v = parameterOf(*this);
  if (v == 1.0f) return;
  runFilterPass(image, "vibrance", [v](GLuint program) {
    setFloat(program, "vibranceFactor", v);
    setSaturationMatrix(program, v);
  });
}

// ---------------------------------------------------------------- temperature

PXTemperatureFilter::PXTemperatureFilter() {
  addFloatFilterParameterRegistryItemInternalName_displayName_controlType_defaultValue_minValue_maxValue_minDisplayValue_maxDisplayValue(
      PXSliderAdjustmentParameter, "", kSliderControl, 0, -1, 1, -100, 100);
  setInternalName("temperature");
  setName(fnd::localizedString("Temperature"));
}

void PXTemperatureFilter::process(PXImageWrapper& image) {
  const float v = parameterOf(*this);
  if (v == 0.0f) return;
  const auto shift = float(double(v) * 0.15);
  runFilterPass(image, "temperature", [shift](GLuint program) { setFloat(program, "temperatureFactor", shift); });
}

// ---------------------------------------------------------------- registration

void registerSliderAdjustmentFilterClasses() {
  fnd::registerClass<PXFilter, PXBrightnessFilter>("PXBrightnessFilter");
  fnd::registerClass<PXFilter, PXContrastFilter>("PXContrastFilter");
  fnd::registerClass<PXFilter, PXGammaFilter>("PXGammaFilter");
  fnd::registerClass<PXFilter, PXSaturationFilter>("PXSaturationFilter");
  fnd::registerClass<PXFilter, PXVibranceFilter>("PXVibranceFilter");
  fnd::registerClass<PXFilter, PXTemperatureFilter>("PXTemperatureFilter");
}
