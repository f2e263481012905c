// The film grain filter at the preview size and at 12 megapixels, read
// against BM_CopyPass: one pass with its noise.

#include "bench/bench_support.h"
#include "filters/adjust/film_grain.h"

namespace {

using benchsupport::atPreviewAndTwelveMegapixels;

void BM_FilmGrainFilter(benchmark::State& state) {
  PXFilmGrainFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(0.075f, PXFilmGrainFilter::kGrainAmount);
  filter.parameterValueContainer()->setFloatValue_forParameter(1.725f, PXFilmGrainFilter::kGrainSize);
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_FilmGrainFilter)->Apply(atPreviewAndTwelveMegapixels);

}  // namespace
