/*
 * Builds a carved-print look by passing one image through four nested filters, each reading what
 * the one before left in it: hatching, a brown pop art, a line halftone and a final pop art in the
 * user's style. When keeping is on, the result of the first three stages is stored with its source
 * and its four settings, and a change of saturation or style goes straight to the last stage. That
 * stage is a member, not a local, because its own cached base has to outlive the run.
 */
#include "filters/art/woodcut.h"

#include <string>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/art/halftone.h"
#include "filters/art/hatching.h"
#include "filters/art/pop_art.h"
#include "filters/art/structure_tensor.h"
#include "filters/art/structure_tensor_cpu.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

namespace {

// The detail and cut size are fixed by the panel (4.5, and 6 pixels of 640)
// and held to the ink drawing's and the halftone's.
constexpr PXParameterRow kWoodcutRecord[] = {
    pxParsedStringParameter(PXWoodcutFilter::kStyle, &isKnownArtLutFilename),
    pxFloatParameter(PXWoodcutFilter::kDetail, 2, 7),
    {.internalName = PXWoodcutFilter::kBrightness, .displayName = "Brightness", .defaultValue = 1.5, .minValue = 1,
     .maxValue = 3, .minDisplayValue = 0, .maxDisplayValue = 100},
    {.internalName = PXWoodcutFilter::kContrast, .displayName = "Contrast", .defaultValue = 1, .minValue = 0,
     .maxValue = 2, .minDisplayValue = -100, .maxDisplayValue = 100},
    pxFloatParameter(PXWoodcutFilter::kCutSize, 0, 1),
    {.internalName = PXWoodcutFilter::kSaturation, .displayName = "Saturation", .defaultValue = 1, .minValue = 0,
     .maxValue = 2, .minDisplayValue = -100, .maxDisplayValue = 100},
};

constexpr auto kWoodcutPrograms = PXJoinPrograms(
    std::array<std::string_view, 7>{"hatching_onepass", "hatching_firstpass", "hatching_otherpass", "mix",
                                    "mix_lookup", "popart", "halftone_line"},
    kPXStructureTensorPrograms);

constexpr PXFilterDescriptor kWoodcutFilters[] = {
    {.internalName = "woodcut",
     .className = "PXWoodcutFilter",
     .displayName = "Woodcut",
     .menu = {.group = "art", .position = 2, .ownPanel = true, .icon = "woodcut"},
     .gpuSupported = &PXWoodcutFilter::GPUSupported,
     .programs = kWoodcutPrograms,
     .parameters = kWoodcutRecord,
     .make = PXMakeFilter<PXWoodcutFilter>},
};

}  // namespace

PXWoodcutFilter::PXWoodcutFilter() {
  applyDescriptor(PXDescriptorRow(kWoodcutFilters, "PXWoodcutFilter"));
  setNeedLimitResolution(true);
}

// The look runs all three filters in turn, so it is available just where each of them is.
bool PXWoodcutFilter::GPUSupported() {
  return PXHatchingFilter::GPUSupported() && PXPopArtFilter::GPUSupported() && PXHalftoneFilter::GPUSupported();
}

PXWoodcutFilter::~PXWoodcutFilter() = default;

void PXWoodcutFilter::cleanCachedResources() {
  PXFilter::cleanCachedResources();
  forgetKept();
  finalPopArt_.reset();
}

// Leaves finalPopArt_ alone, since that filter checks by itself whether its base fits the texture
// it is given. The emptied keptCut_ is what blocks reuse; zeroed settings alone could equal real
// ones.
void PXWoodcutFilter::forgetKept() {
  keptSource_.reset();
  keptSourceName_ = 0;
  keptSourceSize_ = {};
  keptOutlines_.reset();
  keptCut_.reset();
  keptCutSettings_ = {};
}

void PXWoodcutFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  const std::string style = c.getStringValueForParameter(kStyle).value_or("");
  if (!isKnownArtLutFilename(style)) {
    fnd::logf("woodcut: unknown style \"%s\"; image left unchanged", fnd::printableForLog(style).c_str());
    return;
  }
  const auto input = filterPassInput(image);
  if (!input) return;
  // Spans all the stages below, including the scope that toonImageOf opens for itself inside each
  // pop art.
  const PXCpuKernelMemoryScope kernelMemory;
  const bool keeping = keepsIntermediates_ && !PXIsRenderingChainOnThisThread();
  // Without keeping this is false from the start, so the next line also releases what an earlier,
  // keeping run had stored.
  const bool sameSource = keeping && keptSource_.lock() == input && input->texture() == keptSourceName_ &&
                          input->size() == keptSourceSize_;
  if (!sameSource) forgetKept();
  if (!finalPopArt_) finalPopArt_ = std::make_shared<PXPopArtFilter>();

  // Everything up to the line cut depends on these alone; saturation and
  // colour only recolour the last look's base.
  const std::array<float, 4> cutSettings = {c.getFloatValueForParameter(kDetail), c.getFloatValueForParameter(kBrightness),
                                            c.getFloatValueForParameter(kContrast),
                                            c.getFloatValueForParameter(kCutSize)};
  // Moving saturation from 1 to 1.4 leaves these four values equal, so the stored cut goes back
  // into the image. Moving detail makes them differ and the cut is rebuilt, but the outlines
  // survive because the source is unchanged.
  if (keptCut_ && keptCutSettings_ == cutSettings) {
    image.setTexture(keptCut_);
  } else {
    keptCut_.reset();
    PXHatchingFilter drawing;
    auto& d = *drawing.parameterValueContainer();
    d.setFloatValue_forParameter(cutSettings[0], PXHatchingFilter::kDetail);
    d.setFloatValue_forParameter(cutSettings[1], PXHatchingFilter::kBrightness);
    d.setFloatValue_forParameter(cutSettings[2], PXHatchingFilter::kContrast);
    d.setFloatValue_forParameter(30.0f, PXHatchingFilter::kRotation);
    d.setStringValue_forParameter("dot", PXHatchingFilter::kStyle);
    d.setStringValue_forParameter(PXHatchingFilter::kOriginal, PXHatchingFilter::kLutTexFile);
    // The drawing's outlines are those of the photo, whatever the sliders.
    std::shared_ptr<PXTexture> outlines = keptOutlines_;
    // The outlines go in and out by reference: the kept ones, or null, are offered, and a
    // different pointer afterwards means new ones were made, which is what the counter records.
    drawing.processWithOutlines(image, outlines);
    if (outlines && outlines != keptOutlines_) ++outlineBuildCount_;
    ++cutBuildCount_;
    {
      // The block ends this filter's life before the halftone starts, releasing its cartoon base
      // and table. Its saturation is fixed at 1, so the user's saturation has no part in the cut.
      PXPopArtFilter pop;
      auto& p = *pop.parameterValueContainer();
      p.setFloatValue_forParameter(1.0f, PXPopArtFilter::kSaturation);
      p.setFloatValue_forParameter(1.0f, PXPopArtFilter::kOriginalColor);
      p.setFloatValue_forParameter(0.0f, PXPopArtFilter::kColorShift);
      p.setStringValue_forParameter(PXHatchingBrownLutFilename, PXPopArtFilter::kStyle);
      pop.process(image);
    }
    PXHalftoneFilter halftone;
    auto& h = *halftone.parameterValueContainer();
    h.setFloatValue_forParameter(cutSettings[3], PXHalftoneFilter::kDotSizeToWidth);
    h.setFloatValue_forParameter(0.0f, PXHalftoneFilter::kRotation);
    h.setStringValue_forParameter("halftone_line", PXHalftoneFilter::kStyle);
    halftone.process(image);
    if (keeping) {
      // The key is the texture seen on entry, because the image by now holds the cut.
      keptSource_ = input;
      keptSourceName_ = input->texture();
      keptSourceSize_ = input->size();
      keptOutlines_ = std::move(outlines);
      // Takes the very texture object the final pop art is about to receive. Setting it again on a
      // later run lets that filter recognise its source and skip rebuilding its base.
      keptCut_ = filterPassInput(image);
      keptCutSettings_ = cutSettings;
    }
  }
  // The last pop art keeps its base for as long as it is given the same
  // cut (the kept one) to recolour.
  auto& p = *finalPopArt_->parameterValueContainer();
  // Of the user's settings, saturation and style enter here. The style has passed the same name
  // check that the pop art repeats.
  p.setFloatValue_forParameter(c.getFloatValueForParameter(kSaturation), PXPopArtFilter::kSaturation);
  p.setFloatValue_forParameter(1.0f, PXPopArtFilter::kOriginalColor);
  p.setFloatValue_forParameter(0.0f, PXPopArtFilter::kColorShift);
  p.setStringValue_forParameter(style, PXPopArtFilter::kStyle);
  finalPopArt_->process(image);
  // Without a kept cut the next run brings a new texture, so the base could not be reused and
  // would just hold memory.
  if (!keeping) finalPopArt_->cleanCachedResources();
}

std::span<const PXFilterDescriptor> woodcutFilterDescriptors() { return kWoodcutFilters; }
