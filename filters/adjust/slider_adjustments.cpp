#include "filters/adjust/slider_adjustments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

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

// ---------------------------------------------------------------- the family table

// Slider items are plain sliders (control type 1) without a label of their
// own: the panel shows the filter's name instead.
constexpr int32_t kSliderControl = 1;

// The gain-like adjustments store 0..2 with 1 as no change; the slider shows
// -100..100.
constexpr PXFloatParameterDeclaration kGain = {
    .internalName = PXSliderAdjustmentParameter,
    .displayName = "",
    .controlType = kSliderControl,
    .defaultValue = 1,
    .minValue = 0,
    .maxValue = 2,
    .neutralValue = 1,
    .minDisplayValue = -100,
    .maxDisplayValue = 100,
};

constexpr PXFloatParameterDeclaration kShift = {
    .internalName = PXSliderAdjustmentParameter,
    .displayName = "",
    .controlType = kSliderControl,
    .defaultValue = 0,
    .minValue = -1,
    .maxValue = 1,
    .neutralValue = 0,
    .minDisplayValue = -100,
    .maxDisplayValue = 100,
};

std::optional<PXFilterPassUniforms> brightnessUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture&, GLuint) {
  return [v](GLuint program) { setFloat(program, "brightnessFactor", v); };
}

// The pivot is measured by a 1 x 1 draw, which samples the image once, at
// its centre, through the linear filter: the grey of the central pixels, not
// an average.
std::optional<PXFilterPassUniforms> contrastUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture& input,
                                                     GLuint pivotProgram) {
  const auto pivotTarget = drawFilterPass(input, pivotProgram, {1, 1}, nullptr);
  if (!pivotTarget) return std::nullopt;
  uint8_t pivot[4] = {};
  if (!pivotTarget->fillPixelDataToBuffer(pivot)) return std::nullopt;
  const float grey = float(pivot[0]) / 255.0f;
  const auto f0 = float((1.0 - double(v)) * double(grey));
  return [v, f0](GLuint program) {
    setFloat(program, "contrastFactor", v);
    setFloat(program, "f0", f0);
  };
}

std::optional<PXFilterPassUniforms> gammaUniforms(PXSliderAdjustmentFilter& filter, float v, const PXTexture&, GLuint) {
  // Only the gamma filter's row names this function.
  std::shared_ptr<PXTexture> table = static_cast<PXGammaFilter&>(filter).tableFor(v);
  if (!table) return std::nullopt;
  return [table](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texGamma", *table, 1);
  };
}

std::optional<PXFilterPassUniforms> saturationUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture&, GLuint) {
  return [v](GLuint program) { setSaturationMatrix(program, v); };
}

std::optional<PXFilterPassUniforms> vibranceUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture&, GLuint) {
  // The program's form of "move toward S(v) x colour by 1 - spread x
  // min(v, 1)": S(v) x c - c = (1 - v) (L - c).
  const double pull = 1.0 - double(v);
  const std::array<float, 2> vibrancePull = {float(pull), float(pull * double(std::min(v, 1.0f)))};
  return [vibrancePull](GLuint program) {
    glUniform2fv(glGetUniformLocation(program, "vibrancePull"), 1, vibrancePull.data());
  };
}

std::optional<PXFilterPassUniforms> temperatureUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture&, GLuint) {
  const auto shift = float(double(v) * 0.15);
  return [shift](GLuint program) { setFloat(program, "temperatureFactor", shift); };
}

}  // namespace

// One row per filter: everything but its class name.
struct PXSliderAdjustment {
  std::string_view internalName;
  // The key of the English string table that gives the filter's name.
  std::string_view displayName;
  // The fragment program of the pass, and of a measuring pass whose program
  // the uniforms are handed ("" for none).
  std::string_view program;
  std::string_view measureProgram;
  PXFloatParameterDeclaration parameter;
  // The pass's uniforms for the value v, made with the input at hand;
  // nullopt leaves the image as it was.
  std::optional<PXFilterPassUniforms> (*uniforms)(PXSliderAdjustmentFilter& filter, float v, const PXTexture& input,
                                                  GLuint measureProgram);
};

