// The selective colour filter on a photo texture, at the preview size and at
// 12 megapixels, to be read beside BM_CopyPass: one full-size pass that should
// stay within twice the copy pass. Non-neutral ranges, so every term of the
// program is live.

#include <array>

#include "bench/bench_support.h"
#include "filters/adjust/selective_color.h"

namespace {

void BM_SelectiveColor(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  PXSelectiveColorFilter filter;
  const std::array<float, 4> row = {0.2f, -0.1f, 0.3f, 0.05f};
  for (const auto name : PXSelectiveColorFilter::kRangeParameterNames) {
    filter.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(row.data(), 4, name);
  }
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_SelectiveColor)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
