/*
 * Rewrites the red, green and blue bytes of four-byte pixels on the CPU. Histogram matching, auto
 * contrast and auto levels first count the levels, turn the counts into 256-entry tables and send
 * the pixels through remap(). Restrain colour looks blue up in a fixed table, while blue sky and
 * vignette calculate their result pixel by pixel. Auto contrast and auto levels hand their
 * histograms and maps from step to step in member fields, so the order count, cut, map, remap must
 * hold. The descriptor table near the end supplies the parameter records that two of the
 * constructors apply by class name.
 */
#include "filters/adjust/cpu_corrections.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/filter_descriptor.h"
#include "engine/cpu_parallel.h"
#include "engine/image_wrapper.h"
#include "engine/math_utils.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"

namespace {

using Histogram = std::array<int32_t, 256>;

// Must start at zero: countLevels() only increments and adds, both in the totals and in each
// band's own copy.
struct Histograms {
  Histogram red{};
  Histogram green{};
  Histogram blue{};
};

// Bands of rows never touch the same bytes; a pixel's work gets a pointer
// to its first byte and its row and column.
template <class PixelFn>
void forEachPixel(uint8_t* pixels, int32_t width, int32_t height, PixelFn fn) {
  // fn is shared by the bands, so it may read common tables but must write only through the pixel
  // pointer it is given.
  parallelBands(height, [&](int64_t begin, int64_t end) {
    for (auto y = static_cast<int32_t>(begin); y < end; ++y) {
      // Rows are taken as packed, width x 4 bytes with no padding. Widening to size_t before
      // multiplying keeps the offset of a large image from overflowing 32 bits.
      uint8_t* p = pixels + size_t(y) * size_t(width) * 4;
      for (int32_t x = 0; x < width; ++x, p += 4) fn(p, y, x);
    }
  });
}

// Each band counts into its own tables, which are added up under a lock.
Histograms countLevels(const uint8_t* pixels, int32_t width, int32_t height) {
  Histograms total;
  std::mutex lock;
  parallelBands(height, [&](int64_t begin, int64_t end) {
    // Counting into a local copy keeps the lock out of the pixel loop; it is taken once per band.
    Histograms local;
    const uint8_t* p = pixels + size_t(begin) * size_t(width) * 4;
    const uint8_t* stop = pixels + size_t(end) * size_t(width) * 4;
    for (; p < stop; p += 4) {
      ++local.red[p[0]];
      ++local.green[p[1]];
      ++local.blue[p[2]];
    }
    // Integer sums do not depend on the order in which the bands finish, so the totals are the
    // same on every run.
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < 256; ++i) {
      total.red[i] += local.red[i];
      total.green[i] += local.green[i];
      total.blue[i] += local.blue[i];
    }
  }, 64);
  return total;
}

// Each table needs 256 entries, since any byte value can index it. The three pointers may be the
// same table, as auto contrast passes them.
void remap(PXImageWrapper& image, const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  forEachPixel(pixels, image.getWidth(), image.getHeight(), [&](uint8_t* p, int32_t, int32_t) {
    p[0] = red[p[0]];
    p[1] = green[p[1]];
    p[2] = blue[p[2]];
  });
}

// The pixel buffer of a non-empty image, or nullptr.
uint8_t* pixelsOf(PXImageWrapper& image) {
  if (image.isEmpty()) return nullptr;
  return image.getPixelData();
}

// The image's three histograms, all zero for an empty image.
void countLevelsOf(PXImageWrapper& image, Histogram& red, Histogram& green, Histogram& blue) {
  const uint8_t* pixels = pixelsOf(image);
  if (!pixels) {
    // Clearing matters because the targets are filter fields, which could still hold the counts of
    // an earlier image.
    red.fill(0);
    green.fill(0);
    blue.fill(0);
    return;
  }
  const Histograms counts = countLevels(pixels, image.getWidth(), image.getHeight());
  red = counts.red;
  green = counts.green;
  blue = counts.blue;
}

