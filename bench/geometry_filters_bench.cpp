// The geometry filters on a photo texture, at the preview size and at 12
// megapixels, beside a plain copy pass (the program "base" drawn once into a
// target of the photo's size, as every GPU filter pays at least once),
// measured the same two ways:
//   - Cold: the first call in a fresh process of this program, as after
//     launch: the program still to build, no texture in the pool, the
//     target's memory new. Each iteration starts one process, which sets up
//     GL and the photo untimed and reports the one call back.
//   - Warm: after one untimed call, as when the user renders again: the
//     program built, the output's texture back from the pool.
// Every figure includes the GL finish of its work.
//
// Rerun: build/bench/fotavia_bench_filters --benchmark_filter='BM_Geometry'

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/matrix.h"
#include "filters/geometry/geometry_filters.h"


namespace {

// The centre four fifths of the photo, as a typical crop.
std::shared_ptr<PXFilter> makeCrop(int w, int h) {
  auto crop = std::make_shared<PXCropFilter>();
  crop->parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
  const float rect[4] = {std::round(w * 0.1f), std::round(h * 0.1f), std::round(w * 0.8f), std::round(h * 0.8f)};
  crop->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rect, 4, "cropRect");
  return crop;
}

std::shared_ptr<PXFilter> makeRotate(int, int) {
  auto rotate = std::make_shared<PXRotateFilter>();
  float matrix[16];
  matrixRotationZ(matrix, static_cast<float>(std::numbers::pi / 2));
  rotate->parameterValueContainer()->setIntValue_forParameter(1, "rotationCount");
  rotate->parameterValueContainer()->setFloat32CArrayValue_count_forParameter(matrix, 16, "transformMatrix");
  return rotate;
}

std::shared_ptr<PXFilter> makeStraighten(int, int) {
  auto straight = std::make_shared<PXStraightFilter>();
  straight->parameterValueContainer()->setFloatValue_forParameter(0.1f, "rotationRadians");
  return straight;
}

std::shared_ptr<PXFilter> makePerspectiveCorrection(int, int) {
  auto perspective = std::make_shared<PXPerspectiveCorrectionFilter>();
  auto& parameters = *perspective->parameterValueContainer();
  parameters.setIntValue_forParameter(0, "perspectiveCorrectionType");
  parameters.setFloatValue_forParameter(0.3f, "rotationRadians");
  parameters.setFloatValue_forParameter(1.25f, "widthRatioOfRenderTargetToGridRect");
  parameters.setFloatValue_forParameter(1.25f, "heightRatioOfRenderTargetToGridRect");
  return perspective;
}

// What is measured: a geometry filter, or (make null) the copy pass.
struct Subject {
  const char* name;
  std::shared_ptr<PXFilter> (*make)(int w, int h);
};

const Subject kSubjects[] = {
    {"CopyPass", nullptr},
    {"Crop", makeCrop},
    {"Rotate", makeRotate},
    {"Straighten", makeStraighten},
    {"PerspectiveCorrection", makePerspectiveCorrection},
};

const Subject* subjectNamed(std::string_view name) {
  for (const Subject& subject : kSubjects) {
    if (name == subject.name) return &subject;
  }
  return nullptr;
}

// One render of the photo texture, finished.
void renderOnce(PXFilter* filter, const std::shared_ptr<PXTexture>& photo) {
  auto image = PXImageWrapper::initWithTexture(photo);
  if (filter) {
    filter->process(*image);
  } else {
    runFilterPass(*image, "base", {});
  }
  benchsupport::finishGL();
}

void BM_GeometryWarm(benchmark::State& state, const Subject* subject) {
  if (!benchsupport::useGL(state)) return;
  const auto photo = benchsupport::photoTexture(state);
  const auto filter = subject->make ? subject->make(benchsupport::width(state), benchsupport::height(state)) : nullptr;
  renderOnce(filter.get(), photo);
  for (auto _ : state) renderOnce(filter.get(), photo);
  benchsupport::reportPixels(state);
}

// ---------------------------------------------------------------- cold

// Set in a process started for one first call: "<subject> <width> <height> <result file>".
constexpr const char* kFirstCallVariable = "FOTAVIA_BENCH_FIRST_CALL";

// The seconds of the subject's first call in a fresh process of this
// program; negative when the process gave no figure.
double firstCallInFreshProcess(const Subject& subject, int width, int height) {
  std::istringstream result(benchsupport::runInFreshProcess(
      kFirstCallVariable, std::string(subject.name) + " " + std::to_string(width) + " " + std::to_string(height),
      "^first_call/"));
  double seconds = -1;
  if (!(result >> seconds)) seconds = -1;
  return seconds;
}

void BM_GeometryCold(benchmark::State& state, const Subject* subject) {
  for (auto _ : state) {
    const double seconds =
        firstCallInFreshProcess(*subject, benchsupport::width(state), benchsupport::height(state));
    if (seconds < 0) {
      state.SkipWithError("the fresh process gave no figure");
      return;
    }
    state.SetIterationTime(seconds);
  }
  benchsupport::reportPixels(state);
}

// In a process started by firstCallInFreshProcess, the one benchmark it
// runs: GL and the photo texture made untimed, then one call timed.
[[maybe_unused]] const bool kFirstCallRegistered = [] {
  const char* request = std::getenv(kFirstCallVariable);
  if (!request) return false;
  char name[64] = {};
  int width = 0;
  int height = 0;
  char path[256] = {};
  if (std::sscanf(request, "%63s %d %d %255s", name, &width, &height, path) != 4) return false;
  const Subject* subject = subjectNamed(name);
  if (!subject) return false;
  const std::string resultPath = path;
  benchmark::RegisterBenchmark("first_call",
                               [subject, resultPath](benchmark::State& state) {
                                 if (!benchsupport::useGL(state)) return;
                                 const auto photo = benchsupport::photoTexture(state);
                                 const auto filter = subject->make ? subject->make(benchsupport::width(state),
                                                                                   benchsupport::height(state))
                                                                   : nullptr;
                                 benchsupport::finishGL();
                                 for (auto _ : state) {
                                   const auto start = std::chrono::steady_clock::now();
                                   renderOnce(filter.get(), photo);
                                   const std::chrono::duration<double> took =
                                       std::chrono::steady_clock::now() - start;
                                   std::ofstream(resultPath) << took.count() << "\n";
                                 }
                               })
      ->Args({width, height})
      ->Iterations(1);
  return true;
}();

void coldAndWarm() {
  for (const Subject& subject : kSubjects) {
    const std::string name = std::string("BM_Geometry") + subject.name;
    // The sizes of atPreviewAndTwelveMegapixels, timed by the processes.
    benchmark::RegisterBenchmark((name + "Cold").c_str(), BM_GeometryCold, &subject)
        ->ArgNames({"w", "h"})
        ->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight})
        ->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark((name + "Warm").c_str(), BM_GeometryWarm, &subject)
        ->Apply(benchsupport::atPreviewAndTwelveMegapixels);
  }
}

// Not in the process of one first call, where nothing else may run first.
[[maybe_unused]] const bool kColdAndWarmRegistered = [] {
  if (std::getenv(kFirstCallVariable)) return false;
  coldAndWarm();
  return true;
}();

}  // namespace
