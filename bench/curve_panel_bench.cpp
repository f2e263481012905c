// The curve tool over a folder of 3000 saved curves (and their order file),
// written into a scratch home when the program starts. Each figure starts
// when the tool's panel is made and its view loaded into a window, as the
// adjust menu does, and serves the main queue and draws frames as the
// program's loop would:
//
// - BM_CurvePanelFirstShown: until every curve cell on the bar's screen
//   width shows its thumbnail ("shown" counts them; "cells" is how many
//   cells exist as views then). Wall time, milliseconds.
// - BM_CurvePanelMemory: one opening in a process of its own, after one
//   opening of a folder of one curve (fonts, programs and the photo's
//   thumbnail made once, as by any tool before): "first_shown_ms" as above,
//   "done_ms" until the render queue has nothing more for the panel,
//   "added_MB" the growth of the resident peak over the resident size before
//   the opening, "resident_MB" the resident size once done.
//
// The photo is the benchmark photo at preview size, as after a photo is
// opened. BM_CopyPass (render_bench.cpp) is the yardstick of the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "panels/adjust/curve_files.h"
#include "panels/adjust/curve_panel.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/paths.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/window.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCurves = 3000;

// A home whose Documents hold `count` curves, each listed: made once per
// count and removed when the program ends, or one a parent process made.
struct CurveHome {
  fs::path root;
  std::string error;
  bool owned = false;

  explicit CurveHome(fs::path made) : root(std::move(made)) {}
  explicit CurveHome(int count) : owned(true) {
    char pattern[] = "/tmp/fotavia-curve-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      error = "no temporary folder";
      return;
    }
    root = pattern;
    const fs::path documents = root / "Documents";
    fs::create_directories(documents);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Curve %04d", i + 1);
      const double lift = 40 + (i * 37) % 180;
      const std::array<PXCurvePoints, PXCurveChannelCount> curves = {
          PXCurvePoints{{0, 0}, {128, lift}, {255, 255}}, PXCurvePoints{{0, 0}, {255, 255}},
          PXCurvePoints{{0, double(i % 40)}, {255, 255}}, PXCurvePoints{{0, 0}, {255, 255 - double(i % 50)}}};
      if (!fnd::writeFileAtomically(documents / (std::string(name) + ".crv"), curvefiles::curveFileData(name, curves),
                                    fnd::AtomicWriteOptions{0644, false})) {
        error = "cannot write the curves";
        return;
      }
      names.push_back(name);
    }
    if (!fnd::writeFileAtomically(documents / "curvelist.lst", curvefiles::curveNameListData(names))) {
      error = "cannot write the curve list";
    }
  }
  ~CurveHome() {
    std::error_code ec;
    if (owned && !root.empty()) fs::remove_all(root, ec);
  }
  void use() const { setenv("FOTAVIA_HOME", root.c_str(), 1); }
};

CurveHome& home(int count) {
  if (count == 1) {
    static CurveHome one(1);
    return one;
  }
  static CurveHome many(kCurves);
  return many;
}

bool homesMade(benchmark::State& state) {
  for (int count : {1, kCurves}) {
    if (!home(count).error.empty()) {
      state.SkipWithError(home(count).error.c_str());
      return false;
    }
  }
  return true;
}

void collectCells(const ui::View& view, std::vector<std::shared_ptr<PXActionBarChooseListItem>>& out) {
  for (const auto& sub : view.subviews()) {
    if (auto cell = std::dynamic_pointer_cast<PXActionBarChooseListItem>(sub)) out.push_back(cell);
    collectCells(*sub, out);
  }
}

struct Cells {
  size_t made = 0;
  size_t onScreen = 0;
  size_t shown = 0;  // on screen, with a thumbnail
};

// The bar's cells: those that exist as views, those within the bar's width,
// and of these those that show a thumbnail.
Cells cellsOf(const PXCurvePanelViewController& panel) {
  Cells cells;
  const auto bar = panel.customCurveActionBar();
  if (!bar) return cells;
  std::vector<std::shared_ptr<PXActionBarChooseListItem>> found;
  collectCells(*bar, found);
  cells.made = found.size();
  const gfx::Rect area = bar->bounds();
  for (const auto& cell : found) {
    const gfx::Rect r = cell->convertRectToView(cell->bounds(), bar.get());
    if (r.maxX() <= area.minX() || r.minX() >= area.maxX()) continue;
    ++cells.onScreen;
    if (cell->image()) ++cells.shown;
  }
  return cells;
}

