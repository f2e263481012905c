// Opening the DIY filter panel over a Documents folder of many chain files:
// 2 000 valid chains of five steps (slider adjustments and a look-up table),
// and 5 000 empty files (damaged: no magic). Each iteration makes the panel
// as the menu does, puts its view in a window of the screen's size, lets it
// appear and draws the window once (the items' names on the screen):
// "shown_ms" runs to there. The thumbnails of the items on the screen are
// made after it (on the filter queue, or in the appearance itself where the
// panel makes every one there): "thumbnails_ms" runs from the start until
// every item on the screen has its thumbnail. "added_MB" is the rise of the
// process's resident peak over the iteration, "files" the files listed.
//
// BM_DIYPanelScrollThrough opens the panel over the 2 000 chains in a window
// drawn by the headless host (GL, as the program draws its frames), waits
// for the first screen's thumbnails, then scrolls the strip to its end and
// back half a screen at a time, each step's files read, thumbnails made and
// frame drawn: "first_screen_MB" is the resident size (VmRSS) with the first
// screen shown, "scrolled_MB" the same once back at the start, "added_MB"
// their difference (what scrolling left behind), "scroll_ms" the way there
// and back.
//
// The homes are made in a temporary folder when the program starts and
// removed when it ends.
//
//   scripts/bench fotavia_bench_diy_listing

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/register_filters.h"
#include "history/diy_filter_panel_view_controller.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/file_io.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::lookupTable;
using benchsupport::slider;

constexpr int kValidFiles = 2000;
constexpr int kEmptyFiles = 5000;

// The two Documents folders, each under a home of its own.
struct Homes {
  fs::path root;
  std::string error;

  Homes() {
    char pattern[] = "/tmp/fotavia-diy-listing-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    registerAllFilterClasses();
    const PXDIYFilter::FilterList steps = {slider<PXBrightnessFilter>(1.05f), slider<PXContrastFilter>(1.1f),
                                           lookupTable("lut_b3.tex", 0.8f), slider<PXSaturationFilter>(0.8f),
                                           slider<PXGammaFilter>(1.1f)};
    std::string reason;
    const fnd::Data chain = PXFilterIOManager::fileDataForFilterArray(steps, reason);
    if (chain.empty()) {
      error = "cannot write a chain: " + reason;
      return;
    }
    const fs::path valid = documents(false);
    const fs::path empty = documents(true);
    fs::create_directories(valid);
    fs::create_directories(empty);
    for (int i = 0; i < kValidFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Chain %04d.qtf", i);
      if (!fnd::writeFileAtomically(valid / name, chain, fnd::AtomicWriteOptions{0644, false})) {
        error = "cannot write the chains";
        return;
      }
    }
    for (int i = 0; i < kEmptyFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Empty %04d.qtf", i);
      std::ofstream(empty / name);
    }
  }
  ~Homes() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  fs::path home(bool empty) const { return root / (empty ? "empty" : "valid"); }
  fs::path documents(bool empty) const { return home(empty) / "Documents"; }
};

