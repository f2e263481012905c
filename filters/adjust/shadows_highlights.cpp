/*
 * Brightens shadows and holds back highlights by comparing each pixel with a blurred copy of the
 * picture, and builds the HDR look on top of that. Slider values go from the container through
 * prepare into the fields, and process reads only the fields. The shadows pass runs first, the
 * highlights pass draws over its result, and the midtone contrast comes last as a separate filter
 * on the updated image. The HDR filter keeps no settings of its own beyond the blend factor: it
 * fills the container of a temporary shadows/highlights filter and runs it.
 */
#include "filters/adjust/shadows_highlights.h"

#include <string_view>
#include <utility>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/shared/blur_choice.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/gl/gl.h"

namespace {

// Sliders of the dedicated panels (control type 1), labelled there. Radii are stored as fractions of the width and shown in pixels of a
// 640-pixel-wide reference.
constexpr int32_t kSlider = kPXRegisteredSlider;
using SH = PXShadowsHighlightsFilter;

// The numbers in a row are default, minimum, maximum, neutral, then the lowest and highest shown
// value. A radius of 5.0 / 640 is thus shown as 5. The shadows amount defaults to 0.5 although its
// neutral value is 0, so the default setting already asks for a shadows pass.
constexpr PXParameterRow kShadowsHighlightsParameters[] = {
    pxShadowsUpperBoundaryRow(kSlider),
    pxHighlightsLowerBoundaryRow(kSlider),
    {SH::kShadowsAmount, "Amount", kSlider, 0.5, 0, 1, 0, 0, 100},
    {SH::kShadowsTonalWidth, "Tonal Width", kSlider, 0.5, 0, 1, 0.5, 0, 100},
    {SH::kShadowsRadiusToWidth, "Radius", kSlider, 5.0 / 640, 0, 100.0 / 640, 5.0 / 640, 0, 100, PXShownForm::Whole, 640},
    {SH::kMidtonesContrast, "Contrast", kSlider, 0, -1, 1, 0, -100, 100},
    {SH::kHighlightsAmount, "Amount", kSlider, 0, 0, 1, 0, 0, 100},
    {SH::kHighlightsTonalWidth, "Tonal Width", kSlider, 0.5, 0, 1, 0.5, 0, 100},
    {SH::kHighlightsRadiusToWidth, "Radius", kSlider, 5.0 / 640, 0, 100.0 / 640, 5.0 / 640, 0, 100, PXShownForm::Whole,
     640},
    kPXSimpleUIModeRow,
};

}  // namespace

// ---------------------------------------------------------------- shadows/highlights

namespace {

constexpr std::string_view kShadowsHighlightsPrograms[] = {"shadows", "highlights"};

// The second entry gives only a class name and a factory: the HDR filter has no menu place here
// and lists no programs, since its work is done by the filters it creates.
constexpr PXFilterDescriptor kShadowsHighlightsFilters[] = {
    {.internalName = "shadowsHighlights",
     .className = "PXShadowsHighlightsFilter",
     .displayName = "Shadows/Highlights",
     .menu = {.group = "adjust", .position = 5, .ownPanel = true, .icon = "shadowshighlights"},
     .programs = kShadowsHighlightsPrograms,
     .parameters = kShadowsHighlightsParameters,
     .make = PXMakeFilter<PXShadowsHighlightsFilter>},
    {.className = "PXHDRFilter",
     .make = PXMakeFilter<PXHDRFilter>},
};

}  // namespace

PXShadowsHighlightsFilter::PXShadowsHighlightsFilter() {
  applyDescriptor(PXDescriptorRow(kShadowsHighlightsFilters, "PXShadowsHighlightsFilter"));
}

