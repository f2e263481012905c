/*
 * Turns a picture into flat colour regions under dark outlines, and makes a second look by
 * recolouring such a picture through a colour table. Both filters draw through toonImageOf, which
 * takes the background from the full-size texture and the outlines from a possibly smaller copy,
 * then mixes the two. PXCartoonFilter passes it the slider values on each run. PXPopArtFilter
 * passes constants and keeps the result with the identity of its source, so a slider move on the
 * same picture costs one recolouring draw. The image receives its new target as the last step, so
 * a failure before that leaves it untouched.
 */
#include "filters/art/toon.h"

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
#include "filters/lut/lut_names.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

constexpr double kOutlineShortSide = 612;

void bindToonSampler(GLuint p, const char* name, const PXTexture& texture, GLuint unit) {
  PXRenderTarget::bindSampler_texName_texture_texUnit(p, name, texture, unit);
}

}  // namespace

// Exact, case-sensitive comparison by linear scan. The style parameters use it as their check and
// process repeats it, because the name is then handed to the table loader.
bool isKnownArtLutFilename(std::string_view name) {
  return std::find(PXArtLutFilenames.begin(), PXArtLutFilenames.end(), name) != PXArtLutFilenames.end();
}

// The short side becomes 612 and the long side is scaled by the same ratio, rounded to the nearest
// whole pixel. For 1000 x 1333, 1333 * 612 / 1000 is 815.796, so the copy is 612 x 816. A square
// picture takes the second branch, and a short side of exactly 612 yields nothing, so pictures are
// not enlarged.
std::optional<gfx::Size> toonOutlineCopySize(gfx::Size size) {
  const double w = std::floor(size.width), h = std::floor(size.height);
  if (w < h && w > kOutlineShortSide) return gfx::Size{kOutlineShortSide, std::floor(h * kOutlineShortSide / w + 0.5)};
  if (w >= h && h > kOutlineShortSide) return gfx::Size{std::floor(w * kOutlineShortSide / h + 0.5), kOutlineShortSide};
  return std::nullopt;
}

std::shared_ptr<PXRenderTarget> toonImageOf(const PXTexture& texture, double quantization, double detail,
                                            double outlineWidth, double outlineBlackness, double outlineDetail) {
  // Looked up before any kernel runs, so a missing program costs no work that would be thrown
  // away.
  const GLuint mixProgram = filterPassProgram("mix");
  if (mixProgram == 0) return nullptr;
  const PXCpuKernelMemoryScope kernelMemory;
  const auto background = PXGPUMSAKF().process_quantizaiton_detail(texture, quantization, detail);
  if (!background) return nullptr;
  std::shared_ptr<PXRenderTarget> reduced;
  // When no copy is called for, reduced stays null and the outlines are computed on the texture
  // itself. A copy that was wanted but could not be drawn is a failure, not a reason to fall back
  // to full size.
  if (const auto copySize = toonOutlineCopySize(texture.size())) {
    reduced = drawFilterPass(texture, filterPassProgram("base"), *copySize, {});
    if (!reduced) return nullptr;
  }
  const auto outlines = PXGPUFDoG().process_width_blackness_detail(reduced ? *reduced : texture, outlineWidth,
                                                                   outlineBlackness, outlineDetail);
  // The outlines no longer need the copy, so this reference goes before the full-size target is
  // drawn.
  reduced.reset();
  if (!outlines) return nullptr;
  // The output takes the original texture's size, which is where outlines from a reduced copy are
  // stretched back. tex0Size is therefore the size of the outlines, not of the output: for a 1000
  // x 1333 picture it is 612 x 816.
  return drawFilterPass(*outlines, mixProgram, texture.size(), [&](GLuint p) {
    bindToonSampler(p, "tex1", *background, 1);
    PXUniforms(p).set("tex0Size", static_cast<float>(outlines->size().width), static_cast<float>(outlines->size().height));
  });
}

// ---------------------------------------------------------------- toon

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

