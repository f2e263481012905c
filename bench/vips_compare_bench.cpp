// Our operations beside libvips's, in one process, on the same pixels in
// memory: the benchmark photo at 12 megapixels (4000 x 3000), as our
// texture (resident, as the edit stack keeps it) and as libvips's RGB bytes
// (three bands, the form a photo has in libvips). Every libvips operation
// writes into one reused output buffer (vips_image_write into an image over
// that memory), with the operation cache off and 8 threads.
//
// Each benchmark is one comparison; each iteration is one round that runs,
// in turns, our copy pass, libvips's copy, our operation and libvips's, so a
// change of load hits both sides alike. The counters are medians over the
// rounds:
//   ours_ms, vips_ms      the operation on each side
//   ours/vips             below 1 is faster than libvips
//   ours/copy, vips/copy  each side against its own copy pass of the round
// The time column is ours (manual time, the median's neighbours around it).
//
// The first export in a process, and every export's peak memory, are taken
// in processes of their own (this program started again for one side), in
// turns: first_ms the first export, warm_ms the median of the later ones,
// first_peak_MB and later_peak_MB the process's peak resident memory
// during the first and the highest during any later one.
//
// Start to first photo here is the work inside the process (our JPEG decode
// and preview shrink, each also as a median of its own; libvips's thumbnail
// of the same JPEG from memory): the whole program's start is timed by
// bench/compare_with_vips.py.
//
// Rerun: scripts/bench fotavia_bench_vips [--benchmark_filter=...]

#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/curve_model.h"
#include "engine/filter_pass.h"
#include "engine/image_extensions.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/texture.h"
#include "filters/adjust/curve.h"
#include "filters/adjust/slider_adjustments.h"
#include "filters/geometry/geometry_filters.h"
#include "filters/lut/lookup.h"
#include "filters/register_filters.h"
#include "filters/shared/gaussian_blur.h"
#include "platform/dispatch/main_loop.h"
#include "platform/graphics/codec.h"


namespace {

using benchsupport::median;
using benchsupport::millisecondsOf;

using benchsupport::lookupTable;
using benchsupport::peakResidentMB;
using benchsupport::resetPeakResident;
using benchsupport::setUpChain;
using benchsupport::tearDownChain;

constexpr int kWidth = benchsupport::kTwelveMegapixelWidth;
constexpr int kHeight = benchsupport::kTwelveMegapixelHeight;
constexpr int kVipsThreads = 8;
constexpr int kRounds = 9;


// ---------------------------------------------------------------- libvips's side

bool startVips() {
  static const bool started = [] {
    if (VIPS_INIT("fotavia_bench_vips") != 0) return false;
    vips_cache_set_max(0);
    vips_concurrency_set(kVipsThreads);
    return true;
  }();
  return started;
}

// The photo as libvips's input, and the one buffer every result goes into.
struct VipsPhoto {
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> out;
  int width = 0;
  int height = 0;

  // The photo's pixels, first made of the benchmark's RGBX bytes.
  VipsImage* input() const {
    return vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR);
  }
};

const VipsPhoto& vipsPhoto(const benchmark::State& state) {
  static VipsPhoto photo;
  if (photo.rgb.empty()) {
    // Made from a photo of its own and not kept, so a process of libvips's
    // alone holds only libvips's pixels.
    const auto image = benchsupport::newPhotoImage(state);
    if (!image) return photo;
    const std::vector<uint8_t> rgbx = image->copyPixels(gfx::PixelLayout::RGBX);
    photo.width = benchsupport::width(state);
    photo.height = benchsupport::height(state);
    photo.rgb.resize(size_t(photo.width) * photo.height * 3);
    for (size_t i = 0, o = 0; i + 3 < rgbx.size(); i += 4, o += 3) {
      photo.rgb[o] = rgbx[i];
      photo.rgb[o + 1] = rgbx[i + 1];
      photo.rgb[o + 2] = rgbx[i + 2];
    }
    // Touched once, so no round pays its first page faults.
    photo.out.assign(photo.rgb.size(), 0);
  }
  return photo;
}