// The stretch between the cuts; cuts that meet leave the levels as they are
// (a flat image would otherwise go black: everything at or below the low
// cut maps to 0).
void stretchMap(int32_t lo, int32_t hi, std::array<uint8_t, 256>& map) {
  for (int k = 0; k < 256; ++k) {
    if (hi <= lo) {
      map[k] = uint8_t(k);
    } else if (k <= lo) {
      map[k] = 0;
    } else if (k >= hi) {
      map[k] = 255;
    } else {
      // k lies strictly between the cuts here, so the divisor is positive and the result stays
      // within a byte. The fraction is dropped: with lo 10 and hi 210, level 110 gives 0.5 x 255 =
      // 127.5, stored as 127.
      map[k] = uint8_t(double(k - lo) / double(hi - lo) * 255.0);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- histogram matching

bool PXHistogramMatchingFilter::generateCDF_ofImage(double* cdf, PXImageWrapper& image) {
  const uint8_t* pixels = pixelsOf(image);
  if (!pixels) return false;
  const int32_t width = image.getWidth();
  const int32_t height = image.getHeight();
  const Histograms counts = countLevels(pixels, width, height);
  // The product is formed in 64 bits because width x height can exceed an int32_t.
  const auto n = double(int64_t{width} * height);
  const Histogram* channels[3] = {&counts.red, &counts.green, &counts.blue};
  for (int c = 0; c < 3; ++c) {
    uint64_t running = 0;
    for (int i = 0; i < 256; ++i) {
      running += uint32_t((*channels[c])[i]);
      // Entries never fall along a channel and the last is 1, as every pixel has been counted by
      // then. Four pixels with red 0, 0, 10 and 255 give 0.5 for levels 0 to 9, 0.75 for 10 to 254
      // and 1 at 255.
      cdf[c * 256 + i] = double(running) / n;
    }
  }
  return true;
}

// Both tables must be non-decreasing. The search for each level resumes at the previous match (a)
// instead of 0, so the resulting table never steps back down among matched levels.
void PXHistogramMatchingFilter::histogram_matching_lut(const double* src, const double* ref, int32_t* lut) {
  std::fill(lut, lut + 256, kUnmatched);
  int32_t a = 0;
  for (int32_t i = 0; i < 256; ++i) {
    const double v = src[i];
    for (int32_t j = a; j <= 255; ++j) {
      // With ref[10] = 0.2 and ref[11] = 0.5, a search starting at 10 gives 11 for v = 0.3 and 10
      // for v = 0.45. The test on j keeps ref[j + 1] inside the table.
      if (j <= 254 && ref[j] <= v && v <= ref[j + 1]) {
        // The farther of the two bracketing levels, as the stored preset
        // tables were tuned with.
        const int32_t choice = v - ref[j] > ref[j + 1] - v ? j : j + 1;
        lut[i] = choice;
        a = choice;
        break;
      }
      // Reached when v lies below the level the search started from, as for a first level under
      // ref[0], or at j = 255, which has no upper neighbour.
      if (v <= ref[j]) {
        lut[i] = j;
        a = j;
        break;
      }
    }
  }
  // A level stays unmatched when its value exceeds ref[255], for instance with a reference table
  // that ends below 1.
  for (int32_t i = 0; i < 256; ++i) {
    if (lut[i] < 0) fnd::logf("histogram matching error %d", i);
  }
}

// Keeping the low byte turns kUnmatched (-2) into 254, so unmatched levels come out nearly white
// in that channel.
void PXHistogramMatchingFilter::remapImage_lut(PXImageWrapper& image, const int32_t* lut) {
  uint8_t maps[3][256];
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 256; ++i) maps[c][i] = static_cast<uint8_t>(lut[c * 256 + i] & 0xff);
  }
  remap(image, maps[0], maps[1], maps[2]);
}

void PXHistogramMatchingFilter::setReferenceCDF(const double* cdf) {
  // The flag alone decides whether the table counts. Clearing leaves the old values in
  // referenceCDF_, where process() no longer looks at them.
  hasReferenceCDF_ = cdf != nullptr;
  if (cdf) std::copy(cdf, cdf + kCDFEntries, referenceCDF_.begin());
}

void PXHistogramMatchingFilter::process(PXImageWrapper& image) {
  if (image.isEmpty()) return;
  std::array<double, kCDFEntries> computed;
  const double* reference = hasReferenceCDF_ ? referenceCDF_.data() : nullptr;
  if (!reference) {
    // A set table wins over the reference image, whose distribution is otherwise counted again on
    // every call. This happens before the source is counted, so a missing reference ends the call
    // with no pixel touched.
    if (!referenceImage_ || !generateCDF_ofImage(computed.data(), *referenceImage_)) {
      fnd::log("PXHistogramMatchingFilter: no reference table or image; image left unchanged");
      return;
    }
    reference = computed.data();
    std::fputs("reference CDF", stdout);
    for (size_t i = 0; i < kCDFEntries; ++i) {
      if (i % 256 == 0) std::fputs("\n", stdout);
      std::printf("%f, ", computed[i]);
    }
    std::fputs("\n", stdout);
  }
  std::array<double, kCDFEntries> source;
  if (!generateCDF_ofImage(source.data(), image)) return;
  std::array<int32_t, kCDFEntries> lut;
  // Channels are matched independently, each using its own 256 entries at offset c x 256 in all
  // three tables.
  for (int c = 0; c < 3; ++c) histogram_matching_lut(&source[c * 256], &reference[c * 256], &lut[c * 256]);
  remapImage_lut(image, lut.data());
}

// ---------------------------------------------------------------- auto contrast

void PXAutoContrastFilter::calculateHistogram(PXImageWrapper& image) {
  countLevelsOf(image, histogramRed_, histogramGreen_, histogramBlue_);
}

void PXAutoContrastFilter::cutHistogram_pixelCount_lowCut_highCut(const Histogram& histogram, int64_t pixelCount,
                                                                  double lowCut, double highCut,
                                                                  int32_t& lowIndex, int32_t& highIndex) {
  // At 0.1 percent an image of 1,000,000 pixels has a threshold of about 1000. Below 1000 pixels
  // the threshold is under one pixel, so the index is simply the outermost level that occurs.
  const double lowThreshold = double(pixelCount) * (lowCut * 0.01);
  const double highThreshold = double(pixelCount) * (highCut * 0.01);
  lowIndex = 0;
  highIndex = 0;
  int64_t running = 0;
  for (int32_t i = 0; i < 256; ++i) {
    running += histogram[i];
    if (double(running) >= lowThreshold) {
      lowIndex = i;
      break;
    }
  }
  // The count restarts for the walk down from 255; carrying over the low end's pixels would end it
  // too early.
  running = 0;
  for (int32_t i = 255; i >= 0; --i) {
    running += histogram[i];
    if (double(running) >= highThreshold) {
      highIndex = i;
      break;
    }
  }
}

void PXAutoContrastFilter::cutHistogram_lowCut_highCut(int64_t pixelCount, double lowCut, double highCut) {
  int32_t lows[3], highs[3];
  const Histogram* channels[3] = {&histogramRed_, &histogramGreen_, &histogramBlue_};
  for (int c = 0; c < 3; ++c) {
    cutHistogram_pixelCount_lowCut_highCut(*channels[c], pixelCount, lowCut, highCut, lows[c], highs[c]);
  }
  // The widest span serves all channels, so no channel loses more than its own cut. Low cuts of
  // 12, 5 and 20 give 5.
  minCutIndex_ = std::min({lows[0], lows[1], lows[2]});
  maxCutIndex_ = std::max({highs[0], highs[1], highs[2]});
}

void PXAutoContrastFilter::generateColorMap() { stretchMap(minCutIndex_, maxCutIndex_, colorMap_); }

void PXAutoContrastFilter::remapImage(PXImageWrapper& image) {
  remap(image, colorMap_.data(), colorMap_.data(), colorMap_.data());
}

void PXAutoContrastFilter::process(PXImageWrapper& image) {
  if (image.isEmpty()) return;
  calculateHistogram(image);
  cutHistogram_lowCut_highCut(int64_t{image.getWidth()} * image.getHeight(), kCutPercent, kCutPercent);
  generateColorMap();
  remapImage(image);
}

// ---------------------------------------------------------------- auto levels

void PXAutoLevelFilter::calculateHistogram(PXImageWrapper& image) {
  countLevelsOf(image, histogramRed_, histogramGreen_, histogramBlue_);
}

void PXAutoLevelFilter::cutHistogram_pixelCount_lowCut_highCut_colorMap(const Histogram& histogram,
                                                                        int64_t pixelCount, double lowCut,
                                                                        double highCut,
                                                                        std::array<uint8_t, 256>& colorMap) {
  int32_t lo = 0, hi = 0;
  // Uses auto contrast's cut search, so both filters find the same indices for the same histogram.
  PXAutoContrastFilter::cutHistogram_pixelCount_lowCut_highCut(histogram, pixelCount, lowCut, highCut, lo, hi);
  stretchMap(lo, hi, colorMap);
}

// Every channel gets its own stretch, so the balance between channels can shift: blue cut at 20
// and 180 has its 180 raised to 255, while a red already spanning 0 to 255 keeps its levels.
void PXAutoLevelFilter::cutHistogram_lowCut_highCut(int64_t pixelCount, double lowCut, double highCut) {
  cutHistogram_pixelCount_lowCut_highCut_colorMap(histogramRed_, pixelCount, lowCut, highCut, redMap_);
  cutHistogram_pixelCount_lowCut_highCut_colorMap(histogramGreen_, pixelCount, lowCut, highCut, greenMap_);
  cutHistogram_pixelCount_lowCut_highCut_colorMap(histogramBlue_, pixelCount, lowCut, highCut, blueMap_);
}

void PXAutoLevelFilter::remapImage(PXImageWrapper& image) {
  remap(image, redMap_.data(), greenMap_.data(), blueMap_.data());
}

void PXAutoLevelFilter::process(PXImageWrapper& image) {
  if (image.isEmpty()) return;
  calculateHistogram(image);
  cutHistogram_lowCut_highCut(int64_t{image.getWidth()} * image.getHeight(), PXAutoContrastFilter::kCutPercent,
                              PXAutoContrastFilter::kCutPercent);
  remapImage(image);
}

// ---------------------------------------------------------------- restrain colour

void PXRestrainColorFilter::process(PXImageWrapper& image) {
  if (image.isEmpty()) return;
  const float blendFactor = parameterValueContainer()->getFloatValueForParameter(kBlendFactor);
  std::shared_ptr<PXImageWrapper> original;
  // The copy has to be taken before the pixels are overwritten below. At full strength no blend
  // follows, so the copy is spared.
  if (blendFactor < 1) original = image.clone();
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  // Blue depends on blue and green alone: one table of 256 x 256 entries.
  static const auto table = [] {
    std::array<uint8_t, 256 * 256> t{};
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        // Blue 100 with green 200 becomes 100 + 100 x 0.6 = 160; equal values stay as they are.
        // The row is green and the column blue, the order in which the pixel loop indexes the
        // table.
        t[size_t(g) * 256 + b] = b > g ? uint8_t(g) : uint8_t(double(b) + double(g - b) * 0.6);
      }
    }
    return t;
  }();
  forEachPixel(pixels, image.getWidth(), image.getHeight(),
               [](uint8_t* p, int32_t, int32_t) { p[2] = table[size_t(p[1]) * 256 + p[2]]; });
  if (original) image.blendWithOriginal_alpha(*original, blendFactor);
}

