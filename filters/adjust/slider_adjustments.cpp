#include "filters/adjust/slider_adjustments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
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

// The gamma curve of v as a 256 x 1 table, entry i = 255 (i / 255)^(1/v)
// rounded, in R, G and B. v at the slider's far end (0) would divide by
// zero; at 0.01 the curve is already dark for everything but near-white.
// Nearest sampling returns each entry exactly. nullptr when the texture
// cannot be made (logged by PXTexture).
std::shared_ptr<PXTexture> gammaTable(float v) {
  const double exponent = 1.0 / double(v > 0.01f ? v : 0.01f);
  uint8_t entries[PXTexture::kLutEntries * 4];
  for (int i = 0; i < PXTexture::kLutEntries; ++i) {
    const auto level = uint8_t(std::lround(255.0 * std::pow(i / 255.0, exponent)));
    entries[i * 4] = entries[i * 4 + 1] = entries[i * 4 + 2] = level;
    entries[i * 4 + 3] = 255;
  }
  auto table = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(PXTexture::kLutEntries), 1}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, entries, GL_CLAMP_TO_EDGE);
  if (!table || table->texture() == 0) return nullptr;
  glBindTexture(GL_TEXTURE_2D, table->texture());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return table;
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
  std::shared_ptr<PXTexture> table = (table_ && tableValue_ == v) ? table_ : gammaTable(v);
  if (!table) return;
  if (canCacheResources()) {
    table_ = table;
    tableValue_ = v;
  }
  runFilterPass(image, "gamma", [&table](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texGamma", *table, 1);
  });
}

void PXGammaFilter::cleanCachedResources() { table_.reset(); }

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
  // The program's form of "move toward S(v) x colour by 1 - spread x
  // min(v, 1)": S(v) x c - c = (1 - v) (L - c).
  const double pull = 1.0 - double(v);
  const float vibrancePull[2] = {float(pull), float(pull * double(std::min(v, 1.0f)))};
  runFilterPass(image, "vibrance", [&vibrancePull](GLuint program) {
    glUniform2fv(glGetUniformLocation(program, "vibrancePull"), 1, vibrancePull);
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