// Runs the pipeline that ends in `result` into the output buffer; takes
// the reference to `result`. False with the library's message on stderr.
bool writeToBuffer(VipsImage* result, std::vector<uint8_t>& out) {
  if (!result) return false;
  const size_t bytes = VIPS_IMAGE_SIZEOF_IMAGE(result);
  bool written = false;
  if (bytes <= out.size() && result->BandFmt == VIPS_FORMAT_UCHAR) {
    VipsImage* target =
        vips_image_new_from_memory(out.data(), bytes, result->Xsize, result->Ysize, result->Bands, VIPS_FORMAT_UCHAR);
    written = target && vips_image_write(result, target) == 0;
    if (target) g_object_unref(target);
  }
  g_object_unref(result);
  if (!written) std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
  vips_error_clear();
  return written;
}

// An operation on the photo: made from the input image (a new reference
// the caller drops), its result written to the buffer.
using VipsOperation = std::function<VipsImage*(VipsImage* input)>;

bool runVips(const VipsPhoto& photo, const VipsOperation& operation) {
  VipsImage* input = photo.input();
  VipsImage* result = input ? operation(input) : nullptr;
  if (input) g_object_unref(input);
  return writeToBuffer(result, const_cast<VipsPhoto&>(photo).out);
}

VipsImage* vipsCopy(VipsImage* input) {
  VipsImage* out = nullptr;
  return vips_copy(input, &out, nullptr) == 0 ? out : nullptr;
}

// A 256-entry table of one band (every band the same) or three.
VipsImage* tableImage(const std::vector<uint8_t>& entries, int bands) {
  VipsImage* memory = vips_image_new_from_memory_copy(entries.data(), entries.size(), 256, 1, bands,
                                                      VIPS_FORMAT_UCHAR);
  return memory;
}

VipsOperation mapThrough(std::vector<uint8_t> entries, int bands) {
  return [entries = std::move(entries), bands](VipsImage* input) -> VipsImage* {
    VipsImage* table = tableImage(entries, bands);
    VipsImage* out = nullptr;
    const int failed = vips_maplut(input, &out, table, nullptr);
    g_object_unref(table);
    return failed ? nullptr : out;
  };
}

std::vector<uint8_t> gammaTable(double exponent) {
  std::vector<uint8_t> table(256);
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::lround(255 * std::pow(i / 255.0, 1 / exponent)));
  return table;
}

// Three bands interleaved, as a 256 x 1 image of three bands stores them.
std::vector<uint8_t> interleaved(const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  std::vector<uint8_t> table(256 * 3);
  for (int i = 0; i < 256; ++i) {
    table[i * 3] = red[i];
    table[i * 3 + 1] = green[i];
    table[i * 3 + 2] = blue[i];
  }
  return table;
}

// The edit-stack chain's ten steps in libvips's nearest terms, one pipeline.
VipsImage* vipsTenSteps(VipsImage* input) {
  VipsObject* scope = VIPS_OBJECT(vips_image_new());
  VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(scope, 16));
  const double saturation[9] = {0.8, 0.2, 0.0, 0.1, 0.8, 0.1, 0.0, 0.2, 0.8};
  t[0] = vips_image_new_matrix_from_array(3, 3, saturation, 9);
  const std::vector<uint8_t> gamma = gammaTable(1.3);
  t[1] = vips_image_new_from_memory_copy(gamma.data(), gamma.size(), 256, 1, 1, VIPS_FORMAT_UCHAR);
  const double warmA[3] = {1.05, 1, 0.95};
  const double warmB[3] = {0, 0, 0};
  const auto recomb = [&](VipsImage* in, VipsImage** mixed, VipsImage** out) {
    return vips_recomb(in, mixed, t[0], nullptr) || vips_cast_uchar(*mixed, out, nullptr);
  };
  VipsImage* out = nullptr;
  const bool failed = vips_linear1(input, &t[2], 1.1, 0, "uchar", TRUE, nullptr) ||
                      vips_linear1(t[2], &t[3], 1.2, -25, "uchar", TRUE, nullptr) ||
                      recomb(t[3], &t[4], &t[5]) || vips_maplut(t[5], &t[6], t[1], nullptr) ||
                      recomb(t[6], &t[7], &t[8]) ||
                      vips_linear(t[8], &t[9], warmA, warmB, 3, "uchar", TRUE, nullptr) ||
                      vips_maplut(t[9], &t[10], t[1], nullptr) ||
                      vips_linear1(t[10], &t[11], 0.9, 0, "uchar", TRUE, nullptr) ||
                      recomb(t[11], &t[12], &t[13]) || vips_maplut(t[13], &out, t[1], nullptr);
  g_object_unref(scope);
  return failed ? nullptr : out;
}

