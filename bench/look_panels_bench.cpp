// One thumbnail pass of each look panel, as the main thread makes it when the
// panel appears (and the monochrome panel again after each tint): every look
// of the panel at full strength on a 60-point square, read back as the item
// images, beside the copy pass of the same square. The analog film pass reads
// its eighteen chains from the bundle, as the panel does. At scale 2
// (120 x 120) and 3 (180 x 180). Targets at scale 2: colour under 120 ms,
// monochrome under 80 ms, analog film under 300 ms.

#include <memory>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "panels/look/analog_film_filter_panel.h"
#include "panels/look/color_filter_panel.h"
#include "panels/look/monochrome_filter2_panel.h"
#include "panels/look/monochrome_filter_panel.h"
#include "filters/register_filters.h"

namespace {

void atThumbnailSquares(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"w", "h"})->Args({120, 120})->Args({180, 180})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void runThumbnailPass(benchmark::State& state, const PXPresetList& list, int32_t tint = 0) {
  if (!benchsupport::useGL(state)) return;
  registerAllFilterClasses();
  const auto square = PXImageWrapper::initWithTexture(benchsupport::photoTexture(state));
  const double scale = benchsupport::width(state) / 60.0;
  PXPresetChoice base;
  base.tint = tint;
  // The driver builds each program at its first draw, once per process.
  benchmark::DoNotOptimize(presetThumbnails(list, *square, base, scale));
  benchsupport::finishGL();
  const double cpuBefore = benchsupport::processCpuSeconds();
  for (auto _ : state) {
    auto images = presetThumbnails(list, *square, base, scale);
    if (images.size() != list.entries().size()) state.SkipWithError("a look was left out");
    benchmark::DoNotOptimize(images);
  }
  benchsupport::reportProcessCpu(state, cpuBefore);
  state.counters["looks"] = static_cast<double>(list.entries().size());
}

void BM_LookThumbnailCopyPass(benchmark::State& state) { benchsupport::runCopyPass(state, /*reportCpu=*/true); }
void BM_ColorFilterThumbnails(benchmark::State& state) { runThumbnailPass(state, *PXColorFilterList::shared()); }
void BM_MonochromeFilter2Thumbnails(benchmark::State& state) { runThumbnailPass(state, *PXMonochromeFilter2List::shared(), 7); }
void BM_AnalogFilmFilterThumbnails(benchmark::State& state) { runThumbnailPass(state, *PXAnalogFilmFilterList::shared()); }
void BM_MonochromeFilterThumbnails(benchmark::State& state) {
  runThumbnailPass(state, *PXMonochromeFilterList::shared());
}

}  // namespace

BENCHMARK(BM_LookThumbnailCopyPass)->Apply(atThumbnailSquares);
BENCHMARK(BM_ColorFilterThumbnails)->Apply(atThumbnailSquares);
BENCHMARK(BM_MonochromeFilter2Thumbnails)->Apply(atThumbnailSquares);
BENCHMARK(BM_AnalogFilmFilterThumbnails)->Apply(atThumbnailSquares);
BENCHMARK(BM_MonochromeFilterThumbnails)->Apply(atThumbnailSquares);
