// The colour balance filter on a photo texture, at the preview size and at 12
// megapixels, to be read beside BM_CopyPass: two 256 x 1 table passes, then
// one full-size pass. Every factor set, so every term of the programs is live.

#include "bench/bench_support.h"
#include "filters/adjust/color_balance.h"

namespace {

void BM_ColorBalance(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  PXColorBalanceFilter filter;
  auto& container = *filter.parameterValueContainer();
  container.setFloatValue_forParameter(85.0f / 255, PXColorBalanceFilter::kShadowsUpperBoundary);
  container.setFloatValue_forParameter(170.0f / 255, PXColorBalanceFilter::kHighlightsLowerBoundary);
  float factor = -0.8f;
  for (const auto name : PXColorBalanceFilter::kFactorParameterNames) {
    container.setFloatValue_forParameter(factor, name);
    factor += 0.2f;
  }
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_ColorBalance)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
