#include "filters/lut/presets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/filter_descriptor.h"
#include "engine/cpu_parallel.h"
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
#include "platform/graphics/pixel_pool.h"

namespace {

using Table = std::array<uint8_t, 256>;
using ChannelTables = std::array<Table, 3>;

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

// ---------------------------------------------------------------- pixels

// The pixels steps should change: the image itself when it holds a buffer
// (or an image, which becomes one), else `scratch` filled from its texture
// while the texture stays for GPU steps still to come. The scratch buffer
// comes from the pixel pool and goes back to it with `scratch`, so renders
// refill one buffer rather than fault in a fresh one; a scratch that holds
// a buffer of the right size already is used as it is. nullptr for an empty
// image or when no pixels can be had.
PXImageWrapper* pixelsToWorkOn(PXImageWrapper& image, PXImageWrapper& scratch) {
  if (image.isEmpty()) return nullptr;
  if (image.form() != PXImageWrapper::Form::Texture) return image.getPixelData() ? &image : nullptr;
  const auto texture = image.getTexture();
  const int32_t width = image.getWidth();
  const int32_t height = image.getHeight();
  if (scratch.form() != PXImageWrapper::Form::PixelData || scratch.getWidth() != width ||
      scratch.getHeight() != height) {
    scratch.setPixelDataPointer_width_height(gfx::PixelPool::take(size_t(width) * size_t(height) * 4, "preset"),
                                             width, height);
  }
  if (scratch.getWidth() == width && scratch.getHeight() == height && texture &&
      PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, scratch.getPixelData())) {
    return &scratch;
  }
  // A texture the framebuffer cannot read goes through the image's own conversion.
  return image.getPixelData() ? &image : nullptr;
}

// Hands pixels changed in a scratch buffer back to the image, as a texture
// (the form it came in).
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

size_t byteCount(PXImageWrapper& pixels) { return size_t(pixels.getWidth()) * size_t(pixels.getHeight()) * 4; }

// The step on every pixel, the rows in bands on every core.
template <class Step>
void forEachPixel(PXImageWrapper& pixels, Step step) {
  uint8_t* data = pixels.getPixelData();
  const size_t rowBytes = size_t(pixels.getWidth()) * 4;
  parallelBands(pixels.getHeight(), [&](int64_t begin, int64_t end) {
    for (uint8_t *p = data + size_t(begin) * rowBytes, *stop = data + size_t(end) * rowBytes; p != stop; p += 4) step(p);
  });
}

// The pixels as they are now, kept in a per-thread buffer for a later mix.
const uint8_t* keepForMix(PXImageWrapper& pixels) {
  thread_local ScratchBuffer kept;
  const size_t bytes = byteCount(pixels);
  uint8_t* copy = kept.get(bytes);
  const uint8_t* from = pixels.getPixelData();
  parallelBands(int64_t(bytes / 4096 + 1), [&](int64_t begin, int64_t end) {
    const size_t first = std::min(bytes, size_t(begin) * 4096);
    const size_t last = std::min(bytes, size_t(end) * 4096);
    std::memcpy(copy + first, from + first, last - first);
  });
  return copy;
}

// kept x (1 - strength) + now x strength, rounded: the image wrapper's mix,
// in 16-bit fixed point (a rounding call per byte would cost more than the
// rest of a look).
struct Mix {
  explicit Mix(double strength) : weight(uint32_t(std::lround(std::clamp(strength, 0.0, 1.0) * 65536))) {}
  uint8_t operator()(uint32_t kept, uint32_t now) const {
    return uint8_t((kept * (65536 - weight) + now * weight + 32768) >> 16);
  }
  uint32_t weight;
};

void mixBack(PXImageWrapper& pixels, const uint8_t* kept, double strength) {
  uint8_t* data = pixels.getPixelData();
  const size_t rowBytes = size_t(pixels.getWidth()) * 4;
  const Mix mix(strength);
  parallelBands(pixels.getHeight(), [&](int64_t begin, int64_t end) {
    for (size_t i = size_t(begin) * rowBytes, stop = size_t(end) * rowBytes; i != stop; i += 4) {
      for (size_t c = i; c < i + 3; ++c) data[c] = mix(kept[c], data[c]);
    }
  });
}

// What a look mixed with its input by its strength (the blend factor) works
// on: the pixels to change on the CPU and, below full strength, them as they
// were for the mix back.
struct Blend {
  float strength = 0;
  PXImageWrapper* pixels = nullptr;
  const uint8_t* input = nullptr;
  size_t inputBytes = 0;