// The fields are a snapshot: a later change to the container does not show in the getters until
// prepare runs again. process calls it first, so callers need not.
void PXShadowsHighlightsFilter::prepare() {
  const auto& c = *parameterValueContainer();
  shadowsUpperBoundaryValue_ = c.getFloatValueForParameter(kShadowsUpperBoundary);
  highlightsLowerBoundaryValue_ = c.getFloatValueForParameter(kHighlightsLowerBoundary);
  shadowsAmountValue_ = c.getFloatValueForParameter(kShadowsAmount);
  shadowsTonalWidthValue_ = c.getFloatValueForParameter(kShadowsTonalWidth);
  shadowsRadiusToWidthValue_ = c.getFloatValueForParameter(kShadowsRadiusToWidth);
  midtonesContrastValue_ = c.getFloatValueForParameter(kMidtonesContrast);
  highlightsAmountValue_ = c.getFloatValueForParameter(kHighlightsAmount);
  highlightsTonalWidthValue_ = c.getFloatValueForParameter(kHighlightsTonalWidth);
  highlightsRadiusToWidthValue_ = c.getFloatValueForParameter(kHighlightsRadiusToWidth);
}

void PXShadowsHighlightsFilter::process(PXImageWrapper& image) {
  prepare();
  // Only the amounts switch a pass on. A changed radius, boundary or tonal width has no effect
  // while its amount is exactly 0.
  const bool shadows = shadowsAmountValue_ != 0;
  const bool highlights = highlightsAmountValue_ != 0;
  if (shadows || highlights) {
    // Programs first: a missing one must leave the image in its form.
    const GLuint shadowsProgram = shadows ? filterPassProgram("shadows") : 0;
    const GLuint highlightsProgram = highlights ? filterPassProgram("highlights") : 0;
    // Both programs are checked before either pass draws, so a missing highlights program also
    // cancels the shadows pass, and the contrast step below with it.
    if ((shadows && shadowsProgram == 0) || (highlights && highlightsProgram == 0)) return;
    const auto input = filterPassInput(image);
    if (!input) return;
    const int32_t width = image.getWidth();

    // result is the picture so far: the input at first, then the output of each pass that runs.
    // The wrapper is not given any of it until both passes are done.
    std::shared_ptr<PXTexture> result = input;
    std::shared_ptr<PXTexture> shadowBlur;
    int32_t shadowRadius = 0;
    if (shadows) {
      // The stored fraction becomes a pixel radius for this image's width: 5/640 of a 1280-pixel
      // width is 10 pixels.
      shadowRadius = blurRadiusForFraction(shadowsRadiusToWidthValue_, width);
      shadowBlur = blurredTextureOf(input, shadowRadius);
      if (!shadowBlur) return;
      result = drawAgainstBlur(shadowsProgram, *input, *shadowBlur, [this](GLuint p) {
        PXUniforms(p).set("shadowsUpperBoundary", shadowsUpperBoundaryValue_);
        PXUniforms(p).set("shadowsTonalWidth", shadowsTonalWidthValue_);
        PXUniforms(p).set("shadowsAmount", shadowsAmountValue_);
      });
      if (!result) return;
    }
    if (highlights) {
      // The local level is always that of the input, whichever branch blurs
      // it: blurring the shadow result instead would make a large-radius
      // export judge its highlights differently from the preview.
      const int32_t highlightRadius = blurRadiusForFraction(highlightsRadiusToWidthValue_, width);
      // The radii are compared in pixels, after conversion, so two different fractions that give
      // the same radius share one blur. With the shadows off, shadowBlur is null and a blur is
      // made here. The HDR setting uses 0.0234375 for both radii, so it needs a single blur.
      const std::shared_ptr<PXTexture> highlightBlur =
          shadowBlur && highlightRadius == shadowRadius ? shadowBlur : blurredTextureOf(input, highlightRadius);
      if (!highlightBlur) return;
      // Drops this function's hold on the shadows blur before the next draw. If the highlights
      // share it, highlightBlur still keeps it alive.
      shadowBlur.reset();
      // The colours come from result, which already holds any lifted shadows, while the blur is
      // still that of the input. The old result stays alive until the new one is assigned, so it
      // can be read during the draw.
      result = drawAgainstBlur(highlightsProgram, *result, *highlightBlur, [this](GLuint p) {
        PXUniforms(p).set("highlightsLowerBoundary", highlightsLowerBoundaryValue_);
        PXUniforms(p).set("highlightsTonalWidth", highlightsTonalWidthValue_);
        PXUniforms(p).set("highlightsAmount", highlightsAmountValue_);
      });
      if (!result) return;
    }
    // The single hand-over for both passes: a failure in the highlights pass returns earlier and
    // drops the finished shadows result too.
    image.setTexture(std::move(result));
  }
  // Works on the wrapper, so it must follow setTexture to see the new shadows and highlights. It
  // also runs alone when both amounts are 0. The slider's -1 to 1 becomes 0 to 2 for the contrast
  // filter: -0.25 is passed as 0.75.
  if (midtonesContrastValue_ != 0) {
    PXContrastFilter contrast;
    contrast.parameterValueContainer()->setFloatValue_forParameter(float(midtonesContrastValue_ + 1),
                                                                   PXSliderAdjustmentParameter);
    contrast.process(image);
  }
}

