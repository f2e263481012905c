// The art looks, to be read beside BM_CopyPass of the same run: toon and pop
// art at 1632 x 1224 (the export limit of filters that ask for one) and at
// the preview size; halftone, ink drawing and woodcut at the preview size
// and at 12 megapixels. Pop
// art is timed as an export runs it (inside a chain render, so its base is
// built every time); the pop-art preview that only recolours a kept base is
// timed apart.
//
// Each look is run once untimed first: its programs are large, and the
// driver compiles a program at its first draw, which would otherwise land
// in the one timed iteration of the slow looks. None of these filters keeps
// anything from that run (pop art runs as in an export, which keeps no base).

#include "bench/bench_support.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/art/halftone.h"
#include "filters/art/hatching.h"
#include "filters/art/woodcut.h"
#include "filters/art/structure_tensor.h"
#include "filters/art/cartoon.h"
#include "filters/art/pop_art.h"
#include "filters/lut/lut_names.h"

namespace {

using benchsupport::setWoodcut;

void atPreviewAndExportLimit(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight});
  benchmark->Args({1632, 1224});
}

void BM_ArtHalftone(benchmark::State& state) {
  PXHalftoneFilter filter;
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter("halftone_dot", PXHalftoneFilter::kStyle);
  c.setFloatValue_forParameter(0.015f, PXHalftoneFilter::kDotSizeToWidth);
  c.setFloatValue_forParameter(45, PXHalftoneFilter::kRotation);
  benchsupport::runFilterOnPhoto(state, filter);
}

void BM_ArtCartoon(benchmark::State& state) {
  PXCartoonFilter filter;
  auto& c = *filter.parameterValueContainer();
  c.setFloatValue_forParameter(1.0f, PXCartoonFilter::kOutlineWidth);
  c.setFloatValue_forParameter(2.24f, PXCartoonFilter::kOutlineBlackness);
  c.setFloatValue_forParameter(3.24f, PXCartoonFilter::kOutlineDetail);
  c.setFloatValue_forParameter(10.0f, PXCartoonFilter::kBackgroundQuantization);
  c.setFloatValue_forParameter(2.0f, PXCartoonFilter::kBackgroundDetail);
  benchsupport::runFilterOnPhoto(state, filter, /*warmUp=*/true);
}

void setPopArt(PXPopArtFilter& filter) {
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter(PXHatchingBrownLutFilename, PXPopArtFilter::kStyle);
  c.setFloatValue_forParameter(1.0f, PXPopArtFilter::kSaturation);
  c.setFloatValue_forParameter(1.0f, PXPopArtFilter::kOriginalColor);
  c.setFloatValue_forParameter(0.0f, PXPopArtFilter::kColorShift);
}

void BM_ArtPopArt(benchmark::State& state) {
  PXPopArtFilter filter;
  setPopArt(filter);
  PXSetRenderingChainOnThisThread(true);
  benchsupport::runFilterOnPhoto(state, filter, /*warmUp=*/true);
  PXSetRenderingChainOnThisThread(false);
}

void BM_ArtPopArtPreviewRecolour(benchmark::State& state) {
  PXPopArtFilter filter;
  setPopArt(filter);
  // The panel's first preview builds the base; moving a control then only
  // recolours it.
  benchsupport::runFilterOnPhoto(state, filter, /*warmUp=*/true);
}

void BM_ArtHatching(benchmark::State& state) {
  PXHatchingFilter filter;
  auto& c = *filter.parameterValueContainer();
  c.setStringValue_forParameter("line", PXHatchingFilter::kStyle);
  c.setStringValue_forParameter(PXHatchingBrownLutFilename, PXHatchingFilter::kLutTexFile);
  c.setFloatValue_forParameter(4.0f, PXHatchingFilter::kDetail);
  c.setFloatValue_forParameter(0.0f, PXHatchingFilter::kBrightness);
  c.setFloatValue_forParameter(1.0f, PXHatchingFilter::kContrast);
  c.setFloatValue_forParameter(45.0f, PXHatchingFilter::kRotation);
  benchsupport::runFilterOnPhoto(state, filter, /*warmUp=*/true);
}


void BM_ArtWoodcut(benchmark::State& state) {
  PXWoodcutFilter filter;
  setWoodcut(filter);
  benchsupport::runFilterOnPhoto(state, filter, /*warmUp=*/true);
}

