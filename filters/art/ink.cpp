/*
 * Draws two related looks: pen strokes with contours on paper, and a woodcut that builds on them.
 * The woodcut sends the photo through a local hatching filter, a pop art with fixed settings and a
 * line halftone to get the cut, then through a longer-lived pop art that applies the chosen style
 * and saturation. When intermediates are kept, the photo's outlines and the cut stay in members,
 * so a new saturation or style only recolours the kept cut, and a new detail still reuses the
 * outlines. forgetKept clears them as one set when the source changes.
 */
#include "filters/art/ink.h"

#include <algorithm>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/gpu_support.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/art/halftone.h"
#include "filters/art/structure_tensor.h"
#include "filters/art/structure_tensor_cpu.h"
#include "filters/art/toon.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

// Texture k stands at the tone (k + 1) * 3/28, so texture 0 is at about 0.107 and texture 6 at
// 0.75. The multi-pass tones below use the same fraction and must change with it.
constexpr float kToneDelta = static_cast<float>(3.0 / 28.0);
constexpr int kStrokeTextures = 7;

void bindInkSampler(GLuint p, const char* name, const PXTexture& texture, GLuint unit) {
  PXRenderTarget::bindSampler_texName_texture_texUnit(p, name, texture, unit);
}

bool isInkTable(std::string_view name) { return name == PXHatchingFilter::kOriginal || isKnownArtLutFilename(name); }

// The panels' slider ranges; the hatching's detail is 22 minus its stroke
// size (15 to 20), the woodcut's detail and cut size are fixed by its panel
// (4.5, and 6 pixels of 640) and held to the hatching's and the halftone's.
constexpr PXParameterRow kHatchingRecord[] = {
    pxStringParameter(PXHatchingFilter::kStyle, PXHatchingFilter::kStyles),
    pxParsedStringParameter(PXHatchingFilter::kLutTexFile, &isInkTable),
    {.internalName = PXHatchingFilter::kRotation, .displayName = "Rotation", .defaultValue = 30, .minValue = -360,
     .maxValue = 360, .minDisplayValue = 0, .maxDisplayValue = 360, .minSliderValue = 0, .maxSliderValue = 360},
    // The panel's "Stroke Size" runs against the detail: 22 - detail.
    {.internalName = PXHatchingFilter::kDetail, .displayName = "Stroke Size", .defaultValue = 4.5, .minValue = 2,
     .maxValue = 7, .minDisplayValue = 1, .maxDisplayValue = 10, .shownForm = PXShownForm::Decimal,
     .sliderPerStored = -1, .sliderAtStoredZero = 22},
    {.internalName = PXHatchingFilter::kBrightness, .displayName = "Brightness", .defaultValue = 1.5, .minValue = 0,
     .maxValue = 2, .minDisplayValue = -100, .maxDisplayValue = 100},
    {.internalName = PXHatchingFilter::kContrast, .displayName = "Contrast", .defaultValue = 1, .minValue = 0,
     .maxValue = 2, .minDisplayValue = -100, .maxDisplayValue = 100},
};

// The style is checked against the table names alone, without the extra "original" that isInkTable
// admits for the hatching.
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

// Both filters share this table. Each constructor picks its row by className, so the order of the
// rows does not matter to them, but the strings must agree.
constexpr PXFilterDescriptor kInkFilters[] = {
    {.internalName = "hatching",
     .className = "PXHatchingFilter",
     .displayName = "Ink Drawing",
     .menu = {.group = "art", .position = 1, .ownPanel = true, .icon = "hatching"},
     .gpuSupported = &PXHatchingFilter::GPUSupported,
     .parameters = kHatchingRecord,
     .make = PXMakeFilter<PXHatchingFilter>},
    {.internalName = "woodcut",
     .className = "PXWoodcutFilter",
     .displayName = "Woodcut",
     .menu = {.group = "art", .position = 2, .ownPanel = true, .icon = "woodcut"},
     .gpuSupported = &PXWoodcutFilter::GPUSupported,
     .parameters = kWoodcutRecord,
     .make = PXMakeFilter<PXWoodcutFilter>},
};

}  // namespace