bool setUp(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return false;
  registerAllFilterClasses();
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(
      PXImageWrapper::initWithTexture(benchsupport::photoTexture(state)));
  return true;
}

// The panel on a screen of its own, drawn as the program draws its frames.
struct Shown {
  std::shared_ptr<PXCurvePanelViewController> panel;
  std::shared_ptr<ui::Window> window;
  std::unique_ptr<ui::HeadlessHost> host;
  bool complete = false;  // the first screen showed its thumbnails in time
};

// Opens the panel and serves the main queue, drawing a frame each turn,
// until its first screen of cells shows thumbnails.
Shown openUntilShown(Cells& cells) {
  Shown shown;
  shown.panel = std::make_shared<PXCurvePanelViewController>();
  shown.window = std::make_shared<ui::Window>();
  shown.window->addSubview(shown.panel->view());
  shown.window->makeKeyAndVisible();
  shown.host = ui::HeadlessHost::create(uiGLContext());
  shown.host->setWindow(shown.window);
  shown.complete = dispatch::runUntil(
      [&] {
        shown.host->renderFrame();
        cells = cellsOf(*shown.panel);
        return cells.onScreen > 0 && cells.shown == cells.onScreen;
      },
      600);
  return shown;
}

// Everything the panel queued done and drawn.
void settle(Shown& shown) {
  for (int i = 0; i < 3; ++i) {
    filterQueue()->sync([] {});
    dispatch::runPending();
    shown.host->renderFrame();
  }
}

// The panel let go.
void finish(Shown& shown) {
  settle(shown);
  shown = {};
  dispatch::runPending();
}

void BM_CurvePanelFirstShown(benchmark::State& state) {
  if (!homesMade(state) || !setUp(state)) return;
  home(kCurves).use();
  Cells cells;
  for (auto _ : state) {
    Shown shown = openUntilShown(cells);
    state.PauseTiming();
    const bool complete = shown.complete;
    finish(shown);
    state.ResumeTiming();
    if (!complete) {
      state.SkipWithError("the first screen of thumbnails did not show");
      break;
    }
  }
  state.counters["curves"] = kCurves;
  state.counters["cells"] = static_cast<double>(cells.made);
  state.counters["shown"] = static_cast<double>(cells.shown);
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(nullptr);
}
BENCHMARK(BM_CurvePanelFirstShown)
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Measured in a fresh process (the parent only reads its figures), so that
// nothing an earlier benchmark left resident counts.
constexpr const char* kChildVariable = "FOTAVIA_CURVE_BENCH_CHILD";

void BM_CurvePanelMemory(benchmark::State& state) {
  if (const char* child = std::getenv(kChildVariable)) {
    // The child: the parent's two homes, then the file its figures go to.
    std::istringstream request(child);
    std::string many, one, resultPath;
    request >> many >> one >> resultPath;
    const CurveHome manyCurves{fs::path(many)};
    const CurveHome oneCurve{fs::path(one)};
    for (auto _ : state) {
      if (!setUp(state)) return;
      oneCurve.use();
      Cells cells;
      Shown warm = openUntilShown(cells);
      finish(warm);
      manyCurves.use();
      const double before = benchsupport::residentMB();
      benchsupport::resetPeakResident();
      const double shownMs = benchsupport::millisecondsOf([&] { warm = openUntilShown(cells); });
      const double doneMs = shownMs + benchsupport::millisecondsOf([&] { settle(warm); });
      // No figures when the screen never showed: the parent says so.
      if (warm.complete) std::ofstream(resultPath) << shownMs << " " << doneMs << " " << benchsupport::peakResidentMB() - before << " "
                                << benchsupport::residentMB() << " " << cells.made << " " << cells.shown;
      finish(warm);
    }
    return;
  }
  if (!homesMade(state)) return;
  std::string written;
  for (auto _ : state) {
    written = benchsupport::runInFreshProcess(
        kChildVariable, home(kCurves).root.string() + " " + home(1).root.string(), "BM_CurvePanelMemory");
  }
  std::istringstream figures(written);
  double shownMs = 0, doneMs = 0, added = 0, resident = 0, made = 0, shown = 0;
  if (!(figures >> shownMs >> doneMs >> added >> resident >> made >> shown)) {
    state.SkipWithError("the measuring process gave no figures");
    return;
  }
  state.counters["first_shown_ms"] = shownMs;
  state.counters["done_ms"] = doneMs;
  state.counters["added_MB"] = added;
  state.counters["resident_MB"] = resident;
  state.counters["cells"] = made;
  state.counters["shown"] = shown;
}
BENCHMARK(BM_CurvePanelMemory)
    ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
