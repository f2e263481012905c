#include "filters/adjust/slider_adjustments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/cpu_parallel.h"
#include "engine/point_steps_on_cpu.h"
#include "filters/lut/lookup.h"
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

// The saturation and vibrance programs on the CPU, in the passes'
// arithmetic (engine/point_steps_on_cpu.h): saturation is of medium
// precision, so every product and sum is a half float; vibrance of high
// precision. Written out term by term, in the programs' order, with no
// fused multiply-add: each rounding is the pass's own.
// Eight pixels' colour values at a time: read from their levels, and the
// results written back as levels (alpha left alone). All of it is inlined
// into the row functions: no vector crosses a call, so the note on the ABI
// of passing one is off (to the end of the file: the compiler makes the
// row functions' copies there).
#pragma GCC diagnostic ignored "-Wpsabi"
struct EightPixels {
  PXInts8 words;
  PXFloats8 r, g, b;
  [[gnu::always_inline]] explicit EightPixels(const uint8_t* p) {
    std::memcpy(&words, p, sizeof words);
    r = PXLevelValuesOf(words & 0xFF);
    g = PXLevelValuesOf((words >> 8) & 0xFF);
    b = PXLevelValuesOf((words >> 16) & 0xFF);
  }
  [[gnu::always_inline]] void write(uint8_t* p, PXFloats8 red, PXFloats8 green, PXFloats8 blue) const {
    const PXInts8 out = (words & int32_t(0xFF000000u)) | PXLevelsOf(red) | (PXLevelsOf(green) << 8) |
                        (PXLevelsOf(blue) << 16);
    std::memcpy(p, &out, sizeof out);
  }
};

// Inlined into each row function, so its AVX2 copy is the whole loop.
[[gnu::always_inline]] inline PXFloats8 magnitude(PXFloats8 v) { return v < 0 ? -v : v; }

// The last pixels short of eight are worked in a copy.
template <class Eight>
[[gnu::always_inline]] inline void inEights(uint8_t* p, size_t count, const Eight& eight) {
  size_t done = 0;
  for (; done + 8 <= count; done += 8) eight(p + done * 4);
  if (done < count) {
    uint8_t last[32] = {};
    std::memcpy(last, p + done * 4, (count - done) * 4);
    eight(last);
    std::memcpy(p + done * 4, last, (count - done) * 4);
  }
}

PX_AVX2_CLONES void saturatePixels(uint8_t* p, size_t count, const std::array<float, 9>& matrix) {
  std::array<float, 9> m;
  for (size_t i = 0; i < m.size(); ++i) m[i] = PXHalfOf(matrix[i]);
  inEights(p, count, [&](uint8_t* q) __attribute__((always_inline)) {
    const EightPixels c(q);
    PXFloats8 out[3];
    for (int k = 0; k < 3; ++k) {
      const PXFloats8 sum = PXHalfOf(PXHalfOf(m[k] * c.r) + PXHalfOf(m[3 + k] * c.g));
      out[k] = PXHalfOf(sum + PXHalfOf(m[6 + k] * c.b));
    }
    c.write(q, out[0], out[1], out[2]);
  });
}

PX_AVX2_CLONES void vibratePixels(uint8_t* p, size_t count, float pullX, float pullY) {
  inEights(p, count, [&](uint8_t* q) __attribute__((always_inline)) {
    const EightPixels c(q);
    PXFloats8 spread = magnitude(c.r - c.g) * 0.5f;
    spread = spread + magnitude(c.g - c.b) * 0.5f;
    spread = spread + magnitude(c.b - c.r) * 0.5f;
    // The driver sums the dot product's last two terms first.
    const PXFloats8 greenBlue = c.g * 0.6094f + c.b * 0.0820f;
    const PXFloats8 luminance = c.r * 0.3086f + greenBlue;
    const PXFloats8 weight = pullX - pullY * spread;
    c.write(q, c.r + weight * (luminance - c.r), c.g + weight * (luminance - c.g),
            c.b + weight * (luminance - c.b));
  });
}

