#pragma once
// The six one-slider adjustments of the adjustment menu: brightness,
// contrast, gamma, saturation, vibrance and temperature. Each has one float
// registry item, "parameter", from which the generic slider panel makes its
// slider; other filters build them and set the value in code.
//
// Each is one GPU pass over the image (contrast measures a pivot grey in a
// 1 x 1 pass first). At its neutral value a filter returns at once, so the
// image keeps its form: a CPU buffer stays a buffer, and no texture is made.
// A missing "parameter" reads as 0 (logged by the container), as any unset
// setting does; a pass that cannot run leaves the image as it was (see
// engine/filter_pass.h).

#include <memory>

#include "engine/filter.h"

class PXTexture;

// The container key of every slider adjustment's value.
inline constexpr const char* PXSliderAdjustmentParameter = "parameter";

// Brightness as a gain on each colour channel: 1 neutral, 0 black, 2 double.
class PXBrightnessFilter : public PXFilter {
  PX_FILTER_CLASS(PXBrightnessFilter)

 public:
  PXBrightnessFilter();
  void process(PXImageWrapper& image) override;
};

// out = v x in + (1 - v) x pivot, the pivot being the luminance grey of the
// image's centre; 1 neutral, 0 a flat pivot grey, 2 double the distance.
class PXContrastFilter : public PXFilter {
  PX_FILTER_CLASS(PXContrastFilter)

 public:
  PXContrastFilter();
  void process(PXImageWrapper& image) override;
};

// A gamma curve on each colour channel, out = in^(1/v): 1 neutral, above 1
// lifts the midtones, below 1 darkens them. The curve is a 256-entry table
// made on the CPU; while caching is allowed the filter keeps the table of its
// last value for the next pass.
class PXGammaFilter : public PXFilter {
  PX_FILTER_CLASS(PXGammaFilter)

 public:
  PXGammaFilter();
  void process(PXImageWrapper& image) override;
  void cleanCachedResources() override;

  // The table kept from the last pass, or nullptr.
  const std::shared_ptr<PXTexture>& cachedTable() const { return table_; }

 private:
  std::shared_ptr<PXTexture> table_;
  float tableValue_ = 0;
};

// The luminance-weighted saturation matrix: 1 neutral, 0 grey, 2 double the
// distance of each channel from the pixel's luminance.
class PXSaturationFilter : public PXFilter {
  PX_FILTER_CLASS(PXSaturationFilter)

 public:
  PXSaturationFilter();
  void process(PXImageWrapper& image) override;
};

// Saturation that spares pixels which are already saturated: 1 neutral.
class PXVibranceFilter : public PXFilter {
  PX_FILTER_CLASS(PXVibranceFilter)

 public:
  PXVibranceFilter();
  void process(PXImageWrapper& image) override;
};

// A warm (positive) or cool (negative) shift of strength 0.15 x v: 0 neutral.
class PXTemperatureFilter : public PXFilter {
  PX_FILTER_CLASS(PXTemperatureFilter)

 public:
  PXTemperatureFilter();
  void process(PXImageWrapper& image) override;
};

// Registers the six classes under their class names.
void registerSliderAdjustmentFilterClasses();
