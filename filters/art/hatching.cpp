/*
 * Draws a photo as pen strokes on an off-white paper target, adds contours and writes the mix back
 * to the image. processWithOutlines checks both strings, splits the seven stroke textures into
 * runs that fit the driver's texture units, and gets every program, texture and table before it
 * draws. The runs share one paper target, the outline kernel works from the input photo, and a
 * last pass joins the two. The image gets its new texture in the final statement, so each earlier
 * return leaves it as it was. process is the same call with outlines that are dropped afterwards.
 */
#include "filters/art/hatching.h"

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
#include "filters/art/structure_tensor.h"
#include "filters/art/structure_tensor_cpu.h"
#include "filters/art/pop_art.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

// The tone step between neighbouring stroke textures: seven steps of 3/28 reach 21/28 = 0.75, the
// endTone of the single pass.
constexpr float kToneDelta = static_cast<float>(3.0 / 28.0);
constexpr int kStrokeTextures = 7;

void bindInkSampler(GLuint p, const char* name, const PXTexture& texture, GLuint unit) {
  PXRenderTarget::bindSampler_texName_texture_texUnit(p, name, texture, unit);
}

bool isInkTable(std::string_view name) { return name == PXHatchingFilter::kOriginal || isKnownArtLutFilename(name); }

// The panel's slider ranges; the detail is 22 minus the stroke size (15 to
// 20).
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


// Both ways of drawing the strokes and both mixes are listed because the choice falls at run time,
// from the driver's texture units and the lutTexFile value. The structure tensor programs are
// joined on for the outlines.
constexpr auto kHatchingPrograms = PXJoinPrograms(
    std::array<std::string_view, 5>{"hatching_onepass", "hatching_firstpass", "hatching_otherpass", "mix", "mix_lookup"},
    kPXStructureTensorPrograms);

constexpr PXFilterDescriptor kHatchingFilters[] = {
    {.internalName = "hatching",
     .className = "PXHatchingFilter",
     .displayName = "Ink Drawing",
     .menu = {.group = "art", .position = 1, .ownPanel = true, .icon = "hatching"},
     .gpuSupported = &PXHatchingFilter::GPUSupported,
     .programs = kHatchingPrograms,
     .parameters = kHatchingRecord,
     .make = PXMakeFilter<PXHatchingFilter>},
};

}  // namespace

PXHatchingFilter::PXHatchingFilter() {
  applyDescriptor(PXDescriptorRow(kHatchingFilters, "PXHatchingFilter"));
}

// Asks only about the structure tensor kernels; the number of texture units is tested later, in
// processWithOutlines.
bool PXHatchingFilter::GPUSupported() { return structureTensorKernelsSupported(); }

// Scaling the vertical detail by height over width gives both axes the same pixels per unit of
// detail: 4.5 at 1200 x 800 becomes 4.5 and 3, and 1200 / 4.5 = 800 / 3.
PXHatchingFilter::Strokes PXHatchingFilter::strokesFor(double detail, double rotationDegrees, int32_t width,
                                                       int32_t height) {
  const double w = std::max(width, 1);
  return {static_cast<float>(detail), static_cast<float>(detail * height / w),
          static_cast<float>(rotationDegrees * std::numbers::pi / 180.0)};
}

std::vector<PXHatchingFilter::StrokeRun> PXHatchingFilter::strokeRunsFor(int textureUnits) {
  std::vector<StrokeRun> runs;
  // With two units perPass would be 1, last would equal first and the loop would never end.
  if (textureUnits < 3) return runs;
  const int perPass = std::min(textureUnits - 1, kStrokeTextures);
  // Four units give perPass 3 and the runs 0-2, 2-4 and 4-6; six units give 0-4 and 4-6, the
  // second cut short at texture 6.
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
  // In the one-pass case this repeats the first program, so the zero test below serves both cases
  // without asking for a program that would not be used.
  const GLuint otherProgram = onePass ? firstProgram : filterPassProgram("hatching_otherpass");
  const GLuint mixProgram = filterPassProgram(mixProgramFor(lut));
  if (firstProgram == 0 || otherProgram == 0 || mixProgram == 0) return;
  const auto input = filterPassInput(image);
  if (!input) return;

  std::vector<std::shared_ptr<PXTexture>> strokes;
  for (int k = 0; k < kStrokeTextures; ++k) {
    char name[32];
    // The style has passed the kStyles check, so the longest name, hatching_line_6.png, takes 19
    // characters and fits the buffer.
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
  // Made the current target once, ahead of the loop, so that all runs draw into the same paper.
  paper->setAsCurrentRenderTarget();
  for (size_t r = 0; r < runs.size(); ++r) {
    const StrokeRun run = runs[r];
    const GLuint program = r == 0 ? firstProgram : otherProgram;
    PXRenderTarget::useProgram(program);
    bindInkSampler(program, "tex0", *input, 0);
    const std::vector<std::shared_ptr<PXTexture>> runStrokes(strokes.begin() + run.first,
                                                             strokes.begin() + run.last + 1);
    // The photo holds unit 0 and the strokes start at 1. A run has at most units - 1 textures, so
    // with four units they end on unit 3.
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
      // Neighbouring runs meet at the tone of the texture they share: run 0-2 covers 3/28 to 9/28
      // and run 2-4 covers 9/28 to 15/28. A last index of 6 gives 21/28, the same end as the
      // single pass.
      PXUniforms(program).set("startTone", static_cast<float>((run.first + 1) * 3.0 / 28.0));
      PXUniforms(program).set("endTone", static_cast<float>((run.last + 1) * 3.0 / 28.0));
      PXUniforms(program).set("textureCount", static_cast<float>(runStrokes.size()));
    }
    paper->drawQuad_width_height(program, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  }
  glActiveTexture(GL_TEXTURE0);
  strokes.clear();

  // The kernel's three settings are constants, which is what lets a caller hand in outlines made
  // earlier. If one of them became a parameter, outlines kept from before a change would no longer
  // fit.
  if (!outlines) outlines = PXGPUFDoG().process_width_blackness_detail(*input, 1.0, 2.24, 3.24);
  if (!outlines) {
    fnd::log("ink drawing: the outlines could not be drawn; image left unchanged");
    return;
  }
  auto result = drawFilterPass(*outlines, mixProgram, size, [&](GLuint p) {
    bindInkSampler(p, "tex1", *paper, 1);
    if (table) bindInkSampler(p, "tex2", *table, 2);
    PXUniforms(p).set("tex0Size", static_cast<float>(outlines->size().width), static_cast<float>(outlines->size().height));
  });
  // The outlines are already in the caller's pointer here, so they can be reused even when the mix
  // fails.
  if (!result) return;
  image.setTexture(std::move(result));
}

std::span<const PXFilterDescriptor> hatchingFilterDescriptors() { return kHatchingFilters; }
