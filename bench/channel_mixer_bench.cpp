// The channel mixer on a photo texture, at the preview size and at 12
// megapixels, to be read beside BM_CopyPass: one full-size pass that should
// stay within twice the copy pass. Rows other than the identity, so every
// term of the program is live.

#include <array>

#include "bench/bench_support.h"
#include "filters/adjust/channel_mixer.h"

namespace {

void BM_ChannelMixer(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  PXChannelMixerFilter filter;
  const std::array<float, 4> row = {0.5f, 0.3f, 0.2f, 0.05f};
  for (const auto name : PXChannelMixerFilter::kRowParameterNames) {
    filter.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(row.data(), 4, name);
  }
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_ChannelMixer)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
