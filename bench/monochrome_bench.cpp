// The monochrome filter on a photo texture, at the preview size and at 12
// megapixels, to be read beside BM_CopyPass: one full-size pass that should
// stay within twice the copy pass.

#include <string>

#include "bench/bench_support.h"
#include "engine/texture.h"
#include "filters/adjust/monochrome.h"
#include "filters/lut/lut_names.h"

namespace {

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
