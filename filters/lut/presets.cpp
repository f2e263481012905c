#include "filters/lut/presets.h"

#include <cmath>
#include <memory>

#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/adjust/cpu_corrections.h"
#include "filters/adjust/shadows_highlights.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/lut/lut_names.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

float blendFactorOf(const PXFilter& filter) {
  return filter.parameterValueContainer()->getFloatValueForParameter(PXPresetBlendFactor);
}

// The saturation step: the system's saturation filter with that value (1
// changes nothing and costs nothing).
void saturate(PXImageWrapper& image, float value) {
  PXSaturationFilter saturation;
  saturation.parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  saturation.process(image);
}

// ---------------------------------------------------------------- pixel steps

// The buffer a pixel step works in when the image is a texture. It stays
// with the thread between renders: filling a kept 12-megapixel buffer costs
// a few milliseconds, faulting in a fresh one well over a hundred.
PXImageWrapper& threadScratch() {
  thread_local PXImageWrapper scratch;
  return scratch;
}

// The pixels a step should change: the image itself when it holds a buffer
// (or an image, which becomes one), else the thread's scratch filled from
// its texture. nullptr for an empty image or when no pixels can be had.
PXImageWrapper* pixelsToWorkOn(PXImageWrapper& image) {
  if (image.isEmpty()) return nullptr;
  if (image.form() != PXImageWrapper::Form::Texture) return image.getPixelData() ? &image : nullptr;
  const auto texture = image.getTexture();
  const int32_t width = image.getWidth();
  const int32_t height = image.getHeight();
  PXImageWrapper& scratch = threadScratch();
  if (scratch.form() != PXImageWrapper::Form::PixelData || scratch.getWidth() != width ||
      scratch.getHeight() != height) {
    scratch.setPixelDataPointer_width_height(
        std::make_unique_for_overwrite<uint8_t[]>(size_t(width) * size_t(height) * 4), width, height);
  }
  if (scratch.getWidth() == width && scratch.getHeight() == height && texture &&
      PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, scratch.getPixelData())) {
    return &scratch;
  }
  // A texture the framebuffer cannot read goes through the image's own conversion.
  return image.getPixelData() ? &image : nullptr;
}

// Hands pixels changed in the scratch back to the image, as a texture (the
// form it came in).
void returnPixels(PXImageWrapper& image, PXImageWrapper& pixels) {
  if (&pixels == &image) return;
  const int32_t width = pixels.getWidth();
  const int32_t height = pixels.getHeight();
  auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, pixels.getPixelData(), GL_CLAMP_TO_EDGE);
  if (!texture || texture->texture() == 0) {
    image.copyPixelData_width_height(pixels.getPixelData(), width, height);
    return;
  }
  image.setTexture(std::move(texture));
}

template <class Step>
void forEachPixel(PXImageWrapper& pixels, Step step) {
  uint8_t* p = pixels.getPixelData();
  const size_t count = size_t(pixels.getWidth()) * size_t(pixels.getHeight());
  for (uint8_t* end = p + count * 4; p != end; p += 4) step(p);
}

// The image as it is now, to mix back to. A buffer is made a texture first,
// so the clone shares it instead of copying every byte.
std::shared_ptr<PXImageWrapper> cloneForMix(PXImageWrapper& image) {
  image.getTexture();
  return image.clone();
}

// A 256 x 1 table from three channel tables, the master the identity.
std::shared_ptr<PXTexture> tableTexture(const std::array<std::array<uint8_t, 256>, 3>& channels) {
  uint8_t texels[PXTexture::kLutEntries * 4];
  for (int i = 0; i < PXTexture::kLutEntries; ++i) {
    for (int c = 0; c < 3; ++c) texels[i * 4 + c] = channels[c][i];
    texels[i * 4 + 3] = static_cast<uint8_t>(i);
  }
  return PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(PXTexture::kLutEntries), 1}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, texels, GL_CLAMP_TO_EDGE);
}

void processSaturatedLookup(PXLookupFilter& filter, PXImageWrapper& image, std::string_view lutFilename) {
  const float bf = blendFactorOf(filter);
  // Less strength keeps more of the colour: 1 gives 0.3, 0 leaves it all.
  const double saturation = (1.0 - double(bf)) * 0.7 + 0.3;
  saturate(image, float(saturation));
  filter.parameterValueContainer()->setStringValue_forParameter(lutFilename, "lutFilename");
  filter.PXLookupFilter::process(image);
}

}  // namespace

