// The overlay filter at 640 x 480 and at 12 megapixels, to be read beside
// BM_CopyPass of the same run (BM_OverlayCopyPass gives the copy pass at
// 640 x 480 too): a paper tiled over the photo (decorate mode 0, the tile
// matrix of the photo's size) and a light leak stretched and clamped (the
// panels' identity matrix). The overlay image is decoded by the warm-up
// render and kept, and its texture comes from the pool, as in a panel,
// where every slider move renders again.

#include "bench/bench_support.h"
#include "filters/effect/overlay.h"

namespace {

void at640AndTwelveMegapixels(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Args({640, 480});
  benchmark->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight});
}

void BM_OverlayCopyPass(benchmark::State& state) { benchsupport::runCopyPass(state); }
BENCHMARK(BM_OverlayCopyPass)->Apply(at640AndTwelveMegapixels);

void BM_OverlayTiled(benchmark::State& state) {
  PXOverlayFilter filter;
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter("canvas1", PXOverlayFilter::kOverlayImage);
  c.setIntValue_forParameter(0, PXOverlayFilter::kDecorateMode);
  c.setIntValue_forParameter(PXOverlayFilter::kMultiply, PXOverlayFilter::kBlendMode);
  c.setFloatValue_forParameter(1.0f, PXOverlayFilter::kBlendFactor);
  benchsupport::runFilterOnPhoto(state, filter, true);
}
BENCHMARK(BM_OverlayTiled)->Apply(at640AndTwelveMegapixels);

void BM_OverlayClamped(benchmark::State& state) {
  PXOverlayFilter filter;
  auto& c = *filter.parameterValueContainer();
  constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  c.setStringValue_forParameter("lightleak3", PXOverlayFilter::kOverlayImage);
  c.setIntValue_forParameter(1, PXOverlayFilter::kDecorateMode);
  c.setIntValue_forParameter(PXOverlayFilter::kScreen, PXOverlayFilter::kBlendMode);
  c.setFloatValue_forParameter(1.0f, PXOverlayFilter::kBlendFactor);
  c.setFloat32CArrayValue_count_forParameter(kIdentity, 9, PXOverlayFilter::kOverlayMatrix);
  benchsupport::runFilterOnPhoto(state, filter, true);
}
BENCHMARK(BM_OverlayClamped)->Apply(at640AndTwelveMegapixels);

}  // namespace
