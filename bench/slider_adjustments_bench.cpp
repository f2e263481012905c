// The slider adjustments on a photo texture, at the preview size and at 12
// megapixels, to be read beside BM_CopyPass: each one-pass filter should stay
// within twice the copy pass, contrast (a 1 x 1 pivot pass with its read-back,
// then the full pass) within three times.

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/slider_adjustments.h"

namespace {

template <class Filter>
void runSliderAdjustment(benchmark::State& state, float value) {
  Filter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  benchsupport::runFilterOnPhoto(state, filter);
}

void BM_Brightness(benchmark::State& state) { runSliderAdjustment<PXBrightnessFilter>(state, 1.3f); }
void BM_Contrast(benchmark::State& state) { runSliderAdjustment<PXContrastFilter>(state, 1.3f); }
void BM_Gamma(benchmark::State& state) { runSliderAdjustment<PXGammaFilter>(state, 1.3f); }
void BM_Saturation(benchmark::State& state) { runSliderAdjustment<PXSaturationFilter>(state, 1.3f); }
void BM_Vibrance(benchmark::State& state) { runSliderAdjustment<PXVibranceFilter>(state, 1.3f); }
void BM_Temperature(benchmark::State& state) { runSliderAdjustment<PXTemperatureFilter>(state, 0.5f); }

BENCHMARK(BM_Brightness)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Contrast)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Gamma)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Saturation)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Vibrance)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Temperature)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