// ---------------------------------------------------------------- Cafe, Dawn

void PXCafeFilter::process(PXImageWrapper& image) { processSaturatedLookup(*this, image, PXCafeLutFilename); }

void PXDawnFilter::process(PXImageWrapper& image) { processSaturatedLookup(*this, image, PXDarkBlueLutFilename); }

// ---------------------------------------------------------------- monochrome

void PXBW4Filter::process(PXImageWrapper& image) { saturate(image, 0); }

void PXSilver1Filter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  saturate(image, 0);
  // The clone would be the grey image, the input of the table step: the
  // step's own strength makes the mix.
  PXLookupFilter().filter_byLUTFile_blendFactor(image, PXSilverLutFilename, std::min(double(bf), 1.0));
}

void PXLightSilverFilter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  saturate(image, 0);
  if (!(bf > 0)) return;  // the mix would give the grey image back
  const auto grey = bf < 1 ? cloneForMix(image) : nullptr;

  PXShadowsHighlightsFilter shadows;
  PXFilterParameterValueContainer& settings = *shadows.parameterValueContainer();
  settings.setFloatValue_forParameter(1.0f / 3.0f, PXShadowsHighlightsFilter::kShadowsUpperBoundary);
  settings.setFloatValue_forParameter(2.0f / 3.0f, PXShadowsHighlightsFilter::kHighlightsLowerBoundary);
  settings.setFloatValue_forParameter(0.5f, PXShadowsHighlightsFilter::kShadowsAmount);
  settings.setFloatValue_forParameter(0.5f, PXShadowsHighlightsFilter::kShadowsTonalWidth);
  // 5 pixels of the 640-pixel reference width.
  settings.setFloatValue_forParameter(0.0078125f, PXShadowsHighlightsFilter::kShadowsRadiusToWidth);
  settings.setFloatValue_forParameter(0, PXShadowsHighlightsFilter::kMidtonesContrast);
  settings.setFloatValue_forParameter(0, PXShadowsHighlightsFilter::kHighlightsAmount);
  settings.setFloatValue_forParameter(0, PXShadowsHighlightsFilter::kHighlightsTonalWidth);
  settings.setFloatValue_forParameter(0, PXShadowsHighlightsFilter::kHighlightsRadiusToWidth);
  shadows.process(image);

  PXLookupFilter silver;
  silver.parameterValueContainer()->setStringValue_forParameter(PXSilverLutFilename, "lutFilename");
  silver.parameterValueContainer()->setFloatValue_forParameter(1, PXPresetBlendFactor);
  silver.process(image);
  if (grey) image.blendWithOriginal_alpha(*grey, bf);
}

void PXMatchedMonochromeFilter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  saturate(image, 0);
  if (!(bf > 0)) return;  // the mix would give the grey image back
  const auto grey = bf < 1 ? cloneForMix(image) : nullptr;
  PXHistogramMatchingFilter matching;
  matching.setReferenceCDF(PXPresetReferenceCDF(reference_).data());
  if (PXImageWrapper* pixels = pixelsToWorkOn(image)) {
    matching.process(*pixels);
    returnPixels(image, *pixels);
  }
  if (grey) image.blendWithOriginal_alpha(*grey, bf);
}

// ---------------------------------------------------------------- Japan

uint8_t PXJapanLookFilter::tintLevel(int channel, int level) {
  return static_cast<uint8_t>(std::lround((1 - kTintWeight) * level + kTintWeight * kTint[channel]));
}

std::array<std::array<uint8_t, 256>, 3> PXJapanLookFilter::lookTables(int look) {
  const PXJapanTables& tables = PXJapanLookupTables(look);
  const PXByteTable* channels[3] = {&tables.red, &tables.green, &tables.blue};
  std::array<std::array<uint8_t, 256>, 3> out{};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) out[c][i] = tintLevel(c, tables.all[(*channels[c])[i]]);
  }
  return out;
}

void PXJapanLookFilter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  saturate(image, 0.7f);
  if (!(bf > 0)) return;
  // Tables and tint act on each channel alone, so they are one table, and
  // the clone (the image after saturation) is that table's input: one pass
  // at strength bf does the tables, the tint and the mix.
  filter_byLUTTexture_blendFactor(image, tableTexture(lookTables(look_)), std::min(double(bf), 1.0));
}

// ---------------------------------------------------------------- matrix looks