// ---------------------------------------------------------------- blue sky

void PXBlueSkyFilter::process(PXImageWrapper& image) {
  uint8_t* pixels = pixelsOf(image);
  if (!pixels) return;
  forEachPixel(pixels, image.getWidth(), image.getHeight(), [](uint8_t* p, int32_t, int32_t) {
    // The value is the largest byte: most pixels are ruled out before any
    // colour conversion.
    if (std::max({p[0], p[1], p[2]}) <= 235) return;
    double h, s, v;
    rgbToHsv(p[0], p[1], p[2], h, s, v);
    // Beyond choosing the sky colours, these limits keep the weights below within 0 to 1: a hue
    // more than 10 degrees from 210 would make f negative.
    if (!(h >= 200 && h <= 220 && s < 0.5 && v > 235)) return;
    const double e = std::abs(h - 210);
    // Full weight up to 7 degrees from hue 210, then a linear fall to 0 at 10 degrees: hue 218.5
    // gives (10 - 8.5) / 3 = 0.5.
    const double f = e <= 7 ? 1.0 : (10 - e) / 3;
    const double dv = v - 236;
    // Value 236, the lowest that gets here, has weight 0; the weight grows by an eighth per level
    // and is full from 244.
    const double g = dv < 8 ? dv * 0.125 : 1.0;
    // The weights blend from the saturation as it is (either weight 0, as
    // for the pixels just outside the band) to three times it (both 1).
    // Weighting s by (1 - f)(1 - g) instead would grey the band's edges.
    const double w = f * g;
    // Equals s x (1 + 2w). With f and g both 0.5, w is 0.25 and a saturation of 0.3 becomes 0.45.
    // At full weight anything above a third would pass 1, hence the clamp.
    double saturation = (1 - w) * s + w * (3 * s);
    if (saturation > 1) saturation = 1;
    double r, gg, b;
    hsvToRgb(h, saturation, v, r, gg, b);
    p[0] = uint8_t(r);
    p[1] = uint8_t(gg);
    p[2] = uint8_t(b);
  });
}

