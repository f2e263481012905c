// The photo picker over a library: a folder of 1000 12-megapixel JPEGs, made
// in a temporary folder when the program starts (and removed when it ends).
// Each figure is the time from opening the picker to the first screen of
// thumbnails shown: cold (the shared thumbnail cache empty, so every
// thumbnail is decoded from its photo and written to the cache) and with the
// cache filled by the run before. The yardsticks beside them: reading the
// first screen's files whole (BM_ReadFirstScreenFiles) and the GL copy pass
// (BM_CopyPass) of the same run.
//
// Counters: "shown" thumbnails on the first screen; cold, "written" cache
// files and "keyed" those carrying the photo's Thumb::URI and Thumb::MTime;
// cached, "rewritten" cache files (0: every one was read back).

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/main_loop.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "platform/graphics/thumbnails.h"
#include "platform/ui/button.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "shell/photo_picker_view_controller.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 1000;
constexpr int kDistinct = 8;  // photos of different content, each written kPhotos / kDistinct times

// The library, made once: FOTAVIA_HOME is pointed at a temporary folder
// holding it (as Pictures) and the thumbnail cache.
struct Library {
  fs::path root;
  fs::path pictures;
  std::string error;

  Library() {
    char pattern[] = "/tmp/fotavia-picker-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    setenv("FOTAVIA_HOME", root.c_str(), 1);
    pictures = fnd::picturesRoot();
    fs::create_directories(pictures);
    const char* testdata = std::getenv("FOTAVIA_TESTDATA");
    const fs::path source = fs::path(testdata && *testdata ? testdata : FOTAVIA_TESTDATA_DIR) / "coffee.png";
    const auto photo = gfx::decodeImageFile(source.string());
    if (!photo) {
      error = "no test photo " + source.string();
      return;
    }
    const auto now = fs::file_time_type::clock::now();
    for (int d = 0; d < kDistinct; ++d) {
      // The photo at 12 megapixels, each variant cropped differently.
      const int inset = d * 40;
      auto larger = gfx::scaleImage(*photo, 4000 + 2 * inset, 3000 + 2 * inset, 1);
      const fnd::Data jpeg = larger ? gfx::encodeJPEG(*gfx::scaleImage(*larger, 4000, 3000, 1), 90) : fnd::Data{};
      if (jpeg.empty()) {
        error = "cannot encode the library's photos";
        return;
      }
      for (int i = d; i < kPhotos; i += kDistinct) {
        const fs::path path = pictures / ("IMG_" + std::to_string(10000 + i) + ".jpg");
        if (!fnd::writeFileAtomically(path, jpeg, fnd::AtomicWriteOptions{0644, false})) {
          error = "cannot write the library";
          return;
        }
        fs::last_write_time(path, now - std::chrono::seconds(i));
      }
    }
  }
  ~Library() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

Library& library(benchmark::State& state) {
  static Library made;
  if (!made.error.empty()) state.SkipWithError(made.error.c_str());
  return made;
}

fs::path thumbnails() { return fnd::cacheRoot() / "thumbnails"; }

std::vector<fs::path> cacheFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(thumbnails(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

// Opens the picker on the library and serves the main queue until every
// thumbnail of the first screen is shown; returns how many that is.
size_t openAndWait(const Library& library, std::shared_ptr<PXPhotoPickerViewController>& picker,
                   std::shared_ptr<ui::Window>& window) {
  const gfx::Size screen = ui::mainScreen().size;
  picker = std::make_shared<PXPhotoPickerViewController>(library.pictures);
  window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, screen.width, screen.height));
  window->setRootViewController(picker);
  window->makeKeyAndVisible();
  window->layoutAndDisplayIfNeeded();
  dispatch::runUntil([&] { return picker->visibleCellsWaiting() == 0; }, 120);
  size_t shown = 0;
  for (size_t i = 0; picker->cellAtIndex(i); ++i) {
    const gfx::Rect frame = picker->cellFrame(i);
    if (frame.minY() < picker->gridView()->bounds().height() && picker->cellAtIndex(i)->currentImage()) ++shown;
  }
  return shown;
}

// Lets the rows beside the screen finish too, so nothing is still written
// when the next run starts.
void close(std::shared_ptr<PXPhotoPickerViewController>& picker, std::shared_ptr<ui::Window>& window) {
  dispatch::runUntil([&] { return !picker->isMakingThumbnails(); }, 120);
  window.reset();
  picker.reset();
  dispatch::runPending();
}

void BM_PickerFirstScreenCold(benchmark::State& state) {
  Library& lib = library(state);
  if (!lib.error.empty()) return;
  std::shared_ptr<PXPhotoPickerViewController> picker;
  std::shared_ptr<ui::Window> window;
  size_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(thumbnails(), ec);
    state.ResumeTiming();
    shown = openAndWait(lib, picker, window);
    state.PauseTiming();
    close(picker, window);
    state.ResumeTiming();
  }
  // What the last run left in the cache, checked against the photos.
  size_t keyed = 0;
  const std::vector<fs::path> files = cacheFiles();
  for (const fs::path& file : files) {
    const auto bytes = fnd::readFile(file, 1 << 22);
    gfx::PngText text;
    if (!bytes || !gfx::decodePNG(bytes->data(), bytes->size(), &text)) continue;
    std::string uri, mtime;
    for (const auto& [key, value] : text) {
      if (key == "Thumb::URI") uri = value;
      if (key == "Thumb::MTime") mtime = value;
    }
    for (int i = 0; i < kPhotos; ++i) {
      const fs::path photo = lib.pictures / ("IMG_" + std::to_string(10000 + i) + ".jpg");
      if (gfx::fileURI(photo) != uri) continue;
      struct stat st{};
      if (::stat(photo.c_str(), &st) == 0 && std::to_string(st.st_mtime) == mtime) ++keyed;
      break;
    }
  }
  state.counters["shown"] = double(shown);
  state.counters["written"] = double(files.size());
  state.counters["keyed"] = double(keyed);
}
BENCHMARK(BM_PickerFirstScreenCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PickerFirstScreenCached(benchmark::State& state) {
  Library& lib = library(state);
  if (!lib.error.empty()) return;
  std::shared_ptr<PXPhotoPickerViewController> picker;
  std::shared_ptr<ui::Window> window;
  openAndWait(lib, picker, window);  // fills the cache
  close(picker, window);
  std::vector<std::pair<fs::path, fs::file_time_type>> before;
  for (const fs::path& file : cacheFiles()) before.emplace_back(file, fs::last_write_time(file));
  size_t shown = 0;
  for (auto _ : state) {
    shown = openAndWait(lib, picker, window);
    state.PauseTiming();
    close(picker, window);
    state.ResumeTiming();
  }
  size_t rewritten = 0;
  for (const auto& [file, time] : before) rewritten += fs::last_write_time(file) != time ? 1 : 0;
  state.counters["shown"] = double(shown);
  state.counters["rewritten"] = double(rewritten);
}
BENCHMARK(BM_PickerFirstScreenCached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The bytes of the first screen's photos read whole, as a decoder at full
// size would need them: the floor that reading alone sets.
void BM_ReadFirstScreenFiles(benchmark::State& state) {
  Library& lib = library(state);
  if (!lib.error.empty()) return;
  std::shared_ptr<PXPhotoPickerViewController> picker;
  std::shared_ptr<ui::Window> window;
  const size_t shown = openAndWait(lib, picker, window);
  const std::vector<fs::path> files(picker->files().begin(), picker->files().begin() + long(shown));
  close(picker, window);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const fs::path& file : files) {
      const auto data = fnd::readFile(file, size_t{64} << 20);
      bytes += data ? data->size() : 0;
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["files"] = double(files.size());
}
BENCHMARK(BM_ReadFirstScreenFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