// A slider move in the woodcut's panel: the panel's render filter keeps
// what the moved slider does not change, and each iteration moves that
// slider to another value. slider 0 is brightness (everything after the
// photo's outlines is drawn again), 2 saturation (the last recolour alone).
void BM_ArtWoodcutSliderMove(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  PXWoodcutFilter filter;
  setWoodcut(filter);
  filter.setKeepsIntermediates(true);
  const std::string_view key = state.range(2) == 0 ? PXWoodcutFilter::kBrightness : PXWoodcutFilter::kSaturation;
  const float low = state.range(2) == 0 ? 1.2f : 0.6f;
  filter.process(*PXImageWrapper::initWithTexture(texture));
  benchsupport::finishGL();
  const double cpuBefore = benchsupport::processCpuSeconds();
  float value = low;
  for (auto _ : state) {
    value = value > low + 0.5f ? low : value + 0.05f;
    filter.parameterValueContainer()->setFloatValue_forParameter(value, key);
    auto image = PXImageWrapper::initWithTexture(texture);
    filter.process(*image);
    benchsupport::finishGL();
  }
  benchsupport::reportProcessCpu(state, cpuBefore);
  benchsupport::reportPixels(state);
}

// The first render of a photo, as an export after a new photo: nothing is
// pooled from an earlier render, so each target of the look's working set
// is made afresh once (the passes reuse them within the render). The
// looks above are timed as a re-render of the same photo (undo, redo, a
// slider), which makes none.
void runFirstRender(benchmark::State& state, PXFilter& filter) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  filter.process(*PXImageWrapper::initWithTexture(texture));
  benchsupport::finishGL();
  const double cpuBefore = benchsupport::processCpuSeconds();
  for (auto _ : state) {
    state.PauseTiming();
    PXTexturePool::forgetWorkingSet();
    PXTexturePool::drainCurrentContext();
    benchsupport::finishGL();
    state.ResumeTiming();
    auto image = PXImageWrapper::initWithTexture(texture);
    filter.process(*image);
    benchsupport::finishGL();
  }
  benchsupport::reportProcessCpu(state, cpuBefore);
  benchsupport::reportPixels(state);
}

void BM_ArtWoodcutFirstRender(benchmark::State& state) {
  PXWoodcutFilter filter;
  setWoodcut(filter);
  runFirstRender(state, filter);
}

// The two kernels alone, to see where a look's time goes: the outline
// kernel is the ink drawing's full-size pass; the abstraction kernel is
// run at full size by toon and pop art, twice by the woodcut.
template <typename Kernel>
void runKernelOnPhoto(benchmark::State& state, Kernel&& kernel) {
  if (!benchsupport::useGL(state)) return;
  const auto texture = benchsupport::photoTexture(state);
  kernel(*texture);
  benchsupport::finishGL();
  const double cpuBefore = benchsupport::processCpuSeconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel(*texture));
    benchsupport::finishGL();
  }
  benchsupport::reportProcessCpu(state, cpuBefore);
  benchsupport::reportPixels(state);
}

void BM_ArtOutlineKernel(benchmark::State& state) {
  runKernelOnPhoto(state, [](const PXTexture& t) {
    return PXGPUFDoG().process_width_blackness_detail(t, 1.0, 2.24, 3.24);
  });
}

void BM_ArtAbstractionKernel(benchmark::State& state) {
  runKernelOnPhoto(state, [](const PXTexture& t) {
    return PXGPUMSAKF().process_quantizaiton_detail(t, 10.0, 2.0);
  });
}

}  // namespace

BENCHMARK(BM_ArtOutlineKernel)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_ArtAbstractionKernel)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_ArtHalftone)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_ArtCartoon)->Apply(atPreviewAndExportLimit);
BENCHMARK(BM_ArtPopArt)->Apply(atPreviewAndExportLimit);
BENCHMARK(BM_ArtPopArtPreviewRecolour)->Apply(atPreviewAndExportLimit);
BENCHMARK(BM_ArtHatching)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_ArtWoodcut)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_ArtWoodcutFirstRender)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_ArtWoodcutSliderMove)
    ->ArgNames({"w", "h", "slider"})
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight, 0})
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
