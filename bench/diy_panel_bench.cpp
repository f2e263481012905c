// Opening the DIY filter panel makes the item thumbnails of the saved chains
// on the screen and a few beyond, on the filter queue. Here 20 chains of 5
// steps each (slider adjustments and look-up tables) are listed; those the
// panel draws ("drawn") are run on the 60-point thumbnail of the preview
// result (120 px at scale 2) and read back as the items' images, as the
// panel does when it appears, and each iteration waits until they are on the
// main thread. The program also holds the render benchmarks
// (render_bench.cpp), so BM_CopyPass at preview size is the yardstick beside
// it.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/lut/lookup.h"
#include "filters/register_filters.h"
#include "history/diy_filter_panel_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/file_io.h"

namespace {

using benchsupport::lookupTable;
using benchsupport::slider;

constexpr int kChains = 20;
constexpr int kStepsPerChain = 5;

// A scratch home holding the chains, so the panel lists exactly them.
bool writeChains(benchmark::State& state) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "fotavia-bench-diy-panel";
  std::filesystem::remove_all(home);
  setenv("FOTAVIA_HOME", home.c_str(), 1);
  const std::filesystem::path documents = PXFilterIOManager::sharedSingleton().DIYFilterFilesPath();
  std::filesystem::create_directories(documents);
  for (int i = 0; i < kChains; ++i) {
    const float v = 0.02f * static_cast<float>(i);
    const PXDIYFilter::FilterList steps = {slider<PXBrightnessFilter>(1.05f + v), slider<PXContrastFilter>(1.1f),
                                           lookupTable(i % 2 ? "lut_b3.tex" : "lut_b5.tex", 0.8f),
                                           slider<PXSaturationFilter>(0.8f + v), slider<PXGammaFilter>(1.1f)};
    static_assert(kStepsPerChain == 5);
    std::string reason;
    const fnd::Data bytes = PXFilterIOManager::fileDataForFilterArray(steps, reason);
    if (bytes.empty() || !fnd::writeFileAtomically(documents / ("Chain " + std::to_string(i) + std::string(PXFilterIOManager::kFileExtension)), bytes)) {
      state.SkipWithError("cannot write the chains");
      return false;
    }
  }
  return true;
}

void BM_DIYPanelThumbnails(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  registerAllFilterClasses();
  if (!writeChains(state)) return;
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(
      PXImageWrapper::initWithTexture(benchsupport::photoTexture(state)));
  auto panel = std::make_shared<PXDIYFilterPanelViewController>();
  panel->view();
  if (panel->entries().size() != kChains + 1) {
    state.SkipWithError("the chains are not listed");
    return;
  }
  const auto drawAll = [&] {
    panel->generateFilterPreviewImages();
    return dispatch::runUntil([&] { return !panel->isListing(); }, 60);
  };
  // The files are read and the look-up tables loaded once.
  if (!drawAll()) {
    state.SkipWithError("the thumbnails were not drawn in time");
    return;
  }
  const double cpu = benchsupport::processCpuSeconds();
  for (auto _ : state) {
    if (!drawAll()) {
      state.SkipWithError("the thumbnails were not drawn in time");
      break;
    }
  }
  benchsupport::reportProcessCpu(state, cpu);
  size_t drawn = 0;
  for (const auto& entry : panel->entries()) drawn += entry.item && entry.item->image() ? 1 : 0;
  state.counters["chains"] = kChains;
  state.counters["drawn"] = static_cast<double>(drawn);
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(nullptr);
}
BENCHMARK(BM_DIYPanelThumbnails)
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
