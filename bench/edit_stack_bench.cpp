// The edit stack's two heavy renders with a 10-step chain of slider
// adjustments and look-up tables on a 12-megapixel photo: the re-render at
// preview size that follows every undo, redo and history change (scale the
// full-size photo down, run the steps, make each step's thumbnail; with the
// point steps fused and each step a pass), and the
// export at full size (run the steps at 12 megapixels, read the result back).
// Both go through the real render queue and are timed until their completion
// has run on the main thread. The program also holds the render benchmarks
// (render_bench.cpp), so BM_CopyPass of the same run is the yardstick beside
// them. The export reports peak_MB, the process's peak resident memory
// while it ran (the high-water mark is reset when it starts), added_MB, how
// far that is above what was resident when it started (the photo's
// texture, the GL driver and the pools), and maxrss_MB, the peak of the whole process
// (run the export alone, --benchmark_filter=EditStackExport, to leave the
// other benchmarks out of it). It runs one export: the library would
// otherwise run it again after a first short run, from a second set-up that
// starts with the first one's pools resident. --benchmark_repetitions
// gives more figures.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/core_data_manager.h"
#include "editor/filter_manager.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/art/hatching.h"
#include "filters/art/woodcut.h"
#include "editor/chain_rendering.h"
#include "filters/lut/lut_names.h"
#include "filters/lut/lookup.h"
#include "filters/register_filters.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/screen.h"

namespace {

using benchsupport::lookupTable;
using benchsupport::peakResidentMB;
using benchsupport::resetPeakResident;
using benchsupport::setUpChain;
using benchsupport::slider;
using benchsupport::tearDownChain;

double maxResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

bool waitFor(const std::atomic<bool>& done) { return dispatch::runUntil([&] { return done.load(); }, 600); }

// Preview area of a 375 x 667-point screen at scale 2: 750 x 1214 pixels.
// fused:1 draws each run of point steps as one pass (the default, each
// step's thumbnail made small), fused:0 each step as a pass of its own.
void BM_EditStackPreviewRerender(benchmark::State& state) {
  ui::ScopedScreenOverride screen({{375, 667}, 2, 2});
  if (!setUpChain(state)) return;
  PXSetPointStepFusion(state.range(2) != 0);
  const double cpuBefore = benchsupport::processCpuSeconds();
  for (auto _ : state) {
    // Every step runs: the render after a change in the first step.
    state.PauseTiming();
    PXEditChain::dropKeptStepResults();
    state.ResumeTiming();
    std::atomic<bool> done{false};
    PXFilterManager::sharedSingleton().updatePreviewImage([&] { done = true; });
    if (!waitFor(done)) state.SkipWithError("the render did not finish");
  }
  benchsupport::reportProcessCpu(state, cpuBefore);
  PXSetPointStepFusion(true);
  tearDownChain();
}
BENCHMARK(BM_EditStackPreviewRerender)
    ->ArgNames({"w", "h", "fused"})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 1})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A change to one step of the ten, as a slider move makes it: each
