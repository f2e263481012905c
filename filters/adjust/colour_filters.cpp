#include "filters/adjust/colour_filters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/filter_descriptor.h"
#include "filters/lut/lut_names.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

// Copies valuesPerRow floats of each named array into out, row after row.
// A missing or short array would leave the program reading uniforms that
// were never set, so it stops the filter instead (one log line).
template <size_t Rows>
bool readFloatRows(const PXFilterParameterValueContainer& container, const std::array<std::string_view, Rows>& names,
                   size_t valuesPerRow, float* out, const char* filterName) {
  for (size_t row = 0; row < Rows; ++row) {
    const std::string_view name = names[row];
    const auto values = container.getFloat32CArrayValueForParameter(name);
    if (!values) {
      fnd::logf("%s: no float array \"%.*s\"; image left unchanged", filterName, static_cast<int>(name.size()),
                name.data());
      return false;
    }
    if (values->size() < valuesPerRow) {
      fnd::logf("%s: \"%.*s\" holds %zu of its %zu values; image left unchanged", filterName,
                static_cast<int>(name.size()), name.data(), values->size(), valuesPerRow);
      return false;
    }
    std::copy_n(values->begin(), valuesPerRow, out + row * valuesPerRow);
  }
  return true;
}


constexpr gfx::Size kToneTableSize{256, 1};

// The "selectivecolor" program's weights: per output channel, the weights of
// (|d|, whites) and of (d, neutrals), then the three channels' weights of
// blacks (see bundle/selectivecolor.fsh).
struct SelectiveColorWeights {
  float rangeWeights[6][4];
  float blackWeights[3];
};

// Folds the nine ranges' amounts (red, yellow, green, cyan, blue, magenta,
// whites, neutrals, blacks; 4 each) into the program's weights. A range moves
// channel ch by (amount[ch] - black amount) x membership; the program takes
// half of that sum. On input channel i, d_i > 0 is the membership of i's
// primary family and d_i < 0 that of its secondary one, so family weights p
// and s become (p + s) / 2 on |d_i| and (p - s) / 2 on d_i.
SelectiveColorWeights selectiveColorWeights(const float* ranges) {
  constexpr size_t kWhites = 6, kNeutrals = 7, kBlacks = 8;
  constexpr size_t kPrimary[3] = {0, 2, 4};    // red, green, blue
  constexpr size_t kSecondary[3] = {3, 5, 1};  // cyan, magenta, yellow
  const auto halfShift = [ranges](size_t range, size_t channel) {
    const float* amounts = ranges + range * PXSelectiveColorFilter::kValuesPerRange;
    return (double(amounts[channel]) - double(amounts[3])) / 2;
  };
  SelectiveColorWeights weights{};
  for (size_t ch = 0; ch < 3; ++ch) {
    float* distance = weights.rangeWeights[ch * 2];
    float* side = weights.rangeWeights[ch * 2 + 1];
    for (size_t i = 0; i < 3; ++i) {
      const double primary = halfShift(kPrimary[i], ch);
      const double secondary = halfShift(kSecondary[i], ch);
      distance[i] = static_cast<float>((primary + secondary) / 2);
      side[i] = static_cast<float>((primary - secondary) / 2);
    }
    distance[3] = static_cast<float>(halfShift(kWhites, ch));
    side[3] = static_cast<float>(halfShift(kNeutrals, ch));
    weights.blackWeights[ch] = static_cast<float>(halfShift(kBlacks, ch));
  }
  return weights;
}

}  // namespace

// ---------------------------------------------------------------- selective colour