std::array<float, 2> vibrancePullOf(float v) {
  // The program's form of "move toward S(v) x colour by 1 - spread x
  // min(v, 1)": S(v) x c - c = (1 - v) (L - c).
  const double pull = 1.0 - double(v);
  return {float(pull), float(pull * double(std::min(v, 1.0f)))};
}

void setSaturationMatrix(GLuint program, float s) {
  const std::array<float, 9> matrix = saturationMatrix(s);
  PXUniforms(program).setMatrix3("colorMatrix", matrix.data());
}

// ---------------------------------------------------------------- the family table

// Slider items are plain sliders (control type 1) without a label of their
// own: the panel shows the filter's name instead.
constexpr int32_t kSliderControl = kPXRegisteredSlider;

// The gain-like adjustments store 0..2 with 1 as no change; the slider shows
// -100..100.
constexpr PXParameterRow kGain = {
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

constexpr PXParameterRow kShift = {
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

std::optional<PXFilterPassUniforms> brightnessUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture*, GLuint) {
  return [v](GLuint program) { PXUniforms(program).set("brightnessFactor", v); };
}

// The pivot is measured by a 1 x 1 draw, which samples the image once, at
// its centre, through the linear filter: the grey of the central pixels, not
// an average.
std::optional<PXFilterPassUniforms> contrastUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture* input,
                                                     GLuint pivotProgram) {
  if (!input) return std::nullopt;
  const auto pivotTarget = drawFilterPass(*input, pivotProgram, {1, 1}, nullptr);
  if (!pivotTarget) return std::nullopt;
  uint8_t pivot[4] = {};
  if (!pivotTarget->fillPixelDataToBuffer(pivot)) return std::nullopt;
  const float grey = float(pivot[0]) / 255.0f;
  const auto f0 = float((1.0 - double(v)) * double(grey));
  return [v, f0](GLuint program) {
    PXUniforms(program).set("contrastFactor", v);
    PXUniforms(program).set("f0", f0);
  };
}

std::optional<PXFilterPassUniforms> gammaUniforms(PXSliderAdjustmentFilter& filter, float v, const PXTexture*, GLuint) {
  // Only the gamma filter's row names this function.
  std::shared_ptr<PXTexture> table = static_cast<PXGammaFilter&>(filter).tableFor(v);
  if (!table) return std::nullopt;
  return [table](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texGamma", *table, 1);
  };
}

std::optional<PXFilterPassUniforms> saturationUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture*, GLuint) {
  return [v](GLuint program) { setSaturationMatrix(program, v); };
}

std::optional<PXFilterPassUniforms> vibranceUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture*, GLuint) {
  const std::array<float, 2> vibrancePull = vibrancePullOf(v);
  return [vibrancePull](GLuint program) {
    PXUniforms(program).setVec2("vibrancePull", vibrancePull.data());
  };
}

std::function<void(uint8_t*, size_t)> saturationOnCPU(float v) {
  return [m = saturationMatrix(v)](uint8_t* p, size_t count) { saturatePixels(p, count, m); };
}

std::function<void(uint8_t*, size_t)> vibranceOnCPU(float v) {
  return [pull = vibrancePullOf(v)](uint8_t* p, size_t count) { vibratePixels(p, count, pull[0], pull[1]); };
}

std::optional<PXFilterPassUniforms> temperatureUniforms(PXSliderAdjustmentFilter&, float v, const PXTexture*, GLuint) {
  const auto shift = float(double(v) * 0.15);
  return [shift](GLuint program) { PXUniforms(program).set("temperatureFactor", shift); };
}

}  // namespace

