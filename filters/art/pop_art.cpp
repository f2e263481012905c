/*
 * Draws the picture in two stages: a cartoon base that takes none of the user's settings, then one
 * pass that recolours the base through the chosen colour table. The base, the tables and the
 * program name outlive a call, so moving a slider repeats just the second stage. The image is
 * replaced at the very end, and each earlier exit leaves it as it came. The descriptor row
 * supplies the parameters' ranges and defaults, and the constructor applies it.
 */
#include "filters/art/pop_art.h"

#include <algorithm>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/art/cartoon.h"
#include "filters/art/structure_tensor.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

bool isKnownArtLutFilename(std::string_view name) {
  return std::find(PXArtLutFilenames.begin(), PXArtLutFilenames.end(), name) != PXArtLutFilenames.end();
}

namespace {

// Original Color is stored as the share kept, so stored 1 shows as 0 and stored 0.25 as 75.
// Saturation's stored 1 is the neutral middle of its range and shows as 0.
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

constexpr auto kPopArtPrograms =
    PXJoinPrograms(std::array<std::string_view, 2>{"popart", "mix"}, kPXStructureTensorPrograms);

constexpr PXFilterDescriptor kPopArtFilters[] = {
    {.internalName = "popArt",
     .className = "PXPopArtFilter",
     .displayName = "Pop Art",
     .menu = {.group = "art", .position = 3, .ownPanel = true, .icon = "popart"},
     .gpuSupported = &PXPopArtFilter::GPUSupported,
     .programs = kPopArtPrograms,
     .parameters = kPopArtRecord,
     .make = PXMakeFilter<PXPopArtFilter>},
};

}  // namespace

PXPopArtFilter::PXPopArtFilter() {
  // The string must equal the row's className, since the row is found by it.
  applyDescriptor(PXDescriptorRow(kPopArtFilters, "PXPopArtFilter"));
  setNeedLimitResolution(true);
}

PXPopArtFilter::~PXPopArtFilter() = default;

bool PXPopArtFilter::GPUSupported() { return structureTensorKernelsSupported(); }

// The two counters stay, as they count since construction. Zeroing the program makes the next
// process() look it up again.
void PXPopArtFilter::cleanCachedResources() {
  PXFilter::cleanCachedResources();
  cartoonTex_.reset();
  cartoonSource_.reset();
  cartoonSourceName_ = 0;
  cartoonSourceSize_ = {};
  styleLookupTexDictionary_.clear();
  programPopart_ = 0;
}

// No parameter may enter here: the cache test in process() compares just the source texture, so a
// base that depended on a slider would go stale.
std::shared_ptr<PXRenderTarget> PXPopArtFilter::cartoonProcess(const PXTexture& texture) {
  return cartoonImageOf(texture, 10.0, 2.0, 1.0, 2.24, 3.24);
}

// Each output channel is s times itself plus (1 - s) times a weighted grey. The three weights sum
// to 1, so greys keep their value at any s. s = 1 gives the identity and s = 0 plain grey; s = 2
// gives t = -0.3086 and a first entry of 1.6914, pushing colours away from grey.
std::array<float, 9> PXPopArtFilter::saturationMatrixFor(float s) {
  const double sd = s;
  const auto t = static_cast<float>((1 - sd) * static_cast<double>(0.3086f));
  const auto u = static_cast<float>((1 - sd) * static_cast<double>(0.6094f));
  const auto v = static_cast<float>((1 - sd) * static_cast<double>(0.0820f));
  return {s + t, t, t, u, s + u, u, v, v, s + v};
}

void PXPopArtFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  const std::string style = c.getStringValueForParameter(kStyle).value_or("");
  if (!isKnownArtLutFilename(style)) {
    fnd::logf("pop art: unknown style \"%s\"; image left unchanged", fnd::printableForLog(style).c_str());
    return;
  }
  // A failed lookup leaves 0 behind, so the next call tries again.
  if (programPopart_ == 0) programPopart_ = filterPassProgram("popart");
  if (programPopart_ == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;

  // The draw below reads the table through this iterator, so the dictionary must not be cleared
  // before that pass is done.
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

  // The weak pointer does not keep the source alive; once it has expired, lock() gives null, which
  // cannot equal the non-null input.
  const bool sameSource = cartoonTex_ && cartoonSource_.lock() == input && input->texture() == cartoonSourceName_ &&
                          input->size() == cartoonSourceSize_;
  if (!sameSource) {
    // Dropped before the rebuild, so a failure leaves no base of an older picture and the next
    // call builds again.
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
  // A fixed doubling of saturation, separate from the user's matrix.
  const auto punch = saturationMatrixFor(2.0f);
  const auto user = saturationMatrixFor(saturation);
  auto result = drawFilterPass(*cartoonTex_, programPopart_, cartoonTex_->size(), [&](GLuint p) {
    PXUniforms(p).setMatrix3("saturationMatrix", punch.data());
    PXUniforms(p).setMatrix3("saturationMatrix1", user.data());
    PXUniforms(p).set("originalColor", originalColor);
    PXUniforms(p).set("colorShift", colorShift);
    // The saturation value also drives the contrast, so one slider changes both.
    PXUniforms(p).set("contrast", saturation);
    PXRenderTarget::bindSampler_texName_texture_texUnit(p, "lookupTex", *table->second, 1);
  });
  // The base and table stay cached here, so a retry repeats the final draw alone.
  if (!result) return;
  image.setTexture(std::move(result));

  // Inside the edit stack's render the next run is another picture: keep
  // nothing of this one.
  if (PXIsRenderingChainOnThisThread()) cleanCachedResources();
}

std::span<const PXFilterDescriptor> popArtFilterDescriptors() { return kPopArtFilters; }
