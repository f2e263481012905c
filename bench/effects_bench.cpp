// The light and lens effects at their default and at their largest setting
// (the third argument: 0 default, 1 maximum), at the preview size and at 12
// megapixels, to be read beside BM_CopyPass of the same run. The GPU filters
// run on the photo texture; the fish-eye effects on a pixel buffer refilled
// outside the timing.
//
// Defaults and maxima: the slider's default and end for the radial and
// circular blur (0.5, 1) and the glow (radius 10 / 50, contrast and
// brightness 1 / their upper ends); the panel's defaults and ends for the
// tilt shift (circle, blur 0.5 / 1, in both blur kinds) and the absurd look
// (0.8 / 1 and 3 / 20 pixels per 640, saturation 0.5 / 1); the absurd look's
// dilation and the defaults of a dilation made by name (0.5, a blur of the
// whole width); the lens blur at factor 0.8 and 2; factors 0.5 and 1 for the
// rest.

#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "filters/effect/glow.h"
#include "filters/effect/lens_blur.h"
#include "filters/shared/map_blur.h"
#include "filters/effect/absurd.h"
#include "filters/effect/color_map.h"
#include "filters/effect/fish_eye.h"
#include "filters/effect/red_blue.h"
#include "filters/effect/polar_blurs.h"
#include "filters/effect/tilt_shift.h"

namespace {

void atBothSizesAndSettings(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"w", "h", "max"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const int setting : {0, 1}) {
    benchmark->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight, setting});
    benchmark->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, setting});
  }
}

bool atMaximum(const benchmark::State& state) { return state.range(2) != 0; }

template <class Filter>
void polarBlur(benchmark::State& state) {
  Filter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(atMaximum(state) ? 1.0f : 0.5f,
                                                               PXPolarBlurFilter::kParameter);
  benchsupport::runFilterOnPhoto(state, filter);
}
void BM_EffectRadialBlur(benchmark::State& state) { polarBlur<PXRadialBlurFilter>(state); }
void BM_EffectCircularBlur(benchmark::State& state) { polarBlur<PXCircularBlurFilter>(state); }

void BM_EffectGlow(benchmark::State& state) {
  PXGlowFilter filter;
  auto& c = *filter.parameterValueContainer();
  const bool max = atMaximum(state);
  c.setFloatValue_forParameter(max ? 50.0f : 10.0f, PXGlowFilter::kRadius);
  c.setFloatValue_forParameter(max ? 1.8f : 1.0f, PXGlowFilter::kContrast);
  c.setFloatValue_forParameter(max ? 1.6f : 1.0f, PXGlowFilter::kBrightness);
  benchsupport::runFilterOnPhoto(state, filter);
}

void tiltShift(benchmark::State& state, int blurMode) {
  PXTiltShiftFilter filter;
  auto& c = *filter.parameterValueContainer();
  c.setIntValue_forParameter(PXTiltShiftModeCircle, PXTiltShiftFilter::kMode);
  c.setIntValue_forParameter(blurMode, PXTiltShiftFilter::kBlurMode);
  c.setFloatValue_forParameter(atMaximum(state) ? 1.0f : 0.5f, PXTiltShiftFilter::kBlurValue);
  c.setFloatValue_forParameter(0.5f, PXTiltShiftFilter::kAnchorPointX);
  c.setFloatValue_forParameter(0.5f, PXTiltShiftFilter::kAnchorPointY);
  c.setFloatValue_forParameter(0.4f, PXTiltShiftFilter::kClearAreaSize);
  c.setFloatValue_forParameter(0.2f, PXTiltShiftFilter::kTransitionAreaSize);
  c.setFloatValue_forParameter(0.0f, PXTiltShiftFilter::kRotate);
  benchsupport::runFilterOnPhoto(state, filter);
}
void BM_EffectTiltShiftLens(benchmark::State& state) { tiltShift(state, PXTiltShiftBlurModeLens); }
void BM_EffectTiltShiftGaussian(benchmark::State& state) { tiltShift(state, PXTiltShiftBlurModeGaussian); }

