// Photo files that cost far more to open than their size suggests, as
// bench/hostile_files.py writes them into the folder FOTAVIA_HOSTILE_FILES
// names: each opened as the editor opens a photo (BM_OpenFile) and
// thumbnailed as the photo picker's workers do, the thumbnail cache empty
// (BM_Thumbnail). Counters: "peakMB", the resident peak of the process over
// the run (brought down to what is resident before it); "opened", 1 when a
// picture came back.
//
//   python3 bench/hostile_files.py /tmp/hostile
//   FOTAVIA_HOSTILE_FILES=/tmp/hostile scripts/bench fotavia_bench_files

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/thumbnails.h"

namespace {

namespace fs = std::filesystem;

fs::path hostileFile(benchmark::State& state, const char* name) {
  const char* folder = std::getenv("FOTAVIA_HOSTILE_FILES");
  const fs::path path = fs::path(folder ? folder : "") / name;
  if (!folder || !fs::is_regular_file(path)) {
    state.SkipWithError("FOTAVIA_HOSTILE_FILES names no folder written by bench/hostile_files.py");
  }
  return path;
}

void BM_OpenFile(benchmark::State& state, const char* name) {
  const fs::path path = hostileFile(state, name);
  if (state.error_occurred()) return;
  benchsupport::resetPeakResident();
  bool opened = false;
  for (auto _ : state) opened = gfx::decodeImageFile(path.string()) != nullptr;
  state.counters["peakMB"] = benchsupport::peakResidentMB();
  state.counters["opened"] = opened;
}

void BM_Thumbnail(benchmark::State& state, const char* name) {
  const fs::path path = hostileFile(state, name);
  if (state.error_occurred()) return;
  benchsupport::resetPeakResident();
  bool opened = false;
  for (auto _ : state) {
    state.PauseTiming();
    char cache[] = "/tmp/fotavia-files-bench-XXXXXX";
    if (!mkdtemp(cache)) {
      state.SkipWithError("no temporary folder");
      break;
    }
    setenv("FOTAVIA_HOME", cache, 1);
    state.ResumeTiming();
    opened = gfx::loadThumbnail(path, gfx::ThumbnailSize::Large) != nullptr;
    state.PauseTiming();
    fs::remove_all(cache);
    state.ResumeTiming();
  }
  state.counters["peakMB"] = benchsupport::peakResidentMB();
  state.counters["opened"] = opened;
}

#define FILE_BENCHMARKS(label, file)                                                                        \
  BENCHMARK_CAPTURE(BM_OpenFile, label, file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1); \
  BENCHMARK_CAPTURE(BM_Thumbnail, label, file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)

FILE_BENCHMARKS(compressed_text_png, "ztxt.png");
FILE_BENCHMARKS(trailing_data_png, "trailing.png");
FILE_BENCHMARKS(progressive_plain_jpeg, "scans-plain.jpg");
FILE_BENCHMARKS(progressive_2000_scans_jpeg, "scans.jpg");

}  // namespace
