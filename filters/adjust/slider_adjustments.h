#pragma once
// The six one-slider adjustments of the adjustment menu: brightness,
// contrast, gamma, saturation, vibrance and temperature. Each has one float
// registry item, "parameter", from which the generic slider panel makes its
// slider; other filters build them and set the value in code.
//
// Each is one GPU pass over the image (contrast measures a pivot grey in a
// 1 x 1 pass first); on a picture large enough for the CPU
// (engine/point_steps_on_cpu.h) the same step runs there, on the buffer,
// with the pass's bytes. At its neutral value a filter returns at once, so
// the image keeps its form: a CPU buffer stays a buffer, and no texture is
// made.
// A missing "parameter" reads as 0 (logged by the container), as any unset
// setting does; a pass that cannot run leaves the image as it was (see
// engine/filter_pass.h).

#include <memory>
#include <span>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXTexture;

// The container key of every slider adjustment's value.
inline constexpr const char* PXSliderAdjustmentParameter = "parameter";

struct PXSliderAdjustment;

// What the six have in common: one declared parameter and one process, which
// returns at the neutral value and otherwise draws the family row's program
// with the uniforms its row derives from the value.
class PXSliderAdjustmentFilter : public PXFilter {
 public:
  void process(PXImageWrapper& image) override;
  // Each is one pass at its own pixel; contrast measures its input at the
  // centre alone, so inside a fused run it measures the centre texels.
  bool isPointStep() const final { return true; }
  std::optional<PXPointStep> pointStep(const PXTexture* input) final;
  bool pointStepMeasuresOnlyTheCentre() const final { return true; }

 protected:
  explicit PXSliderAdjustmentFilter(const PXSliderAdjustment& adjustment);

 private:
  const PXSliderAdjustment& adjustment_;
};

// Brightness as a gain on each colour channel: 1 neutral, 0 black, 2 double.
class PXBrightnessFilter : public PXSliderAdjustmentFilter {
  PX_FILTER_CLASS(PXBrightnessFilter)

 public:
  PXBrightnessFilter();
};

// out = v x in + (1 - v) x pivot, the pivot being the luminance grey of the
// image's centre; 1 neutral, 0 a flat pivot grey, 2 double the distance.
class PXContrastFilter : public PXSliderAdjustmentFilter {
  PX_FILTER_CLASS(PXContrastFilter)

 public:
  PXContrastFilter();
};

// A gamma curve on each colour channel, out = in^(1/v): 1 neutral, above 1
// lifts the midtones, below 1 darkens them. The curve is a 256-entry table
// made on the CPU; while caching is allowed the filter keeps the table of its
// last value for the next pass.
class PXGammaFilter : public PXSliderAdjustmentFilter {
  PX_FILTER_CLASS(PXGammaFilter)

 public:
  PXGammaFilter();
  void cleanCachedResources() override;
  // Alone on a large image, the table on the CPU (filters/lut/lookup.h:
  // tableStepRunsOnCPU); otherwise the pass.
  void process(PXImageWrapper& image) override;

  // The table kept from the last pass, or nullptr.
  const std::shared_ptr<PXTexture>& cachedTable() const { return table_; }
  // The table of v: the kept one when it is of v, else a new one, kept while
  // caching is allowed. nullptr when no texture can be made.
  std::shared_ptr<PXTexture> tableFor(float v);

 private:
  std::shared_ptr<PXTexture> table_;
  float tableValue_ = 0;
};

// The luminance-weighted saturation matrix: 1 neutral, 0 grey, 2 double the
// distance of each channel from the pixel's luminance.
class PXSaturationFilter : public PXSliderAdjustmentFilter {
  PX_FILTER_CLASS(PXSaturationFilter)

 public:
  PXSaturationFilter();
};

// Saturation that spares pixels which are already saturated: 1 neutral.
class PXVibranceFilter : public PXSliderAdjustmentFilter {
  PX_FILTER_CLASS(PXVibranceFilter)

 public:
  PXVibranceFilter();
};

// A warm (positive) or cool (negative) shift of strength 0.15 x v: 0 neutral.
class PXTemperatureFilter : public PXSliderAdjustmentFilter {
  PX_FILTER_CLASS(PXTemperatureFilter)

 public:
  PXTemperatureFilter();
};

// Registers the six classes under their class names.
std::span<const PXFilterDescriptor> sliderAdjustmentFilterDescriptors();
