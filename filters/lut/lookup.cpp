#include "filters/lut/lookup.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "engine/filter_descriptor.h"
#include "platform/foundation/file_io.h"
#include "engine/cpu_parallel.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_steps_on_cpu.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"

namespace {

// The one loop of every CPU look-up: one table read per byte, in place,
// worked while a texture is still being read back. False when the image
// has no pixels to map.
bool mapPixels(PXImageWrapper& image, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  return PXWorkPixelsInBands(image, [&](uint8_t* rgba, size_t count) { PXMapChannels(rgba, count, red, green, blue); }) !=
         nullptr;
}

// A strength below 1 mixes the result back toward a copy of the input; a
// strength of 0 (or one that is not a number) would mix everything away, so
// nothing is done at all.
template <class Pass>
void withBlendFactor(PXImageWrapper& image, double blendFactor, Pass pass) {
  if (!(blendFactor > 0)) return;
  if (blendFactor >= 1) {
    pass();
    return;
  }
  const auto original = image.clone();
  pass();
  image.blendWithOriginal_alpha(*original, static_cast<float>(blendFactor));
}

// A table may be named "<name>.lut"; the bundle keeps every table as "<name>.tex".
std::string texFileName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.substr(dot + 1) == "lut") {
    return std::string(name.substr(0, dot)) + ".tex";
  }
  return std::string(name);
}

// The master table (A) folded into the channel tables (R, G, B) on the CPU,
// as a table of the pass's own: the program then reads three entries per
// pixel instead of six, which is most of its cost beside the copy. The new
// table is sampled nearest: every level is read at its texel centre, so
// nearest returns each entry exactly and never a mix of two neighbours.
PXFilterPassUniforms lookupUniforms(std::shared_ptr<PXTexture> table, double blendFactor) {
  const auto strength = static_cast<float>(std::min(blendFactor, 1.0));
  return [table = std::move(table), strength](GLuint program) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "texLUT", *table, 1);
    PXUniforms(program).set("blendFactor", strength);
    glActiveTexture(GL_TEXTURE0);
  };
}

std::shared_ptr<PXTexture> foldedTable(const PXTexture& lut) {
  uint8_t table[PXTexture::kLutEntries * 4];
  if (!PXRenderTarget::readPixelsOfTexture_toBuffer(lut, table)) {
    fnd::log("PXLookupFilter: the table texture cannot be read; image left unchanged");
    return nullptr;
  }
  uint8_t folded[PXTexture::kLutEntries * 4];
  for (int i = 0; i < PXTexture::kLutEntries; ++i) {
    for (int c = 0; c < 3; ++c) folded[i * 4 + c] = table[table[i * 4 + c] * 4 + 3];
    folded[i * 4 + 3] = 255;
  }
  auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(PXTexture::kLutEntries), 1}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, folded, GL_CLAMP_TO_EDGE);
  if (texture->texture() == 0) return nullptr;  // logged by PXTexture
  glBindTexture(GL_TEXTURE_2D, texture->texture());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return texture;
}

uint8_t clampToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

void PXLookupFilter::filterByLookup_redLookupTable_greenLookupTable_blueLookupTable(PXImageWrapper& image,
                                                                                    PXLookupTable red,
                                                                                    PXLookupTable green,
                                                                                    PXLookupTable blue) const {
  mapPixels(image, red.data(), green.data(), blue.data());
}

void PXLookupFilter::filterByLookup_redLookupTable_greenLookupTable_blueLookupTable_blendFactor(
    PXImageWrapper& image, PXLookupTable red, PXLookupTable green, PXLookupTable blue, double blendFactor) const {
  withBlendFactor(image, blendFactor, [&] {
    filterByLookup_redLookupTable_greenLookupTable_blueLookupTable(image, red, green, blue);
  });
}

void PXLookupFilter::filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable(
    PXImageWrapper& image, PXLookupTable all, PXLookupTable red, PXLookupTable green, PXLookupTable blue) const {
  // Composed once, so the pixels still cost one table read per byte.
  uint8_t r[256];
  uint8_t g[256];
  uint8_t b[256];
  for (int i = 0; i < 256; ++i) {
    r[i] = all[red[i]];
    g[i] = all[green[i]];
    b[i] = all[blue[i]];
  }
  mapPixels(image, r, g, b);
}

void PXLookupFilter::filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable_blendFactor(
    PXImageWrapper& image, PXLookupTable all, PXLookupTable red, PXLookupTable green, PXLookupTable blue,
    double blendFactor) const {
  withBlendFactor(image, blendFactor, [&] {
    filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable(image, all, red, green, blue);
  });
}

void PXLookupFilter::filter_byLUTTexture_blendFactor(PXImageWrapper& image,
                                                     const std::shared_ptr<PXTexture>& lutTexture,
                                                     double blendFactor) const {
  if (!(blendFactor > 0)) return;
  // Sampling a missing table reads black, and any other shape than one row
  // of 256 reads the wrong entries: either would pass for a result.
  if (!lutTexture || lutTexture->texture() == 0) {
    fnd::log("PXLookupFilter: no table texture; image left unchanged");
    return;
  }
  const gfx::Size size = lutTexture->size();
  if (!PXTexture::isLookupTableShape(size)) {
    fnd::logf("PXLookupFilter: a table texture of %g x %g is not one row of 256; image left unchanged", size.width,
              size.height);
    return;
  }
  // At full strength the program's mix gives the table's entry exactly.
  if (blendFactor >= 1 && tableStepRunsOnCPU(image) && mapChannelsThroughTableOnCPU(image, *lutTexture, true)) return;
  const auto table = foldedTable(*lutTexture);
  if (!table) return;
  runFilterPass(image, "lookup", lookupUniforms(table, blendFactor), PXFilterPassSampling::PerPixel);
}

