// The panel-driven colour filters on a photo texture, at the preview size and
// at 12 megapixels, to be read beside BM_CopyPass: selective colour, channel
// mixer and monochrome are one full-size pass each and should stay within
// twice the copy pass; colour balance adds two 256 x 1 table passes.
// Non-neutral settings, so every term of each program is live.

#include <array>
#include <span>
#include <string>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/adjust/colour_filters.h"
#include "filters/lut/lut_names.h"

namespace {

void setRows(PXFilter& filter, std::span<const std::string_view> names, const std::array<float, 4>& row) {
  for (const auto name : names) {
    filter.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(row.data(), 4, name);
  }
}

void BM_SelectiveColor(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  PXSelectiveColorFilter filter;
  setRows(filter, PXSelectiveColorFilter::kRangeParameterNames, {0.2f, -0.1f, 0.3f, 0.05f});
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_SelectiveColor)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

void BM_ChannelMixer(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  PXChannelMixerFilter filter;
  setRows(filter, PXChannelMixerFilter::kRowParameterNames, {0.5f, 0.3f, 0.2f, 0.05f});
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_ChannelMixer)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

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

// With a tone table and a tint: the most a monochrome look samples.
void BM_Monochrome(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const std::string tone(PXMonochromeToneLutFilenames[0]);
  const std::string tint(PXMonochromeTintLutFilenames[1]);
  for (const auto& name : {tone, tint}) {
    if (PXTexture::initWithLutTexFile(name)->texture() == 0) {
      state.SkipWithError(("the bundle has no " + name).c_str());
      return;
    }
  }
  PXMonochromeFilter filter;
  auto& container = *filter.parameterValueContainer();
  container.setFloatValue_forParameter(0.8f, PXMonochromeFilter::kBlendFactor);
  container.setStringValue_forParameter(tone, PXMonochromeFilter::kLutFilename);
  container.setStringValue_forParameter(tint, PXMonochromeFilter::kTintLutFilename);
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_Monochrome)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