PXHatchingFilter::PXHatchingFilter() {
  applyDescriptor(PXDescriptorRow(kInkFilters, "PXHatchingFilter"));
}

bool PXHatchingFilter::GPUSupported() { return structureTensorKernelsSupported(); }

// The second value follows the picture's shape: a detail of 6 at 1000 x 1500 gives 6 and 9, which
// is 166.7 pixels per unit on both axes. The max keeps a zero width from dividing.
PXHatchingFilter::Strokes PXHatchingFilter::strokesFor(double detail, double rotationDegrees, int32_t width,
                                                       int32_t height) {
  const double w = std::max(width, 1);
  return {static_cast<float>(detail), static_cast<float>(detail * height / w),
          static_cast<float>(rotationDegrees * std::numbers::pi / 180.0)};
}

// The loop needs a perPass of at least 2: only then does last lie beyond first, so that first =
// last moves on. Three units give perPass 2 and six runs, 0-1, 1-2 and so on to 5-6; five units
// give 0-3 and 3-6.
std::vector<PXHatchingFilter::StrokeRun> PXHatchingFilter::strokeRunsFor(int textureUnits) {
  std::vector<StrokeRun> runs;
  if (textureUnits < 3) return runs;
  const int perPass = std::min(textureUnits - 1, kStrokeTextures);
  for (int first = 0;;) {
    const int last = std::min(first + perPass - 1, kStrokeTextures - 1);
    runs.push_back({first, last});
    if (last == kStrokeTextures - 1) return runs;
    first = last;
  }
}

std::string_view PXHatchingFilter::mixProgramFor(std::string_view lutTexFile) {
  return lutTexFile == kOriginal ? "mix" : "mix_lookup";
}

void PXHatchingFilter::process(PXImageWrapper& image) {
  std::shared_ptr<PXTexture> outlines;
  processWithOutlines(image, outlines);
}

