#pragma once
// The two filters that judge each pixel against a blurred copy of the
// image: shadows/highlights (each pixel against its local level) and the
// HDR look (vibrance plus a fixed shadows/highlights setting). The unsharp
// mask, built the same way, is filters/adjust/unsharp_mask.h.
//
// Radii are stored as fractions of the image width and blurred by the rule
// of filters/shared/blur_choice.h (CPU stack blur above the threshold, GPU
// Gaussian otherwise, both with the same spread), and every blur is of the
// input image, so an export at full size looks like the preview.
//
// Settings that change nothing (both amounts 0 and no midtone contrast)
// leave the image exactly as it was, in its form. A pass
// that cannot run leaves the image as it was (see engine/filter_pass.h).

#include <span>
#include <string_view>

#include "engine/filter.h"
#include "filters/adjust/tone_split.h"
#include "filters/lut/lookup.h"

struct PXFilterDescriptor;

class PXShadowsHighlightsFilter : public PXFilter {
  PX_FILTER_CLASS(PXShadowsHighlightsFilter)

 public:
  // The container's float keys. Boundaries are levels / 255; amounts and
  // tonal widths 0 to 1; radii fractions of the image width; midtone
  // contrast -1 to 1 (0 none).
  static constexpr std::string_view kShadowsUpperBoundary = PXShadowsUpperBoundaryKey;
  static constexpr std::string_view kHighlightsLowerBoundary = PXHighlightsLowerBoundaryKey;
  static constexpr std::string_view kShadowsAmount = "shadowsAmount";
  static constexpr std::string_view kShadowsTonalWidth = "shadowsTonalWidth";
  static constexpr std::string_view kShadowsRadiusToWidth = "shadowsRadiusToWidth";
  static constexpr std::string_view kMidtonesContrast = "midtonesContrast";
  static constexpr std::string_view kHighlightsAmount = "highlightsAmount";
  static constexpr std::string_view kHighlightsTonalWidth = "highlightsTonalWidth";
  static constexpr std::string_view kHighlightsRadiusToWidth = "highlightsRadiusToWidth";

  // A whole setting of the filter, for the looks that run it with fixed
  // values; every key is written, in the order above.
  struct Settings {
    float shadowsUpperBoundary = 0;
    float highlightsLowerBoundary = 0;
    float shadowsAmount = 0;
    float shadowsTonalWidth = 0;
    float shadowsRadiusToWidth = 0;
    float midtonesContrast = 0;
    float highlightsAmount = 0;
    float highlightsTonalWidth = 0;
    float highlightsRadiusToWidth = 0;
  };
  static void writeSettings(const Settings& settings, PXFilterParameterValueContainer& container);

  PXShadowsHighlightsFilter();
  // Fills the fields below from the container.
  void prepare();
  void process(PXImageWrapper& image) override;

  double shadowsUpperBoundaryValue() const { return shadowsUpperBoundaryValue_; }
  double highlightsLowerBoundaryValue() const { return highlightsLowerBoundaryValue_; }
  double shadowsAmountValue() const { return shadowsAmountValue_; }
  double shadowsTonalWidthValue() const { return shadowsTonalWidthValue_; }
  double shadowsRadiusToWidthValue() const { return shadowsRadiusToWidthValue_; }
  double midtonesContrastValue() const { return midtonesContrastValue_; }
  double highlightsAmountValue() const { return highlightsAmountValue_; }
  double highlightsTonalWidthValue() const { return highlightsTonalWidthValue_; }
  double highlightsRadiusToWidthValue() const { return highlightsRadiusToWidthValue_; }

 private:
  double shadowsUpperBoundaryValue_ = 0;
  double highlightsLowerBoundaryValue_ = 0;
  double shadowsAmountValue_ = 0;
  double shadowsTonalWidthValue_ = 0;
  double shadowsRadiusToWidthValue_ = 0;
  double midtonesContrastValue_ = 0;
  double highlightsAmountValue_ = 0;
  double highlightsTonalWidthValue_ = 0;
  double highlightsRadiusToWidthValue_ = 0;
};

// Vibrance 1.5, then shadows/highlights lifting the shadows fully and
// holding the highlights back a little, mixed with the input by
// "blendFactor" (1 the full look).
class PXHDRFilter : public PXLookupFilter {
  PX_FILTER_CLASS(PXHDRFilter)

 public:
  static constexpr std::string_view kBlendFactor = kPXBlendFactor;
  void process(PXImageWrapper& image) override;
};

std::span<const PXFilterDescriptor> shadowsHighlightsFilterDescriptors();
