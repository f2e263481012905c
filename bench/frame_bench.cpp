// The ten drawn frames at 640 x 480 and at 12 megapixels, to be read beside
// BM_CopyPass of the same run. Each iteration hands the frame a fresh copy
// of the photo as a pixel buffer (not timed) and times process(): layout,
// canvas, mask, bands or edges, and the texture over them.

#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "filters/frame/frame.h"

namespace {

void atSixFortyAndTwelveMegapixels(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"w", "h"})
      ->Args({640, 480})
      ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void runFrame(benchmark::State& state, const char* selector) {
  if (!benchsupport::useGL(state)) return;
  const auto& pixels = benchsupport::photoPixels(state);
  const int w = benchsupport::width(state), h = benchsupport::height(state);
  PXFrameFilter filter;
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter(selector, PXFrameFilter::kSelectorName);
  c.setFloatValue_forParameter(0.6f, PXFrameFilter::kBlendFactor);
  auto image = std::make_shared<PXImageWrapper>();
  for (auto _ : state) {
    state.PauseTiming();
    image->copyPixelData_width_height(pixels.data(), w, h);
    state.ResumeTiming();
    filter.process(*image);
    benchmark::DoNotOptimize(image->getPixelData());
  }
  benchsupport::reportPixels(state);
}

#define DRAWN_FRAME_BENCHMARK(Name, selector)                       \
  void BM_Frame##Name(benchmark::State& state) { runFrame(state, selector); } \
  BENCHMARK(BM_Frame##Name)->Apply(atSixFortyAndTwelveMegapixels)

DRAWN_FRAME_BENCHMARK(White, "whiteFrame:alpha:");
DRAWN_FRAME_BENCHMARK(RoundedWhite, "roundedWhiteFrame:alpha:");
DRAWN_FRAME_BENCHMARK(Instant, "instantFrame:alpha:");
DRAWN_FRAME_BENCHMARK(Film, "filmFrame:alpha:");
DRAWN_FRAME_BENCHMARK(Sprockets, "sprocketsFrame:alpha:");
DRAWN_FRAME_BENCHMARK(WhiteInk, "whiteInkFrame:alpha:");
DRAWN_FRAME_BENCHMARK(BlackInk, "blackInkFrame:alpha:");
DRAWN_FRAME_BENCHMARK(Movie, "movieFrame:alpha:");
DRAWN_FRAME_BENCHMARK(Black, "blackFrame:alpha:");
DRAWN_FRAME_BENCHMARK(RoundedBlack, "roundedBlackFrame:alpha:");

}  // namespace
