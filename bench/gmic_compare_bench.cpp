// The woodcut beside G'MIC's black-and-white stencil ("stencilbw", its
// defaults 15,10: edges, quantisation to three levels, a blur and a strong
// sharpen), in one process, on the same photo in memory: our texture
// (resident, as the edit stack keeps it) and G'MIC's planar float copy of its
// RGB, through libgmic (Debian's libgmic-dev, a benchmark-only dependency
// that scripts/bench installs). G'MIC works on a fresh copy of the photo
// each round (it replaces its input with the result); the copy is made
// outside the timed part.
//
// Each iteration is one round that runs, in turns, our copy pass, our
// woodcut and G'MIC's stencil, so a change of load hits both sides alike.
// The counters are medians over the rounds:
//   ours_ms, gmic_ms   the look on each side
//   ours/gmic          below 1 is faster than G'MIC
//   ours/copy          our look against our copy pass of the round
// The time column is ours (manual time).
//
// Rerun: scripts/bench fotavia_bench_gmic [--benchmark_filter=...]

#include <gmic.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "filters/art/hatching.h"
#include "filters/art/woodcut.h"
#include "filters/lut/lut_names.h"

namespace {

using benchsupport::median;
using benchsupport::millisecondsOf;
using benchsupport::setWoodcut;

// The photo as G'MIC holds an image: floats 0..255, one plane per channel.
std::vector<float> planarPhoto(const benchmark::State& state) {
  const std::vector<uint8_t>& rgbx = benchsupport::photoPixels(state);
  const size_t pixels = size_t(benchsupport::width(state)) * size_t(benchsupport::height(state));
  std::vector<float> planes(pixels * 3);
  for (size_t i = 0; i < pixels && i * 4 + 2 < rgbx.size(); ++i) {
    for (size_t c = 0; c < 3; ++c) planes[c * pixels + i] = rgbx[i * 4 + c];
  }
  return planes;
}

void BM_VsGmicWoodcut(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto photo = benchsupport::photoTexture(state);
  if (!photo) {
    state.SkipWithError("no test photo");
    return;
  }
  const int width = benchsupport::width(state), height = benchsupport::height(state);
  const std::vector<float> planes = planarPhoto(state);
  PXWoodcutFilter woodcut;
  setWoodcut(woodcut);
  gmic interpreter;
  gmic_list<char> names;
  gmic_list<float> images;
  const auto fillInput = [&] {
    images.assign(1);
    images[0].assign(unsigned(width), unsigned(height), 1, 3);
    std::copy(planes.begin(), planes.end(), images[0]._data);
  };
  const auto runGmic = [&] {
    try {
      interpreter.run("stencilbw 15,10", images, names);
      return images._width == 1 && images[0]._width == unsigned(width);
    } catch (gmic_exception& e) {
      std::fprintf(stderr, "gmic: %s\n", e.what());
      return false;
    }
  };
  const auto runOurs = [&] {
    auto image = PXImageWrapper::initWithTexture(photo);
    woodcut.process(*image);
    benchsupport::finishGL();
  };
  const auto copyPass = [&] {
    auto image = PXImageWrapper::initWithTexture(photo);
    runFilterPass(*image, "base", {});
    benchsupport::finishGL();
  };
  // One untimed run of each: programs compiled, targets pooled, G'MIC's
  // library of commands read.
  copyPass();
  runOurs();
  fillInput();
  if (!runGmic()) {
    state.SkipWithError("G'MIC failed");
    return;
  }
  std::vector<double> ours, theirs, copies;
  bool failed = false;
  for (auto _ : state) {
    copies.push_back(millisecondsOf(copyPass));
    const double mine = millisecondsOf(runOurs);
    ours.push_back(mine);
    fillInput();
    theirs.push_back(millisecondsOf([&] { failed |= !runGmic(); }));
    state.SetIterationTime(mine / 1000);
  }
  if (failed) state.SkipWithError("G'MIC failed");
  const double o = median(ours), g = median(theirs), c = median(copies);
  state.counters["ours_ms"] = o;
  state.counters["gmic_ms"] = g;
  state.counters["ours/gmic"] = g > 0 ? o / g : 0;
  state.counters["ours/copy"] = c > 0 ? o / c : 0;
  state.counters["copy_ms"] = c;
}
BENCHMARK(BM_VsGmicWoodcut)->Apply([](auto* b) {
  b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
  b->Args({benchsupport::kPreviewWidth, benchsupport::kPreviewHeight});
  b->Args({benchsupport::kTwelveMegapixelWidth, benchsupport::kTwelveMegapixelHeight});
});

}  // namespace