// One row per filter beside its descriptor row: how its pass is drawn.
// The descriptor's first program draws the pass; a second one is a measuring
// pass whose program the uniforms are handed. Its one parameter is the value.
struct PXSliderAdjustment {
  const PXFilterDescriptor& descriptor;
  // The pass's uniforms for the value v, made with the input at hand;
  // nullopt leaves the image as it was.
  // input is nullptr when the step runs inside a fused program after others
  // (only contrast measures its input; it then answers nullopt).
  std::optional<PXFilterPassUniforms> (*uniforms)(PXSliderAdjustmentFilter& filter, float v, const PXTexture* input,
                                                  GLuint measureProgram);
  // The texture units from 1 the uniforms bind.
  int textureUnits = 0;
  // Its form on the CPU: each channel by its own level, or code for the
  // pixels made for the value v (see PXPointStep).
  bool eachChannel = false;
  std::function<void(uint8_t*, size_t)> (*onCPU)(float v) = nullptr;
};

namespace {

constexpr std::string_view kBrightnessPrograms[] = {"brightness"};
constexpr std::string_view kContrastPrograms[] = {"contrast", "desaturation"};
constexpr std::string_view kGammaPrograms[] = {"gamma"};
constexpr std::string_view kSaturationPrograms[] = {"saturation"};
constexpr std::string_view kVibrancePrograms[] = {"vibrance"};
constexpr std::string_view kTemperaturePrograms[] = {"temperature"};

constexpr PXFilterDescriptor kSliderAdjustmentFilters[] = {
    {.internalName = "brightness",
     .className = "PXBrightnessFilter",
     .displayName = "Brightness",
     .menu = {.group = "adjust", .position = 12, .ownPanel = false, .icon = "brightness"},
     .programs = kBrightnessPrograms,
     .parameters = {&kGain, 1},
     .make = PXMakeFilter<PXBrightnessFilter>},
    {.internalName = "contrast",
     .className = "PXContrastFilter",
     .displayName = "Contrast",
     .menu = {.group = "adjust", .position = 11, .ownPanel = false, .icon = "contrast"},
     .programs = kContrastPrograms,
     .parameters = {&kGain, 1},
     .make = PXMakeFilter<PXContrastFilter>},
    {.internalName = "gamma",
     .className = "PXGammaFilter",
     .displayName = "Gamma",
     .menu = {.group = "adjust", .position = 13, .ownPanel = false, .icon = "gamma"},
     .programs = kGammaPrograms,
     .parameters = {&kGain, 1},
     .make = PXMakeFilter<PXGammaFilter>},
    {.internalName = "saturation",
     .className = "PXSaturationFilter",
     .displayName = "Saturation",
     .menu = {.group = "adjust", .position = 10, .ownPanel = false, .icon = "saturation"},
     .programs = kSaturationPrograms,
     .parameters = {&kGain, 1},
     .make = PXMakeFilter<PXSaturationFilter>},
    {.internalName = "vibrance",
     .className = "PXVibranceFilter",
     .displayName = "Vibrance",
     .menu = {.group = "adjust", .position = 9, .ownPanel = false, .icon = "vibrance"},
     .programs = kVibrancePrograms,
     .parameters = {&kGain, 1},
     .make = PXMakeFilter<PXVibranceFilter>},
    {.internalName = "temperature",
     .className = "PXTemperatureFilter",
     .displayName = "Temperature",
     .menu = {.group = "adjust", .position = 8, .ownPanel = false, .icon = "temperature"},
     .programs = kTemperaturePrograms,
     .parameters = {&kShift, 1},
     .make = PXMakeFilter<PXTemperatureFilter>},
};

constexpr PXSliderAdjustment kBrightness = {kSliderAdjustmentFilters[0], brightnessUniforms, 0, true};
constexpr PXSliderAdjustment kContrast = {kSliderAdjustmentFilters[1], contrastUniforms, 0, true};
constexpr PXSliderAdjustment kGamma = {kSliderAdjustmentFilters[2], gammaUniforms, 1, true};
constexpr PXSliderAdjustment kSaturation = {kSliderAdjustmentFilters[3], saturationUniforms, 0, false, saturationOnCPU};
constexpr PXSliderAdjustment kVibrance = {kSliderAdjustmentFilters[4], vibranceUniforms, 0, false, vibranceOnCPU};
constexpr PXSliderAdjustment kTemperature = {kSliderAdjustmentFilters[5], temperatureUniforms, 0, true};

}  // namespace

