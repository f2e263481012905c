// The blurs and what is built on them, at the preview size and at 12
// megapixels, to be read beside BM_CopyPass:
//   - the stack blur on a pixel buffer at radius 31, 63 and 500 (it should
//     be nearly flat in the radius),
//   - the Gaussian on a texture from radius 3 to 60, across the changes of
//     method (fixed-point taps on the CPU up to kFixedPointMaximumRadius,
//     the recursive filter up to kRecursiveMaximumRadius, at the preview
//     size and at 12 MP alike; no radius should cost more than twice radius
//     30), and at 30 its two GPU passes at the full size, for comparison),
//   - each CPU colour correction on a pixel buffer (the buffer refilled from
//     the photo outside the timing),
//   - shadows/highlights, HDR and the unsharp mask at their panel defaults
//     on the photo texture (their blurs take the CPU branch at 12 MP).
// Each runs once untimed first (faulting in the working buffers, filling the
// texture pool), so the figures are those of a render that reuses them.

#include <cstring>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/cpu_corrections.h"
#include "filters/adjust/shadows_highlights.h"
#include "filters/adjust/unsharp_mask.h"
#include "filters/shared/gaussian_blur.h"
#include "filters/shared/stack_blur.h"

namespace {

void atBothSizesWithRadii(benchmark::internal::Benchmark* benchmark, std::initializer_list<int> radii) {
  benchmark->ArgNames({"w", "h", "r"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const int radius : radii) {
    benchmark->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight, radius});
    benchmark->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, radius});
  }
}

// The photo as a buffer image, refilled before every timed iteration.
class BufferPhoto {
 public:
  explicit BufferPhoto(const benchmark::State& state)
      : pixels_(benchsupport::photoPixels(state)), width_(benchsupport::width(state)),
        height_(benchsupport::height(state)) {
    image_.copyPixelData_width_height(pixels_.data(), width_, height_);
  }
  PXImageWrapper& refilled(benchmark::State& state) {
    state.PauseTiming();
    refill();
    state.ResumeTiming();
    return image_;
  }
  // For the warm-up run before the timed loop.
  PXImageWrapper& refill() {
    if (image_.form() != PXImageWrapper::Form::PixelData) {
      image_.copyPixelData_width_height(pixels_.data(), width_, height_);
    } else {
      std::memcpy(image_.getPixelData(), pixels_.data(), pixels_.size());
    }
    return image_;
  }

 private:
  const std::vector<uint8_t>& pixels_;
  int width_;
  int height_;
  PXImageWrapper image_;
};

void BM_StackBlur(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  BufferPhoto photo(state);
  const auto radius = static_cast<int32_t>(state.range(2));
  StackBlur().blur_radius(photo.refill(), radius);
  for (auto _ : state) StackBlur().blur_radius(photo.refilled(state), radius);
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_StackBlur)->Apply([](auto* b) { atBothSizesWithRadii(b, {31, 63, 500}); });