  // For a look that ran GPU steps on the image since the start.
  bool takePixels(PXImageWrapper& image, PXImageWrapper& scratch) {
    pixels = pixelsToWorkOn(image, scratch);
    return pixels != nullptr;
  }
  void mixBackToInput() {
    if (input && inputBytes == byteCount(*pixels)) mixBack(*pixels, input, strength);
  }
  void finish(PXImageWrapper& image) {
    mixBackToInput();
    returnPixels(image, *pixels);
  }
};

enum class Keep {
  kNothing,           // the look mixes each pixel as it goes, or folds the mix into its tables
  kInput,             // the pixels as they are now, for Blend::finish
  kInputForGpuSteps,  // the same, but the look runs GPU steps on the image next and takes its pixels after them
};

// Nothing when the strength would give the input back (0 or below) or no
// pixels can be had.
std::optional<Blend> startBlend(const PXFilter& look, PXImageWrapper& image, PXImageWrapper& scratch, Keep keep) {
  Blend blend{.strength = blendFactorOf(look)};
  if (!(blend.strength > 0)) return std::nullopt;
  const bool keepInput = keep != Keep::kNothing && blend.strength < 1;
  // At full strength a look with GPU steps to come reads no pixels yet.
  if (keep == Keep::kInputForGpuSteps && !keepInput) return blend;
  if (!blend.takePixels(image, scratch)) return std::nullopt;
  if (keepInput) {
    blend.inputBytes = byteCount(*blend.pixels);
    blend.input = keepForMix(*blend.pixels);
  }
  return blend;
}

// Tables that also mix each level back toward itself by strength: for a
// step that acts on each channel alone, the same as mixing its result.
ChannelTables mixedTowardInput(ChannelTables tables, double strength) {
  if (strength >= 1) return tables;
  for (Table& table : tables) {
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::lround(i + (table[i] - i) * strength));
  }
  return tables;
}

void applyTables(PXImageWrapper& pixels, const ChannelTables& tables) {
  const Table& r = tables[0];
  const Table& g = tables[1];
  const Table& b = tables[2];
  forEachPixel(pixels, [&](uint8_t* p) {
    p[0] = r[p[0]];
    p[1] = g[p[1]];
    p[2] = b[p[2]];
  });
}

// A table file as three channel tables, its master folded in, read through
// the shared loader; nothing (the loader has logged why) when it does not load.
std::optional<ChannelTables> fileTables(std::string_view lutFilename) {
  const auto texture = PXTexture::loadLookupTable(lutFilename);
  if (!texture) return std::nullopt;
  uint8_t texels[PXTexture::kLutEntries * 4];
  if (!PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, texels)) {
    fnd::logf("preset: the table %.*s cannot be read; its step is skipped", int(lutFilename.size()),
              lutFilename.data());
    return std::nullopt;
  }
  ChannelTables tables{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) tables[c][i] = texels[texels[i * 4 + c] * 4 + 3];
  }
  return tables;
}

// The table step: the file's tables at strength (mixed toward their input).
void applyTableFile(PXImageWrapper& pixels, std::string_view lutFilename, double strength) {
  if (!(strength > 0)) return;
  if (const auto tables = fileTables(lutFilename)) applyTables(pixels, mixedTowardInput(*tables, strength));
}

// The table file over the image, mixed with it by the strength (nothing at
// 0 or below, the whole table from 1 up).
void mixTableFile(PXImageWrapper& image, std::string_view lutFilename, float strength) {
  if (!(strength > 0)) return;
  PXImageWrapper scratch;
  PXImageWrapper* pixels = pixelsToWorkOn(image, scratch);
  if (!pixels) return;
  applyTableFile(*pixels, lutFilename, std::min(double(strength), 1.0));
  returnPixels(image, *pixels);
}

void processSaturatedLookup(PXLookupFilter& filter, PXImageWrapper& image, std::string_view lutFilename) {
  const float bf = blendFactorOf(filter);
  filter.parameterValueContainer()->setStringValue_forParameter(lutFilename, "lutFilename");
  // Less strength keeps more of the colour: 1 gives 0.3, 0 leaves it all.
  const auto saturation = float((1.0 - double(bf)) * 0.7 + 0.3);
  saturate(image, saturation);
  // The table step's own strength is the look's: the look-up pass mixes it
  // with its input, here folded into the tables.
  mixTableFile(image, lutFilename, bf);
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
  mixTableFile(image, PXSilverLutFilename, bf);
}

