#include "filters/adjust/selective_color.h"

#include <string>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/shared/float_rows.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

namespace {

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

using float_rows::floatRows;
using float_rows::shiftElement;

// Selective colour: every value of every range moves from no change.
constexpr PXParameterRow kRangeValues[] = {shiftElement(0), shiftElement(0), shiftElement(0), shiftElement(0)};
constexpr auto kSelectiveColorRecord =
    floatRows(PXSelectiveColorFilter::kRangeParameterNames, PXSelectiveColorFilter::kValuesPerRange,
              {kRangeValues, kRangeValues, kRangeValues, kRangeValues, kRangeValues, kRangeValues, kRangeValues,
               kRangeValues, kRangeValues});
constexpr std::string_view kSelectiveColorPrograms[] = {"selectivecolor"};

constexpr PXFilterDescriptor kSelectiveColorFilters[] = {
    {.internalName = "selectiveColor",
     .className = "PXSelectiveColorFilter",
     .displayName = "Selective Color",
     .menu = {.group = "adjust", .position = 1, .ownPanel = true, .icon = "selectivecolor"},
     .programs = kSelectiveColorPrograms,
     .parameters = kSelectiveColorRecord,
     .make = PXMakeFilter<PXSelectiveColorFilter>},
};

}  // namespace

PXSelectiveColorFilter::PXSelectiveColorFilter() {
  applyDescriptor(PXDescriptorRow(kSelectiveColorFilters, "PXSelectiveColorFilter"));
}

// Plain OpenGL ES 2.0: the program needs no extension.
bool PXSelectiveColorFilter::GPUSupported() { return true; }

void PXSelectiveColorFilter::process(PXImageWrapper& image) {
  float ranges[kRangeParameterNames.size() * kValuesPerRange];
  if (!float_rows::readFloatRows(*parameterValueContainer(), kRangeParameterNames, kValuesPerRange, ranges, className())) {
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

std::span<const PXFilterDescriptor> selectiveColorFilterDescriptors() { return kSelectiveColorFilters; }