// The same chain with its runs of per-band steps folded into one table
// each, as our export folds its runs of table steps: each table is the run
// itself applied by libvips to the 256 levels, so the output is the
// unfolded chain's byte for byte (checked before any figure is taken).
// Seven operations where the unfolded chain has ten.
struct FoldedTables {
  VipsImage* first = nullptr;   // brightness, contrast
  VipsImage* gamma = nullptr;   // gamma alone
  VipsImage* warmth = nullptr;  // warmth, gamma, exposure
};

// The levels 0..255 in three bands, run through `run`, as a 256 x 1 table.
VipsImage* foldedTable(const std::function<bool(VipsImage* in, VipsObject* scope, VipsImage** out)>& run) {
  std::vector<uint8_t> ramp(256 * 3);
  for (int i = 0; i < 256 * 3; ++i) ramp[size_t(i)] = uint8_t(i / 3);
  VipsObject* scope = VIPS_OBJECT(vips_image_new());
  VipsImage* in = vips_image_new_from_memory_copy(ramp.data(), ramp.size(), 256, 1, 3, VIPS_FORMAT_UCHAR);
  VipsImage* out = nullptr;
  VipsImage* table = nullptr;
  if (in && run(in, scope, &out) && out) {
    table = vips_image_copy_memory(out);
  }
  if (out) g_object_unref(out);
  if (in) g_object_unref(in);
  g_object_unref(scope);
  return table;
}

const FoldedTables& foldedTables() {
  static const FoldedTables tables = [] {
    FoldedTables made;
    const std::vector<uint8_t> gamma = gammaTable(1.3);
    made.gamma = vips_image_new_from_memory_copy(gamma.data(), gamma.size(), 256, 1, 1, VIPS_FORMAT_UCHAR);
    made.first = foldedTable([](VipsImage* in, VipsObject* scope, VipsImage** out) {
      VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(scope, 1));
      return vips_linear1(in, &t[0], 1.1, 0, "uchar", TRUE, nullptr) == 0 &&
             vips_linear1(t[0], out, 1.2, -25, "uchar", TRUE, nullptr) == 0;
    });
    made.warmth = foldedTable([&made](VipsImage* in, VipsObject* scope, VipsImage** out) {
      VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(scope, 2));
      const double warmA[3] = {1.05, 1, 0.95};
      const double warmB[3] = {0, 0, 0};
      return vips_linear(in, &t[0], warmA, warmB, 3, "uchar", TRUE, nullptr) == 0 &&
             vips_maplut(t[0], &t[1], made.gamma, nullptr) == 0 &&
             vips_linear1(t[1], out, 0.9, 0, "uchar", TRUE, nullptr) == 0;
    });
    return made;
  }();
  return tables;
}

VipsImage* vipsTenStepsFolded(VipsImage* input) {
  const FoldedTables& tables = foldedTables();
  if (!tables.first || !tables.gamma || !tables.warmth) return nullptr;
  VipsObject* scope = VIPS_OBJECT(vips_image_new());
  VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(scope, 12));
  const double saturation[9] = {0.8, 0.2, 0.0, 0.1, 0.8, 0.1, 0.0, 0.2, 0.8};
  t[0] = vips_image_new_matrix_from_array(3, 3, saturation, 9);
  const auto recomb = [&](VipsImage* in, VipsImage** mixed, VipsImage** out) {
    return vips_recomb(in, mixed, t[0], nullptr) || vips_cast_uchar(*mixed, out, nullptr);
  };
  VipsImage* out = nullptr;
  const bool failed = vips_maplut(input, &t[1], tables.first, nullptr) || recomb(t[1], &t[2], &t[3]) ||
                      vips_maplut(t[3], &t[4], tables.gamma, nullptr) || recomb(t[4], &t[5], &t[6]) ||
                      vips_maplut(t[6], &t[7], tables.warmth, nullptr) || recomb(t[7], &t[8], &t[9]) ||
                      vips_maplut(t[9], &out, tables.gamma, nullptr);
  g_object_unref(scope);
  return failed ? nullptr : out;
}

