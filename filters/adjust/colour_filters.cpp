#include "filters/adjust/colour_filters.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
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

GLint uniform(GLuint program, const char* name) { return glGetUniformLocation(program, name); }

// A table file the filter was asked for. nullptr when it did not load; the
// loader has logged why, and that is the filter's one line.
std::shared_ptr<PXTexture> loadTable(std::string_view fileName) {
  auto table = PXTexture::initWithLutTexFile(fileName);
  if (!table || table->texture() == 0) return nullptr;
  // Nearest sampling rounds a grey between two entries to the nearer one
  // (within the one level a byte result can show anyway) for a fraction of
  // the filtering cost: the table is read three times per pixel.
  glBindTexture(GL_TEXTURE_2D, table->texture());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return table;
}

constexpr gfx::Size kToneTableSize{256, 1};

}  // namespace

// ---------------------------------------------------------------- selective colour

PXSelectiveColorFilter::PXSelectiveColorFilter() {
  setInternalName("selectiveColor");
  setName(fnd::localizedString("Selective Color"));
}

// Plain OpenGL ES 2.0: the program needs no extension.
bool PXSelectiveColorFilter::GPUSupported() { return true; }

void PXSelectiveColorFilter::process(PXImageWrapper& image) {
  float ranges[kRangeParameterNames.size() * kValuesPerRange];
  if (!readFloatRows(*parameterValueContainer(), kRangeParameterNames, kValuesPerRange, ranges, className())) {
    return;
  }
  runFilterPass(image, "selectivecolor", [&](GLuint program) {
    glUniform4fv(uniform(program, "parameters"), static_cast<GLsizei>(kRangeParameterNames.size()), ranges);
  });
}

// ---------------------------------------------------------------- channel mixer

PXChannelMixerFilter::PXChannelMixerFilter() {
  setInternalName("channelMixer");
  setName(fnd::localizedString("Channel Mixer"));
}

// Plain OpenGL ES 2.0: the program needs no extension.
bool PXChannelMixerFilter::GPUSupported() { return true; }

void PXChannelMixerFilter::process(PXImageWrapper& image) {
  float rows[kRowParameterNames.size() * kValuesPerRow];
  if (!readFloatRows(*parameterValueContainer(), kRowParameterNames, kValuesPerRow, rows, className())) return;
  runFilterPass(image, "channelmixer", [&](GLuint program) {
    glUniform4fv(uniform(program, "parameters"), static_cast<GLsizei>(kRowParameterNames.size()), rows);
  });
}

// ---------------------------------------------------------------- colour balance

PXColorBalanceFilter::PXColorBalanceFilter() {
  setInternalName("colorBalance");
  setName(fnd::localizedString("Color Balance"));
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
    glUniform1f(uniform(program, "shadowsUpperBoundary"), static_cast<float>(shadowsUpperBoundaryValue_));
    glUniform1f(uniform(program, "highlightsLowerBoundary"), static_cast<float>(highlightsLowerBoundaryValue_));
  });
  if (!distribution) return;
  const auto impact = drawFilterPass(*distribution, impactProgram, kToneTableSize, [&](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texTonesDistributionMap", *distribution, 0);
    glUniform3fv(uniform(program, "tonesColor"), 9, tonesColor);
    glUniform1fv(uniform(program, "tonesFactor"), 9, tonesFactor);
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

void PXMonochromeFilter::process(PXImageWrapper& image) {
  const PXFilterParameterValueContainer& container = *parameterValueContainer();
  const float blendFactor = container.getFloatValueForParameter(kBlendFactor);

  // Tables are loaded before the image is touched: a table that does not
  // load would otherwise be sampled as black.
  std::shared_ptr<PXTexture> toneTable;
  const std::string lutName = container.getStringValueForParameter(kLutFilename).value_or(std::string(kNoLut));
  if (lutName != kNoLut) {
    toneTable = loadTable(lutName);
    if (!toneTable) return;
  }
  std::shared_ptr<PXTexture> tintTable;
  if (const auto tintName = container.getStringValueForParameter(kTintLutFilename)) {
    tintTable = loadTable(*tintName);
    if (!tintTable) return;
  }

  runFilterPass(image, "monochrome", [&](GLuint program) {
    glUniform1i(uniform(program, "drawMode"), toneTable ? 1 : 0);
    if (toneTable) PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texLUT", *toneTable, 1);
    glUniform1i(uniform(program, "tintMode"), tintTable ? 1 : 0);
    if (tintTable) PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texTint", *tintTable, 2);
    glUniform1f(uniform(program, "blendFactor"), blendFactor);
    glActiveTexture(GL_TEXTURE0);
  });
}

// ---------------------------------------------------------------- registration

void registerColourFilterClasses() {
  fnd::registerClass<PXFilter, PXSelectiveColorFilter>("PXSelectiveColorFilter");
  fnd::registerClass<PXFilter, PXChannelMixerFilter>("PXChannelMixerFilter");
  fnd::registerClass<PXFilter, PXColorBalanceFilter>("PXColorBalanceFilter");
  fnd::registerClass<PXFilter, PXMonochromeFilter>("PXMonochromeFilter");
}
