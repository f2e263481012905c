/*
 * Provides a few small effects of two kinds. The absurd, red/blue and colour map filters are
 * described in one table, from which their constructors configure them, and work by running other
 * filters or a single shader pass. The fish eye effect has no row in that table and works on the
 * image's pixel bytes on the CPU: oldTV_factor() draws dark lines, then bends the picture. Both
 * pixel steps write into the image's own memory and split their rows into parallel bands.
 */
#include "filters/effect/misc_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/filter_descriptor.h"
#include "engine/cpu_parallel.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/unsharp_mask.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/effect/lens_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/gl/gl.h"

// ---------------------------------------------------------------- absurd

namespace {

// The panel's sliders store pixels per 640 of width.
constexpr PXParameterRow kAbsurdRecord[] = {
    // Both sizes are fractions of the width; the sliders move in pixels of
    // the 640-pixel reference.
    {.internalName = PXAbsurdFilter::kDilationStrengthToWidth, .displayName = "Absurd", .defaultValue = 0.8 / 640,
     .minValue = 0, .maxValue = 64.0 / 640, .minDisplayValue = 1, .maxDisplayValue = 100, .sliderPerStored = 640,
     .minSliderValue = 0, .maxSliderValue = 1},
    {.internalName = PXAbsurdFilter::kBlurRadiusToWidth, .displayName = "Blur", .defaultValue = 3.0 / 640,
     .minValue = 0, .maxValue = 640.0 / 640, .minDisplayValue = 0, .maxDisplayValue = 20, .sliderPerStored = 640,
     .minSliderValue = 0, .maxSliderValue = 20},
    {.internalName = PXAbsurdFilter::kSaturation, .displayName = "Saturation", .defaultValue = 0.5, .minValue = -10,
     .maxValue = 10, .minDisplayValue = 0, .maxDisplayValue = 100, .minSliderValue = 0, .maxSliderValue = 1},
};

// How much of the effect is mixed over the picture; the colour map panel's
// slider shows it as it is stored.
constexpr PXParameterRow kMixedEffectRecord[] = {
    {.internalName = PXRedBlueFilter::kFactor, .defaultValue = 0.5, .minValue = 0, .maxValue = 1,
     .minDisplayValue = 0, .maxDisplayValue = 1},
};

// These names have to equal the ones given to runFilterPass() in the process() methods below.
constexpr std::string_view kRedBluePrograms[] = {"redBlue"};
constexpr std::string_view kColorMapPrograms[] = {"colorMap"};

// Constructors look rows up by className. The absurd row lists no programs because that filter
// does its work through other filters.
constexpr PXFilterDescriptor kMiscEffectFilters[] = {
    {.internalName = "absurd",
     .className = "PXAbsurdFilter",
     .displayName = "Absurd",
     .parameters = kAbsurdRecord,
     .make = PXMakeFilter<PXAbsurdFilter>},
    {.internalName = "redBlue",
     .className = "PXRedBlueFilter",
     .displayName = "Red Blue",
     .programs = kRedBluePrograms,
     .parameters = kMixedEffectRecord,
     .make = PXMakeFilter<PXRedBlueFilter>},
    {.internalName = "colorMap",
     .className = "PXColorMapFilter",
     .displayName = "colorMap",
     .programs = kColorMapPrograms,
     .parameters = kMixedEffectRecord,
     .make = PXMakeFilter<PXColorMapFilter>},
};

}  // namespace

PXAbsurdFilter::PXAbsurdFilter() {
  applyDescriptor(PXDescriptorRow(kMiscEffectFilters, "PXAbsurdFilter"));
}

// Dilation is the first stage of process(), so its answer is taken for the whole chain.
bool PXAbsurdFilter::GPUSupported() { return PXDilationFilter::GPUSupported(); }

// Runs dilation, two sharpenings and three saturation passes, each on the result of the one
// before, so their order shapes the picture. The stage filters are local and carry nothing over to
// the next call.
void PXAbsurdFilter::process(PXImageWrapper& image) {
  const auto& c = *parameterValueContainer();
  PXDilationFilter dilation;
  dilation.setDilationStrengthToWidth(c.getFloatValueForParameter(kDilationStrengthToWidth));
  dilation.setBlurRadiusToWidth(c.getFloatValueForParameter(kBlurRadiusToWidth));
  dilation.process(image);

  PXUnsharpMaskFilter sharpen;
  auto& s = *sharpen.parameterValueContainer();
  s.setFloatValue_forParameter(50, PXUnsharpMaskFilter::kAmount);
  // Written against the same 640-pixel reference as the sliders: 10 pixels at that width.
  s.setFloatValue_forParameter(10.0f / 640.0f, PXUnsharpMaskFilter::kRadiusToWidth);
  s.setFloatValue_forParameter(0, PXUnsharpMaskFilter::kThreshold);
  // Its Gaussian (12 pixels at the preview) costs several times the rest
  // of the pass on a software rasteriser; the CPU gives the same blur.
  sharpen.setBlurOnCPU(true);
  // The second call sharpens the already sharpened picture, which is stronger than one pass.
  sharpen.process(image);
  sharpen.process(image);

  PXSaturationFilter saturation;
  // The first two passes always use 2, whatever the user chose. The value stays in the filter
  // between runs, so the user's own saturation has to be set after them and affects only the last
  // pass.
  saturation.parameterValueContainer()->setFloatValue_forParameter(2, PXSliderAdjustmentParameter);
  saturation.process(image);
  saturation.process(image);
  saturation.parameterValueContainer()->setFloatValue_forParameter(c.getFloatValueForParameter(kSaturation),
                                                                   PXSliderAdjustmentParameter);
  saturation.process(image);
}