// libvips's chain as asked: folded (1) or step by step (0). The folded one
// only once it has given the unfolded one's bytes.
VipsOperation vipsChain(int folded) {
  return folded ? VipsOperation(vipsTenStepsFolded) : VipsOperation(vipsTenSteps);
}

bool foldedChainMatches(const VipsPhoto& photo) {
  static const bool matches = [&photo] {
    VipsPhoto& out = const_cast<VipsPhoto&>(photo);
    if (!runVips(photo, vipsTenSteps)) return false;
    const std::vector<uint8_t> stepByStep = out.out;
    if (!runVips(photo, vipsTenStepsFolded)) return false;
    const bool same = out.out == stepByStep;
    if (!same) std::fprintf(stderr, "vips: the folded chain's bytes differ from the chain's\n");
    return same;
  }();
  return matches;
}

// ---------------------------------------------------------------- our side

bool exportChain() {
  std::atomic<bool> done{false};
  bool made = false;
  PXFilterManager::sharedSingleton().processImageSize_completionBlock(
      {double(kWidth), double(kHeight)}, [&](std::shared_ptr<gfx::Image> image) {
        made = image != nullptr;
        done = true;
      });
  return dispatch::runUntil([&] { return done.load(); }, 600) && made;
}

void ourCopyPass(const std::shared_ptr<PXTexture>& photo) {
  auto image = PXImageWrapper::initWithTexture(photo);
  runFilterPass(*image, "base", {});
  benchsupport::finishGL();
}

void runOurFilter(PXFilter& filter, const std::shared_ptr<PXTexture>& photo) {
  auto image = PXImageWrapper::initWithTexture(photo);
  filter.process(*image);
  benchsupport::finishGL();
}

// ---------------------------------------------------------------- rounds in turns

struct Rounds {
  std::vector<double> ours, vips, ourCopy, vipsCopy;

  void report(benchmark::State& state) const {
    const double o = median(ours), v = median(vips), oc = median(ourCopy), vc = median(vipsCopy);
    state.counters["ours_ms"] = o;
    state.counters["vips_ms"] = v;
    state.counters["ours/vips"] = v > 0 ? o / v : 0;
    state.counters["ours/copy"] = oc > 0 ? o / oc : 0;
    state.counters["vips/copy"] = vc > 0 ? v / vc : 0;
    state.counters["copy_ours/vips"] = vc > 0 ? oc / vc : 0;
  }
};

// One untimed run of each side, then a round per iteration.
void runInTurns(benchmark::State& state, const std::function<bool()>& ours, const VipsOperation& vips) {
  if (!benchsupport::useGL(state)) return;
  if (!startVips()) {
    state.SkipWithError("libvips did not start");
    return;
  }
  const auto photo = benchsupport::photoTexture(state);
  const VipsPhoto& pixels = vipsPhoto(state);
  if (!photo || pixels.rgb.empty()) {
    state.SkipWithError("no test photo");
    return;
  }
  ourCopyPass(photo);
  if (!ours() || !runVips(pixels, vips) || !runVips(pixels, vipsCopy)) {
    state.SkipWithError("an operation failed");
    return;
  }
  Rounds rounds;
  bool failed = false;
  for (auto _ : state) {
    rounds.ourCopy.push_back(millisecondsOf([&] { ourCopyPass(photo); }));
    rounds.vipsCopy.push_back(millisecondsOf([&] { failed |= !runVips(pixels, vipsCopy); }));
    const double mine = millisecondsOf([&] { failed |= !ours(); });
    rounds.ours.push_back(mine);
    rounds.vips.push_back(millisecondsOf([&] { failed |= !runVips(pixels, vips); }));
    state.SetIterationTime(mine / 1000);
  }
  if (failed) state.SkipWithError("an operation failed");
  rounds.report(state);
}

