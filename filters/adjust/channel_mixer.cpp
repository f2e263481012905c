/*
 * Reads three rows of four floats from the parameter container and hands them to one GPU pass of
 * the "channelmixer" program. The constant tables describe the filter's sliders and program; the
 * constructor applies that description, and channelMixerFilterDescriptors() exposes it for
 * registration. process() reads the rows before it starts the pass, so a failed read returns
 * before any drawing.
 */
#include "filters/adjust/channel_mixer.h"

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "filters/shared/float_rows.h"
#include "platform/foundation/class_registry.h"

namespace {

using float_rows::floatRows;
using float_rows::shareElement;
using float_rows::shiftElement;

// Channel mixer: each output starts as its own channel alone; the fourth
// value is a constant.
constexpr PXParameterRow kRedOutput[] = {shareElement(1), shareElement(0), shareElement(0), shiftElement(0)};
constexpr PXParameterRow kGreenOutput[] = {shareElement(0), shareElement(1), shareElement(0), shiftElement(0)};
constexpr PXParameterRow kBlueOutput[] = {shareElement(0), shareElement(0), shareElement(1), shiftElement(0)};
// The three lists must stand in the order of kRowParameterNames, or a key would get another
// output's defaults.
constexpr auto kChannelMixerRecord = floatRows(PXChannelMixerFilter::kRowParameterNames,
                                               PXChannelMixerFilter::kValuesPerRow,
                                               {kRedOutput, kGreenOutput, kBlueOutput});

constexpr std::string_view kChannelMixerPrograms[] = {"channelmixer"};

constexpr PXFilterDescriptor kChannelMixerFilters[] = {
    {.internalName = "channelMixer",
     .className = "PXChannelMixerFilter",
     .displayName = "Channel Mixer",
     .menu = {.group = "adjust", .position = 2, .ownPanel = true, .icon = "channelmixer"},
     .programs = kChannelMixerPrograms,
     .parameters = kChannelMixerRecord,
     .make = PXMakeFilter<PXChannelMixerFilter>},
};

}  // namespace

PXChannelMixerFilter::PXChannelMixerFilter() {
  applyDescriptor(PXDescriptorRow(kChannelMixerFilters, "PXChannelMixerFilter"));
}

// Plain OpenGL ES 2.0: the program needs no extension.
bool PXChannelMixerFilter::GPUSupported() { return true; }

void PXChannelMixerFilter::process(PXImageWrapper& image) {
  float rows[kRowParameterNames.size() * kValuesPerRow];
  if (!float_rows::readFloatRows(*parameterValueContainer(), kRowParameterNames, kValuesPerRow, rows, className())) {
    return;
  }
  runFilterPass(image, "channelmixer", [&](GLuint program) {
    // The count is in vec4s, not floats: 3 rows take all 12 values. kValuesPerRow therefore has to
    // stay 4 for as long as the upload is glUniform4fv.
    glUniform4fv(PXUniforms(program).location("parameters"), static_cast<GLsizei>(kRowParameterNames.size()), rows);
  });
}

std::span<const PXFilterDescriptor> channelMixerFilterDescriptors() { return kChannelMixerFilters; }