void PXHatchingFilter::processWithOutlines(PXImageWrapper& image, std::shared_ptr<PXTexture>& outlines) {
  const auto& c = *parameterValueContainer();
  const std::string style = c.getStringValueForParameter(kStyle).value_or("");
  const std::string lut = c.getStringValueForParameter(kLutTexFile).value_or("");
  if (std::find(kStyles.begin(), kStyles.end(), style) == kStyles.end()) {
    fnd::logf("ink drawing: unknown style \"%s\"; image left unchanged", fnd::printableForLog(style).c_str());
    return;
  }
  if (lut != kOriginal && !isKnownArtLutFilename(lut)) {
    fnd::logf("ink drawing: unknown table \"%s\"; image left unchanged", fnd::printableForLog(lut).c_str());
    return;
  }
  const auto runs = strokeRunsFor(gl::Caps::maxTextureImageUnits());
  if (runs.empty()) {
    fnd::log("ink drawing: fewer than three texture units; image left unchanged");
    return;
  }
  // With every stroke texture on a unit of its own, one pass; else the
  // first run and then the others, each drawing only the tones of its run.
  const bool onePass = runs.size() == 1;
  const GLuint firstProgram = filterPassProgram(onePass ? "hatching_onepass" : "hatching_firstpass");
  const GLuint otherProgram = onePass ? firstProgram : filterPassProgram("hatching_otherpass");
  const GLuint mixProgram = filterPassProgram(mixProgramFor(lut));
  if (firstProgram == 0 || otherProgram == 0 || mixProgram == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;

  // All seven textures are loaded whatever the number of runs, and before the paper is made, so a
  // missing one ends the call with nothing drawn.
  std::vector<std::shared_ptr<PXTexture>> strokes;
  for (int k = 0; k < kStrokeTextures; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "hatching_%s_%d.png", style.c_str(), k);
    auto texture = PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(name, GL_REPEAT, false, false);
    if (!texture || texture->texture() == 0) {
      fnd::logf("ink drawing: stroke texture %s is missing; image left unchanged", name);
      return;
    }
    strokes.push_back(std::move(texture));
  }
  std::shared_ptr<PXTexture> table;
  if (lut != kOriginal) {
    table = PXTexture::loadLookupTable(lut);
    if (!table) {
      fnd::logf("ink drawing: the table %s cannot be loaded; image left unchanged", lut.c_str());
      return;
    }
  }

  const Strokes s = strokesFor(c.getFloatValueForParameter(kDetail), c.getFloatValueForParameter(kRotation),
                               image.getWidth(), image.getHeight());
  const float brightness = c.getFloatValueForParameter(kBrightness);
  const float contrast = c.getFloatValueForParameter(kContrast);
  const gfx::Size size = input->size();
  auto paper = PXRenderTarget::initWithSize_internalFormat_format_type(size, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!paper) return;
  paper->setClearColorRed_green_blue_alpha(245.0 / 255, 244.0 / 255, 240.0 / 255, 1);
  paper->setAsCurrentRenderTarget();
  for (size_t r = 0; r < runs.size(); ++r) {
    const StrokeRun run = runs[r];
    const GLuint program = r == 0 ? firstProgram : otherProgram;
    PXRenderTarget::useProgram(program);
    bindInkSampler(program, "tex0", *input, 0);
    const std::vector<std::shared_ptr<PXTexture>> runStrokes(strokes.begin() + run.first,
                                                             strokes.begin() + run.last + 1);
    PXRenderTarget::bindSamplers_texName_textureArray_startTexUnit(program, "hatchingTexs", runStrokes, 1);
    PXUniforms(program).set("detail", s.detailX, s.detailY);
    PXUniforms(program).set("brightness", brightness);
    PXUniforms(program).set("contrast", contrast);
    PXUniforms(program).set("rotation", s.rotation);
    PXUniforms(program).set("toneDelta", kToneDelta);
    if (onePass) {
      PXUniforms(program).set("startTone", kToneDelta);
      PXUniforms(program).set("endTone", 0.75f);
      PXUniforms(program).set("texSize", static_cast<float>(size.width), static_cast<float>(size.height));
    } else {
      PXUniforms(program).set("startTone", static_cast<float>((run.first + 1) * 3.0 / 28.0));
      PXUniforms(program).set("endTone", static_cast<float>((run.last + 1) * 3.0 / 28.0));
      // Runs can differ in length: with six units the first holds five textures and the second
      // three.
      PXUniforms(program).set("textureCount", static_cast<float>(runStrokes.size()));
    }
    paper->drawQuad_width_height(program, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  }
  glActiveTexture(GL_TEXTURE0);
  strokes.clear();

  // Made from the photo, not from the paper, so they are the same for every stroke setting and the
  // woodcut can pass them back in after a slider has moved.
  if (!outlines) outlines = PXGPUFDoG().process_width_blackness_detail(*input, 1.0, 2.24, 3.24);
  if (!outlines) {
    fnd::log("ink drawing: the outlines could not be drawn; image left unchanged");
    return;
  }
  auto result = drawFilterPass(*outlines, mixProgram, size, [&](GLuint p) {
    // Unit 0 is left to the outlines, the source of this pass; the paper takes 1 and the table 2,
    // which stays within the three units strokeRunsFor demands.
    bindInkSampler(p, "tex1", *paper, 1);
    if (table) bindInkSampler(p, "tex2", *table, 2);
    PXUniforms(p).set("tex0Size", static_cast<float>(outlines->size().width), static_cast<float>(outlines->size().height));
  });
  if (!result) return;
  image.setTexture(std::move(result));
}

// ---------------------------------------------------------------- woodcut

PXWoodcutFilter::PXWoodcutFilter() {
  applyDescriptor(PXDescriptorRow(kInkFilters, "PXWoodcutFilter"));
  setNeedLimitResolution(true);
}

// All three filters run inside process, so a driver that lacks support for one of them rules out
// the woodcut.
bool PXWoodcutFilter::GPUSupported() {
  return PXHatchingFilter::GPUSupported() && PXPopArtFilter::GPUSupported() && PXHalftoneFilter::GPUSupported();
}

PXWoodcutFilter::~PXWoodcutFilter() = default;

// finalPopArt_ is dropped here and not in forgetKept, which process also calls whenever the source
// changes. process makes a new one when it finds none.
void PXWoodcutFilter::cleanCachedResources() {
  PXFilter::cleanCachedResources();
  forgetKept();
  finalPopArt_.reset();
}

// The outlines, the cut and its settings hold only for the recorded source, so they go together
// with it; one left behind could end up combined with another picture.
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
  const PXCpuKernelMemoryScope kernelMemory;
  // Nothing is kept while this thread renders a chain. sameSource is then false, forgetKept
  // empties the members, the cut is built afresh and the last pop art's cache is cleared at the
  // end.
  const bool keeping = keepsIntermediates_ && !PXIsRenderingChainOnThisThread();
  // keptSource_ is a weak reference: it does not hold the photo in memory, and once the photo is
  // gone lock gives null, which cannot equal the non-null input. The name and size are compared
  // too, so the same object with another GL texture counts as a new source. Pixels are not
  // compared.
  const bool sameSource = keeping && keptSource_.lock() == input && input->texture() == keptSourceName_ &&
                          input->size() == keptSourceSize_;
  if (!sameSource) forgetKept();
  if (!finalPopArt_) finalPopArt_ = std::make_shared<PXPopArtFilter>();

  // Everything up to the line cut depends on these alone; saturation and
  // colour only recolour the last look's base.
  const std::array<float, 4> cutSettings = {c.getFloatValueForParameter(kDetail), c.getFloatValueForParameter(kBrightness),
                                            c.getFloatValueForParameter(kContrast),
                                            c.getFloatValueForParameter(kCutSize)};
  // The pointer is tested first because the settings mean something only while a cut is kept. The
  // floats are compared exactly: unmoved sliders give equal values, and any change rebuilds the
  // cut.
  if (keptCut_ && keptCutSettings_ == cutSettings) {
    image.setTexture(keptCut_);
  } else {
    // Gives up this filter's hold on the old cut before the passes below make new targets.
    keptCut_.reset();
    // The drawing always gets dot strokes at 30 degrees and no tint; only detail, brightness and
    // contrast come from the woodcut's own parameters, by their position in cutSettings.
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
    // A null pointer asks for new outlines, and a kept one is reused. Moving the detail from 4.5
    // to 5 therefore redraws the strokes but not the contours.
    drawing.processWithOutlines(image, outlines);
    // Counts only outlines made in this call: reused ones equal the kept pointer, and a drawing
    // that stopped before making any leaves null.
    if (outlines && outlines != keptOutlines_) ++outlineBuildCount_;
    ++cutBuildCount_;
    {
      // The block ends this filter's life before the halftone starts. Its values are constants,
      // which keeps the chosen saturation and style out of the kept cut.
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
    // The cut size is a fraction of the width, as screenFor expects: 6/640 gives cells of 12
    // pixels on a picture 1280 wide.
    h.setFloatValue_forParameter(cutSettings[3], PXHalftoneFilter::kDotSizeToWidth);
    h.setFloatValue_forParameter(0.0f, PXHalftoneFilter::kRotation);
    h.setStringValue_forParameter("halftone_line", PXHalftoneFilter::kStyle);
    halftone.process(image);
    if (keeping) {
      // The image holds the cut by now, so the source is recorded from input, which was taken
      // before the first pass.
      keptSource_ = input;
      keptSourceName_ = input->texture();
      keptSourceSize_ = input->size();
      keptOutlines_ = std::move(outlines);
      keptCut_ = filterPassInput(image);
      keptCutSettings_ = cutSettings;
    }
  }
  // The last pop art keeps its base for as long as it is given the same
  // cut (the kept one) to recolour.
  auto& p = *finalPopArt_->parameterValueContainer();
  // Set on every call, because this filter can outlive the call and would otherwise still carry
  // the previous saturation and style.
  p.setFloatValue_forParameter(c.getFloatValueForParameter(kSaturation), PXPopArtFilter::kSaturation);
  p.setFloatValue_forParameter(1.0f, PXPopArtFilter::kOriginalColor);
  p.setFloatValue_forParameter(0.0f, PXPopArtFilter::kColorShift);
  p.setStringValue_forParameter(style, PXPopArtFilter::kStyle);
  finalPopArt_->process(image);
  if (!keeping) finalPopArt_->cleanCachedResources();
}

std::span<const PXFilterDescriptor> inkFilterDescriptors() { return kInkFilters; }