Homes& homes(benchmark::State& state) {
  static Homes made;
  if (!made.error.empty()) state.SkipWithError(made.error.c_str());
  return made;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Items whose frame lies on the window, and of them those still without a
// thumbnail.
size_t itemsWithoutThumbnailOnScreen(const PXDIYFilterPanelViewController& panel, const ui::Window& window) {
  size_t waiting = 0;
  const gfx::Rect screen = window.bounds();
  for (const auto& entry : panel.entries()) {
    if (!entry.item) continue;
    const gfx::Rect r = entry.item->convertRectToView(entry.item->bounds(), &window);
    const bool onScreen = r.maxX() > screen.minX() && r.minX() < screen.maxX();
    if (onScreen && !entry.item->image()) ++waiting;
  }
  return waiting;
}

void BM_DIYPanelListing(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  Homes& made = homes(state);
  if (!made.error.empty()) return;
  const bool empty = state.range(2) != 0;
  setenv("FOTAVIA_HOME", made.home(empty).c_str(), 1);
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(
      PXImageWrapper::initWithTexture(benchsupport::photoTexture(state)));
  const gfx::Size screen = ui::mainScreen().size;
  auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, screen.width, screen.height));
  window->makeKeyAndVisible();

  double shown = 0;
  double thumbnails = 0;
  double added = 0;
  size_t files = 0;
  for (auto _ : state) {
    benchsupport::resetPeakResident();
    const double before = benchsupport::peakResidentMB();
    const auto start = std::chrono::steady_clock::now();
    auto panel = std::make_shared<PXDIYFilterPanelViewController>();
    window->addSubview(panel->view());
    panel->viewWillAppear(false);
    window->layoutAndDisplayIfNeeded();
    shown += millisecondsSince(start);
    if (!dispatch::runUntil([&] { return itemsWithoutThumbnailOnScreen(*panel, *window) == 0; }, 120)) {
      state.SkipWithError("the thumbnails on the screen were not made in time");
      break;
    }
    thumbnails += millisecondsSince(start);
    window->layoutAndDisplayIfNeeded();
    added += benchsupport::peakResidentMB() - before;
    files = panel->entries().size() - 1;

    state.PauseTiming();
    panel->view()->removeFromSuperview();
    panel.reset();
    filterQueue()->sync([] {});
    dispatch::runPending();
    state.ResumeTiming();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["shown_ms"] = shown / n;
  state.counters["thumbnails_ms"] = thumbnails / n;
  state.counters["added_MB"] = added / n;
  state.counters["files"] = static_cast<double>(files);
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(nullptr);
}
BENCHMARK(BM_DIYPanelListing)
    ->ArgNames({"w", "h", "empty"})
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight, 0})
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The strip that scrolls the items: the widest scrolling content in the panel.
std::shared_ptr<ui::ScrollView> stripOf(const ui::View& view) {
  std::shared_ptr<ui::ScrollView> widest;
  for (const auto& sub : view.subviews()) {
    auto candidate = std::dynamic_pointer_cast<ui::ScrollView>(sub);
    if (!candidate) candidate = stripOf(*sub);
    if (candidate && (!widest || candidate->contentSize().width > widest->contentSize().width)) widest = candidate;
  }
  return widest;
}

void BM_DIYPanelScrollThrough(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  Homes& made = homes(state);
  if (!made.error.empty()) return;
  setenv("FOTAVIA_HOME", made.home(false).c_str(), 1);
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(
      PXImageWrapper::initWithTexture(benchsupport::photoTexture(state)));
  const gfx::Size screen = ui::mainScreen().size;
  auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, screen.width, screen.height));
  window->makeKeyAndVisible();
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->setWindow(window);
  // Every file and thumbnail asked for so far made, shown and drawn.
  const auto settle = [&] {
    for (int i = 0; i < 2; ++i) {
      filterQueue()->sync([] {});
      dispatch::runPending();
      host->renderFrame();
    }
  };

  double firstScreen = 0;
  double scrolled = 0;
  double scrollMs = 0;
  for (auto _ : state) {
    auto panel = std::make_shared<PXDIYFilterPanelViewController>();
    window->addSubview(panel->view());
    panel->viewWillAppear(false);
    if (!dispatch::runUntil(
            [&] {
              host->renderFrame();
              return itemsWithoutThumbnailOnScreen(*panel, *window) == 0;
            },
            120)) {
      state.SkipWithError("the thumbnails on the screen were not made in time");
      break;
    }
    settle();
    firstScreen = benchsupport::residentMB();
    const auto strip = stripOf(*panel->view());
    if (!strip) {
      state.SkipWithError("the panel has no strip");
      return;
    }
    const double step = strip->bounds().width() / 2;
    const double end = strip->maximumContentOffset().x;
    scrollMs = benchsupport::millisecondsOf([&] {
      for (double x = step; x < end + step; x += step) {
        strip->setContentOffset({std::min(x, end), 0});
        settle();
      }
      for (double x = end - step; x > -step; x -= step) {
        strip->setContentOffset({std::max(x, 0.0), 0});
        settle();
      }
    });
    settle();
    scrolled = benchsupport::residentMB();

    state.PauseTiming();
    panel->view()->removeFromSuperview();
    panel.reset();
    settle();
    state.ResumeTiming();
  }
  state.counters["first_screen_MB"] = firstScreen;
  state.counters["scrolled_MB"] = scrolled;
  state.counters["added_MB"] = scrolled - firstScreen;
  state.counters["scroll_ms"] = scrollMs;
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(nullptr);
}
BENCHMARK(BM_DIYPanelScrollThrough)
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
