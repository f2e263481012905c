#pragma once
// The unsharp mask (the "Sharp" tool, "unsharpMask"): the image plus its
// difference from a blurred copy of itself.
//
// The radius is stored as a fraction of the image width and blurred by the
// rule of filters/shared/blur_choice.h (CPU stack blur above the threshold, GPU
// Gaussian otherwise, both with the same spread), so an export at full size
// looks like the preview. An amount of 0 leaves the image exactly as it was,
// in its form; a pass that cannot run leaves it as it was (see
// engine/filter_pass.h).

#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;

// Adds the difference between the image and its blur, scaled by amount /
// 100, where it exceeds the threshold (in levels of 255).
class PXUnsharpMaskFilter : public PXFilter {
  PX_FILTER_CLASS(PXUnsharpMaskFilter)

 public:
  static constexpr std::string_view kAmount = "amount";
  static constexpr std::string_view kRadiusToWidth = "radiusToWidth";
  static constexpr std::string_view kThreshold = "threshold";

  PXUnsharpMaskFilter();
  void getParameters();
  void process(PXImageWrapper& image) override;
  // On: the blur is made on the CPU in every case (blurredTextureOnCPUOf),
  // for callers whose GPU is a software rasteriser.
  void setBlurOnCPU(bool onCPU) { blurOnCPU_ = onCPU; }

  double amountValue() const { return amountValue_; }
  double radiusToWidthValue() const { return radiusToWidthValue_; }
  double thresholdValue() const { return thresholdValue_; }

 private:
  double amountValue_ = 0;
  double radiusToWidthValue_ = 0;
  double thresholdValue_ = 0;
  bool blurOnCPU_ = false;
};

std::span<const PXFilterDescriptor> unsharpMaskFilterDescriptors();