// ---------------------------------------------------------------- vignette

namespace {

constexpr PXParameterRow kRestrainColorRecord[] = {
    pxFloatParameter(PXRestrainColorFilter::kBlendFactor, 0, 1),
};

// Below 0 nothing changes, from 4/3 on the picture is black: the range
// keeps every picture the strength can make.
constexpr PXParameterRow kVignetteRecord[] = {
    pxFloatParameter(PXVignetteFilter::kStrength, 0, 4.0 / 3.0),
};

// The className strings double as lookup keys for the constructors below, so a renamed class needs
// both changed together. Rows without .parameters belong to filters that read nothing from the
// container.
constexpr PXFilterDescriptor kCPUCorrectionFilters[] = {
    {.className = "PXHistogramMatchingFilter",
     .make = PXMakeFilter<PXHistogramMatchingFilter>},
    {.className = "PXAutoContrastFilter",
     .make = PXMakeFilter<PXAutoContrastFilter>},
    {.className = "PXAutoLevelFilter",
     .make = PXMakeFilter<PXAutoLevelFilter>},
    {.className = "PXRestrainColorFilter",
     .parameters = kRestrainColorRecord,
     .make = PXMakeFilter<PXRestrainColorFilter>},
    {.className = "PXBlueSkyFilter",
     .make = PXMakeFilter<PXBlueSkyFilter>},
    {.internalName = "vignette",
     .className = "PXVignetteFilter",
     .displayName = "Vignette",
     .parameters = kVignetteRecord,
     .make = PXMakeFilter<PXVignetteFilter>},
};

}  // namespace