void PXLookupFilter::filter_byLUTFile_blendFactor(PXImageWrapper& image, std::string_view lutFilename,
                                                  double blendFactor) const {
  if (!(blendFactor > 0)) return;
  const auto table = PXTexture::loadLookupTable(lutFilename);
  if (!table) return;  // the loader has said why
  filter_byLUTTexture_blendFactor(image, table, blendFactor);
}

void PXLookupFilter::filter_byLUTFile(PXImageWrapper& image, std::string_view lutFilename) const {
  filter_byLUTFile_blendFactor(image, lutFilename, 1);
}

namespace {

constexpr PXParameterRow kLookupRecord[] = {
    pxParsedStringParameter("lutFilename", &fnd::isPlainFileName),
    kPXLookStrengthRow,
    kPXLookChoiceRow,
};

constexpr std::string_view kLookupPrograms[] = {"lookup"};

constexpr PXFilterDescriptor kLookupFilters[] = {
    {.className = "PXLookupFilter",
     .programs = kLookupPrograms,
     .parameters = kLookupRecord,
     .make = PXMakeFilter<PXLookupFilter>},
    {.className = "PXColorMatrixFilter",
     .make = PXMakeFilter<PXColorMatrixFilter>},
};

}  // namespace

PXLookupFilter::PXLookupFilter() { applyDescriptor(PXDescriptorRow(kLookupFilters, "PXLookupFilter")); }

// Subclasses run more than the table (their own process), so only the plain
// filter is a point step.
bool PXLookupFilter::isPointStep() const { return std::string_view(className()) == "PXLookupFilter"; }

std::optional<PXPointStep> PXLookupFilter::pointStep(const PXTexture*) {
  const PXFilterParameterValueContainer& parameters = *parameterValueContainer();
  const auto lutFilename = parameters.getStringValueForParameter("lutFilename");
  if (!lutFilename) return std::nullopt;
  const double blendFactor = parameters.getFloatValueForParameter(kPXBlendFactor);
  if (!(blendFactor > 0)) return PXPointStep{};
  const auto lutTexture = PXTexture::loadLookupTable(texFileName(*lutFilename));
  if (!lutTexture || lutTexture->texture() == 0 || !PXTexture::isLookupTableShape(lutTexture->size())) {
    return std::nullopt;
  }
  auto table = foldedTable(*lutTexture);
  if (!table) return std::nullopt;
  return PXPointStep{"lookup", lookupUniforms(std::move(table), blendFactor), 1, true};
}

void PXLookupFilter::process(PXImageWrapper& image) {
  const PXFilterParameterValueContainer& parameters = *parameterValueContainer();
  const auto lutFilename = parameters.getStringValueForParameter("lutFilename");
  if (!lutFilename) {
    fnd::log("PXLookupFilter: no \"lutFilename\" string; image left unchanged");
    return;
  }
  filter_byLUTFile_blendFactor(image, texFileName(*lutFilename), parameters.getFloatValueForParameter(kPXBlendFactor));
}

void PXColorMatrixFilter::setColorMatrix(std::span<const double, 9> matrix) {
  std::copy(matrix.begin(), matrix.end(), colorMatrix_.begin());
}

void PXColorMatrixFilter::process(PXImageWrapper& image) {
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  const Matrix m = colorMatrix_;
  const size_t rowBytes = static_cast<size_t>(image.getWidth()) * 4;
  // Rows in bands on every core: a 12-megapixel image is tens of
  // milliseconds of arithmetic on one.
  parallelBands(image.getHeight(), [&](int64_t begin, int64_t end) {
    for (uint8_t *p = pixels + size_t(begin) * rowBytes, *stop = pixels + size_t(end) * rowBytes; p != stop; p += 4) {
      const double r = p[0];
      const double g = p[1];
      const double b = p[2];
      p[0] = clampToByte(m[0] * r + m[1] * g + m[2] * b);
      p[1] = clampToByte(m[3] * r + m[4] * g + m[5] * b);
      p[2] = clampToByte(m[6] * r + m[7] * g + m[8] * b);
    }
  });
}

std::span<const PXFilterDescriptor> lookupFilterDescriptors() { return kLookupFilters; }

// ---------------------------------------------------------------- table steps on the CPU

double tableStepCPUMinimumPixels() { return pointStepsCPUMinimumPixels(); }

void setTableStepCPUMinimumPixels(double pixels) { setPointStepsCPUMinimumPixels(pixels); }

bool tableStepRunsOnCPU(const PXImageWrapper& image) { return pointStepsRunOnCPU(image.getSize()); }

bool mapChannelsThroughTableOnCPU(PXImageWrapper& image, const PXTexture& table, bool foldMaster) {
  if (image.isEmpty() || !PXTexture::isLookupTableShape(table.size())) return false;
  uint8_t entries[PXTexture::kLutEntries * 4];
  if (!PXRenderTarget::readPixelsOfTexture_toBuffer(table, entries)) return false;
  uint8_t channels[3][PXTexture::kLutEntries];
  for (int i = 0; i < PXTexture::kLutEntries; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t level = entries[i * 4 + c];
      channels[c][i] = foldMaster ? entries[level * 4 + 3] : level;
    }
  }
  return mapPixels(image, channels[0], channels[1], channels[2]);
}