void inRounds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})
      ->Args({kWidth, kHeight})
      ->Iterations(kRounds)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
}

void BM_VsVipsCopy(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const auto photo = benchsupport::photoTexture(state);
  runInTurns(state, [&] { ourCopyPass(photo); return true; }, vipsCopy);
}
BENCHMARK(BM_VsVipsCopy)->Apply(inRounds);

// The taps of libvips's Gaussian mask for a sigma and amplitude cut-off,
// as vips_gaussblur makes it for an 8-bit image.
int vipsGaussianTaps(double sigma, double minAmplitude) {
  VipsImage* mask = nullptr;
  if (vips_gaussmat(&mask, sigma, minAmplitude, "separable", TRUE, "precision", VIPS_PRECISION_INTEGER, nullptr)) {
    vips_error_clear();
    return 0;
  }
  const int taps = mask->Xsize;
  g_object_unref(mask);
  return taps;
}

// The largest amplitude cut-off whose mask has `taps` taps (the mask widens
// as the cut-off falls); 0 when none has.
double vipsCutOffForTaps(double sigma, int taps) {
  double high = 0.5, low = 0.001;  // vips_gaussblur takes no lower cut-off
  if (vipsGaussianTaps(sigma, low) < taps) return 0;
  for (int i = 0; i < 60; ++i) {
    const double middle = std::sqrt(high * low);
    (vipsGaussianTaps(sigma, middle) >= taps ? low : high) = middle;
  }
  return vipsGaussianTaps(sigma, low) == taps ? low : 0;
}

// Radius r against libvips's sigma r / 3, as our radius is three sigmas.
// Ours weighs 2r + 1 taps; libvips's default cut-off (amplitude 0.2) fewer
// (3, 11 and 35 at radius 3, 10 and 30): taps:0 is that default, taps:1 the
// cut-off that gives libvips's mask our 2r + 1 taps, the same work.
void BM_VsVipsGaussian(benchmark::State& state) {
  if (!benchsupport::useGL(state)) return;
  const int radius = int(state.range(2));
  const bool sameTaps = state.range(3) != 0;
  if (!startVips()) {
    state.SkipWithError("libvips did not start");
    return;
  }
  const double sigma = radius / 3.0;
  const double cutOff = sameTaps ? vipsCutOffForTaps(sigma, 2 * radius + 1) : 0.2;
  if (cutOff <= 0) {
    state.SkipWithError("no libvips cut-off gives our taps");
    return;
  }
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(radius);
  const auto photo = benchsupport::photoTexture(state);
  runInTurns(
      state,
      [&] {
        const bool made = blur.blur(photo) != nullptr;
        benchsupport::finishGL();
        return made;
      },
      [sigma, cutOff](VipsImage* input) -> VipsImage* {
        VipsImage* out = nullptr;
        return vips_gaussblur(input, &out, sigma, "min_ampl", cutOff, nullptr) == 0 ? out : nullptr;
      });
  state.counters["ours_taps"] = 2 * radius + 1;
  state.counters["vips_taps"] = vipsGaussianTaps(sigma, cutOff);
}
BENCHMARK(BM_VsVipsGaussian)->Apply([](auto* b) {
  b->ArgNames({"w", "h", "r", "taps"})->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseManualTime();
  for (const int r : {3, 5, 10, 15, 20, 30, 60}) {
    for (const int sameTaps : {0, 1}) b->Args({kWidth, kHeight, r, sameTaps});
  }
});

// The table steps, each alone on the photo, against one maplut.
void runTableStep(benchmark::State& state, PXFilter& filter, VipsOperation vips) {
  if (!benchsupport::useGL(state)) return;
  const auto photo = benchsupport::photoTexture(state);
  runInTurns(state, [&] { runOurFilter(filter, photo); return true; }, vips);
}

void BM_VsVipsGamma(benchmark::State& state) {
  PXGammaFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(1.3f, PXSliderAdjustmentParameter);
  runTableStep(state, filter, mapThrough(gammaTable(1.3), 1));
}
BENCHMARK(BM_VsVipsGamma)->Apply(inRounds);

