// Keeping an edit in the album, as the share sheet's Photo Album target
// does: a 12-megapixel photo with ten steps rendered again at full size on
// the render queue, encoded as the album's JPEG and written atomically into
// the album, timed until the file is in place. The program also holds the
// render benchmarks (render_bench.cpp), so BM_CopyPass of the same run is
// the yardstick beside it (target: at most 35 times the copy pass at 12
// megapixels). peak_MB is the process's peak resident memory while it ran
// (the high-water mark is reset when it starts; target: under 350 MB), and
// added_MB how far that is above what was resident when it started. Run it
// alone (--benchmark_filter=ShareToAlbum) for a peak of its own. The album
// lies in a temporary FOTAVIA_HOME, emptied after each iteration.

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/lut/lookup.h"
#include "filters/register_filters.h"
#include "platform/dispatch/main_loop.h"
#include "shell/photo_album.h"

namespace {

using benchsupport::peakResidentMB;
using benchsupport::resetPeakResident;

void BM_ShareToAlbum(benchmark::State& state) {
  char folder[] = "/tmp/fotavia-share-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const char* oldHome = std::getenv("FOTAVIA_HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("FOTAVIA_HOME", folder, 1);

  if (!benchsupport::setUpChain(state)) return;
  PXFilterManager& manager = PXFilterManager::sharedSingleton();
  const gfx::Size full = manager.imageSizeAfterEdited();

  resetPeakResident();
  const double before = peakResidentMB();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    bool saved = false;
    manager.processImageSize_completionBlock(full, [&](std::shared_ptr<gfx::Image> image) {
      saved = image && !savePhotoToAlbum(*image).empty();
      done = true;
    });
    if (!dispatch::runUntil([&] { return done.load(); }, 600) || !saved) {
      state.SkipWithError("the photo was not saved");
      break;
    }
    state.PauseTiming();
    std::filesystem::remove_all(photoAlbumFolder());
    state.ResumeTiming();
  }
  benchsupport::reportPixels(state);
  state.counters["peak_MB"] = peakResidentMB();
  state.counters["added_MB"] = peakResidentMB() - before;

  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
  manager.reset();
  std::filesystem::remove_all(folder);
  if (oldHome) {
    setenv("FOTAVIA_HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("FOTAVIA_HOME");
  }
}
BENCHMARK(BM_ShareToAlbum)
    ->ArgNames({"w", "h"})
    ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
