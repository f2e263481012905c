// Every preset look at strength 1 and 0.5, at the preview size and at 12
// megapixels, read against BM_CopyPass. A look mixes GPU passes with pixel
// steps; the photo comes in as a texture, as it does in a chain.

#include <memory>

#include "bench/bench_support.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/shadows_highlights.h"
#include "filters/lut/presets.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"

namespace {

void BM_Preset(benchmark::State& state, const char* className, float blendFactor) {
  registerAllFilterClasses();
  const auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
  if (!filter) {
    state.SkipWithError("not registered");
    return;
  }
  filter->parameterValueContainer()->setFloatValue_forParameter(blendFactor, PXPresetBlendFactor);
  // The buffers a look takes are made by the untimed first render, as they
  // are by the first render of a session.
  benchsupport::runFilterOnPhoto(state, *filter, /*warmUp=*/true);
}

// Each look twice: "<class>/1" and "<class>/0.5".
#define PX_PRESET_BENCHMARK(ClassName)                                                                      \
  BENCHMARK_CAPTURE(BM_Preset, ClassName##_1, #ClassName, 1.0f)->Apply(benchsupport::atPreviewAndTwelveMegapixels); \
  BENCHMARK_CAPTURE(BM_Preset, ClassName##_0_5, #ClassName, 0.5f)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

PX_PRESET_BENCHMARK(PXCafeFilter)
PX_PRESET_BENCHMARK(PXDawnFilter)
PX_PRESET_BENCHMARK(PXBW4Filter)
PX_PRESET_BENCHMARK(PXLightSilverFilter)
PX_PRESET_BENCHMARK(PXSilverFilter)
PX_PRESET_BENCHMARK(PXSepia1Filter)
PX_PRESET_BENCHMARK(PXSepia2Filter)
PX_PRESET_BENCHMARK(PXSepia3Filter)
PX_PRESET_BENCHMARK(PXSepia4Filter)
PX_PRESET_BENCHMARK(PXSepia5Filter)
PX_PRESET_BENCHMARK(PXSepia6Filter)
PX_PRESET_BENCHMARK(PXSepia7Filter)
PX_PRESET_BENCHMARK(PXSepia8Filter)
PX_PRESET_BENCHMARK(PXBW1Filter)
PX_PRESET_BENCHMARK(PXBW2Filter)
PX_PRESET_BENCHMARK(PXBW3Filter)
PX_PRESET_BENCHMARK(PXBW5Filter)
PX_PRESET_BENCHMARK(PXBW6Filter)
PX_PRESET_BENCHMARK(PXBW7Filter)
PX_PRESET_BENCHMARK(PXSilver1Filter)
PX_PRESET_BENCHMARK(PXJapan1Filter)
PX_PRESET_BENCHMARK(PXJapan2Filter)
PX_PRESET_BENCHMARK(PXJapan3Filter)
PX_PRESET_BENCHMARK(PXBrilliant2Filter)
PX_PRESET_BENCHMARK(PXBrilliant3Filter)
PX_PRESET_BENCHMARK(PXBrilliant4Filter)
PX_PRESET_BENCHMARK(PXBrilliant5Filter)
PX_PRESET_BENCHMARK(PXExchangeGB1Filter)
PX_PRESET_BENCHMARK(PXExchangeGB2Filter)
PX_PRESET_BENCHMARK(PXSahara2Filter)
PX_PRESET_BENCHMARK(PXSahara3Filter)
PX_PRESET_BENCHMARK(PXLandscape2Filter)
PX_PRESET_BENCHMARK(PXRestrainColor2Filter)
PX_PRESET_BENCHMARK(PXVelloFilter)

// Light Silver's shadows/highlights step alone (its blur and pass), to
// read the look's own cost against.
void BM_LightSilverShadowsStep(benchmark::State& state) {
  PXShadowsHighlightsFilter filter;
  PXLightSilverFilter::setShadowsStep(*filter.parameterValueContainer());
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_LightSilverShadowsStep)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
