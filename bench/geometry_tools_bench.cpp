// The geometry tools on a 12-megapixel photo, beside the copy pass of the
// same run (BM_CopyPass/4000/3000):
//   - opening a tool: its input made at full size on the main thread and
//     handed to its preview, which draws its first frame;
//   - one preview frame: what every drag or slider move redraws, the
//     full-size texture fitted into the 375 x 667 screen at scale 2 with the
//     tool's guides.
// Each figure includes the GL finish of its work.
//
// Rerun: build/bench/fotavia_bench_geometry_tools

#include <memory>

#include "bench/bench_support.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "panels/geometry/crop_panel.h"
#include "platform/ui/screen.h"

namespace {

void twelveMegapixels(benchmark::internal::Benchmark* b) {
  b->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// The photo as the intake leaves it: an image, its texture not yet made.
void setFreshPhoto(const benchmark::State& state) {
  PXCoreDataManager::sharedSingleton().setOriginalImage(
      PXImageWrapper::initWithUIImage(benchsupport::newPhotoImage(state)));
}

std::shared_ptr<PXCrop2PreviewView> cropView() {
  const gfx::Size screen = ui::mainScreen().size;
  return PXPreviewView::makePreviewView<PXCrop2PreviewView>(
      gfx::makeRect(0, 0, screen.width, previewAreaHeight() - 60));
}

// Opening the crop tool: a clone of the photo, its texture made, the fit
// and the first frame. Cold: a photo just taken in, whose texture is
// uploaded now; warm: reopened, the texture already resident.
void BM_CropToolOpening(benchmark::State& state, bool resident) {
  if (!benchsupport::useGL(state)) return;
  auto view = cropView();
  if (!view) {
    state.SkipWithError("no crop preview");
    return;
  }
  setFreshPhoto(state);
  for (auto _ : state) {
    if (!resident) {
      state.PauseTiming();
      view->setImage(nullptr);
      setFreshPhoto(state);
      benchsupport::finishGL();
      state.ResumeTiming();
    }
    view->setImage(geometryToolInput(PXGeometrySlot::Crop));
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
  view->setImage(nullptr);
  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
}
BENCHMARK_CAPTURE(BM_CropToolOpening, cold, false)->Apply(twelveMegapixels);
BENCHMARK_CAPTURE(BM_CropToolOpening, warm, true)->Apply(twelveMegapixels);

// One frame of a drag: the fitted photo, the "3x2" grid and the handles.
void BM_CropPreviewFrame(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  auto view = cropView();
  if (!view) {
    state.SkipWithError("no crop preview");
    return;
  }
  view->setImage(PXImageWrapper::initWithTexture(benchsupport::photoTexture(state)));
  view->setCropRectFromCropAspectRatioType(6);
  benchsupport::finishGL();
  for (auto _ : state) {
    view->redraw();
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_CropPreviewFrame)->Apply(twelveMegapixels);

}  // namespace