void BM_VsVipsLookupTable(benchmark::State& state) {
  auto filter = lookupTable("lut_b2.tex");
  std::vector<uint8_t> red(256), green(256), blue(256);
  for (int i = 0; i < 256; ++i) {
    red[i] = uint8_t(std::min(255, i * 9 / 8));
    green[i] = uint8_t(i);
    blue[i] = uint8_t(i * 7 / 8);
  }
  runTableStep(state, *filter, mapThrough(interleaved(red.data(), green.data(), blue.data()), 3));
}
BENCHMARK(BM_VsVipsLookupTable)->Apply(inRounds);

void BM_VsVipsCurve(benchmark::State& state) {
  const auto map = benchsupport::sCurveColorMap();
  PXCurveFilter filter;
  filter.parameterValueContainer()->setUnsignedCharCArrayValue_count_forParameter(map.data(), map.size(),
                                                                                   PXCurveFilter::kColorMap);
  // The map's red, green and blue rows, as libvips's three-band table.
  runTableStep(state, filter, mapThrough(interleaved(map.data() + 256, map.data() + 512, map.data() + 768), 3));
}
BENCHMARK(BM_VsVipsCurve)->Apply(inRounds);

void BM_VsVipsFade(benchmark::State& state) {
  PXFadeFilter filter;
  filter.parameterValueContainer()->setFloatValue_forParameter(0.5f, PXFadeFilter::kFadeAmount);
  std::vector<uint8_t> fade(256);
  for (int i = 0; i < 256; ++i) fade[i] = uint8_t(32 + i * 7 / 8);
  runTableStep(state, filter, mapThrough(std::move(fade), 1));
}
BENCHMARK(BM_VsVipsFade)->Apply(inRounds);

// The centre four fifths of the photo.
void BM_VsVipsCrop(benchmark::State& state) {
  PXCropFilter crop;
  crop.parameterValueContainer()->setIntValue_forParameter(1, "cropAspectRatioType");
  const float rect[4] = {kWidth / 10.0f, kHeight / 10.0f, kWidth * 0.8f, kHeight * 0.8f};
  crop.parameterValueContainer()->setFloat32CArrayValue_count_forParameter(rect, 4, "cropRect");
  runTableStep(state, crop, [](VipsImage* input) -> VipsImage* {
    VipsImage* out = nullptr;
    return vips_extract_area(input, &out, kWidth / 10, kHeight / 10, kWidth * 4 / 5, kHeight * 4 / 5, nullptr) == 0
               ? out
               : nullptr;
  });
}
BENCHMARK(BM_VsVipsCrop)->Apply(inRounds);

// The ten steps at full size, read back (the export), after one export
// untimed; fused:1 draws each run of point steps as one pass (the
// default), fused:0 each step as a pass of its own.
// vips_folded:1 runs libvips's chain with its per-band runs folded into
// tables (as fused:1 folds ours), vips_folded:0 step by step.
void BM_VsVipsExportWarm(benchmark::State& state) {
  if (!startVips() || !foldedChainMatches(vipsPhoto(state))) {
    state.SkipWithError("libvips's folded chain is not the chain");
    return;
  }
  if (!setUpChain(state)) return;
  PXSetPointStepFusion(state.range(2) != 0);
  runInTurns(state, exportChain, vipsChain(int(state.range(3))));
  PXSetPointStepFusion(true);
  tearDownChain();
}
BENCHMARK(BM_VsVipsExportWarm)
    ->ArgNames({"w", "h", "fused", "vips_folded"})
    ->Args({kWidth, kHeight, 1, 1})
    ->Args({kWidth, kHeight, 1, 0})
    ->Args({kWidth, kHeight, 0, 1})
    ->Args({kWidth, kHeight, 0, 0})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A 12-megapixel JPEG in memory to the preview: our decode and shrink into