void BM_GaussianBlur(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(static_cast<int32_t>(state.range(2)));
  benchmark::DoNotOptimize(blur.blur(texture));
  benchsupport::finishGL();
  for (auto _ : state) {
    benchmark::DoNotOptimize(blur.blur(texture));
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_GaussianBlur)->Apply([](auto* b) { atBothSizesWithRadii(b, {3, 5, 10, 15, 16, 20, 30, 60}); });

// The two GPU passes at the full size (blurHorizontal, then blurVertical),
// which blur runs only on pictures too small for the CPU and below
// kReducedSizeRadius: what a wide blur costs on the GPU without the
// half-size passes.
void BM_GaussianBlurFullSizePasses(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(static_cast<int32_t>(state.range(2)));
  benchmark::DoNotOptimize(blur.blurVertical(blur.blurHorizontal(texture)));
  benchsupport::finishGL();
  for (auto _ : state) {
    benchmark::DoNotOptimize(blur.blurVertical(blur.blurHorizontal(texture)));
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_GaussianBlurFullSizePasses)->Apply([](auto* b) { atBothSizesWithRadii(b, {30}); });

template <class Filter>
void runOnBuffer(benchmark::State& state, Filter& filter) {
  if (!benchsupport::useGL(state)) return;
  BufferPhoto photo(state);
  filter.process(photo.refill());
  for (auto _ : state) filter.process(photo.refilled(state));
  benchsupport::reportPixels(state);
}

void BM_HistogramMatching(benchmark::State& state) {
  // A reference distribution other than the photo's own: a gentle ramp.
  static double reference[PXHistogramMatchingFilter::kCDFEntries];
  for (size_t i = 0; i < PXHistogramMatchingFilter::kCDFEntries; ++i) {
    const double level = double(i % 256) / 255.0;
    reference[i] = level * level * (3 - 2 * level);
  }
  PXHistogramMatchingFilter filter;
  filter.setReferenceCDF(reference);
  runOnBuffer(state, filter);
}
void BM_AutoContrast(benchmark::State& state) {
  PXAutoContrastFilter filter;
  runOnBuffer(state, filter);
}
void BM_AutoLevel(benchmark::State& state) {
  PXAutoLevelFilter filter;
  runOnBuffer(state, filter);
}
void BM_RestrainColor(benchmark::State& state) {
  PXRestrainColorFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(1.0f, PXRestrainColorFilter::kBlendFactor);
  runOnBuffer(state, filter);
}
void BM_BlueSky(benchmark::State& state) {
  PXBlueSkyFilter filter;
  runOnBuffer(state, filter);
}
void BM_Vignette(benchmark::State& state) {
  PXVignetteFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, PXVignetteFilter::kStrength);
  runOnBuffer(state, filter);
}
BENCHMARK(BM_HistogramMatching)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_AutoContrast)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_AutoLevel)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_RestrainColor)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_BlueSky)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Vignette)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

// benchsupport::runFilterOnPhoto after one untimed run.
void runWarmOnPhoto(benchmark::State& state, PXFilter& filter) {
  if (!benchsupport::useGL(state)) return;
  auto warmUp = PXImageWrapper::initWithTexture(benchsupport::photoTexture(state));
  filter.process(*warmUp);
  warmUp.reset();
  benchsupport::finishGL();
  benchsupport::runFilterOnPhoto(state, filter);
}

void BM_ShadowsHighlights(benchmark::State& state) {
  PXShadowsHighlightsFilter filter;
  auto& c = *filter.parameterValueContainer();
  using SH = PXShadowsHighlightsFilter;
  c.setFloatValue_forParameter(85.0f / 255.0f, SH::kShadowsUpperBoundary);
  c.setFloatValue_forParameter(170.0f / 255.0f, SH::kHighlightsLowerBoundary);
  c.setFloatValue_forParameter(0.5f, SH::kShadowsAmount);
  c.setFloatValue_forParameter(0.5f, SH::kShadowsTonalWidth);
  c.setFloatValue_forParameter(5.0f / 640.0f, SH::kShadowsRadiusToWidth);
  c.setFloatValue_forParameter(0.0f, SH::kMidtonesContrast);
  c.setFloatValue_forParameter(0.0f, SH::kHighlightsAmount);
  c.setFloatValue_forParameter(0.5f, SH::kHighlightsTonalWidth);
  c.setFloatValue_forParameter(5.0f / 640.0f, SH::kHighlightsRadiusToWidth);
  runWarmOnPhoto(state, filter);
}
void BM_HDR(benchmark::State& state) {
  PXHDRFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(1.0f, PXHDRFilter::kBlendFactor);
  runWarmOnPhoto(state, filter);
}
void BM_UnsharpMask(benchmark::State& state) {
  PXUnsharpMaskFilter filter;
  auto& c = *filter.parameterValueContainer();
  c.setFloatValue_forParameter(50.0f, PXUnsharpMaskFilter::kAmount);
  c.setFloatValue_forParameter(10.0f / 640.0f, PXUnsharpMaskFilter::kRadiusToWidth);
  c.setFloatValue_forParameter(0.0f, PXUnsharpMaskFilter::kThreshold);
  runWarmOnPhoto(state, filter);
}
BENCHMARK(BM_ShadowsHighlights)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_HDR)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_UnsharpMask)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