// The defaults of colour shift and saturation, 0 and 1, are the midpoints of their stored ranges,
// which matches a display range centred on 0.
constexpr PXParameterRow kPopArtRecord[] = {
    pxParsedStringParameter(PXPopArtFilter::kStyle, &isKnownArtLutFilename),
    // How much of the original stays; the panel's "Original Color" says how
    // far the colours leave it, so its slider runs against the value.
    {.internalName = PXPopArtFilter::kOriginalColor, .displayName = "Original Color", .defaultValue = 1,
     .minValue = 0, .maxValue = 1, .minDisplayValue = 0, .maxDisplayValue = 100, .sliderPerStored = -1,
     .sliderAtStoredZero = 1},
    {.internalName = PXPopArtFilter::kColorShift, .displayName = "Color Shift", .defaultValue = 0, .minValue = -4,
     .maxValue = 4, .minDisplayValue = -100, .maxDisplayValue = 100},
    {.internalName = PXPopArtFilter::kSaturation, .displayName = "Saturation", .defaultValue = 1, .minValue = 0,
     .maxValue = 2, .minDisplayValue = -100, .maxDisplayValue = 100},
};

// Each constructor finds its row here by the className string, so the string there and the one
// here have to change together.
constexpr PXFilterDescriptor kToonFilters[] = {
    {.internalName = "cartoon",
     .className = "PXCartoonFilter",
     .displayName = "Toon",
     .menu = {.group = "art", .position = 0, .ownPanel = true, .icon = "cartoon"},
     .gpuSupported = &PXCartoonFilter::GPUSupported,
     .parameters = kCartoonRecord,
     .make = PXMakeFilter<PXCartoonFilter>},
    {.internalName = "popArt",
     .className = "PXPopArtFilter",
     .displayName = "Pop Art",
     .menu = {.group = "art", .position = 3, .ownPanel = true, .icon = "popart"},
     .gpuSupported = &PXPopArtFilter::GPUSupported,
     .parameters = kPopArtRecord,
     .make = PXMakeFilter<PXPopArtFilter>},
};

}  // namespace

PXCartoonFilter::PXCartoonFilter() {
  applyDescriptor(PXDescriptorRow(kToonFilters, "PXCartoonFilter"));
  setNeedLimitResolution(true);
}

bool PXCartoonFilter::GPUSupported() { return structureTensorKernelsSupported(); }

void PXCartoonFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  const auto input = filterPassInput(image);
  if (!input) return;
  // All five settings are doubles, so swapped arguments would still compile. The order is
  // quantization, background detail, outline width, blackness, outline detail.
  auto result = toonImageOf(*input, c.getFloatValueForParameter(kBackgroundQuantization),
                            c.getFloatValueForParameter(kBackgroundDetail), c.getFloatValueForParameter(kOutlineWidth),
                            c.getFloatValueForParameter(kOutlineBlackness),
                            c.getFloatValueForParameter(kOutlineDetail));
  if (!result) {
    fnd::log("toon: the look could not be drawn; image left unchanged");
    return;
  }
  image.setTexture(std::move(result));
}

// ---------------------------------------------------------------- pop art

PXPopArtFilter::PXPopArtFilter() {
  applyDescriptor(PXDescriptorRow(kToonFilters, "PXPopArtFilter"));
  setNeedLimitResolution(true);
}

PXPopArtFilter::~PXPopArtFilter() = default;

bool PXPopArtFilter::GPUSupported() { return structureTensorKernelsSupported(); }

// Also forgets the program, so the next run looks it up again. The build and load counters stay,
// as they count since construction.
void PXPopArtFilter::cleanCachedResources() {
  PXFilter::cleanCachedResources();
  cartoonTex_.reset();
  cartoonSource_.reset();
  cartoonSourceName_ = 0;
  cartoonSourceSize_ = {};
  styleLookupTexDictionary_.clear();
  programPopart_ = 0;
}

// In toonImageOf's order: quantization 10 and detail 2 are the upper ends of the toon sliders,
// while outline width 1, blackness 2.24 and detail 3.24 equal the toon defaults.
std::shared_ptr<PXRenderTarget> PXPopArtFilter::cartoonProcess(const PXTexture& texture) {
  return toonImageOf(texture, 10.0, 2.0, 1.0, 2.24, 3.24);
}