void PXMatrixLookFilter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  if (!(bf > 0)) return;  // the mix would give the input back
  const auto start = bf < 1 ? cloneForMix(image) : nullptr;
  if (PXImageWrapper* pixels = pixelsToWorkOn(image)) {
    PXColorMatrixFilter matrix;
    for (const PXColorMatrixFilter::Matrix* m : matrices_) {
      matrix.setColorMatrix(*m);
      matrix.process(*pixels);
    }
    returnPixels(image, *pixels);
  }
  filter_byLUTFile(image, lutFilename_);
  if (start) image.blendWithOriginal_alpha(*start, bf);
}

namespace {
constexpr const PXColorMatrixFilter::Matrix* kA[] = {&PXPresetMatrixA};
constexpr const PXColorMatrixFilter::Matrix* kB[] = {&PXPresetMatrixB};
constexpr const PXColorMatrixFilter::Matrix* kBB[] = {&PXPresetMatrixB, &PXPresetMatrixB};
constexpr const PXColorMatrixFilter::Matrix* kC[] = {&PXPresetMatrixC};
constexpr const PXColorMatrixFilter::Matrix* kAD[] = {&PXPresetMatrixA, &PXPresetMatrixD};
}  // namespace

PXBrilliant2Filter::PXBrilliant2Filter() : PXMatrixLookFilter(kA, PXEnhanceLutFilename) {}
PXBrilliant3Filter::PXBrilliant3Filter() : PXMatrixLookFilter(kB, PXEnhanceLutFilename) {}
PXBrilliant4Filter::PXBrilliant4Filter() : PXMatrixLookFilter(kBB, PXEnhance2LutFilename) {}
PXBrilliant5Filter::PXBrilliant5Filter() : PXMatrixLookFilter(kBB, PXEnhanceLutFilename) {}
PXExchangeGB1Filter::PXExchangeGB1Filter() : PXMatrixLookFilter(kC, PXEnhanceLutFilename) {}
PXExchangeGB2Filter::PXExchangeGB2Filter() : PXMatrixLookFilter(kC, PXNewLutFilename) {}
PXSahara2Filter::PXSahara2Filter() : PXMatrixLookFilter(kA, PXNewLutFilename) {}
PXSahara3Filter::PXSahara3Filter() : PXMatrixLookFilter(kAD, PXNewLutFilename) {}

// ---------------------------------------------------------------- Landscape2

void PXLandscape2Filter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  if (!(bf > 0)) return;  // the mix would give the input back
  const auto start = bf < 1 ? cloneForMix(image) : nullptr;
  if (PXImageWrapper* pixels = pixelsToWorkOn(image)) {
    // Restrain colour at strength bf mixes its full result back to this
    // same input; that mix is made below on the GPU, where the image goes
    // next, instead of on a copy of the pixels.
    PXRestrainColorFilter restrain;
    restrain.parameterValueContainer()->setFloatValue_forParameter(1, PXRestrainColorFilter::kBlendFactor);
    restrain.process(*pixels);
    returnPixels(image, *pixels);
  }
  if (start) image.blendWithOriginal_alpha(*start, bf);
  filter_byLUTFile(image, PXLandscapeLutFilename);
  if (start) image.blendWithOriginal_alpha(*start, bf);
}

// ---------------------------------------------------------------- pixel looks

void PXRestrainColor2Filter::restrainBlue(uint8_t* pixel) {
  const int r = pixel[0];
  const int g = pixel[1];
  const int b = pixel[2];
  if (r > g && r > b) {
    if (g < b) pixel[2] = static_cast<uint8_t>(g);
  } else if (g > b) {
    pixel[2] = static_cast<uint8_t>(b + (g - b) * 0.6);
  }
}

void PXRestrainColor2Filter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  if (!(bf > 0)) return;
  PXImageWrapper* pixels = pixelsToWorkOn(image);
  if (!pixels) return;
  if (bf < 1) {
    // The step changes blue alone, so the mix back to the input is made on
    // the spot, with no copy of the image.
    const double strength = bf;
    forEachPixel(*pixels, [strength](uint8_t* p) {
      const int before = p[2];
      restrainBlue(p);
      p[2] = static_cast<uint8_t>(std::lround(before + (p[2] - before) * strength));
    });
  } else {
    forEachPixel(*pixels, restrainBlue);
  }
  returnPixels(image, *pixels);
}