// iteration gives step `step` a value it has not had yet and re-renders the
// preview (rerender_ms: from asking until the changed preview is shown on
// the main thread; thumbnails_ms: until the steps' history thumbnails,
// drawn on the render queue after it, have reached them too, which the
// next iteration waits for), beside the copy pass of the preview base
// (copy_ms) and the steps from the changed one to the end run on the
// preview base by themselves (steps_ms), all in turns in the same run,
// medians of the iterations. budget is rerender / (3 copy + steps): the
// aim is at most 1. The first iteration, which renders the whole chain, is
// left out.
void BM_EditStackPreviewEditStep(benchmark::State& state) {
  ui::ScopedScreenOverride screen({{375, 667}, 2, 2});
  if (!setUpChain(state)) return;
  PXFilterManager& manager = PXFilterManager::sharedSingleton();
  const size_t step = size_t(state.range(2));
  const auto changed = manager.getUndoFilterAtIndex(step);
  const bool table = std::string_view(changed->className()) == "PXLookupFilter";
  const auto render = [&] {
    std::atomic<bool> done{false};
    manager.updatePreviewImage([&] { done = true; });
    if (!waitFor(done)) state.SkipWithError("the render did not finish");
  };
  PXEditChain::dropKeptStepResults();
  render();
  // Until the preview shows the change, and until the steps' thumbnails
  // have followed it.
  const auto rerenderAndThumbnails = [&](double& shownMs, double& thumbnailsMs) {
    std::atomic<bool> shown{false}, done{false};
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    manager.updatePreviewImage([&] { thumbnailsMs = since(), done = true; }, [&] { shownMs = since(), shown = true; });
    if (!waitFor(shown) || !waitFor(done)) state.SkipWithError("the render did not finish");
  };
  const auto base = manager.generatePreviewImageAfterEdited();
  std::vector<std::shared_ptr<PXFilter>> after;
  for (size_t i = step; i < manager.count(); ++i) after.push_back(manager.getUndoFilterAtIndex(i));
  std::vector<double> rerender, thumbnails, copy, steps;
  const auto ms = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  int turn = 0;
  for (auto _ : state) {
    copy.push_back(ms([&] {
      auto image = base->clone();
      runFilterPass(*image, "base", {});
      benchsupport::finishGL();
    }));
    steps.push_back(ms([&] {
      PXScopedPreviewRendering preview(true);
      std::vector<std::shared_ptr<PXFilter>> clones;
      for (const auto& filter : after) clones.push_back(filter->clone());
      PXEditChain chain(nullptr, {}, std::move(clones), base->getSize());
      auto image = base->clone();
      chain.processSteps(*image);
      benchsupport::finishGL();
    }));
    // A value of its own each time, so no kept result holds the whole chain.
    ++turn;
    auto& values = *changed->parameterValueContainer();
    if (table) {
      values.setFloatValue_forParameter(1.0f - 0.001f * float(turn % 500), "blendFactor");
    } else {
      values.setFloatValue_forParameter(
          values.getFloatValueForParameter(PXSliderAdjustmentParameter) + (turn % 2 ? 0.001f : -0.0005f),
          PXSliderAdjustmentParameter);
    }
    double took = 0, withThumbnails = 0;
    rerenderAndThumbnails(took, withThumbnails);
    rerender.push_back(took);
    thumbnails.push_back(withThumbnails);
    state.SetIterationTime(took / 1000);
  }
  using benchsupport::median;
  const double r = median(rerender), c = median(copy), a = median(steps);
  state.counters["rerender_ms"] = r;
  state.counters["thumbnails_ms"] = median(thumbnails);
  state.counters["copy_ms"] = c;
  state.counters["steps_ms"] = a;
  state.counters["rerender/copy"] = c > 0 ? r / c : 0;
  state.counters["budget"] = 3 * c + a > 0 ? r / (3 * c + a) : 0;
  tearDownChain();
}
BENCHMARK(BM_EditStackPreviewEditStep)
    ->ArgNames({"w", "h", "step"})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 0})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 4})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 8})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 9})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Woodcut, then brightness: each iteration moves the brightness to another
// value and re-renders the preview, as its slider does. The woodcut's
// result is kept from the render before, so only the brightness runs; read
// it beside BM_CopyPass at the preview size.
void BM_EditStackPreviewWoodcutThenBrightness(benchmark::State& state) {
  ui::ScopedScreenOverride screen({{375, 667}, 2, 2});
  if (!benchsupport::useGL(state)) return;
  registerAllFilterClasses();
  auto photo = benchsupport::newPhotoImage(state);
  if (!photo) {
    state.SkipWithError("no test photo");
    return;
  }
  PXCoreDataManager::sharedSingleton().setOriginalImage(PXImageWrapper::initWithCGImage(photo));
  PXFilterManager& manager = PXFilterManager::sharedSingleton();
  manager.reset();
  auto woodcut = std::make_shared<PXWoodcutFilter>();
  benchsupport::setWoodcut(*woodcut);
  manager.addFilter(woodcut);
  auto brightness = slider<PXBrightnessFilter>(1.1f);
  manager.addFilter(brightness);
  const auto render = [&] {
    std::atomic<bool> done{false};
    manager.updatePreviewImage([&] { done = true; });
    if (!waitFor(done)) state.SkipWithError("the render did not finish");
  };
  render();
  float value = 1.1f;
  for (auto _ : state) {
    value = value > 1.5f ? 1.1f : value + 0.01f;
    brightness->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
    render();
  }
  tearDownChain();
}
BENCHMARK(BM_EditStackPreviewWoodcutThenBrightness)
    ->ArgNames({"w", "h"})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// fused:1 runs the chain's point steps as generated programs (the
// default), fused:0 each step as a pass of its own.
void BM_EditStackExport(benchmark::State& state) {
  if (!setUpChain(state)) return;
  PXSetPointStepFusion(state.range(2) != 0);
  const gfx::Size size{double(benchsupport::width(state)), double(benchsupport::height(state))};
  resetPeakResident();
  const double before = peakResidentMB();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    PXFilterManager::sharedSingleton().processImageSize_completionBlock(size, [&](std::shared_ptr<gfx::Image> image) {
      benchmark::DoNotOptimize(image);
      done = true;
    });
    if (!waitFor(done)) state.SkipWithError("the export did not finish");
  }
  benchsupport::reportPixels(state);
  state.counters["peak_MB"] = peakResidentMB();
  state.counters["added_MB"] = peakResidentMB() - before;
  state.counters["maxrss_MB"] = maxResidentMB();
  PXSetPointStepFusion(true);
  tearDownChain();
}
// 6 megapixels beside 12, run alone each, give the growth per megapixel.
BENCHMARK(BM_EditStackExport)
    ->ArgNames({"w", "h", "fused"})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 1})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight, 0})
    ->Args({2828, 2121, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