namespace {

constexpr PXParameterRow kMonochromeRecord[] = {
    kPXLookStrengthRow,
    kPXLookChoiceRow,
    // The tint the monochrome panel chose, by row.
    pxIntParameter(PXMonochromeFilter::kTintIndex, 0, int32_t(PXMonochromeTintLutFilenames.size()) - 1),
    pxParsedStringParameter(PXMonochromeFilter::kLutFilename, &fnd::isPlainFileName),
    pxParsedStringParameter(PXMonochromeFilter::kTintLutFilename, &fnd::isPlainFileName),
};

// The panels' sliders of one value of a row: -1 to 1 shown as -100 to 100,
// or -1 to 2 shown as -100 to 200 for a channel's share in the mixer.
constexpr PXParameterRow shiftElement(double defaultValue) {
  return {.defaultValue = defaultValue, .minValue = -1, .maxValue = 1, .minDisplayValue = -100,
          .maxDisplayValue = 100};
}
constexpr PXParameterRow shareElement(double defaultValue) {
  return {.defaultValue = defaultValue, .minValue = -1, .maxValue = 2, .minDisplayValue = -100,
          .maxDisplayValue = 200};
}

// One array of a row's values for each named row, each with the sliders of
// its values.
template <size_t Rows>
constexpr std::array<PXParameterRow, Rows> floatRows(const std::array<std::string_view, Rows>& names,
                                                     size_t valuesPerRow,
                                                     const PXParameterRow* const (&elements)[Rows]) {
  std::array<PXParameterRow, Rows> rows{};
  for (size_t i = 0; i < Rows; ++i) {
    rows[i] = pxArrayParameter(names[i], PXFilterParameterValueTypeFloat32CArray, int32_t(valuesPerRow),
                               int32_t(valuesPerRow));
    rows[i].elementRows = elements[i];
  }
  return rows;
}

// Selective colour: every value of every range moves from no change.
constexpr PXParameterRow kRangeValues[] = {shiftElement(0), shiftElement(0), shiftElement(0), shiftElement(0)};
constexpr auto kSelectiveColorRecord =
    floatRows(PXSelectiveColorFilter::kRangeParameterNames, PXSelectiveColorFilter::kValuesPerRange,
              {kRangeValues, kRangeValues, kRangeValues, kRangeValues, kRangeValues, kRangeValues, kRangeValues,
               kRangeValues, kRangeValues});
// Channel mixer: each output starts as its own channel alone; the fourth
// value is a constant.
constexpr PXParameterRow kRedOutput[] = {shareElement(1), shareElement(0), shareElement(0), shiftElement(0)};
constexpr PXParameterRow kGreenOutput[] = {shareElement(0), shareElement(1), shareElement(0), shiftElement(0)};
constexpr PXParameterRow kBlueOutput[] = {shareElement(0), shareElement(0), shareElement(1), shiftElement(0)};
constexpr auto kChannelMixerRecord = floatRows(PXChannelMixerFilter::kRowParameterNames,
                                               PXChannelMixerFilter::kValuesPerRow,
                                               {kRedOutput, kGreenOutput, kBlueOutput});

// The tone boundaries are the shared split's; each factor -1 to 1.
constexpr auto kColorBalanceRecord = [] {
  std::array<PXParameterRow, 2 + PXColorBalanceFilter::kFactorParameterNames.size()> rows{};
  rows[0] = pxShadowsUpperBoundaryRow(0);
  rows[1] = pxHighlightsLowerBoundaryRow(0);
  for (size_t i = 0; i < PXColorBalanceFilter::kFactorParameterNames.size(); ++i) {
    rows[2 + i] = {.internalName = PXColorBalanceFilter::kFactorParameterNames[i], .defaultValue = 0,
                   .minValue = -1, .maxValue = 1, .minDisplayValue = -100, .maxDisplayValue = 100};
  }
  return rows;
}();

constexpr std::string_view kSelectiveColorPrograms[] = {"selectivecolor"};
constexpr std::string_view kChannelMixerPrograms[] = {"channelmixer"};
constexpr std::string_view kColorBalancePrograms[] = {"tonesDistributionMap", "tonesImpactMap", "colorBalance"};
constexpr std::string_view kMonochromePrograms[] = {"monochrome"};

constexpr PXFilterDescriptor kColourFilters[] = {
    {.internalName = "selectiveColor",
     .className = "PXSelectiveColorFilter",
     .displayName = "Selective Color",
     .menu = {.group = "adjust", .position = 1, .ownPanel = true, .icon = "selectivecolor"},
     .programs = kSelectiveColorPrograms,
     .parameters = kSelectiveColorRecord,
     .make = PXMakeFilter<PXSelectiveColorFilter>},
    {.internalName = "channelMixer",
     .className = "PXChannelMixerFilter",
     .displayName = "Channel Mixer",
     .menu = {.group = "adjust", .position = 2, .ownPanel = true, .icon = "channelmixer"},
     .programs = kChannelMixerPrograms,
     .parameters = kChannelMixerRecord,
     .make = PXMakeFilter<PXChannelMixerFilter>},
    {.internalName = "colorBalance",
     .className = "PXColorBalanceFilter",
     .displayName = "Color Balance",
     .menu = {.group = "adjust", .position = 7, .ownPanel = true, .icon = "colorbalance"},
     .programs = kColorBalancePrograms,
     .parameters = kColorBalanceRecord,
     .make = PXMakeFilter<PXColorBalanceFilter>},
    {.className = "PXMonochromeFilter",
     .programs = kMonochromePrograms,
     .parameters = kMonochromeRecord,
     .make = PXMakeFilter<PXMonochromeFilter>},
};

}  // namespace