// Blends the identity, weighted s, with a grey matrix, weighted 1 - s. The three weights add up to
// 1, so every matrix row does too and greys keep their value. With s = 1 the result is the
// identity, with s = 0 all rows are alike and the colour turns grey. With s = 2, t is -0.3086 and
// the first diagonal value is 1.6914, which pushes colours away from grey.
std::array<float, 9> PXPopArtFilter::saturationMatrixFor(float s) {
  const double sd = s;
  const auto t = static_cast<float>((1 - sd) * static_cast<double>(0.3086f));
  const auto u = static_cast<float>((1 - sd) * static_cast<double>(0.6094f));
  const auto v = static_cast<float>((1 - sd) * static_cast<double>(0.0820f));
  return {s + t, t, t, u, s + u, u, v, v, s + v};
}

// Checks the style, program, input and table before the costly cartoon base, so a run that cannot
// finish for lack of one of these stops early.
void PXPopArtFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  const std::string style = c.getStringValueForParameter(kStyle).value_or("");
  if (!isKnownArtLutFilename(style)) {
    fnd::logf("pop art: unknown style \"%s\"; image left unchanged", fnd::printableForLog(style).c_str());
    return;
  }
  // Zero stands both for not looked up yet and for a failed lookup, so a failure is tried again on
  // the next run.
  if (programPopart_ == 0) programPopart_ = filterPassProgram("popart");
  if (programPopart_ == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;

  // Tables stay cached per style, so going back to an earlier style loads nothing. A failed load
  // is not stored and is retried next time.
  auto table = styleLookupTexDictionary_.find(style);
  if (table == styleLookupTexDictionary_.end()) {
    auto loaded = PXTexture::loadLookupTable(style);
    if (!loaded) {
      fnd::logf("pop art: the table %s cannot be loaded; image left unchanged", style.c_str());
      return;
    }
    ++tableLoadCount_;
    table = styleLookupTexDictionary_.emplace(style, std::move(loaded)).first;
  }

  // An expired source locks to null and cannot equal the non-null input. Pixels are not compared:
  // redrawing the same texture object in place would go unnoticed here.
  const bool sameSource = cartoonTex_ && cartoonSource_.lock() == input && input->texture() == cartoonSourceName_ &&
                          input->size() == cartoonSourceSize_;
  if (!sameSource) {
    // Dropping the old base first avoids holding two at once. If the build fails, the empty
    // cartoonTex_ alone forces a rebuild on the next run, whatever the source fields still say.
    cartoonTex_.reset();
    auto base = cartoonProcess(*input);
    if (!base) {
      fnd::log("pop art: the cartoon base could not be drawn; image left unchanged");
      return;
    }
    ++baseBuildCount_;
    cartoonTex_ = std::move(base);
    cartoonSource_ = input;
    cartoonSourceName_ = input->texture();
    cartoonSourceSize_ = input->size();
  }

  const float saturation = c.getFloatValueForParameter(kSaturation);
  const float originalColor = c.getFloatValueForParameter(kOriginalColor);
  const float colorShift = c.getFloatValueForParameter(kColorShift);
  // The first matrix is fixed at 2, whatever the slider says; the second follows the user's
  // saturation.
  const auto punch = saturationMatrixFor(2.0f);
  const auto user = saturationMatrixFor(saturation);
  auto result = drawFilterPass(*cartoonTex_, programPopart_, cartoonTex_->size(), [&](GLuint p) {
    PXUniforms(p).setMatrix3("saturationMatrix", punch.data());
    PXUniforms(p).setMatrix3("saturationMatrix1", user.data());
    PXUniforms(p).set("originalColor", originalColor);
    PXUniforms(p).set("colorShift", colorShift);
    // The saturation slider feeds this uniform as well as the second matrix, so one move changes
    // both.
    PXUniforms(p).set("contrast", saturation);
    bindToonSampler(p, "lookupTex", *table->second, 1);
  });
  if (!result) return;
  // The image gets the recoloured target while the base stays with the filter, so the next run
  // starts from uncoloured cartoon pixels again.
  image.setTexture(std::move(result));

  // Inside the edit stack's render the next run is another picture: keep
  // nothing of this one.
  if (PXIsRenderingChainOnThisThread()) cleanCachedResources();
}

std::span<const PXFilterDescriptor> toonFilterDescriptors() { return kToonFilters; }
