#pragma once
// What the GPU benchmarks share, so that a filter's benchmark is one
// function: a GL context on the benchmark thread, the measured sizes, a real
// photo at those sizes in each form, and the GL finish that makes a timed
// iteration include its GPU work.
//
//   static void BM_MyFilter(benchmark::State& state) {
//     if (!benchsupport::useGL(state)) return;
//     const auto texture = benchsupport::photoTexture(state);
//     for (auto _ : state) {
//       auto image = PXImageWrapper::initWithTexture(texture);
//       filter.process(*image);
//       benchsupport::finishGL();
//     }
//     benchsupport::reportPixels(state);
//   }
//   BENCHMARK(BM_MyFilter)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/curve_model.h"
#include "engine/filter.h"
#include "engine/texture.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/art/hatching.h"
#include "filters/art/woodcut.h"
#include "platform/graphics/image.h"

namespace benchsupport {

// The preview area of a phone screen, and a 12-megapixel photo.
inline constexpr int kPreviewWidth = 750;
inline constexpr int kPreviewHeight = 1000;
inline constexpr int kTwelveMegapixelWidth = 4000;
inline constexpr int kTwelveMegapixelHeight = 3000;

// Registers both sizes as the arguments (width, height), timed in
// milliseconds of wall time (the GPU works on other threads).
void atPreviewAndTwelveMegapixels(benchmark::internal::Benchmark* benchmark);
int width(const benchmark::State& state);
int height(const benchmark::State& state);

// Makes the UI context current on the calling thread, creating the
// application's two contexts on first use. False, with the benchmark
// skipped, when there is no GL.
bool useGL(benchmark::State& state);

// A real photo (testdata "coffee.png") stretched to the state's size: as an
// opaque image, as its RGBX bytes (fourth byte 255), and as a texture of
// the current context. Made once per size and kept.
std::shared_ptr<gfx::Image> photoImage(const benchmark::State& state);
// The same photo made anew and not kept, for a benchmark that hands it over
// as the application does, leaving the receiver the only holder.
std::shared_ptr<gfx::Image> newPhotoImage(const benchmark::State& state);
const std::vector<uint8_t>& photoPixels(const benchmark::State& state);
std::shared_ptr<PXTexture> photoTexture(const benchmark::State& state);

// Waits until the GPU has done everything issued so far.
void finishGL();

// Pixels per iteration as the throughput ("items" per second).
void reportPixels(benchmark::State& state);

// CPU seconds of all the process's threads so far. Software GL draws on
// threads of its own, so the CPU a timed loop took, per iteration, is the
// work a pass costs, which a loaded machine stretches less than wall time.
double processCpuSeconds();
// Reports that work as the counter "cpu_ms" (milliseconds per iteration).
void reportProcessCpu(benchmark::State& state, double cpuSecondsBefore);

// The yardstick every filter is read against: a fresh render target of the
// state's size made current, the photo texture drawn into it with the plain
// copy program, finished, reported in pixels. With reportCpu, the process's
// CPU per iteration too (see reportProcessCpu).
void runCopyPass(benchmark::State& state, bool reportCpu = false);

// The GPU filter benchmark: the filter's process on the photo in texture
// form, finished every iteration, reported in pixels. With warmUp, one
// untimed render comes first, as the first render of a session: what the
// filter makes then and keeps (buffers, a cached base) is not timed.
void runFilterOnPhoto(benchmark::State& state, PXFilter& filter, bool warmUp = false);

// ---------------------------------------------------------------- the edit stack's figures

// A slider step of that class at that value, and a colour-table step
// ("lut_b3.tex") at that blend.
template <class Filter>
std::shared_ptr<PXFilter> slider(float value) {
  auto filter = std::make_shared<Filter>();
  filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
  return filter;
}
std::shared_ptr<PXFilter> lookupTable(const char* table, float blendFactor = 1);

// The photo of the state's size as the edit stack's photo, the edit stack
// its only holder (as after a photo is picked), and the ten steps every
// edit-stack figure is taken with: eight sliders and two colour tables.
// False, with the benchmark skipped, without GL or the photo.
bool setUpChain(benchmark::State& state);
// The photo and the steps dropped again.
void tearDownChain();

// An S on the master and a lifted blue, as the curve panel would store it.
std::array<uint8_t, PXCurveColorMapSize> sCurveColorMap();

// The kernel's high-water mark of this process's resident memory (VmHWM) in
// MB, 0 when the kernel gives none; resetPeakResident brings it down to what
// is resident now.
void resetPeakResident();
double peakResidentMB();
// The process's resident memory now (VmRSS) in MB, 0 when the kernel gives none.
double residentMB();

// Runs this program again, as a fresh process, on the benchmarks that match
// `benchmarkFilter`, its output thrown away, with "<variable>=<request>
// <result file>" in its environment; the child writes its figures to the
// result file. What it wrote, or "" when the child failed or wrote nothing.
std::string runInFreshProcess(std::string_view variable, const std::string& request, const char* benchmarkFilter);

// Wall milliseconds `work` takes, and the median of a run of such figures
// (0 for none): the comparisons with a peer time rounds in turns.
double millisecondsOf(const std::function<void()>& work);
double median(std::vector<double> values);

// The woodcut every benchmark draws: detail 4, cut size 0.01, the brown
// hatching style.
void setWoodcut(PXWoodcutFilter& filter);

}  // namespace benchsupport