namespace {

constexpr PXSliderAdjustment kBrightness = {"brightness", "Brightness", "brightness", "", kGain, brightnessUniforms};
constexpr PXSliderAdjustment kContrast = {"contrast", "Contrast", "contrast", "desaturation", kGain, contrastUniforms};
constexpr PXSliderAdjustment kGamma = {"gamma", "Gamma", "gamma", "", kGain, gammaUniforms};
constexpr PXSliderAdjustment kSaturation = {"saturation", "Saturation", "saturation", "", kGain, saturationUniforms};
constexpr PXSliderAdjustment kVibrance = {"vibrance", "Vibrance", "vibrance", "", kGain, vibranceUniforms};
constexpr PXSliderAdjustment kTemperature = {"temperature", "Temperature", "temperature", "", kShift,
                                             temperatureUniforms};

}  // namespace

// ---------------------------------------------------------------- the one process

PXSliderAdjustmentFilter::PXSliderAdjustmentFilter(const PXSliderAdjustment& adjustment) : adjustment_(adjustment) {
  declareFloatParameters({&adjustment.parameter, 1});
  setInternalName(adjustment.internalName);
  setName(fnd::localizedString(adjustment.displayName));
}

void PXSliderAdjustmentFilter::process(PXImageWrapper& image) {
  const PXFloatParameterDeclaration& parameter = adjustment_.parameter;
  const float v = parameterValueContainer()->getFloatValueForParameter(parameter.internalName);
  if (v == float(parameter.neutralValue)) return;
  // Every program before the image is touched: a failure in a later pass
  // must not leave a converted image behind.
  const GLuint program = filterPassProgram(adjustment_.program);
  if (program == 0) return;
  GLuint measureProgram = 0;
  if (!adjustment_.measureProgram.empty()) {
    measureProgram = filterPassProgram(adjustment_.measureProgram);
    if (measureProgram == 0) return;
  }
  const auto input = filterPassInput(image);
  if (!input) return;
  const std::optional<PXFilterPassUniforms> uniforms = adjustment_.uniforms(*this, v, *input, measureProgram);
  if (!uniforms) return;
  auto target = drawFilterPass(*input, program, input->size(), *uniforms, PXFilterPassSampling::PerPixel);
  if (!target) return;
  image.setTexture(std::move(target));
}

PXBrightnessFilter::PXBrightnessFilter() : PXSliderAdjustmentFilter(kBrightness) {}
PXContrastFilter::PXContrastFilter() : PXSliderAdjustmentFilter(kContrast) {}
PXGammaFilter::PXGammaFilter() : PXSliderAdjustmentFilter(kGamma) {}
PXSaturationFilter::PXSaturationFilter() : PXSliderAdjustmentFilter(kSaturation) {}
PXVibranceFilter::PXVibranceFilter() : PXSliderAdjustmentFilter(kVibrance) {}
PXTemperatureFilter::PXTemperatureFilter() : PXSliderAdjustmentFilter(kTemperature) {}

std::shared_ptr<PXTexture> PXGammaFilter::tableFor(float v) {
  std::shared_ptr<PXTexture> table = (table_ && tableValue_ == v) ? table_ : gammaTable(v);
  if (table && canCacheResources()) {
    table_ = table;
    tableValue_ = v;
  }
  return table;
}

void PXGammaFilter::cleanCachedResources() { table_.reset(); }

// ---------------------------------------------------------------- registration

void registerSliderAdjustmentFilterClasses() {
  fnd::registerClass<PXFilter, PXBrightnessFilter>("PXBrightnessFilter");
  fnd::registerClass<PXFilter, PXContrastFilter>("PXContrastFilter");
  fnd::registerClass<PXFilter, PXGammaFilter>("PXGammaFilter");
  fnd::registerClass<PXFilter, PXSaturationFilter>("PXSaturationFilter");
  fnd::registerClass<PXFilter, PXVibranceFilter>("PXVibranceFilter");
  fnd::registerClass<PXFilter, PXTemperatureFilter>("PXTemperatureFilter");
}
