// The curve and fade filters at the preview size and at 12 megapixels, read
// against BM_CopyPass: each is one look-up pass (plus a 256 x 1 table).

#include <array>

#include "bench/bench_support.h"
#include "engine/curve_model.h"
#include "filters/adjust/curve.h"

namespace {

using benchsupport::atPreviewAndTwelveMegapixels;

// An S on the master and a lifted blue, as the curve panel would store it.
void BM_CurveFilter(benchmark::State& state) {
  const auto map = benchsupport::sCurveColorMap();
  PXCurveFilter filter;
  filter.parameterValueContainer()->setUnsignedCharCArrayValue_count_forParameter(map.data(), map.size(),
                                                                                   PXCurveFilter::kColorMap);
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_CurveFilter)->Apply(atPreviewAndTwelveMegapixels);

// The whole filter: the curve model's map, then the pass.
void BM_FadeFilter(benchmark::State& state) {
  PXFadeFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, PXFadeFilter::kFadeAmount);
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_FadeFilter)->Apply(atPreviewAndTwelveMegapixels);

}  // namespace