void BM_EffectLensBlur(benchmark::State& state) {
  PXLensBlur2Filter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(atMaximum(state) ? 2.0f : 0.8f,
                                                               PXLensBlur2Filter::kSampleRadiusFactor);
  benchsupport::runFilterOnPhoto(state, filter);
}

void BM_EffectDilation(benchmark::State& state) {
  PXDilationFilter filter;  // the maximum: the defaults of one made by name
  if (!atMaximum(state)) {
    filter.setDilationStrengthToWidth(0.8 / 640);
    filter.setBlurRadiusToWidth(3.0 / 640);
  }
  benchsupport::runFilterOnPhoto(state, filter);
}

void BM_EffectAbsurd(benchmark::State& state) {
  PXAbsurdFilter filter;
  auto& c = *filter.parameterValueContainer();
  const bool max = atMaximum(state);
  c.setFloatValue_forParameter(float((max ? 1.0 : 0.8) / 640), PXAbsurdFilter::kDilationStrengthToWidth);
  c.setFloatValue_forParameter(float((max ? 20.0 : 3.0) / 640), PXAbsurdFilter::kBlurRadiusToWidth);
  c.setFloatValue_forParameter(max ? 1.0f : 0.5f, PXAbsurdFilter::kSaturation);
  benchsupport::runFilterOnPhoto(state, filter);
}

void BM_EffectRedBlue(benchmark::State& state) {
  PXRedBlueFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(atMaximum(state) ? 1.0f : 0.5f,
                                                               PXRedBlueFilter::kFactor);
  benchsupport::runFilterOnPhoto(state, filter);
}

void BM_EffectColorMap(benchmark::State& state) {
  PXColorMapFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(atMaximum(state) ? 1.0f : 0.5f,
                                                               PXColorMapFilter::kFactor);
  benchsupport::runFilterOnPhoto(state, filter);
}

// The photo as a buffer image, refilled before every timed iteration.
void onBuffer(benchmark::State& state, const std::function<void(PXImageWrapper&)>& effect) {
  if (!benchsupport::useGL(state)) return;
  const auto& pixels = benchsupport::photoPixels(state);
  PXImageWrapper image;
  image.copyPixelData_width_height(pixels.data(), benchsupport::width(state), benchsupport::height(state));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(image.getPixelData(), pixels.data(), pixels.size());
    state.ResumeTiming();
    effect(image);
  }
  benchsupport::reportPixels(state);
}
void BM_EffectFishEyeConvex(benchmark::State& state) {
  const float factor = atMaximum(state) ? 1.0f : 0.5f;
  onBuffer(state, [factor](PXImageWrapper& image) { FishEyeFilter().convex_factor(image, factor); });
}
void BM_EffectFishEyeOldTV(benchmark::State& state) {
  const float factor = atMaximum(state) ? 1.0f : 0.5f;
  onBuffer(state, [factor](PXImageWrapper& image) { FishEyeFilter().oldTV_factor(image, factor); });
}

BENCHMARK(BM_EffectRadialBlur)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectCircularBlur)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectGlow)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectTiltShiftLens)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectTiltShiftGaussian)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectLensBlur)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectDilation)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectAbsurd)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectRedBlue)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectColorMap)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectFishEyeConvex)->Apply(atBothSizesAndSettings);
BENCHMARK(BM_EffectFishEyeOldTV)->Apply(atBothSizesAndSettings);

}  // namespace

namespace {

// The CPU map blur alone on the photo's pixels, full strength, along columns
// (the radial blur's direction) at radius 30, 500 and 1000: nearly flat.
void BM_EffectMapBlurColumns(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto& pixels = benchsupport::photoPixels(state);
  std::vector<uint8_t> buffer(pixels);
  const float full[] = {1};
  for (auto _ : state) {
    mapBlurPixels(buffer.data(), benchsupport::width(state), benchsupport::height(state), {full, 1, 1},
                  double(state.range(2)), false, true);
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_EffectMapBlurColumns)->ArgNames({"w", "h", "r"})->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 30})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 500})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 1000});

}  // namespace
