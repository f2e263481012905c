#pragma once
// The preset looks: fixed recipes with one setting, "blendFactor" (1 the
// full look). Each is a class of its own, made by name (DIY files and the
// preset chains store class names); the panel that makes one names it.
//
// A recipe composes the system's building blocks (saturation, histogram
// matching to a stored distribution, restrain colour, shadows/highlights,
// look-up tables, colour matrices, small pixel steps of its own and a tint)
// and, below strength 1, mixes the result back toward the image as it was
// at the recipe's clone point: the input itself, or the image after the
// recipe's first saturation step. At 1 or more no mix is made. Cafe and Dawn
// take the strength into their own steps instead, and BW4 has none.
//
// The image crosses between GPU and CPU as seldom as the steps allow, and
// never into fresh memory. Saturation (and the blur of shadows/highlights)
// runs on the GPU; the other steps (tables, matrices, histogram matching,
// the pixel steps and the mixes) run on the CPU, where llvmpipe's passes
// would cost several times more: the pixels are read once into a buffer
// from the pixel pool, reused between renders, and handed back once as a
// texture.
// A mix back to the input of a table step is folded into the table.
//
// A table file that does not load skips its step (with the loader's log
// line) rather than darkening the image.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "filters/lut/lookup.h"
#include "filters/lut/preset_tables.h"

struct PXFilterDescriptor;
class PXImageWrapper;

// The strength key of every preset.
inline constexpr const char* PXPresetBlendFactor = kPXBlendFactor.data();
// Its declaration, for the presets that are not look-up filters (which
// declare it already): at 0 or below a preset changes nothing, at 1 or above
// it is the full look.
inline constexpr PXParameterRow PXPresetStrengthRecord[] = {
    kPXLookStrengthRow,
    kPXLookChoiceRow,
};

// Saturation (1 - bf) x 0.7 + 0.3, then the table file through the look-up
// filter's own process at strength bf: 0 leaves the input as it is.
class PXCafeFilter : public PXLookupFilter {
  PX_FILTER_CLASS(PXCafeFilter)

 public:
  PXCafeFilter() = default;
  void process(PXImageWrapper& image) override;
};

class PXDawnFilter : public PXLookupFilter {
  PX_FILTER_CLASS(PXDawnFilter)

 public:
  PXDawnFilter() = default;
  void process(PXImageWrapper& image) override;
};

// Full desaturation and nothing else, whatever the strength.
class PXBW4Filter : public PXFilter {
  PX_FILTER_CLASS(PXBW4Filter)

 public:
  PXBW4Filter() = default;
  void process(PXImageWrapper& image) override;
};

// Desaturation, then the silver table; the mix goes back to the grey image.
class PXSilver1Filter : public PXFilter {
  PX_FILTER_CLASS(PXSilver1Filter)

 public:
  PXSilver1Filter() { declareParameters(PXPresetStrengthRecord); }
  void process(PXImageWrapper& image) override;
};

// Desaturation, shadows lifted by shadows/highlights, then the silver
// table; the mix goes back to the grey image.
class PXLightSilverFilter : public PXFilter {
  PX_FILTER_CLASS(PXLightSilverFilter)

 public:
  PXLightSilverFilter() { declareParameters(PXPresetStrengthRecord); }
  void process(PXImageWrapper& image) override;
  // The settings of its shadows/highlights step.
  static void setShadowsStep(PXFilterParameterValueContainer& settings);
};

// Desaturation, then histogram matching to the look's stored distribution;
// the mix goes back to the grey image.
class PXMatchedMonochromeFilter : public PXFilter {
 public:
  void process(PXImageWrapper& image) final;
  PXPresetCDF referenceCDF() const { return reference_; }

 protected:
  explicit PXMatchedMonochromeFilter(PXPresetCDF reference) : reference_(reference) {
    declareParameters(PXPresetStrengthRecord);
  }

 private:
  PXPresetCDF reference_;
};

#define PX_MATCHED_MONOCHROME_CLASS(ClassName, Reference)                  \
  class ClassName : public PXMatchedMonochromeFilter {                     \
    PX_FILTER_CLASS(ClassName)                                             \
                                                                           \
   public:                                                                 \
    ClassName() : PXMatchedMonochromeFilter(PXPresetCDF::Reference) {}     \
  };

PX_MATCHED_MONOCHROME_CLASS(PXSilverFilter, Silver)
PX_MATCHED_MONOCHROME_CLASS(PXSepia1Filter, Sepia1)
PX_MATCHED_MONOCHROME_CLASS(PXSepia2Filter, Sepia2)
PX_MATCHED_MONOCHROME_CLASS(PXSepia3Filter, Sepia3)
PX_MATCHED_MONOCHROME_CLASS(PXSepia4Filter, Sepia4)
PX_MATCHED_MONOCHROME_CLASS(PXSepia5Filter, Sepia5)
PX_MATCHED_MONOCHROME_CLASS(PXSepia6Filter, Sepia6)
PX_MATCHED_MONOCHROME_CLASS(PXSepia7Filter, Sepia7)
PX_MATCHED_MONOCHROME_CLASS(PXSepia8Filter, Sepia8)
PX_MATCHED_MONOCHROME_CLASS(PXBW1Filter, BW1)
PX_MATCHED_MONOCHROME_CLASS(PXBW2Filter, BW2)
PX_MATCHED_MONOCHROME_CLASS(PXBW3Filter, BW3)
PX_MATCHED_MONOCHROME_CLASS(PXBW5Filter, BW5)
PX_MATCHED_MONOCHROME_CLASS(PXBW6Filter, BW6)
PX_MATCHED_MONOCHROME_CLASS(PXBW7Filter, Sepia1)  // shares Sepia1's distribution