void PXVelloFilter::warmShift(uint8_t* pixel) {
  const int r = pixel[0];
  const int g = r > pixel[1] ? static_cast<int>(pixel[1] + (r - pixel[1]) * 0.4) : pixel[1];
  int b = r > pixel[2] ? static_cast<int>(pixel[2] + (r - pixel[2]) * 0.2) : pixel[2];
  if (g > b) b = static_cast<int>(b + (g - b) * 0.9);
  pixel[1] = static_cast<uint8_t>(g);
  pixel[2] = static_cast<uint8_t>(b);
}

void PXVelloFilter::process(PXImageWrapper& image) {
  const float bf = blendFactorOf(*this);
  if (!(bf > 0)) return;
  const auto start = bf < 1 ? cloneForMix(image) : nullptr;
  saturate(image, 2.0f);
  if (PXImageWrapper* pixels = pixelsToWorkOn(image)) {
    forEachPixel(*pixels, warmShift);
    returnPixels(image, *pixels);
  }
  if (start) image.blendWithOriginal_alpha(*start, bf);
}

// ---------------------------------------------------------------- registration

void registerPresetLookFilterClasses() {
  fnd::registerClass<PXFilter, PXCafeFilter>("PXCafeFilter");
  fnd::registerClass<PXFilter, PXDawnFilter>("PXDawnFilter");
  fnd::registerClass<PXFilter, PXBW4Filter>("PXBW4Filter");
  fnd::registerClass<PXFilter, PXLightSilverFilter>("PXLightSilverFilter");
  fnd::registerClass<PXFilter, PXSilverFilter>("PXSilverFilter");
  fnd::registerClass<PXFilter, PXSepia1Filter>("PXSepia1Filter");
  fnd::registerClass<PXFilter, PXSepia2Filter>("PXSepia2Filter");
  fnd::registerClass<PXFilter, PXSepia3Filter>("PXSepia3Filter");
  fnd::registerClass<PXFilter, PXSepia4Filter>("PXSepia4Filter");
  fnd::registerClass<PXFilter, PXSepia5Filter>("PXSepia5Filter");
  fnd::registerClass<PXFilter, PXSepia6Filter>("PXSepia6Filter");
  fnd::registerClass<PXFilter, PXSepia7Filter>("PXSepia7Filter");
  fnd::registerClass<PXFilter, PXSepia8Filter>("PXSepia8Filter");
  fnd::registerClass<PXFilter, PXBW1Filter>("PXBW1Filter");
  fnd::registerClass<PXFilter, PXBW2Filter>("PXBW2Filter");
  fnd::registerClass<PXFilter, PXBW3Filter>("PXBW3Filter");
  fnd::registerClass<PXFilter, PXBW5Filter>("PXBW5Filter");
  fnd::registerClass<PXFilter, PXBW6Filter>("PXBW6Filter");
  fnd::registerClass<PXFilter, PXBW7Filter>("PXBW7Filter");
  fnd::registerClass<PXFilter, PXLandscape2Filter>("PXLandscape2Filter");
  fnd::registerClass<PXFilter, PXSilver1Filter>("PXSilver1Filter");
  fnd::registerClass<PXFilter, PXJapan1Filter>("PXJapan1Filter");
  fnd::registerClass<PXFilter, PXJapan2Filter>("PXJapan2Filter");
  fnd::registerClass<PXFilter, PXJapan3Filter>("PXJapan3Filter");
  fnd::registerClass<PXFilter, PXBrilliant2Filter>("PXBrilliant2Filter");
  fnd::registerClass<PXFilter, PXBrilliant3Filter>("PXBrilliant3Filter");
  fnd::registerClass<PXFilter, PXBrilliant4Filter>("PXBrilliant4Filter");
  fnd::registerClass<PXFilter, PXBrilliant5Filter>("PXBrilliant5Filter");
  fnd::registerClass<PXFilter, PXExchangeGB1Filter>("PXExchangeGB1Filter");
  fnd::registerClass<PXFilter, PXExchangeGB2Filter>("PXExchangeGB2Filter");
  fnd::registerClass<PXFilter, PXSahara2Filter>("PXSahara2Filter");
  fnd::registerClass<PXFilter, PXSahara3Filter>("PXSahara3Filter");
  fnd::registerClass<PXFilter, PXRestrainColor2Filter>("PXRestrainColor2Filter");
  fnd::registerClass<PXFilter, PXVelloFilter>("PXVelloFilter");
}
