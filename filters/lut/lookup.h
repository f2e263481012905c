#pragma once
// Colour look-ups and the colour matrix: the building blocks of the preset
// looks, and a filter in their own right (the colour panel runs a lookup
// filter with the name of a bundle table).
//
// A byte table is 256 entries: entry i is the output level of input level i.
// A table texture is 256 x 1 RGBA: entry i holds the red, green and blue
// tables' outputs for level i in R, G and B and the master ("all") table's
// in A. Both forms apply the channel table first, then the master table.
//
// The CPU passes change the first three bytes of every pixel of the image's
// buffer in place and leave the fourth. Every pass leaves an empty image as
// it is. A pass that cannot run (no table, no program) leaves the image
// unchanged, in its form, with one log line: a black or half-mapped image
// must never pass for a result.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "engine/point_steps_on_cpu.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXTexture;

using PXLookupTable = std::span<const uint8_t, 256>;

class PXLookupFilter : public PXFilter {
  PX_FILTER_CLASS(PXLookupFilter)

 public:
  // No names and no registered parameters: the creator names it. process()
  // reads "lutFilename" (a table file such as "lut_b1.tex"; a ".lut" name is
  // read as the same name with ".tex") and "blendFactor" (1 the full table,
  // 0 the input unchanged).
  PXLookupFilter();

  // R -> red[R], G -> green[G], B -> blue[B].
  void filterByLookup_redLookupTable_greenLookupTable_blueLookupTable(PXImageWrapper& image, PXLookupTable red,
                                                                      PXLookupTable green,
                                                                      PXLookupTable blue) const;
  // Below 1 the result is mixed back toward the input by blendFactor; at or
  // below 0 the image is left as it is.
  void filterByLookup_redLookupTable_greenLookupTable_blueLookupTable_blendFactor(PXImageWrapper& image,
                                                                                  PXLookupTable red,
                                                                                  PXLookupTable green,
                                                                                  PXLookupTable blue,
                                                                                  double blendFactor) const;
  // R -> all[red[R]], G -> all[green[G]], B -> all[blue[B]].
  void filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable(PXImageWrapper& image,
                                                                                     PXLookupTable all,
                                                                                     PXLookupTable red,
                                                                                     PXLookupTable green,
                                                                                     PXLookupTable blue) const;
  void filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable_blendFactor(
      PXImageWrapper& image, PXLookupTable all, PXLookupTable red, PXLookupTable green, PXLookupTable blue,
      double blendFactor) const;

  // GPU pass with the program "base"/"lookup": the table, its master folded
  // into the channels, on "texLUT" (unit 1), the strength as "blendFactor"
  // (clamped to 0..1; 0 leaves the image as it is). A null table, a texture of name 0 or one that is not 256 x 1 leaves
  // the image unchanged with one log line.
  void filter_byLUTTexture_blendFactor(PXImageWrapper& image, const std::shared_ptr<PXTexture>& lutTexture,
                                       double blendFactor) const;
  // The table read from the bundle (else Documents) file of that name; a
  // table that does not load leaves the image unchanged (the loader logs why).
  void filter_byLUTFile_blendFactor(PXImageWrapper& image, std::string_view lutFilename, double blendFactor) const;
  void filter_byLUTFile(PXImageWrapper& image, std::string_view lutFilename) const;

  void process(PXImageWrapper& image) override;
  // The table pass at its own pixel; the subclasses are not point steps.
  bool isPointStep() const override;
  std::optional<PXPointStep> pointStep(const PXTexture* input) override;
};

// Multiplies the red, green and blue of every pixel by a 3 x 3 matrix (row by
// row): R' = m0 R + m1 G + m2 B and so on, clamped to 0..255 and truncated.
// Not a parameter: the matrix is not saved in filter records.
class PXColorMatrixFilter : public PXFilter {
  PX_FILTER_CLASS(PXColorMatrixFilter)

 public:
  using Matrix = std::array<double, 9>;
  static constexpr Matrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  PXColorMatrixFilter() = default;

  const Matrix& colorMatrix() const { return colorMatrix_; }
  void setColorMatrix(std::span<const double, 9> matrix);

  void process(PXImageWrapper& image) override;

 private:
  // A filter whose matrix was never set must leave images as they are; an
  // all-zero matrix would turn them black.
  Matrix colorMatrix_ = kIdentity;
};

// Registers the classes above by name.
std::span<const PXFilterDescriptor> lookupFilterDescriptors();

// A step that maps each channel through a table (a look-up at full
// strength, a curve, fade, gamma) runs on the CPU when it stands alone on an
// image of at least tableStepCPUMinimumPixels() pixels: on a software
// rasteriser the read-back
// and one table read per byte on every core cost less than a full-size
// pass, and give the same bytes (each level reads its own table entry
// either way). Smaller images (previews, thumbnails) keep their texture.
// The threshold is the point steps' (engine/point_steps_on_cpu.h): a fused
// run of point steps on such a picture runs on the CPU too, and never
// comes here.
inline constexpr double kTableStepCPUMinimumPixels = kPointStepsCPUMinimumPixels;
double tableStepCPUMinimumPixels();
// For tests: the threshold in force from now on (kTableStepCPUMinimumPixels
// is the default).
void setTableStepCPUMinimumPixels(double pixels);
bool tableStepRunsOnCPU(const PXImageWrapper& image);
// Maps red, green and blue of every pixel through a 256 x 1 table texture's
// R, G and B entries (each first through the master in A when foldMaster),
// alpha kept, on the CPU; the image is left in pixel-buffer form. False,
// with the image as it was, when the table or the pixels cannot be read.
bool mapChannelsThroughTableOnCPU(PXImageWrapper& image, const PXTexture& table, bool foldMaster);