// ---------------------------------------------------------------- the one process

PXSliderAdjustmentFilter::PXSliderAdjustmentFilter(const PXSliderAdjustment& adjustment) : adjustment_(adjustment) {
  applyDescriptor(adjustment.descriptor);
}

void PXSliderAdjustmentFilter::process(PXImageWrapper& image) {
  const PXParameterRow& parameter = adjustment_.descriptor.parameters[0];
  const std::span<const std::string_view> programs = adjustment_.descriptor.programs;
  const float v = parameterValueContainer()->getFloatValueForParameter(parameter.internalName);
  if (v == float(parameter.neutralValue)) return;
  // Every program before the image is touched: a failure in a later pass
  // must not leave a converted image behind.
  const GLuint program = filterPassProgram(programs[0]);
  if (program == 0) return;
  GLuint measureProgram = 0;
  if (programs.size() > 1) {
    measureProgram = filterPassProgram(programs[1]);
    if (measureProgram == 0) return;
  }
  // A large picture on the CPU: read back once (or already in a buffer
  // from the step before), with no full-size pass.
  if (pointStepsRunOnCPU(image.getSize())) {
    const auto measured = programs.size() > 1 ? PXCentreTexelsOf(image) : nullptr;
    std::optional<PXPointStep> step;
    if (programs.size() == 1 || measured) step = pointStep(measured.get());
    const auto onCPU = step ? PXPointStepsOnCPU::of({&*step, 1}) : std::nullopt;
    if (onCPU && PXWorkPixelsInBands(image, [&](uint8_t* rgba, size_t count) { onCPU->apply(rgba, count); })) {
      return;
    }
  }
  const auto input = filterPassInput(image);
  if (!input) return;
  const std::optional<PXFilterPassUniforms> uniforms = adjustment_.uniforms(*this, v, input.get(), measureProgram);
  if (!uniforms) return;
  auto target = drawFilterPass(*input, program, input->size(), *uniforms, PXFilterPassSampling::PerPixel);
  if (!target) return;
  image.setTexture(std::move(target));
}

std::optional<PXPointStep> PXSliderAdjustmentFilter::pointStep(const PXTexture* input) {
  const PXParameterRow& parameter = adjustment_.descriptor.parameters[0];
  const std::span<const std::string_view> programs = adjustment_.descriptor.programs;
  const float v = parameterValueContainer()->getFloatValueForParameter(parameter.internalName);
  if (v == float(parameter.neutralValue)) return PXPointStep{};
  GLuint measureProgram = 0;
  if (programs.size() > 1) {
    if (!input) return std::nullopt;
    measureProgram = filterPassProgram(programs[1]);
    if (measureProgram == 0) return std::nullopt;
  }
  std::optional<PXFilterPassUniforms> uniforms = adjustment_.uniforms(*this, v, input, measureProgram);
  if (!uniforms) return std::nullopt;
  return PXPointStep{programs[0], std::move(*uniforms), adjustment_.textureUnits, adjustment_.eachChannel,
                     adjustment_.onCPU ? adjustment_.onCPU(v) : nullptr};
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

void PXGammaFilter::process(PXImageWrapper& image) {
  const PXParameterRow& parameter = kGamma.descriptor.parameters[0];
  const float v = parameterValueContainer()->getFloatValueForParameter(parameter.internalName);
  if (v != float(parameter.neutralValue) && tableStepRunsOnCPU(image)) {
    const std::shared_ptr<PXTexture> table = tableFor(v);
    if (table && mapChannelsThroughTableOnCPU(image, *table, false)) return;
  }
  PXSliderAdjustmentFilter::process(image);
}

// ---------------------------------------------------------------- registration

std::span<const PXFilterDescriptor> sliderAdjustmentFilterDescriptors() { return kSliderAdjustmentFilters; }
