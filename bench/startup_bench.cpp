// The CPU phases between a photo file and its first frame, beside
// BM_CopyPass of the same run: the JPEG decode and the shrink to the
// preview as the intake does it. The whole process, start to screenshot, is
// timed by bench/compare_with_vips.py.

#include <algorithm>
#include <cmath>

#include "bench/bench_support.h"
#include "engine/image_extensions.h"
#include "platform/graphics/codec.h"

namespace {

using benchsupport::atPreviewAndTwelveMegapixels;

// The photo as a camera would write it.
void BM_StartDecodeJPEG(benchmark::State& state) {
  const auto photo = benchsupport::photoImage(state);
  const fnd::Data jpeg = photo ? gfx::encodeJPEG(*photo, 90) : fnd::Data{};
  if (jpeg.empty()) {
    state.SkipWithError("the photo could not be encoded");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(gfx::decodeJPEG(jpeg.data(), jpeg.size()));
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_StartDecodeJPEG)->Apply(atPreviewAndTwelveMegapixels);

// Into the preview area of a 375 x 667-point screen at scale 2 (750 x 1214
// pixels), the aspect kept.
void BM_StartPreviewScale(benchmark::State& state) {
  const auto photo = benchsupport::photoImage(state);
  if (!photo) {
    state.SkipWithError("no test photo");
    return;
  }
  const double fit = std::min(750.0 / photo->pixelWidth(), 1214.0 / photo->pixelHeight());
  const gfx::Size size{std::floor(photo->pixelWidth() * fit), std::floor(photo->pixelHeight() * fit)};
  for (auto _ : state) benchmark::DoNotOptimize(imageByScalingImage_toSize_uiScale(*photo, size, 2));
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_StartPreviewScale)->Apply(atPreviewAndTwelveMegapixels);

}  // namespace