PXSelectiveColorFilter::PXSelectiveColorFilter() {
  applyDescriptor(PXDescriptorRow(kColourFilters, "PXSelectiveColorFilter"));
}

// Plain OpenGL ES 2.0: the program needs no extension.
bool PXSelectiveColorFilter::GPUSupported() { return true; }

void PXSelectiveColorFilter::process(PXImageWrapper& image) {
  float ranges[kRangeParameterNames.size() * kValuesPerRange];
  if (!readFloatRows(*parameterValueContainer(), kRangeParameterNames, kValuesPerRange, ranges, className())) {
    return;
  }
  const SelectiveColorWeights weights = selectiveColorWeights(ranges);
  // Its own vertex stage, which hands the weights on as varyings.
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("selectivecolor", "selectivecolor");
  if (program == 0) {
    fnd::logf("%s: program selectivecolor:selectivecolor is not available; image left unchanged", className());
    return;
  }
  const auto input = filterPassInput(image);
  if (!input) return;
  auto target = drawFilterPass(*input, program, input->size(), [&](GLuint program) {
    glUniform4fv(PXUniforms(program).location("rangeWeights"), 6, &weights.rangeWeights[0][0]);
    glUniform3fv(PXUniforms(program).location("blackWeights"), 1, weights.blackWeights);
  });
  if (!target) return;
  image.setTexture(std::move(target));
}

// ---------------------------------------------------------------- channel mixer

PXChannelMixerFilter::PXChannelMixerFilter() {
  applyDescriptor(PXDescriptorRow(kColourFilters, "PXChannelMixerFilter"));
}

// Plain OpenGL ES 2.0: the program needs no extension.
bool PXChannelMixerFilter::GPUSupported() { return true; }

void PXChannelMixerFilter::process(PXImageWrapper& image) {
  float rows[kRowParameterNames.size() * kValuesPerRow];
  if (!readFloatRows(*parameterValueContainer(), kRowParameterNames, kValuesPerRow, rows, className())) return;
  runFilterPass(image, "channelmixer", [&](GLuint program) {
    glUniform4fv(PXUniforms(program).location("parameters"), static_cast<GLsizei>(kRowParameterNames.size()), rows);
  });
}

// ---------------------------------------------------------------- colour balance

PXColorBalanceFilter::PXColorBalanceFilter() {
  applyDescriptor(PXDescriptorRow(kColourFilters, "PXColorBalanceFilter"));
}

void PXColorBalanceFilter::getParameters() {
  const PXFilterParameterValueContainer& container = *parameterValueContainer();
  shadowsUpperBoundaryValue_ = container.getFloatValueForParameter(kShadowsUpperBoundary);
  highlightsLowerBoundaryValue_ = container.getFloatValueForParameter(kHighlightsLowerBoundary);
  for (size_t tone = 0; tone < 3; ++tone) {
    cyanRedFactor_[tone] = container.getFloatValueForParameter(kFactorParameterNames[tone * 3]);
    magentaGreenFactor_[tone] = container.getFloatValueForParameter(kFactorParameterNames[tone * 3 + 1]);
    yellowBlueFactor_[tone] = container.getFloatValueForParameter(kFactorParameterNames[tone * 3 + 2]);
  }
}