void PXLightSilverFilter::setShadowsStep(PXFilterParameterValueContainer& settings) {
  // The shadows lifted by half (5 pixels of the 640-pixel reference width),
  // the highlights left alone.
  static constexpr PXShadowsHighlightsFilter::Settings kShadows{
      .shadowsUpperBoundary = 1.0f / 3.0f,
      .highlightsLowerBoundary = 2.0f / 3.0f,
      .shadowsAmount = 0.5f,
      .shadowsTonalWidth = 0.5f,
      .shadowsRadiusToWidth = 0.0078125f,
  };
  PXShadowsHighlightsFilter::writeSettings(kShadows, settings);
}

void PXLightSilverFilter::process(PXImageWrapper& image) {
  saturate(image, 0);
  PXImageWrapper scratch;
  // The mix goes back to the grey image.
  auto blend = startBlend(*this, image, scratch, Keep::kInputForGpuSteps);
  if (!blend) return;

  // Shadows/highlights blurs on the GPU, where the grey image is.
  PXShadowsHighlightsFilter shadows;
  setShadowsStep(*shadows.parameterValueContainer());
  shadows.process(image);

  if (!blend->takePixels(image, scratch)) return;
  applyTableFile(*blend->pixels, PXSilverLutFilename, 1);
  blend->finish(image);
}

void PXMatchedMonochromeFilter::process(PXImageWrapper& image) {
  saturate(image, 0);
  PXImageWrapper scratch;
  auto blend = startBlend(*this, image, scratch, Keep::kNothing);
  if (!blend) return;
  // The histogram matching filter's own steps; matching acts on each
  // channel alone, so the mix back to the grey image goes into its table.
  double cdf[PXHistogramMatchingFilter::kCDFEntries];
  if (PXHistogramMatchingFilter::generateCDF_ofImage(cdf, *blend->pixels)) {
    const PXReferenceCDF& reference = PXPresetReferenceCDF(reference_);
    int32_t lut[PXHistogramMatchingFilter::kCDFEntries];
    for (int c = 0; c < 3; ++c) {
      PXHistogramMatchingFilter::histogram_matching_lut(&cdf[c * 256], &reference[c * 256], &lut[c * 256]);
    }
    if (blend->strength < 1) {
      const Mix mix(blend->strength);
      for (size_t i = 0; i < PXHistogramMatchingFilter::kCDFEntries; ++i) lut[i] = mix(i % 256, uint32_t(lut[i] & 0xff));
    }
    PXHistogramMatchingFilter::remapImage_lut(*blend->pixels, lut);
  }
  blend->finish(image);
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
  saturate(image, 0.7f);
  PXImageWrapper scratch;
  auto blend = startBlend(*this, image, scratch, Keep::kNothing);
  if (!blend) return;
  // Tables and tint act on each channel alone, so they are one table, and
  // the clone (the image after saturation) is that table's input: the
  // tables carry the mix too.
  applyTables(*blend->pixels, mixedTowardInput(lookTables(look_), blend->strength));
  blend->finish(image);
}

// ---------------------------------------------------------------- matrix looks

void PXMatrixLookFilter::process(PXImageWrapper& image) {
  PXImageWrapper scratch;
  auto blend = startBlend(*this, image, scratch, Keep::kInput);
  if (!blend) return;
  PXColorMatrixFilter matrix;
  for (const PXColorMatrixFilter::Matrix* m : matrices_) {
    matrix.setColorMatrix(*m);
    matrix.process(*blend->pixels);
  }
  applyTableFile(*blend->pixels, lutFilename_, 1);
  blend->finish(image);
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
  PXImageWrapper scratch;
  auto blend = startBlend(*this, image, scratch, Keep::kInput);
  if (!blend) return;
  // Restrain colour at the look's strength is its full result mixed back to
  // this same input; the mix is made here from the kept input instead of
  // from a copy the filter would make.
  PXRestrainColorFilter restrain;
  restrain.parameterValueContainer()->setFloatValue_forParameter(1, PXRestrainColorFilter::kBlendFactor);
  restrain.process(*blend->pixels);
  blend->mixBackToInput();
  applyTableFile(*blend->pixels, PXLandscapeLutFilename, 1);
  blend->finish(image);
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
  PXImageWrapper scratch;
  auto blend = startBlend(*this, image, scratch, Keep::kNothing);
  if (!blend) return;
  if (blend->strength < 1) {
    // The step changes blue alone, so the mix back to the input is made on
    // the spot, with no copy of the image.
    const Mix mix(blend->strength);
    forEachPixel(*blend->pixels, [mix](uint8_t* p) {
      const uint8_t before = p[2];
      restrainBlue(p);
      p[2] = mix(before, p[2]);
    });
  } else {
    forEachPixel(*blend->pixels, restrainBlue);
  }
  blend->finish(image);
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
  PXImageWrapper scratch;
  auto blend = startBlend(*this, image, scratch, Keep::kInputForGpuSteps);
  if (!blend) return;
  saturate(image, 2.0f);
  if (!blend->takePixels(image, scratch)) return;
  forEachPixel(*blend->pixels, warmShift);
  blend->finish(image);
}

