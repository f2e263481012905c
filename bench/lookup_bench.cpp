// The look-up filter and the colour matrix, at the preview size and at 12
// megapixels, read against BM_CopyPass (one textured quad through a fresh
// render target): the GPU look-up is one such pass plus a table read.

#include <array>
#include <memory>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/lut/lookup.h"

namespace {

using benchsupport::atPreviewAndTwelveMegapixels;

// The whole filter as a panel runs it: the table file read and uploaded, then the pass.
void BM_LookupFilterProcess(benchmark::State& state) {
  PXLookupFilter filter;
  filter.parameterValueContainer()->setStringValue_forParameter("lut_b2.tex", "lutFilename");
  filter.parameterValueContainer()->setFloatValue_forParameter(1, "blendFactor");
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_LookupFilterProcess)->Apply(atPreviewAndTwelveMegapixels);

// The pass alone, with a table loaded once (as the curve filter hands in its own).
void BM_LookupTexturePass(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  const auto table = PXTexture::initWithLutTexFile("lut_b2.tex");
  const PXLookupFilter filter;
  for (auto _ : state) {
    auto image = PXImageWrapper::initWithTexture(texture);
    filter.filter_byLUTTexture_blendFactor(*image, table, 1);
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_LookupTexturePass)->Apply(atPreviewAndTwelveMegapixels);

// The same at half strength: the pass plus the mix in the program, no second pass.
void BM_LookupFilterHalfStrength(benchmark::State& state) {
  PXLookupFilter filter;
  filter.parameterValueContainer()->setStringValue_forParameter("lut_t1.tex", "lutFilename");
  filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, "blendFactor");
  benchsupport::runFilterOnPhoto(state, filter);
}
BENCHMARK(BM_LookupFilterHalfStrength)->Apply(atPreviewAndTwelveMegapixels);

std::array<uint8_t, 256> table(int (*f)(int)) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(f(i));
  return t;
}

// A fresh buffer wrapper of the photo, made outside the timing.
std::shared_ptr<PXImageWrapper> bufferImage(benchmark::State& state) {
  state.PauseTiming();
  const auto& pixels = benchsupport::photoPixels(state);
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(pixels.data(), benchsupport::width(state), benchsupport::height(state));
  state.ResumeTiming();
  return image;
}

// CPU byte tables on a pixel buffer, the all table composed with the channel tables.
void BM_LookupCpuTables(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto all = table([](int i) { return i * i / 255; });
  const auto red = table([](int i) { return 255 - i; });
  const auto green = table([](int i) { return i / 2; });
  const auto blue = table([](int i) { return i < 128 ? 0 : 255; });
  const PXLookupFilter filter;
  for (auto _ : state) {
    auto image = bufferImage(state);
    filter.filterByLookup_allLookupTable_redLookupTable_greenLookupTable_blueLookupTable(*image, all, red, green,
                                                                                         blue);
    benchmark::DoNotOptimize(image->getPixelData());
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_LookupCpuTables)->Apply(atPreviewAndTwelveMegapixels);

void BM_ColorMatrixCpu(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  PXColorMatrixFilter filter;
  const double sepia[9] = {0.393, 0.769, 0.189, 0.349, 0.686, 0.168, 0.272, 0.534, 0.131};
  filter.setColorMatrix(sepia);
  for (auto _ : state) {
    auto image = bufferImage(state);
    filter.process(*image);
    benchmark::DoNotOptimize(image->getPixelData());
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_ColorMatrixCpu)->Apply(atPreviewAndTwelveMegapixels);

}  // namespace
