/*
 * Adds noise grain by drawing the picture once into a new texture of the same size and handing
 * that texture to the wrapper. The constant tables describe the filter: the constructor applies
 * them to a new object, and the function at the end hands them out for registration. The draw
 * reads the two sliders from the container, and each early return comes before the new texture is
 * handed over, so a pass that cannot finish never replaces the picture.
 */
#include "filters/adjust/film_grain.h"

#include <span>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

// Display names are the English texts; the constructor localizes them.
constexpr PXParameterRow kFilmGrainParameters[] = {
    {.internalName = PXFilmGrainFilter::kGrainAmount, .displayName = "Amount", .controlType = kPXRegisteredSlider,
     .defaultValue = 0.075, .minValue = 0, .maxValue = 0.15, .neutralValue = 0, .minDisplayValue = 0,
     .maxDisplayValue = 100},
    // No size is neutral by itself: with no amount there is no grain at any size.
    {.internalName = PXFilmGrainFilter::kGrainSize, .displayName = "Size", .controlType = kPXRegisteredSlider,
     .defaultValue = 1.725, .minValue = 1.5, .maxValue = 2.5, .neutralValue = 1.725, .minDisplayValue = 10,
     .maxDisplayValue = 100},
};

constexpr std::string_view kFilmGrainPrograms[] = {"filmgrain"};

constexpr PXFilterDescriptor kFilmGrainFilters[] = {
    {.internalName = "filmGrain",
     .className = "PXFilmGrainFilter",
     .displayName = "Film Grain",
     .menu = {.group = "adjust", .position = 3, .ownPanel = false, .icon = "filmgrain"},
     .programs = kFilmGrainPrograms,
     .parameters = kFilmGrainParameters,
     .make = PXMakeFilter<PXFilmGrainFilter>},
};

}  // namespace

PXFilmGrainFilter::PXFilmGrainFilter() {
  applyDescriptor(PXDescriptorRow(kFilmGrainFilters, "PXFilmGrainFilter"));
  // Runs after applyDescriptor, because the English text it looks up comes from the descriptor's
  // rows; each label is read, translated and written back.
  for (size_t i = 0; i < getFilterParameterRegistryItemCount(); ++i) {
    const auto item = getFilterParameterRegistryItemByIndex(i);
    item->setDisplayName(fnd::localizedString(item->displayName()));
  }
}

void PXFilmGrainFilter::process(PXImageWrapper& image) {
  const PXFilterParameterValueContainer& parameters = *parameterValueContainer();
  const float amount = parameters.getFloatValueForParameter(kGrainAmount);
  const float size = parameters.getFloatValueForParameter(kGrainSize);
  // Row 0 must stay the amount row, since its neutral value is taken by position. The test is
  // exact: 0 returns here, while 0.001 still draws the pass.
  if (amount == float(kFilmGrainParameters[0].neutralValue)) return;
  // The program before the image is converted: a failed build leaves even its form alone.
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("filmgrain", "filmgrain");
  if (program == 0) {
    fnd::log("PXFilmGrainFilter: program filmgrain:filmgrain is not available; image left unchanged");
    return;
  }
  const auto input = filterPassInput(image);
  if (!input) return;
  const gfx::Size extent = input->size();
  auto target = PXRenderTarget::initWithSize_internalFormat_format_type(extent, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!target) return;
  // Target and program are made current before the uniforms are set, since glUniform calls act on
  // the program in use.
  target->setAsCurrentRenderTarget();
  PXRenderTarget::useProgram(program);
  PXRenderTarget::bindSampler_texName_texture_texUnit(program, "bgl_RenderedTexture", *input, 0);
  PXUniforms(program).set("bgl_RenderedTextureWidth", float(extent.width));
  PXUniforms(program).set("bgl_RenderedTextureHeight", float(extent.height));
  // The seed comes from the sliders and not from a clock: the defaults give 0.075 + 1.725 = 1.8 on
  // every run.
  PXUniforms(program).set("timer", amount + size);
  PXUniforms(program).set("grainamount", amount);
  PXUniforms(program).set("grainsize", size);
  target->drawQuad_width_height(program, static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height));
  // Ownership of the finished target passes to the wrapper, so target must not be used after this.
  image.setTexture(std::move(target));
}

std::span<const PXFilterDescriptor> filmGrainFilterDescriptors() { return kFilmGrainFilters; }