// ---------------------------------------------------------------- registration

namespace {

constexpr PXFilterDescriptor kPresetLookFilters[] = {
    {.className = "PXCafeFilter",
     .make = PXMakeFilter<PXCafeFilter>},
    {.className = "PXDawnFilter",
     .make = PXMakeFilter<PXDawnFilter>},
    {.className = "PXBW4Filter",
     .make = PXMakeFilter<PXBW4Filter>},
    {.className = "PXLightSilverFilter",
     .make = PXMakeFilter<PXLightSilverFilter>},
    {.className = "PXSilverFilter",
     .make = PXMakeFilter<PXSilverFilter>},
    {.className = "PXSepia1Filter",
     .make = PXMakeFilter<PXSepia1Filter>},
    {.className = "PXSepia2Filter",
     .make = PXMakeFilter<PXSepia2Filter>},
    {.className = "PXSepia3Filter",
     .make = PXMakeFilter<PXSepia3Filter>},
    {.className = "PXSepia4Filter",
     .make = PXMakeFilter<PXSepia4Filter>},
    {.className = "PXSepia5Filter",
     .make = PXMakeFilter<PXSepia5Filter>},
    {.className = "PXSepia6Filter",
     .make = PXMakeFilter<PXSepia6Filter>},
    {.className = "PXSepia7Filter",
     .make = PXMakeFilter<PXSepia7Filter>},
    {.className = "PXSepia8Filter",
     .make = PXMakeFilter<PXSepia8Filter>},
    {.className = "PXBW1Filter",
     .make = PXMakeFilter<PXBW1Filter>},
    {.className = "PXBW2Filter",
     .make = PXMakeFilter<PXBW2Filter>},
    {.className = "PXBW3Filter",
     .make = PXMakeFilter<PXBW3Filter>},
    {.className = "PXBW5Filter",
     .make = PXMakeFilter<PXBW5Filter>},
    {.className = "PXBW6Filter",
     .make = PXMakeFilter<PXBW6Filter>},
    {.className = "PXBW7Filter",
     .make = PXMakeFilter<PXBW7Filter>},
    {.className = "PXLandscape2Filter",
     .make = PXMakeFilter<PXLandscape2Filter>},
    {.className = "PXSilver1Filter",
     .make = PXMakeFilter<PXSilver1Filter>},
    {.className = "PXJapan1Filter",
     .make = PXMakeFilter<PXJapan1Filter>},
    {.className = "PXJapan2Filter",
     .make = PXMakeFilter<PXJapan2Filter>},
    {.className = "PXJapan3Filter",
     .make = PXMakeFilter<PXJapan3Filter>},
    {.className = "PXBrilliant2Filter",
     .make = PXMakeFilter<PXBrilliant2Filter>},
    {.className = "PXBrilliant3Filter",
     .make = PXMakeFilter<PXBrilliant3Filter>},
    {.className = "PXBrilliant4Filter",
     .make = PXMakeFilter<PXBrilliant4Filter>},
    {.className = "PXBrilliant5Filter",
     .make = PXMakeFilter<PXBrilliant5Filter>},
    {.className = "PXExchangeGB1Filter",
     .make = PXMakeFilter<PXExchangeGB1Filter>},
    {.className = "PXExchangeGB2Filter",
     .make = PXMakeFilter<PXExchangeGB2Filter>},
    {.className = "PXSahara2Filter",
     .make = PXMakeFilter<PXSahara2Filter>},
    {.className = "PXSahara3Filter",
     .make = PXMakeFilter<PXSahara3Filter>},
    {.className = "PXRestrainColor2Filter",
     .make = PXMakeFilter<PXRestrainColor2Filter>},
    {.className = "PXVelloFilter",
     .make = PXMakeFilter<PXVelloFilter>},
    {.internalName = "analogFilmFilter",
     .displayName = "Analog Film",
     .menu = {.group = "filter", .position = 0, .ownPanel = true, .icon = "analogfilmfilter"}},
    {.internalName = "colorFilter",
     .displayName = "Color",
     .menu = {.group = "filter", .position = 1, .ownPanel = true, .icon = "colorfilter"}},
    {.internalName = "monochromeFilter2",
     .displayName = "Monochrome",
     .menu = {.group = "filter", .position = 2, .ownPanel = true, .icon = "monochromefilter2"}},
};

}  // namespace

std::span<const PXFilterDescriptor> presetLookFilterDescriptors() { return kPresetLookFilters; }