// 750 x 1214 (the preview area of the default screen) against libvips's
// thumbnail 750 wide (which may decode at a reduced scale).
void BM_VsVipsStartToFirstPhoto(benchmark::State& state) {
  const auto photo = benchsupport::photoImage(state);
  static const fnd::Data jpeg = photo ? gfx::encodeJPEG(*photo, 90) : fnd::Data{};
  if (jpeg.empty()) {
    state.SkipWithError("the photo could not be encoded");
    return;
  }
  std::vector<double> decodeMs, shrinkMs;
  runInTurns(
      state,
      [&] {
        std::shared_ptr<gfx::Image> decoded;
        decodeMs.push_back(millisecondsOf([&] { decoded = gfx::decodeJPEG(jpeg.data(), jpeg.size()); }));
        if (!decoded) return false;
        const double fit = std::min(750.0 / decoded->pixelWidth(), 1214.0 / decoded->pixelHeight());
        const gfx::Size size{std::floor(decoded->pixelWidth() * fit), std::floor(decoded->pixelHeight() * fit)};
        bool made = false;
        shrinkMs.push_back(
            millisecondsOf([&] { made = imageByScalingImage_toSize_uiScale(*decoded, size, 2) != nullptr; }));
        return made;
      },
      [](VipsImage*) -> VipsImage* {
        VipsImage* out = nullptr;
        return vips_thumbnail_buffer(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), &out, 750, nullptr) == 0
                   ? out
                   : nullptr;
      });
  state.counters["ours_decode_ms"] = median(decodeMs);
  state.counters["ours_shrink_ms"] = median(shrinkMs);
}
BENCHMARK(BM_VsVipsStartToFirstPhoto)->Apply(inRounds);

// ---------------------------------------------------------------- the first export, in fresh processes

// Set in a process started for one side: "<ours|vips> <fused> <result file>"
// (for libvips, whether its chain is folded).
constexpr const char* kExportChildVariable = "FOTAVIA_VS_VIPS_EXPORT";
constexpr int kLaterExports = 4;

struct ExportFigures {
  double firstMs = -1, firstPeakMB = 0, warmMs = 0, laterPeakMB = 0;
  // Texture storage of any size our first export asked GL for (each block
  // new memory the driver clears), and the later exports together.
  double firstNewTextures = 0, laterNewTextures = 0;
};

double texturesAllocated() { return double(PXTexture::counters().allocations); }

// The side's exports in this process: the first, then kLaterExports more,
// each with the peak resident memory while it ran.
ExportFigures exportsInThisProcess(const std::function<bool()>& exportOnce) {
  ExportFigures figures;
  resetPeakResident();
  const double texturesBefore = texturesAllocated();
  const double first = millisecondsOf([&] { figures.firstMs = exportOnce() ? 0 : -1; });
  if (figures.firstMs < 0) return figures;
  figures.firstMs = first;
  figures.firstPeakMB = peakResidentMB();
  figures.firstNewTextures = texturesAllocated() - texturesBefore;
  const double laterBefore = texturesAllocated();
  std::vector<double> later;
  for (int i = 0; i < kLaterExports; ++i) {
    resetPeakResident();
    bool made = true;
    later.push_back(millisecondsOf([&] { made = exportOnce(); }));
    if (!made) {
      figures.firstMs = -1;
      return figures;
    }
    figures.laterPeakMB = std::max(figures.laterPeakMB, peakResidentMB());
  }
  figures.warmMs = median(later);
  figures.laterNewTextures = texturesAllocated() - laterBefore;
  return figures;
}

ExportFigures exportsInFreshProcess(std::string_view side, int fused) {
  std::istringstream result(benchsupport::runInFreshProcess(
      kExportChildVariable, std::string(side) + " " + std::to_string(fused), "^export_child"));
  ExportFigures figures;
  if (!(result >> figures.firstMs >> figures.firstPeakMB >> figures.warmMs >> figures.laterPeakMB >>
        figures.firstNewTextures >> figures.laterNewTextures)) {
    figures = {};
  }
  return figures;
}

