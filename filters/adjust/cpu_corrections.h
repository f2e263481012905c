#pragma once
// The colour corrections computed on the CPU, on the image's pixel buffer:
// histogram matching, auto contrast, auto levels, restrain colour, blue sky
// and vignette. Each changes R, G and B of every pixel in place and never
// the fourth byte; the image ends in the pixel-buffer form (restrain colour
// below full strength ends as a texture, from its blend). An empty image is
// left as it is. The per-pixel work runs on every core in bands of rows.
//
// An instance keeps its histograms and maps between the steps of one
// process() call: it must not process two images at the same time.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <span>
#include <string_view>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXImageWrapper;

// Reshapes each channel so that its cumulative histogram follows a reference.
class PXHistogramMatchingFilter : public PXFilter {
  PX_FILTER_CLASS(PXHistogramMatchingFilter)

 public:
  // The cumulative distribution of red for levels 0..255, then green, then
  // blue: entry i of a channel is the fraction of pixels at level i or below.
  static constexpr size_t kCDFEntries = 768;
  // The remap table: 256 ints each for red, green and blue; a level without
  // a match holds kUnmatched.
  static constexpr int32_t kUnmatched = -2;

  PXHistogramMatchingFilter() = default;

  // The reference is the table when one is set, else the CDF of the image.
  // Without either the image is left unchanged (one log line).
  void process(PXImageWrapper& image) override;
  void setReferenceImage(std::shared_ptr<PXImageWrapper> image) { referenceImage_ = std::move(image); }
  // The filter keeps a copy of the kCDFEntries values, so the caller's
  // table may go or change at once. nullptr clears it.
  void setReferenceCDF(const double* cdf);

  // The image's CDF into cdf (768 entries); false for an empty image.
  static bool generateCDF_ofImage(double* cdf, PXImageWrapper& image);
  // One channel: for each level the reference level whose cumulative value
  // first brackets the image's (of two bracketing levels the one farther
  // from it, j + 1 on a tie); levels with none keep kUnmatched, each logged
  // "histogram matching error %d".
  static void histogram_matching_lut(const double* src, const double* ref, int32_t* lut);
  // R = lut[R], G = lut[256 + G], B = lut[512 + B], each the low byte of the int.
  static void remapImage_lut(PXImageWrapper& image, const int32_t* lut);

 private:
  std::shared_ptr<PXImageWrapper> referenceImage_;
  std::array<double, kCDFEntries> referenceCDF_{};
  bool hasReferenceCDF_ = false;
};

// Stretches the levels between the 0.1 % cuts at both ends onto 0..255, one
// map for all three channels (from the lowest channel's low cut to the
// highest channel's high cut). An image whose cuts meet (a flat image) is
// left unchanged.
class PXAutoContrastFilter : public PXFilter {
  PX_FILTER_CLASS(PXAutoContrastFilter)

 public:
  // Percent of the pixels cut at each end.
  static constexpr double kCutPercent = 0.1;

  PXAutoContrastFilter() = default;
  void process(PXImageWrapper& image) override;

  void calculateHistogram(PXImageWrapper& image);
  // The channel's low index (first level, from 0 up, whose running count
  // reaches N x cut %) and high index (the same from 255 down); 0 when none.
  static void cutHistogram_pixelCount_lowCut_highCut(const std::array<int32_t, 256>& histogram, int64_t pixelCount,
                                                     double lowCut, double highCut, int32_t& lowIndex,
                                                     int32_t& highIndex);
  void cutHistogram_lowCut_highCut(int64_t pixelCount, double lowCut, double highCut);
  void generateColorMap();
  void remapImage(PXImageWrapper& image);

  int32_t minCutIndex() const { return minCutIndex_; }
  int32_t maxCutIndex() const { return maxCutIndex_; }
  const std::array<uint8_t, 256>& colorMap() const { return colorMap_; }

 private:
  std::array<int32_t, 256> histogramRed_{};
  std::array<int32_t, 256> histogramGreen_{};
  std::array<int32_t, 256> histogramBlue_{};
  int32_t minCutIndex_ = 0;
  int32_t maxCutIndex_ = 0;
  std::array<uint8_t, 256> colorMap_{};
};

// The same cuts and stretch, one map per channel from its own cuts; a
// channel whose cuts meet keeps its levels.
class PXAutoLevelFilter : public PXFilter {
  PX_FILTER_CLASS(PXAutoLevelFilter)

 public:
  PXAutoLevelFilter() = default;
  void process(PXImageWrapper& image) override;

  void calculateHistogram(PXImageWrapper& image);
  static void cutHistogram_pixelCount_lowCut_highCut_colorMap(const std::array<int32_t, 256>& histogram,
                                                              int64_t pixelCount, double lowCut, double highCut,
                                                              std::array<uint8_t, 256>& colorMap);
  void cutHistogram_lowCut_highCut(int64_t pixelCount, double lowCut, double highCut);
  void remapImage(PXImageWrapper& image);

  const std::array<uint8_t, 256>& redMap() const { return redMap_; }
  const std::array<uint8_t, 256>& greenMap() const { return greenMap_; }
  const std::array<uint8_t, 256>& blueMap() const { return blueMap_; }

 private:
  std::array<int32_t, 256> histogramRed_{};
  std::array<int32_t, 256> histogramGreen_{};
  std::array<int32_t, 256> histogramBlue_{};
  std::array<uint8_t, 256> redMap_{};
  std::array<uint8_t, 256> greenMap_{};
  std::array<uint8_t, 256> blueMap_{};
};

// Pulls blue toward green: a blue above green drops to it, one below rises
// 60 % of the way. "blendFactor" (1 full) mixes the result with the input.
class PXRestrainColorFilter : public PXFilter {
  PX_FILTER_CLASS(PXRestrainColorFilter)

 public:
  static constexpr std::string_view kBlendFactor = kPXBlendFactor;
  PXRestrainColorFilter();
  void process(PXImageWrapper& image) override;
};

// Raises the saturation of pale, bright sky blues (hue 200..220 degrees,
// saturation below 0.5, value above 235), most at hue 210 and value 244 up.
class PXBlueSkyFilter : public PXFilter {
  PX_FILTER_CLASS(PXBlueSkyFilter)

 public:
  PXBlueSkyFilter() = default;
  void process(PXImageWrapper& image) override;
};

// Darkens toward the corners by the strength "parameter" (0 off, 0.5 fades
// from half the way out to a quarter at the corners, 1 halves even the
// centre; negative strengths change nothing).
class PXVignetteFilter : public PXFilter {
  PX_FILTER_CLASS(PXVignetteFilter)

 public:
  static constexpr std::string_view kStrength = "parameter";
  PXVignetteFilter();
  void process(PXImageWrapper& image) override;
};

std::span<const PXFilterDescriptor> cpuCorrectionFilterDescriptors();
