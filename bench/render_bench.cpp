// The image wrapper's conversions and the render target's passes, at the
// preview size and at 12 megapixels. BM_CopyPass is the yardstick: one
// textured quad through a fresh render target, which every GPU filter pays
// at least once; a filter's own benchmark is read against it.

#include <cstring>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"

namespace {

using benchsupport::atPreviewAndTwelveMegapixels;

// Pixel buffer -> texture: one upload (the wrapper frees the buffer).
void BM_BufferToTexture(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto& pixels = benchsupport::photoPixels(state);
  const int w = benchsupport::width(state);
  const int h = benchsupport::height(state);
  for (auto _ : state) {
    state.PauseTiming();
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(pixels.size());
    std::memcpy(buffer.get(), pixels.data(), pixels.size());
    auto image = PXImageWrapper::initWithPixelData_width_height(std::move(buffer), w, h);
    state.ResumeTiming();
    benchmark::DoNotOptimize(image->getTexture());
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_BufferToTexture)->Apply(atPreviewAndTwelveMegapixels);

// Texture -> pixel buffer: one full read-back into a new buffer.
void BM_TextureToBuffer(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  for (auto _ : state) {
    auto image = PXImageWrapper::initWithTexture(texture);
    benchmark::DoNotOptimize(image->getPixelData());
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_TextureToBuffer)->Apply(atPreviewAndTwelveMegapixels);

// The yardstick: a render target of the image's size made current and
// cleared, the image drawn into it with the plain copy program, finished.
void BM_CopyPass(benchmark::State& state) { benchsupport::runCopyPass(state, /*reportCpu=*/true); }
BENCHMARK(BM_CopyPass)->Apply(atPreviewAndTwelveMegapixels);

// clone of a buffer copies it; clone of a texture shares it.
void BM_CloneBuffer(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto& pixels = benchsupport::photoPixels(state);
  PXImageWrapper image;
  image.copyPixelData_width_height(pixels.data(), benchsupport::width(state), benchsupport::height(state));
  for (auto _ : state) benchmark::DoNotOptimize(image.clone());
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_CloneBuffer)->Apply(atPreviewAndTwelveMegapixels);

void BM_CloneTexture(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto image = PXImageWrapper::initWithTexture(benchsupport::photoTexture(state));
  for (auto _ : state) benchmark::DoNotOptimize(image->clone());
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_CloneTexture)->Apply(atPreviewAndTwelveMegapixels);

// Down to the preview area of a 375 x 667-point screen at scale 2 (750 x
// 1214 pixels): the 12-megapixel photo shrinks, the preview-size one is
// redrawn at its size.
void BM_ScaleToFitMaxSize(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  for (auto _ : state) {
    auto image = PXImageWrapper::initWithTexture(texture);
    image->scaleToFitMaxSize({750, 1214});
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_ScaleToFitMaxSize)->Apply(atPreviewAndTwelveMegapixels);

// A strength below 1: the filtered image mixed with the original.
void BM_BlendWithOriginal(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  auto original = PXImageWrapper::initWithTexture(texture);
  for (auto _ : state) {
    auto filtered = PXImageWrapper::initWithTexture(texture);
    filtered->blendWithOriginal_alpha(*original, 0.5f);
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_BlendWithOriginal)->Apply(atPreviewAndTwelveMegapixels);

}  // namespace
