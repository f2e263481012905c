// The pop-art panel's six style thumbnails (60 points at scale 2: 120 x 120
// pixels), which the main thread redraws after every slider release: the
// pass over the base the panel's thumbnail filter keeps, and the panel's
// first pass, which builds that base; beside the copy pass of the same
// square. Each pass reads its six pictures back, as the style bar shows
// them. Targets: cached pass under 60 ms, first pass under 200 ms.

#include <memory>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "filters/art/cartoon.h"
#include "filters/art/pop_art.h"
#include "panels/art/cartoon_panel.h"
#include "panels/art/pop_art_panel.h"

namespace {

void atThumbnailSquare(benchmark::internal::Benchmark* benchmark) {
  // 60 points at the default screen's scale 2.
  benchmark->ArgNames({"w", "h"})->Args({120, 120})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void runPass(PXPopArtFilter& filter, const PXImageWrapper& source) {
  benchmark::DoNotOptimize(popArtStyleThumbnails(filter, source, 1.0, 0.0, 0.0));
  benchsupport::finishGL();
}

void BM_PopArtThumbnailCopyPass(benchmark::State& state) { benchsupport::runCopyPass(state, /*reportCpu=*/true); }

// A slider release: the kept filter recolours its base six times.
void BM_PopArtThumbnailsCached(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto source = PXImageWrapper::initWithTexture(benchsupport::photoTexture(state));
  PXPopArtFilter filter;
  runPass(filter, *source);  // the panel's first pass: programs built, base kept
  const double cpuBefore = benchsupport::processCpuSeconds();
  for (auto _ : state) runPass(filter, *source);
  benchsupport::reportProcessCpu(state, cpuBefore);
  benchsupport::reportPixels(state);
}

// The panel about to appear: a new filter builds the base, then the six.
void BM_PopArtThumbnailsFirstPass(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto source = PXImageWrapper::initWithTexture(benchsupport::photoTexture(state));
  {
    PXPopArtFilter warm;  // the driver compiles the programs at their first draw, once per process
    runPass(warm, *source);
  }
  const double cpuBefore = benchsupport::processCpuSeconds();
  for (auto _ : state) {
    PXPopArtFilter filter;
    runPass(filter, *source);
    if (filter.baseBuildCount() != 1) state.SkipWithError("the pass did not build its base once");
  }
  benchsupport::reportProcessCpu(state, cpuBefore);
  benchsupport::reportPixels(state);
}

}  // namespace

BENCHMARK(BM_PopArtThumbnailCopyPass)->Apply(atThumbnailSquare);
BENCHMARK(BM_PopArtThumbnailsCached)->Apply(atThumbnailSquare);
BENCHMARK(BM_PopArtThumbnailsFirstPass)->Apply(atThumbnailSquare);
