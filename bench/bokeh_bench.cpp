// The procedural bokeh and the lens-blur spot analysis, to be read beside
// BM_CopyPass:
//   - 100 and 500 lights with their glows over the photo texture at the
//     preview size and at 12 megapixels (the layout drawn once, untimed, as
//     a panel's slider moves: each iteration is the background copy and the
//     two sprite passes), with colour fringes on,
//   - the spot analysis of the photo (map pass, read-back and counting),
//     the photo brightened so that it has bright spots to count.

#include <algorithm>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "filters/effect/bokeh.h"
#include "filters/effect/lens_blur_spots.h"

namespace {

constexpr double kWarmUpSeconds = 1;

void atBothSizesWithLights(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"w", "h", "lights"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(
      kWarmUpSeconds);
  for (const int lights : {100, 500}) {
    benchmark->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight, lights});
    benchmark->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, lights});
  }
}

void BM_BokehLightsWithGlows(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  PXBokeh2Filter bokeh;
  bokeh.setCount(static_cast<int32_t>(state.range(2)));
  bokeh.setDistributionType(PXBokehDistributionTypeRing);
  bokeh.setRange(0.35);
  bokeh.setSaturation(1);
  bokeh.setSizeRatio(60.0 / 640);
  bokeh.setDispersion(0.5);
  for (int id : {0, 5, 9, 12}) bokeh.addColor(id);
  bokeh.addGlowColor(10);
  for (auto _ : state) {
    auto image = PXImageWrapper::initWithTexture(texture);
    bokeh.process(*image);
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_BokehLightsWithGlows)->Apply(atBothSizesWithLights);

// The photo with its top quarter of tones lifted to white, drawn once per size.
std::shared_ptr<PXTexture> brightPhoto(const benchmark::State& state) {
  static std::shared_ptr<PXTexture> cached[2];
  const bool large = benchsupport::width(state) == benchsupport::kTwelveMegapixelWidth;
  if (cached[large]) return cached[large];
  const auto& source = benchsupport::photoPixels(state);
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[source.size()]);
  for (size_t i = 0; i < source.size(); ++i) {
    pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(std::min(255, source[i] * 4 / 3));
  }
  auto image = PXImageWrapper::initWithPixelData_width_height(std::move(pixels), benchsupport::width(state),
                                                              benchsupport::height(state));
  cached[large] = image->getTexture();
  return cached[large];
}

void BM_LensBlurSpotAnalysis(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = brightPhoto(state);
  PXLensBlurFilter lensBlur;
  lensBlur.parameterValueContainer()->setFloatValue_forParameter(0.002f, "dilationStrengthToWidth");
  lensBlur.parameterValueContainer()->setFloatValue_forParameter(0.01f, "blurRadiusToWidth");
  for (auto _ : state) {
    auto image = PXImageWrapper::initWithTexture(texture);
    lensBlur.process(*image);
    benchsupport::finishGL();
  }
  state.counters["spots"] = lensBlur.faculaCount();
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_LensBlurSpotAnalysis)->Apply(benchsupport::atPreviewAndTwelveMegapixels)->MinWarmUpTime(kWarmUpSeconds);

}  // namespace
