/*
 * Draws a cartoon look by laying outlines over a simplified background. cartoonImageOf makes the
 * background from the full-size texture and the outlines from a copy that is reduced when the
 * picture is large, then combines the two at the original size. The filter's process only supplies
 * the input and the five settings, and replaces the image's texture once the whole chain has
 * succeeded.
 */
#include "filters/art/cartoon.h"

#include <algorithm>
#include <cmath>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/gpu_support.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/art/structure_tensor.h"
#include "filters/art/structure_tensor_cpu.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

constexpr double kOutlineShortSide = 612;

void bindCartoonSampler(GLuint p, const char* name, const PXTexture& texture, GLuint unit) {
  PXRenderTarget::bindSampler_texName_texture_texUnit(p, name, texture, unit);
}

}  // namespace

// Gives the size of the reduced copy, or nullopt when the shorter side is already 612 or less, so
// a picture is never enlarged. The longer side keeps the proportions and is rounded to the nearest
// pixel: 1000 x 1333 gives 1333 x 612 / 1000 = 815.796, hence 612 x 816.
std::optional<gfx::Size> cartoonOutlineCopySize(gfx::Size size) {
  // Fractions are dropped before the comparison, so a short side of 612.9 counts as 612 and needs
  // no copy.
  const double w = std::floor(size.width), h = std::floor(size.height);
  if (w < h && w > kOutlineShortSide) return gfx::Size{kOutlineShortSide, std::floor(h * kOutlineShortSide / w + 0.5)};
  // Squares come through here too: 1000 x 1000 becomes 612 x 612.
  if (w >= h && h > kOutlineShortSide) return gfx::Size{std::floor(w * kOutlineShortSide / h + 0.5), kOutlineShortSide};
  return std::nullopt;
}

std::shared_ptr<PXRenderTarget> cartoonImageOf(const PXTexture& texture, double quantization, double detail,
                                            double outlineWidth, double outlineBlackness, double outlineDetail) {
  // Checked first, so that no background or outline work is spent when the final draw could not
  // happen.
  const GLuint mixProgram = filterPassProgram("mix");
  if (mixProgram == 0) return nullptr;
  // Stays alive until the function returns, and so spans both the background and the outline
  // stage.
  const PXCpuKernelMemoryScope kernelMemory;
  const auto background = PXGPUMSAKF().process_quantizaiton_detail(texture, quantization, detail);
  if (!background) return nullptr;
  std::shared_ptr<PXRenderTarget> reduced;
  if (const auto copySize = cartoonOutlineCopySize(texture.size())) {
    reduced = drawFilterPass(texture, filterPassProgram("base"), *copySize, {});
    if (!reduced) return nullptr;
  }
  // Small pictures have no reduced copy, and their outlines are taken from the texture itself.
  const auto outlines = PXGPUFDoG().process_width_blackness_detail(reduced ? *reduced : texture, outlineWidth,
                                                                   outlineBlackness, outlineDetail);
  // The outlines are finished, so this hold on the copy is given up before the final target is
  // drawn.
  reduced.reset();
  if (!outlines) return nullptr;
  // The outlines are the pass's input, but the target has the size of the original texture. For a
  // 4000 x 3000 picture the outlines are made from an 816 x 612 copy, which is why tex0Size
  // carries the outlines' own size and not the target's. The background goes to unit 1, beside the
  // input.
  return drawFilterPass(*outlines, mixProgram, texture.size(), [&](GLuint p) {
    bindCartoonSampler(p, "tex1", *background, 1);
    PXUniforms(p).set("tex0Size", static_cast<float>(outlines->size().width), static_cast<float>(outlines->size().height));
  });
}

// ---------------------------------------------------------------- cartoon

namespace {

// The panel's sliders cover each whole range.
constexpr PXParameterRow kCartoonRecord[] = {
    {.internalName = PXCartoonFilter::kOutlineWidth, .displayName = "Outline Width", .defaultValue = 1.0,
     .minValue = 0.4, .maxValue = 1.2, .minDisplayValue = 1, .maxDisplayValue = 100},
    {.internalName = PXCartoonFilter::kOutlineBlackness, .displayName = "Outline Blackness", .defaultValue = 2.24,
     .minValue = 0.5, .maxValue = 4.0, .minDisplayValue = 1, .maxDisplayValue = 100},
    {.internalName = PXCartoonFilter::kOutlineDetail, .displayName = "Outline Detail", .defaultValue = 3.24,
     .minValue = 0.5, .maxValue = 6.0, .minDisplayValue = 1, .maxDisplayValue = 100},
    {.internalName = PXCartoonFilter::kBackgroundQuantization, .displayName = "Quantization", .defaultValue = 8.0,
     .minValue = 2.0, .maxValue = 10.0, .minDisplayValue = 1, .maxDisplayValue = 100},
    {.internalName = PXCartoonFilter::kBackgroundDetail, .displayName = "Detail", .defaultValue = 1.5,
     .minValue = 1.01, .maxValue = 2.0, .minDisplayValue = 1, .maxDisplayValue = 100},
};


// Kept as a named constant because the descriptor row refers to this array and must not outlive
// it.
constexpr auto kCartoonPrograms = PXJoinPrograms(std::array<std::string_view, 1>{"mix"}, kPXStructureTensorPrograms);

constexpr PXFilterDescriptor kCartoonFilters[] = {
    {.internalName = "cartoon",
     .className = "PXCartoonFilter",
     .displayName = "Toon",
     .menu = {.group = "art", .position = 0, .ownPanel = true, .icon = "cartoon"},
     .gpuSupported = &PXCartoonFilter::GPUSupported,
     .programs = kCartoonPrograms,
     .parameters = kCartoonRecord,
     .make = PXMakeFilter<PXCartoonFilter>},
};

}  // namespace

PXCartoonFilter::PXCartoonFilter() {
  applyDescriptor(PXDescriptorRow(kCartoonFilters, "PXCartoonFilter"));
  setNeedLimitResolution(true);
}

// The answer depends on the structure tensor kernels alone, and the descriptor row hands it out
// through gpuSupported.
bool PXCartoonFilter::GPUSupported() { return structureTensorKernelsSupported(); }

void PXCartoonFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  const auto input = filterPassInput(image);
  if (!input) return;
  // All five settings are plain numbers, so a swapped pair would still compile: the two background
  // values come first, then outline width, blackness and detail.
  auto result = cartoonImageOf(*input, c.getFloatValueForParameter(kBackgroundQuantization),
                            c.getFloatValueForParameter(kBackgroundDetail), c.getFloatValueForParameter(kOutlineWidth),
                            c.getFloatValueForParameter(kOutlineBlackness),
                            c.getFloatValueForParameter(kOutlineDetail));
  // Any stage that failed in cartoonImageOf arrives here as nullptr, so this one message covers
  // them all without telling which it was.
  if (!result) {
    fnd::log("toon: the look could not be drawn; image left unchanged");
    return;
  }
  image.setTexture(std::move(result));
}

std::span<const PXFilterDescriptor> cartoonFilterDescriptors() { return kCartoonFilters; }