// Applies the row that declares "blendFactor", which process() reads from the container.
PXRestrainColorFilter::PXRestrainColorFilter() {
  applyDescriptor(PXDescriptorRow(kCPUCorrectionFilters, "PXRestrainColorFilter"));
}

PXVignetteFilter::PXVignetteFilter() {
  applyDescriptor(PXDescriptorRow(kCPUCorrectionFilters, "PXVignetteFilter"));
}

void PXVignetteFilter::process(PXImageWrapper& image) {
  const float a = parameterValueContainer()->getFloatValueForParameter(kStrength);
  // At strength 0 the factor would be at least 1 everywhere and be clamped to 1, so leaving early
  // gives the same picture without touching the pixel buffer.
  if (a == 0) return;
  uint8_t* pixels = pixelsOf(image);
  if (!pixels) return;
  const int32_t width = image.getWidth();
  const int32_t height = image.getHeight();
  // The factor works out as 2 - 1.5a - l x l, with l the distance from the centre. At a = 2/3, k
  // is 0: the centre keeps its level and l = 0.5 is multiplied by 0.75. Larger strengths darken
  // the centre too.
  const double k = double(a) * -1.5 + 1;
  const float hw = float(width) * 0.5f;
  const float hh = float(height) * 0.5f;
  const float diagonal = std::sqrt(hw * hw + hh * hh);
  // Each row's factors first, in a loop of plain float arithmetic the
  // compiler can vectorise, then the bytes.
  parallelBands(height, [&](int64_t begin, int64_t end) {
    // One buffer per band, reused for its rows, so that bands running at the same time do not
    // share it.
    std::vector<float> factors(static_cast<size_t>(width));
    for (auto i = static_cast<int32_t>(begin); i < end; ++i) {
      const float dy = float(i) - hh;
      for (int32_t j = 0; j < width; ++j) {
        const float dx = float(j) - hw;
        // Dividing by the half diagonal makes l 0 at the centre and 1 at pixel (0, 0), whatever
        // the image's proportions.
        const float l = std::sqrt(dy * dy + dx * dx) / diagonal;
        const float m = float(k + double(1.0f - l * l));
        // Without the upper limit weak strengths would brighten the middle and overflow the bytes;
        // without the lower one strong strengths would give negative values at the corners.
        factors[size_t(j)] = std::clamp(m, 0.0f, 1.0f);
      }
      uint8_t* p = pixels + size_t(i) * size_t(width) * 4;
      for (int32_t j = 0; j < width; ++j, p += 4) {
        const float m = factors[size_t(j)];
        p[0] = uint8_t(float(p[0]) * m);
        p[1] = uint8_t(float(p[1]) * m);
        p[2] = uint8_t(float(p[2]) * m);
      }
    }
  });
}

// The span refers to a constant table with static storage, so it stays valid for the whole run.
std::span<const PXFilterDescriptor> cpuCorrectionFilterDescriptors() { return kCPUCorrectionFilters; }
