/*
 * Tints an image by tone in three chained GPU passes. process() first refreshes the fields through
 * getParameters(), then turns the nine factors into nine colours and weights. The first pass draws
 * a 256x1 table from the two tone boundaries, the second combines that table with the colours and
 * weights into an impact table, and the third draws the input at full size with the impact table
 * bound. A pass that yields no target ends the work before the image's texture is replaced.
 */
#include "filters/adjust/color_balance.h"

#include <algorithm>
#include <cmath>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"

namespace {

constexpr gfx::Size kToneTableSize{256, 1};

// The tone boundaries are the shared split's; each factor -1 to 1.
constexpr auto kColorBalanceRecord = [] {
  // Two boundary rows, then nine factors: 11 rows, with factor i at index 2 + i.
  std::array<PXParameterRow, 2 + PXColorBalanceFilter::kFactorParameterNames.size()> rows{};
  rows[0] = pxShadowsUpperBoundaryRow(0);
  rows[1] = pxHighlightsLowerBoundaryRow(0);
  for (size_t i = 0; i < PXColorBalanceFilter::kFactorParameterNames.size(); ++i) {
    rows[2 + i] = {.internalName = PXColorBalanceFilter::kFactorParameterNames[i], .defaultValue = 0,
                   .minValue = -1, .maxValue = 1, .minDisplayValue = -100, .maxDisplayValue = 100};
  }
  return rows;
}();

constexpr std::string_view kColorBalancePrograms[] = {"tonesDistributionMap", "tonesImpactMap", "colorBalance"};

constexpr PXFilterDescriptor kColorBalanceFilters[] = {
    {.internalName = "colorBalance",
     .className = "PXColorBalanceFilter",
     .displayName = "Color Balance",
     .menu = {.group = "adjust", .position = 7, .ownPanel = true, .icon = "colorbalance"},
     .programs = kColorBalancePrograms,
     .parameters = kColorBalanceRecord,
     .make = PXMakeFilter<PXColorBalanceFilter>},
};

}  // namespace

PXColorBalanceFilter::PXColorBalanceFilter() {
  applyDescriptor(PXDescriptorRow(kColorBalanceFilters, "PXColorBalanceFilter"));
}

void PXColorBalanceFilter::getParameters() {
  const PXFilterParameterValueContainer& container = *parameterValueContainer();
  shadowsUpperBoundaryValue_ = container.getFloatValueForParameter(kShadowsUpperBoundary);
  highlightsLowerBoundaryValue_ = container.getFloatValueForParameter(kHighlightsLowerBoundary);
  // Names run tone by tone with three axes each, so midtones (tone 1) read names 3, 4 and 5.
  // Reordering kFactorParameterNames would silently cross tones or axes.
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
      // The sign has already gone into the choice of colour, so the weight is never negative. A
      // midtones cyan-red factor of -0.5 lands at index 3 with colour (0, 1, 1) and weight of
      // about 0.196. A factor of 0 picks the positive colour with weight 0.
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
    // The count is in vec3s: 9 colours cover the 27 floats, in the same index order as the 9
    // weights below.
    glUniform3fv(PXUniforms(program).location("tonesColor"), 9, tonesColor);
    glUniform1fv(PXUniforms(program).location("tonesFactor"), 9, tonesFactor);
  });
  if (!impact) return;
  // Starts again from the input, not from a table; the tables are only 256x1, while the result
  // needs the input's size.
  auto balanced = drawFilterPass(*input, balanceProgram, input->size(), [&](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texTonesImpactMap", *impact, 1);
    // Leaves unit 0 active when the callback ends, whichever unit the bind above selected.
    glActiveTexture(GL_TEXTURE0);
  });
  if (!balanced) return;
  image.setTexture(std::move(balanced));
}

std::span<const PXFilterDescriptor> colorBalanceFilterDescriptors() { return kColorBalanceFilters; }