// ---------------------------------------------------------------- red/blue, colour map

PXRedBlueFilter::PXRedBlueFilter() {
  applyDescriptor(PXDescriptorRow(kMiscEffectFilters, "PXRedBlueFilter"));
}

// The factor is read once and captured by value for the uniform setup. Red and blue get equal and
// opposite horizontal offsets while green gets none, so the two move apart around it.
void PXRedBlueFilter::process(PXImageWrapper& image) {
  const float factor = parameterValueContainer()->getFloatValueForParameter(kFactor);
  runFilterPass(image, "redBlue", [factor](GLuint p) {
    PXUniforms(p).set("factor", factor);
    PXUniforms(p).set("offsetRed", -0.01f, 0.0f);
    PXUniforms(p).set("offsetGreen", 0.0f, 0.0f);
    PXUniforms(p).set("offsetBlue", 0.01f, 0.0f);
  });
}

PXColorMapFilter::PXColorMapFilter() {
  applyDescriptor(PXDescriptorRow(kMiscEffectFilters, "PXColorMapFilter"));
}

// The same single-pass scheme as the red/blue filter, with the mix factor as the only uniform set
// here.
void PXColorMapFilter::process(PXImageWrapper& image) {
  const float factor = parameterValueContainer()->getFloatValueForParameter(kFactor);
  runFilterPass(image, "colorMap", [factor](GLuint p) { PXUniforms(p).set("factor", factor); });
}

// ---------------------------------------------------------------- fish eye

namespace {

// Thread-local, so a call made inside a parallel band could return a different buffer from the one
// the calling thread holds.
ScratchBuffer& fishEyeBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

}  // namespace

// Mixes the four pixels around (x, y) by distance. At x = 2.25 the weights are 0.75 for column 2
// and 0.25 for column 3. At a whole x both columns are the same and the second weight is 0. The
// image serves only for its size; the colours come from pixels.
void FishEyeFilter::bilinearInterpelate_srcX_srcY_red_green_blue(const PXImageWrapper& image, const uint8_t* pixels,
                                                                 float x, float y, uint8_t& red, uint8_t& green,
                                                                 uint8_t& blue) {
  const int32_t width = image.getWidth(), height = image.getHeight();
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  // Far outside (or not a number) is black, before any integer conversion.
  if (!(fx0 > -2.0f && fy0 > -2.0f && fx0 < float(width) + 1 && fy0 < float(height) + 1)) {
    red = green = blue = 0;
    return;
  }
  const auto x0 = int32_t(fx0), x1 = int32_t(std::ceil(x)), y0 = int32_t(fy0), y1 = int32_t(std::ceil(y));
  const auto at = [&](int32_t px, int32_t py) -> const uint8_t* {
    // A neighbour outside the image yields null and counts as black below, so colours fade out
    // across the border: x = -0.5 gives half of column 0.
    if (px < 0 || py < 0 || px >= width || py >= height) return nullptr;
    return pixels + (size_t(py) * size_t(width) + size_t(px)) * 4;
  };
  const uint8_t* p00 = at(x0, y0);
  const uint8_t* p10 = at(x1, y0);
  const uint8_t* p01 = at(x0, y1);
  const uint8_t* p11 = at(x1, y1);
  const float wx0 = 1 - (x - fx0), wx1 = 1 - wx0;
  const float wy0 = 1 - (y - fy0), wy1 = 1 - wy0;
  uint8_t out[3];
  for (int c = 0; c < 3; ++c) {
    const float v00 = p00 ? p00[c] : 0, v10 = p10 ? p10[c] : 0, v01 = p01 ? p01[c] : 0, v11 = p11 ? p11[c] : 0;
    // Each row's mix is cut to a whole number before the rows are mixed, and the result is cut
    // again. Mixing 100 and 201 at 0.75 and 0.25 gives 125.25, kept as 125.
    const float top = std::trunc(wx0 * v00 + wx1 * v10);
    const float bottom = std::trunc(wx0 * v01 + wx1 * v11);
    out[c] = uint8_t(std::clamp(std::trunc(wy0 * top + wy1 * bottom), 0.0f, 255.0f));
  }
  red = out[0];
  green = out[1];
  blue = out[2];
}