void PXColorBalanceFilter::process(PXImageWrapper& image) {
  getParameters();

  // Each factor pushes toward one colour of its axis: the second (red,
  // green, blue) when it is 0 or above, else the first (cyan, magenta,
  // yellow), by |factor| x 100/255.
  struct Axis {
    const std::array<double, 3>& factors;
    float positive[3];
    float negative[3];
  };
  const Axis axes[3] = {
      {cyanRedFactor_, {1, 0, 0}, {0, 1, 1}},
      {magentaGreenFactor_, {0, 1, 0}, {1, 0, 1}},
      {yellowBlueFactor_, {0, 0, 1}, {1, 1, 0}},
  };
  float tonesColor[9 * 3];
  float tonesFactor[9];
  for (size_t tone = 0; tone < 3; ++tone) {
    for (size_t axis = 0; axis < 3; ++axis) {
      const size_t index = tone * 3 + axis;
      const double factor = axes[axis].factors[tone];
      const float* colour = factor >= 0 ? axes[axis].positive : axes[axis].negative;
      std::copy_n(colour, 3, tonesColor + index * 3);
      tonesFactor[index] = static_cast<float>(std::fabs(factor) * kFactorWeight);
    }
  }

  // Every program is had before the image is converted, so a failed build
  // leaves even its form alone.
  const GLuint distributionProgram = filterPassProgram("tonesDistributionMap");
  if (distributionProgram == 0) return;
  const GLuint impactProgram = filterPassProgram("tonesImpactMap");
  if (impactProgram == 0) return;
  const GLuint balanceProgram = filterPassProgram("colorBalance");
  if (balanceProgram == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;

  const auto distribution = drawFilterPass(*input, distributionProgram, kToneTableSize, [&](GLuint program) {
    glUniform1f(PXUniforms(program).location("shadowsUpperBoundary"), static_cast<float>(shadowsUpperBoundaryValue_));
    glUniform1f(PXUniforms(program).location("highlightsLowerBoundary"), static_cast<float>(highlightsLowerBoundaryValue_));
  });
  if (!distribution) return;
  const auto impact = drawFilterPass(*distribution, impactProgram, kToneTableSize, [&](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texTonesDistributionMap", *distribution, 0);
    glUniform3fv(PXUniforms(program).location("tonesColor"), 9, tonesColor);
    glUniform1fv(PXUniforms(program).location("tonesFactor"), 9, tonesFactor);
  });
  if (!impact) return;
  auto balanced = drawFilterPass(*input, balanceProgram, input->size(), [&](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texTonesImpactMap", *impact, 1);
    glActiveTexture(GL_TEXTURE0);
  });
  if (!balanced) return;
  image.setTexture(std::move(balanced));
}

// ---------------------------------------------------------------- monochrome

PXMonochromeFilter::PXMonochromeFilter() { applyDescriptor(PXDescriptorRow(kColourFilters, "PXMonochromeFilter")); }

void PXMonochromeFilter::process(PXImageWrapper& image) {
  const PXFilterParameterValueContainer& container = *parameterValueContainer();
  const float blendFactor = container.getFloatValueForParameter(kBlendFactor);

  // Tables are loaded before the image is touched: a table that does not
  // load would otherwise be sampled as black.
  std::shared_ptr<PXTexture> toneTable;
  const std::string lutName = container.getStringValueForParameter(kLutFilename).value_or(std::string(kNoLut));
  if (lutName != kNoLut) {
    toneTable = PXTexture::loadLookupTable(lutName);  // logs why it did not load
    if (!toneTable) return;
  }
  std::shared_ptr<PXTexture> tintTable;
  if (const auto tintName = container.getStringValueForParameter(kTintLutFilename)) {
    tintTable = PXTexture::loadLookupTable(*tintName);
    if (!tintTable) return;
  }

  runFilterPass(image, "monochrome", [&](GLuint program) {
    glUniform1i(PXUniforms(program).location("drawMode"), toneTable ? 1 : 0);
    if (toneTable) PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texLUT", *toneTable, 1);
    glUniform1i(PXUniforms(program).location("tintMode"), tintTable ? 1 : 0);
    if (tintTable) PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texTint", *tintTable, 2);
    glUniform1f(PXUniforms(program).location("blendFactor"), blendFactor);
    glActiveTexture(GL_TEXTURE0);
  });
}

// ---------------------------------------------------------------- registration

std::span<const PXFilterDescriptor> colourFilterDescriptors() { return kColourFilters; }
