/*
 * Turns the picture to grey in one pass, with up to two look-up tables named in the container.
 * Control runs in two stages: the tables are loaded first, and only then does the pass run, with a
 * callback that tells the program which tables it has. A null table pointer means that the step
 * was not asked for, whereas a failed load has already returned.
 */
#include "filters/adjust/monochrome.h"

#include <string>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"

namespace {

// The highest tint index is the last row of the name table, its size less one. process never reads
// that index: the tint it draws comes from the tint file name alone.
constexpr PXParameterRow kMonochromeRecord[] = {
    kPXLookStrengthRow,
    kPXLookChoiceRow,
    // The tint the monochrome panel chose, by row.
    pxIntParameter(PXMonochromeFilter::kTintIndex, 0, int32_t(PXMonochromeTintLutFilenames.size()) - 1),
    pxParsedStringParameter(PXMonochromeFilter::kLutFilename, &fnd::isPlainFileName),
    pxParsedStringParameter(PXMonochromeFilter::kTintLutFilename, &fnd::isPlainFileName),
};

constexpr std::string_view kMonochromePrograms[] = {"monochrome"};

constexpr PXFilterDescriptor kMonochromeFilters[] = {
    {.className = "PXMonochromeFilter",
     .programs = kMonochromePrograms,
     .parameters = kMonochromeRecord,
     .make = PXMakeFilter<PXMonochromeFilter>},
};

}  // namespace

PXMonochromeFilter::PXMonochromeFilter() { applyDescriptor(PXDescriptorRow(kMonochromeFilters, "PXMonochromeFilter")); }

void PXMonochromeFilter::process(PXImageWrapper& image) {
  const PXFilterParameterValueContainer& container = *parameterValueContainer();
  const float blendFactor = container.getFloatValueForParameter(kBlendFactor);

  // Tables are loaded before the image is touched: a table that does not
  // load would otherwise be sampled as black.
  std::shared_ptr<PXTexture> toneTable;
  // A missing key and the name "none" end the same way, with toneTable null and the tone step off.
  const std::string lutName = container.getStringValueForParameter(kLutFilename).value_or(std::string(kNoLut));
  if (lutName != kNoLut) {
    toneTable = PXTexture::loadLookupTable(lutName);  // logs why it did not load
    if (!toneTable) return;
  }
  std::shared_ptr<PXTexture> tintTable;
  // Here the presence of the key alone decides; unlike the tone name, "none" has no special
  // meaning and would be loaded as a file.
  if (const auto tintName = container.getStringValueForParameter(kTintLutFilename)) {
    tintTable = PXTexture::loadLookupTable(*tintName);
    if (!tintTable) return;
  }

  runFilterPass(image, "monochrome", [&](GLuint program) {
    // Each mode flag is set on every run, 0 included, because a program keeps its uniform values
    // between draws. The tables take units 1 and 2, which leaves unit 0 free.
    glUniform1i(PXUniforms(program).location("drawMode"), toneTable ? 1 : 0);
    if (toneTable) PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texLUT", *toneTable, 1);
    glUniform1i(PXUniforms(program).location("tintMode"), tintTable ? 1 : 0);
    if (tintTable) PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texTint", *tintTable, 2);
    glUniform1f(PXUniforms(program).location("blendFactor"), blendFactor);
    // Texture calls act on the active unit, so unit 0 is selected again after the tables were
    // bound to higher ones.
    glActiveTexture(GL_TEXTURE0);
  });
}

std::span<const PXFilterDescriptor> monochromeFilterDescriptors() { return kMonochromeFilters; }