// Bulges the picture by computing, for each output pixel, where in the source to look. Zero is a
// case of its own: the formulas below would still give o = 1.2 and k = 0.125 for it, so only the
// early return leaves the picture unchanged.
void FishEyeFilter::convex_factor(PXImageWrapper& image, float a) {
  if (a == 0 || !std::isfinite(a)) return;
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  const int32_t width = image.getWidth(), height = image.getHeight();
  const float W = float(width), H = float(height);
  // o spreads the lookups away from the centre and k pulls them back in the middle. With a = 0.5
  // they are 1.4 and 0.25.
  const float o = (a + 0.5f) * 0.4f + 1, k = (a + 0.5f) * 0.25f;
  const float R = std::sqrt(W * W + H * H) * 0.5f;
  const float cx = (W - 1) * 0.5f, cy = (H - 1) * 0.5f;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // Written into a kept buffer and copied back, so the image keeps its own
  // memory and no fresh 48 MB is faulted in per call.
  uint8_t* out = fishEyeBuffer().get(bytes);
  // The buffer is fetched before the bands start, so they all write to the same one. Each band
  // fills its own rows but may read any source row, so the source must not change meanwhile.
  parallelBands(height, [&](int64_t begin, int64_t end) {
    for (auto y = int32_t(begin); y < end; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const float dx = float(x) - cx, dy = float(y) - cy;
        const float r = std::sqrt(dy * dy + dx * dx) / R;
        // Falls from k at the centre to almost 0 in the corners. With a = 0.5, neighbouring output
        // pixels are about 1.4 * 0.75 = 1.05 source pixels apart in the middle. The corner of a
        // 1000 x 1000 image looks near -190 and comes out black.
        const float u = k * std::sqrt(std::max(0.0f, 1 - r * r));
        const float srcX = W / 2 + o * (float(x) - dx * u - W / 2);
        const float srcY = H / 2 + o * (float(y) - dy * u - H / 2);
        uint8_t* p = out + (size_t(y) * size_t(width) + size_t(x)) * 4;
        bilinearInterpelate_srcX_srcY_red_green_blue(image, pixels, srcX, srcY, p[0], p[1], p[2]);
        // Made opaque everywhere, including the black surroundings.
        p[3] = 255;
      }
    }
  });
  std::memcpy(pixels, out, bytes);
}

// Line width is half the spacing, and both grow with the height: 1500 rows give {5, 10}. Below 900
// rows the pair stays at {3, 6}, which is also what 900 itself gives, so there is no jump. Spacing
// is never below 6, so interlace() can divide by it.
FishEyeFilter::LineSpacing FishEyeFilter::interlaceLinesFor(int32_t height) {
  const int32_t b = height / 150;
  if (b < 6) return {3, 6};
  return {float(b) * 0.5f, b};
}

void FishEyeFilter::interlace(PXImageWrapper& image) {
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  const int32_t width = image.getWidth(), height = image.getHeight();
  const LineSpacing lines = interlaceLinesFor(height);
  const float half = lines.lineWidth / 2;
  constexpr float kOpacity = 0.2f;
  // A row covers [y, y + 1); each line [c - half, c + half] darkens the part
  // of the row it covers, as an antialiased stroke would.
  parallelBands(height, [&](int64_t begin, int64_t end) {
    for (auto y = int32_t(begin); y < end; ++y) {
      float covered = 0;
      // The closest line, by rounding. It and its two neighbours are tested, and lines above the
      // first are skipped.
      const int32_t nearest = (y + lines.spacing / 2) / lines.spacing;
      for (int32_t line = std::max(0, nearest - 1); line <= nearest + 1; ++line) {
        const float centre = float(line * lines.spacing);
        covered += std::max(0.0f, std::min(float(y + 1), centre + half) - std::max(float(y), centre - half));
      }
      const float keep = 1 - kOpacity * std::min(covered, 1.0f);
      uint8_t* row = pixels + size_t(y) * size_t(width) * 4;
      for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) row[x * 4 + c] = uint8_t(std::lround(row[x * 4 + c] * keep));
        row[x * 4 + 3] = 255;
      }
    }
  });
}

void FishEyeFilter::oldTV_factor(PXImageWrapper& image, float factor) {
  if (factor == 0) return;
  // Lines are drawn before the bend so that they curve with the picture. A factor of 0 skips both
  // steps, lines included.
  interlace(image);
  convex_factor(image, factor);
}

// The span points at a constant table with static storage, so it stays valid for the whole run.
std::span<const PXFilterDescriptor> miscEffectFilterDescriptors() { return kMiscEffectFilters; }