// Each iteration one process per side, in turns.
void BM_VsVipsExportFirstInProcess(benchmark::State& state) {
  const int fused = int(state.range(2));
  const int folded = int(state.range(3));
  std::vector<double> ours, vips, oursWarm, vipsWarm;
  double oursFirstPeak = 0, oursLaterPeak = 0, vipsFirstPeak = 0, vipsLaterPeak = 0;
  double oursFirstTextures = 0, oursLaterTextures = 0;
  for (auto _ : state) {
    const ExportFigures mine = exportsInFreshProcess("ours", fused);
    const ExportFigures theirs = exportsInFreshProcess("vips", folded);
    if (mine.firstMs < 0 || theirs.firstMs < 0) {
      state.SkipWithError("a fresh process gave no figure");
      return;
    }
    ours.push_back(mine.firstMs);
    vips.push_back(theirs.firstMs);
    oursWarm.push_back(mine.warmMs);
    vipsWarm.push_back(theirs.warmMs);
    oursFirstPeak = std::max(oursFirstPeak, mine.firstPeakMB);
    oursLaterPeak = std::max(oursLaterPeak, mine.laterPeakMB);
    vipsFirstPeak = std::max(vipsFirstPeak, theirs.firstPeakMB);
    vipsLaterPeak = std::max(vipsLaterPeak, theirs.laterPeakMB);
    oursFirstTextures = mine.firstNewTextures;
    oursLaterTextures = mine.laterNewTextures;
    state.SetIterationTime(mine.firstMs / 1000);
  }
  const double o = median(ours), v = median(vips), ow = median(oursWarm), vw = median(vipsWarm);
  state.counters["ours_first_ms"] = o;
  state.counters["vips_first_ms"] = v;
  state.counters["first_ours/vips"] = v > 0 ? o / v : 0;
  state.counters["warm_ours/vips"] = vw > 0 ? ow / vw : 0;
  state.counters["ours_first_peak_MB"] = oursFirstPeak;
  state.counters["ours_later_peak_MB"] = oursLaterPeak;
  state.counters["vips_first_peak_MB"] = vipsFirstPeak;
  state.counters["vips_later_peak_MB"] = vipsLaterPeak;
  state.counters["ours_first_new_textures"] = oursFirstTextures;
  state.counters["ours_later_new_textures"] = oursLaterTextures;
}

[[maybe_unused]] const bool kExportRegistered = [] {
  const char* request = std::getenv(kExportChildVariable);
  if (!request) {
    benchmark::RegisterBenchmark("BM_VsVipsExportFirstInProcess", BM_VsVipsExportFirstInProcess)
        ->ArgNames({"w", "h", "fused", "vips_folded"})
        ->Args({kWidth, kHeight, 1, 1})
        ->Args({kWidth, kHeight, 1, 0})
        ->Args({kWidth, kHeight, 0, 0})
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    return true;
  }
  char side[8] = {};
  int fused = 1;
  char path[256] = {};
  if (std::sscanf(request, "%7s %d %255s", side, &fused, path) != 3) return false;
  const std::string which = side;
  const std::string resultPath = path;
  benchmark::RegisterBenchmark("export_child",
                               [which, fused, resultPath](benchmark::State& state) {
                                 ExportFigures figures;
                                 if (which == "ours") {
                                   if (!setUpChain(state)) return;
                                   PXSetPointStepFusion(fused != 0);
                                   benchsupport::finishGL();
                                   for (auto _ : state) figures = exportsInThisProcess(exportChain);
                                   tearDownChain();
                                 } else {
                                   // `fused` is libvips's folding here.
                                   if (!startVips()) return;
                                   const VipsPhoto& pixels = vipsPhoto(state);
                                   const VipsOperation chain = vipsChain(fused);
                                   for (auto _ : state) {
                                     figures = exportsInThisProcess([&] { return runVips(pixels, chain); });
                                   }
                                   // Checked after the figures, which it would warm.
                                   if (fused && !foldedChainMatches(pixels)) return;
                                 }
                                 if (figures.firstMs < 0) return;
                                 std::ofstream(resultPath) << figures.firstMs << " " << figures.firstPeakMB << " "
                                                           << figures.warmMs << " " << figures.laterPeakMB << " "
                                                           << figures.firstNewTextures << " "
                                                           << figures.laterNewTextures << "\n";
                               })
      ->Args({kWidth, kHeight})
      ->Iterations(1);
  return true;
}();

}  // namespace