#undef PX_MATCHED_MONOCHROME_CLASS

// ---------------------------------------------------------------- Japan

// Saturation 0.7, the look's four byte tables (each channel's, then all's),
// then the tint: every channel 0.85 x its level + 0.15 x the tint's. The
// mix goes back to the image after the saturation step.
class PXJapanLookFilter : public PXLookupFilter {
 public:
  // The tint, levels 0..255.
  static constexpr uint8_t kTint[3] = {235, 222, 205};
  static constexpr double kTintWeight = 0.15;

  void process(PXImageWrapper& image) final;

  // The tint step on one level of one channel (0 red, 1 green, 2 blue).
  static uint8_t tintLevel(int channel, int level);
  // The look's tables and its tint as one table per channel, entry i the
  // level that i leaves the look with (before the mix).
  static std::array<std::array<uint8_t, 256>, 3> lookTables(int look);

 protected:
  explicit PXJapanLookFilter(int look) : look_(look) {}

 private:
  int look_;
};

class PXJapan1Filter : public PXJapanLookFilter {
  PX_FILTER_CLASS(PXJapan1Filter)

 public:
  PXJapan1Filter() : PXJapanLookFilter(1) {}
};

class PXJapan2Filter : public PXJapanLookFilter {
  PX_FILTER_CLASS(PXJapan2Filter)

 public:
  PXJapan2Filter() : PXJapanLookFilter(2) {}
};

class PXJapan3Filter : public PXJapanLookFilter {
  PX_FILTER_CLASS(PXJapan3Filter)

 public:
  PXJapan3Filter() : PXJapanLookFilter(3) {}
};

// ---------------------------------------------------------------- matrix looks

// The 3 x 3 colour matrices of the matrix looks, row by row.
inline constexpr PXColorMatrixFilter::Matrix PXPresetMatrixA = {1.0, 0.0, 0.0, 0.2, 0.6, 0.2, 0.2, 0.4, 0.4};
inline constexpr PXColorMatrixFilter::Matrix PXPresetMatrixB = {0.98246, 0.0,     0.0,     0.22596, 0.57018,
                                                                0.25544, 0.28492, 0.45193, 0.46175};
inline constexpr PXColorMatrixFilter::Matrix PXPresetMatrixC = {1.0, 0.0, 0.0, 0.38, 0.31, 0.54, 0.25, 0.55, 0.41};
inline constexpr PXColorMatrixFilter::Matrix PXPresetMatrixD = {0.87719, 0.0,     0.0,     0.20175, 0.57018,
                                                                0.22807, 0.25439, 0.40351, 0.41228};

// One or two colour matrices in turn (each clamped to bytes), then a table
// file; the mix goes back to the input.
class PXMatrixLookFilter : public PXLookupFilter {
 public:
  void process(PXImageWrapper& image) final;

 protected:
  PXMatrixLookFilter(std::span<const PXColorMatrixFilter::Matrix* const> matrices, std::string_view lutFilename)
      : matrices_(matrices), lutFilename_(lutFilename) {}

 private:
  std::span<const PXColorMatrixFilter::Matrix* const> matrices_;
  std::string_view lutFilename_;
};

#define PX_MATRIX_LOOK_CLASS(ClassName)              \
  class ClassName : public PXMatrixLookFilter {      \
    PX_FILTER_CLASS(ClassName)                       \
                                                     \
   public:                                           \
    ClassName();                                     \
  };

PX_MATRIX_LOOK_CLASS(PXBrilliant2Filter)  // A, "lut_enhance.tex"
PX_MATRIX_LOOK_CLASS(PXBrilliant3Filter)  // B, "lut_enhance.tex"
PX_MATRIX_LOOK_CLASS(PXBrilliant4Filter)  // B twice, "lut_enhance2.tex"
PX_MATRIX_LOOK_CLASS(PXBrilliant5Filter)  // B twice, "lut_enhance.tex"
PX_MATRIX_LOOK_CLASS(PXExchangeGB1Filter)  // C, "lut_enhance.tex"
PX_MATRIX_LOOK_CLASS(PXExchangeGB2Filter)  // C, "lut_new.tex"
PX_MATRIX_LOOK_CLASS(PXSahara2Filter)  // A, "lut_new.tex"
PX_MATRIX_LOOK_CLASS(PXSahara3Filter)  // A then D, "lut_new.tex"

#undef PX_MATRIX_LOOK_CLASS

// Restrain colour at the look's strength, then the landscape table; the mix
// goes back to the input.
class PXLandscape2Filter : public PXLookupFilter {
  PX_FILTER_CLASS(PXLandscape2Filter)

 public:
  PXLandscape2Filter() = default;
  void process(PXImageWrapper& image) override;
};

// ---------------------------------------------------------------- pixel looks

// Pulls blue toward green where red does not lead; the mix goes back to the input.
class PXRestrainColor2Filter : public PXFilter {
  PX_FILTER_CLASS(PXRestrainColor2Filter)

 public:
  PXRestrainColor2Filter() { declareParameters(PXPresetStrengthRecord); }
  void process(PXImageWrapper& image) override;
  // The step on one pixel's R, G, B (the fourth byte is not read).
  static void restrainBlue(uint8_t* pixel);
};

// Saturation 2, then a warm shift; the mix goes back to the input.
class PXVelloFilter : public PXFilter {
  PX_FILTER_CLASS(PXVelloFilter)

 public:
  PXVelloFilter() { declareParameters(PXPresetStrengthRecord); }
  void process(PXImageWrapper& image) override;
  // The shift on one pixel's R, G, B (the fourth byte is not read).
  static void warmShift(uint8_t* pixel);
};

// Registers every preset class under its class name.
std::span<const PXFilterDescriptor> presetLookFilterDescriptors();