// Writes all nine keys, zeros included, so no earlier value or default survives in the container.
// A field added to Settings needs its own pair here, or it is silently ignored.
void PXShadowsHighlightsFilter::writeSettings(const Settings& settings, PXFilterParameterValueContainer& container) {
  const std::pair<std::string_view, float> values[] = {
      {kShadowsUpperBoundary, settings.shadowsUpperBoundary},
      {kHighlightsLowerBoundary, settings.highlightsLowerBoundary},
      {kShadowsAmount, settings.shadowsAmount},
      {kShadowsTonalWidth, settings.shadowsTonalWidth},
      {kShadowsRadiusToWidth, settings.shadowsRadiusToWidth},
      {kMidtonesContrast, settings.midtonesContrast},
      {kHighlightsAmount, settings.highlightsAmount},
      {kHighlightsTonalWidth, settings.highlightsTonalWidth},
      {kHighlightsRadiusToWidth, settings.highlightsRadiusToWidth},
  };
  for (const auto& [key, value] : values) container.setFloatValue_forParameter(value, key);
}

// ---------------------------------------------------------------- HDR

namespace {

// The shadows lifted fully (15 pixels of the 640-pixel reference width), the
// highlights held back a little.
constexpr PXShadowsHighlightsFilter::Settings kHDRShadowsHighlights{
    .shadowsUpperBoundary = 1.0f / 3.0f,
    .highlightsLowerBoundary = 2.0f / 3.0f,
    .shadowsAmount = 1.0f,
    .shadowsTonalWidth = 1.0f,
    .shadowsRadiusToWidth = 0.0234375f,
    .midtonesContrast = 0.0f,
    .highlightsAmount = 0.3f,
    .highlightsTonalWidth = 0.5f,
    .highlightsRadiusToWidth = 0.0234375f,
};

}  // namespace

// Each stage changes the image in place, so the copy for the final mix must be taken before the
// first one. At a blend factor of 1 or more no copy is made and the full look stays. At 0 both
// stages still run before the mix.
void PXHDRFilter::process(PXImageWrapper& image) {
  const float blendFactor = parameterValueContainer()->getFloatValueForParameter(kBlendFactor);
  std::shared_ptr<PXImageWrapper> original;
  if (blendFactor < 1) original = image.clone();
  {
    PXVibranceFilter vibrance;
    vibrance.parameterValueContainer()->setFloatValue_forParameter(1.5f, PXSliderAdjustmentParameter);
    vibrance.process(image);
  }
  {
    // The constructor applies the descriptor first, then the fixed setting overwrites the values,
    // and process reads them through prepare. The setting's midtone contrast is 0, so the contrast
    // step is skipped.
    PXShadowsHighlightsFilter shadowsHighlights;
    PXShadowsHighlightsFilter::writeSettings(kHDRShadowsHighlights, *shadowsHighlights.parameterValueContainer());
    shadowsHighlights.process(image);
  }
  if (original) image.blendWithOriginal_alpha(*original, blendFactor);
}

std::span<const PXFilterDescriptor> shadowsHighlightsFilterDescriptors() { return kShadowsHighlightsFilters; }
