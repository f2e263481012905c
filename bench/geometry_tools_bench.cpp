// The geometry tools on a 12-megapixel photo, beside the copy pass of the
// same run (BM_CopyPass/4000/3000):
//   - opening a tool: its input made at full size on the main thread and
//     handed to its preview, which draws its first frame;
//   - one preview frame: what every drag, animation tick or slider move
//     redraws, the full-size texture fitted into the 375 x 667 screen at
//     scale 2 with the tool's guides.
// The later tools' inputs and frames run with crop "3x2", a quarter turn, a
// 10 degree straighten and a 15 degree horizontal correction in the slots,
// so each input runs through every earlier slot.
// Each figure includes the GL finish of its work.
//
// Rerun: build/bench/fotavia_bench_geometry_tools

#include <cmath>
#include <memory>
#include <numbers>

#include "bench/bench_support.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "filters/register_filters.h"
#include "engine/filter_parameter.h"
#include "engine/matrix.h"
#include "filters/geometry/geometry_filters.h"
#include "panels/geometry/crop2_panel.h"
#include "panels/geometry/rotate2_panel.h"
#include "panels/geometry/perspective_correction_panels.h"
#include "panels/geometry/straight_panel.h"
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

// The slots every later tool's input runs through.
void fillSlots(const benchmark::State& state) {
  registerAllFilterClasses();
  setFreshPhoto(state);
  PXFilterManager& edits = PXFilterManager::sharedSingleton();
  edits.reset();
  const double w = benchsupport::width(state);
  const double h = benchsupport::height(state);
  auto crop = std::make_shared<PXCropFilter>();
  crop->parameterValueContainer()->setIntValue_forParameter(6, "cropAspectRatioType");
  const float rect[4] = {0, static_cast<float>(std::round((h - w * 2 / 3) / 2)), static_cast<float>(w),
                         static_cast<float>(std::round(w * 2 / 3))};
  crop->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rect, 4, "cropRect");
  edits.setCropFilter(crop);
  auto rotate = std::make_shared<PXRotateFilter>();
  float quarter[16];
  matrixRotationZ(quarter, -std::numbers::pi_v<float> / 2);
  rotate->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(quarter, 16, "transformMatrix");
  rotate->parameterValueContainer()->setIntValue_forParameter(1, "rotationCount");
  edits.setRotateFilter(rotate);
  auto straight = std::make_shared<PXStraightFilter>();
  straight->parameterValueContainer()->setFloatValue_forParameter(float(10 * std::numbers::pi / 180),
                                                                  "rotationRadians");
  edits.setStraightFilter(straight);
  auto horizontal = std::make_shared<PXPerspectiveCorrectionFilter>();
  PXFilterParameterValueContainer& settings = *horizontal->parameterValueContainer();
  settings.setIntValue_forParameter(0, "perspectiveCorrectionType");
  settings.setFloatValue_forParameter(float(15 * std::numbers::pi / 180), "rotationRadians");
  settings.setFloatValue_forParameter(1.1f, "widthRatioOfRenderTargetToGridRect");
  settings.setFloatValue_forParameter(1.05f, "heightRatioOfRenderTargetToGridRect");
  edits.setHorizontalPerspectiveCorrectionFilter(horizontal);
}

void clearSlots() {
  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
  PXFilterManager::sharedSingleton().reset();
}

// A tool's input: the photo through every slot before the tool's own, at
// full size, on the main thread (the photo's texture already resident).
void BM_GeometryToolInput(benchmark::State& state, PXGeometrySlot slot) {
  if (!benchsupport::useGL(state)) return;
  fillSlots(state);
  PXCoreDataManager::sharedSingleton().originalImage()->getTexture();
  for (auto _ : state) {
    auto input = geometryToolInput(slot);
    benchmark::DoNotOptimize(input ? input->getTexture() : nullptr);
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
  clearSlots();
}
BENCHMARK_CAPTURE(BM_GeometryToolInput, rotate, PXGeometrySlot::Rotate)->Apply(twelveMegapixels);
BENCHMARK_CAPTURE(BM_GeometryToolInput, straighten, PXGeometrySlot::Straight)->Apply(twelveMegapixels);
BENCHMARK_CAPTURE(BM_GeometryToolInput, horizontal, PXGeometrySlot::HorizontalPerspectiveCorrection)
    ->Apply(twelveMegapixels);
BENCHMARK_CAPTURE(BM_GeometryToolInput, vertical, PXGeometrySlot::VerticalPerspectiveCorrection)
    ->Apply(twelveMegapixels);

gfx::Rect previewFrame() { return gfx::makeRect(0, 0, ui::mainScreen().size.width, previewAreaHeight()); }

// One tick of the rotate preview's animation (a flip half way: the 3-D turn
// under the widened field of view).
void BM_RotatePreviewFrame(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  auto view = PXPreviewView::makePreviewView<PXRotate2PreviewView>(previewFrame());
  if (!view) {
    state.SkipWithError("no rotate preview");
    return;
  }
  view->setImage(PXImageWrapper::initWithTexture(benchsupport::photoTexture(state)));
  benchsupport::finishGL();
  for (auto _ : state) {
    // A flip that has run its course starts again (nothing drawn), so that
    // every timed tick draws a turned frame.
    if (!view->isAnimating()) view->flipHorizontal();
    view->animatingRotation();
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_RotatePreviewFrame)->Apply(twelveMegapixels);

// One slider move of the straighten and perspective previews: the turn, the
// kept grid and the frame.
template <class View>
void BM_SliderPreviewFrame(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  auto view = PXPreviewView::makePreviewView<View>(previewFrame());
  if (!view) {
    state.SkipWithError("no preview");
    return;
  }
  view->setImage(PXImageWrapper::initWithTexture(benchsupport::photoTexture(state)));
  benchsupport::finishGL();
  int i = 0;
  for (auto _ : state) {
    view->setRotationRadians(0.1 + 0.001 * (i++ % 100));
    benchsupport::finishGL();
  }
  benchsupport::reportPixels(state);
}
BENCHMARK(BM_SliderPreviewFrame<PXStraightPreviewView>)->Name("BM_StraightenPreviewFrame")->Apply(twelveMegapixels);
BENCHMARK(BM_SliderPreviewFrame<PXPerspectiveCorrectionPreviewView>)
    ->Name("BM_PerspectivePreviewFrame")
    ->Apply(twelveMegapixels);

}  // namespace
