// The geometry filters on a photo texture, at the preview size and at 12
// megapixels, to be read beside BM_CopyPass. Crop and straighten are one
// pass each onto a smaller target, so they should cost less than the copy
// pass; perspective correction is three passes (the projection target 1.25
// times the photo on each side), rotate one pass of the full size.

#include <cmath>
#include <numbers>

#include "bench/bench_support.h"
#include "engine/image_wrapper.h"
#include "engine/matrix.h"
#include "filters/geometry/geometry.h"

namespace {

// The centre four fifths of the photo, as a typical crop.
void BM_Crop(benchmark::State& state) {
  const auto w = static_cast<float>(benchsupport::width(state));
  const auto h = static_cast<float>(benchsupport::height(state));
  PXCropFilter crop;
  crop.parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
  const float rect[4] = {std::round(w * 0.1f), std::round(h * 0.1f), std::round(w * 0.8f), std::round(h * 0.8f)};
  crop.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rect, 4, "cropRect");
  benchsupport::runFilterOnPhoto(state, crop);
}

void BM_Rotate(benchmark::State& state) {
  PXRotateFilter rotate;
  float matrix[16];
  matrixRotationZ(matrix, static_cast<float>(std::numbers::pi / 2));
  rotate.parameterValueContainer()->setIntValue_forParameter(1, "rotationCount");
  rotate.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(matrix, 16, "transformMatrix");
  benchsupport::runFilterOnPhoto(state, rotate);
}

void BM_Straighten(benchmark::State& state) {
  PXStraightFilter straight;
  straight.parameterValueContainer()->setFloatValue_forParameter(0.1f, "rotationRadians");
  benchsupport::runFilterOnPhoto(state, straight);
}

void BM_PerspectiveCorrection(benchmark::State& state) {
  PXPerspectiveCorrectionFilter perspective;
  auto& parameters = *perspective.parameterValueContainer();
  parameters.setIntValue_forParameter(0, "perspectiveCorrectionType");
  parameters.setFloatValue_forParameter(0.3f, "rotationRadians");
  parameters.setFloatValue_forParameter(1.25f, "widthRatioOfRenderTargetToGridRect");
  parameters.setFloatValue_forParameter(1.25f, "heightRatioOfRenderTargetToGridRect");
  benchsupport::runFilterOnPhoto(state, perspective);
}

BENCHMARK(BM_Crop)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Rotate)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_Straighten)->Apply(benchsupport::atPreviewAndTwelveMegapixels);
BENCHMARK(BM_PerspectiveCorrection)->Apply(benchsupport::atPreviewAndTwelveMegapixels);

}  // namespace
