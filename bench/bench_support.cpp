/*
 * Supplies the shared ground of the benchmarks: a test photo at the size a benchmark asks for, GL
 * set up on demand, timed loops, and readings of time, CPU and memory. One decoded picture is
 * scaled per size, turned into pixels and uploaded as a texture, and each of those stages is kept
 * by size, so that repeated runs skip the preparation. The loops call useGL first, take the
 * texture, read the CPU clock, and finish GL within each iteration. An edit chain can be put into
 * the shared managers and taken out again, and a measurement that needs a process of its own can
 * be run in a child.
 */
#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "editor/filter_manager.h"
#include "filters/lut/lookup.h"
#include "filters/lut/lut_names.h"
#include "filters/register_filters.h"
#include "platform/foundation/huge_pages.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"

extern char** environ;

namespace benchsupport {
namespace {

// Whether the figures were taken with the allocator's huge pages, as the
// program runs when launched (scripts/bench sets them).
const bool hugePagesNoted = (benchmark::AddCustomContext(
                                 "huge_pages", fnd::startedWithHugePageAllocations()
                                                   ? "on"
                                                   : "off: run through scripts/bench for the launched program's figures"),
                             true);

using SizeKey = std::pair<int, int>;

SizeKey sizeOf(const benchmark::State& state) { return {width(state), height(state)}; }

std::shared_ptr<gfx::Image> sourcePhoto() {
  // Decoded once per process. A failed decode is kept as well: the message appears once, and every
  // later call returns null without trying the file again.
  static const std::shared_ptr<gfx::Image> photo = [] {
    const char* env = std::getenv("FOTAVIA_TESTDATA");
    // A variable that is set but empty counts as unset, so the folder compiled into the program is
    // used.
    const std::filesystem::path dir = env && *env ? env : FOTAVIA_TESTDATA_DIR;
    auto image = gfx::decodeImageFile((dir / "coffee.png").string());
    if (!image) std::fprintf(stderr, "bench: no test photo in %s (set FOTAVIA_TESTDATA)\n", dir.c_str());
    return image;
  }();
  return photo;
}

}  // namespace

void atPreviewAndTwelveMegapixels(benchmark::internal::Benchmark* benchmark) {
  // The order of the two arguments matters: width() reads range 0 and height() reads range 1. A
  // benchmark with further arguments puts them after these two.
  benchmark->ArgNames({"w", "h"})
      ->Args({kPreviewWidth, kPreviewHeight})
      ->Args({kTwelveMegapixelWidth, kTwelveMegapixelHeight})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

int width(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
int height(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

// The context is made by the first benchmark that needs it and reused by the rest. On false the
// benchmark is already marked as failed, and the caller must return before it touches a texture or
// a GL call.
bool useGL(benchmark::State& state) {
  PXCoreDataManager& manager = PXCoreDataManager::sharedSingleton();
  if (!manager.UIGLContext()) manager.initOpenGLES();
  if (!useUIGLContext()) {
    state.SkipWithError("no GL context");
    return false;
  }
  return true;
}

std::shared_ptr<gfx::Image> photoImage(const benchmark::State& state) {
  // The map is allocated and never freed, so no image is destroyed during static destruction. The
  // image is shared between callers; one that wants to give its image away takes newPhotoImage
  // instead.
  static auto& images = *new std::map<SizeKey, std::shared_ptr<gfx::Image>>;
  auto& image = images[sizeOf(state)];
  if (!image) image = newPhotoImage(state);
  return image;
}

// Scales afresh at each call and keeps nothing, so the caller is the sole holder. Null when the
// source photo could not be decoded.
std::shared_ptr<gfx::Image> newPhotoImage(const benchmark::State& state) {
  const SizeKey key = sizeOf(state);
  return sourcePhoto() ? gfx::scaleImage(*sourcePhoto(), key.first, key.second, 1) : nullptr;
}

// The reference stays valid for the whole process, because a std::map does not move its elements
// when others are added. Without a photo the vector is empty, which photoTexture checks before
// uploading.
const std::vector<uint8_t>& photoPixels(const benchmark::State& state) {
  static auto& pixels = *new std::map<SizeKey, std::vector<uint8_t>>;
  auto& bytes = pixels[sizeOf(state)];
  if (bytes.empty()) {
    if (const auto image = photoImage(state)) bytes = image->copyPixels(gfx::PixelLayout::RGBX);
  }
  return bytes;
}

std::shared_ptr<PXTexture> photoTexture(const benchmark::State& state) {
  // Kept to the end of the process and never destroyed: a texture must not
  // outlive the GL state its destructor reaches.
  static auto& textures = *new std::map<SizeKey, std::shared_ptr<PXTexture>>;
  auto& texture = textures[sizeOf(state)];
  if (!texture) {
    const auto& bytes = photoPixels(state);
    if (!bytes.empty()) {
      texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
          {double(width(state)), double(height(state))}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data(),
          GL_CLAMP_TO_EDGE);
      // Waits for the upload here, so that its cost does not run into the first timed iteration.
      finishGL();
    }
  }
  return texture;
}

// GL calls may return before the GPU has done the work. Blocking until it is done makes the time
// of an iteration include the drawing and not just the issuing of commands.
void finishGL() { glFinish(); }

// CPU time of all threads of the process together, so it can exceed the elapsed time. 2 s and
// 500,000,000 ns give 2.5.
double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Gives the mean per iteration: 0.5 s spent over 100 iterations is reported as 5 ms. The earlier
// reading must be taken right before the loop, since everything the process spends after it is
// counted. With no iterations there is nothing to divide by.
void reportProcessCpu(benchmark::State& state, double cpuSecondsBefore) {
  if (state.iterations() == 0) return;
  state.counters["cpu_ms"] = (processCpuSeconds() - cpuSecondsBefore) * 1000.0 / double(state.iterations());
}

void reportPixels(benchmark::State& state) {
  // Multiplied in 64 bits: at 1632 x 1224 a pass is 1,997,568 pixels, and 1,076 passes already
  // exceed a 32-bit int.
  state.SetItemsProcessed(state.iterations() * int64_t{width(state)} * height(state));
}

void runCopyPass(benchmark::State& state, bool reportCpu) {
  if (!useGL(state)) return;
  const auto texture = photoTexture(state);
  // Looked up before the CPU reading and the loop, so the look-up is not part of the figure.
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("base", "base");
  const int w = width(state);
  const int h = height(state);
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    auto target = PXRenderTarget::initWithSize({double(w), double(h)});
    target->setAsCurrentRenderTarget();
    PXRenderTarget::useProgram(program);
    PXRenderTarget::bindSampler_texName_texture_texUnit(program, "tex0", *texture, 0);
    target->drawQuad_width_height(program, w, h);
    finishGL();
  }
  if (reportCpu) reportProcessCpu(state, cpuBefore);
  reportPixels(state);
}

void runFilterOnPhoto(benchmark::State& state, PXFilter& filter, bool warmUp) {
  if (!useGL(state)) return;
  const auto texture = photoTexture(state);
  // The warm-up uses the same filter object as the loop, so whatever the filter keeps from it is
  // there for the timed passes. A benchmark of a first pass must therefore make its filters
  // itself.
  if (warmUp) {
    filter.process(*PXImageWrapper::initWithTexture(texture));
    finishGL();
  }
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    auto image = PXImageWrapper::initWithTexture(texture);
    filter.process(*image);
    finishGL();
  }
  reportProcessCpu(state, cpuBefore);
  reportPixels(state);
}

// ---------------------------------------------------------------- the edit stack's figures

std::shared_ptr<PXFilter> lookupTable(const char* table, float blendFactor) {
  auto filter = std::make_shared<PXLookupFilter>();
  filter->parameterValueContainer()->setStringValue_forParameter(table, "lutFilename");
  filter->parameterValueContainer()->setFloatValue_forParameter(blendFactor, "blendFactor");
  return filter;
}

bool setUpChain(benchmark::State& state) {
  if (!useGL(state)) return false;
  registerAllFilterClasses();
  // A fresh image and not the cached one, because it is moved into the data manager below.
  auto photo = newPhotoImage(state);
  if (!photo) {
    state.SkipWithError("no test photo");
    return false;
  }
  PXCoreDataManager::sharedSingleton().setOriginalImage(PXImageWrapper::initWithCGImage(std::move(photo)));
  PXFilterManager& manager = PXFilterManager::sharedSingleton();
  // The manager is shared by the whole process, so it is reset before the ten steps are added;
  // they are added in the order listed.
  manager.reset();
  for (auto step : {slider<PXBrightnessFilter>(1.1f), slider<PXContrastFilter>(1.2f),
                    slider<PXSaturationFilter>(0.8f), slider<PXGammaFilter>(1.1f), slider<PXVibranceFilter>(1.2f),
                    slider<PXTemperatureFilter>(0.3f), lookupTable("lut_b3.tex"), slider<PXBrightnessFilter>(0.9f),
                    slider<PXSaturationFilter>(1.2f), lookupTable("lut_b5.tex")}) {
    manager.addFilter(step);
  }
  return true;
}

// To be called after setUpChain, so that neither the photo nor the steps stay in the shared
// managers for the next benchmark.
void tearDownChain() {
  PXCoreDataManager::sharedSingleton().setOriginalImage(nullptr);
  PXFilterManager::sharedSingleton().reset();
}

std::array<uint8_t, PXCurveColorMapSize> sCurveColorMap() {
  PXCurveModel model;
  // An S curve for all channels: 64 goes down to 40 and 192 up to 215, with the ends fixed. The
  // blue curve is set besides and lifts 0 to 20, so the map combines two curves.
  model.setInteractablePoints_ofCurveChannel({{0, 0}, {64, 40}, {192, 215}, {255, 255}}, PXCurveChannelAll);
  model.setInteractablePoints_ofCurveChannel({{0, 20}, {128, 150}, {255, 255}}, PXCurveChannelBlue);
  std::array<uint8_t, PXCurveColorMapSize> map{};
  model.getColorMap(map.data());
  return map;
}

// On Linux, writing 5 here sets the peak resident size back to the current one. The temporary
// stream is flushed and closed at the end of the statement, so the reset has happened on return. A
// failed write is silent.
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

namespace {

// A "<field>: <n> kB" line of the kernel's status of this process, in MB.
double statusMB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon must follow the name directly, so a longer field that merely begins with it is
    // passed over; the length test keeps that index inside the line. "VmRSS:   20480 kB" yields
    // 20, as strtol skips the blanks and stops before the unit. A field that is not found gives 0.
    if (line.size() <= field.size() || !line.starts_with(field) || line[field.size()] != ':') continue;
    return static_cast<double>(std::strtol(line.c_str() + field.size() + 1, nullptr, 10)) / 1024.0;
  }
  return 0;
}

}  // namespace

double peakResidentMB() { return statusMB("VmHWM"); }

double residentMB() { return statusMB("VmRSS"); }

// Runs this same program again with only the chosen benchmark, and returns the text it wrote. The
// child finds "<request> <path>" in the named variable and must write its result to that path. A
// failed spawn, a signal or a nonzero exit gives an empty string. The wait has no time limit.
std::string runInFreshProcess(std::string_view variable, const std::string& request, const char* benchmarkFilter) {
  char resultPath[] = "/tmp/fotavia-bench-child-XXXXXX";
  const int fd = mkstemp(resultPath);
  if (fd < 0) return {};
  close(fd);
  const std::string prefix = std::string(variable) + "=";
  const std::string setting = prefix + request + " " + resultPath;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    // An inherited value is dropped, since a second entry of the same name could hide the new one.
    // The prefix includes the "=", so variables with longer names are kept.
    if (!std::string_view(*e).starts_with(prefix)) env.push_back(*e);
  }
  // The list holds bare pointers, so the string must stay alive and unchanged until the spawn.
  env.push_back(const_cast<char*>(setting.c_str()));
  env.push_back(nullptr);
  char self[] = "/proc/self/exe";
  std::string filterArgument = std::string("--benchmark_filter=") + benchmarkFilter;
  char* argv[] = {self, filterArgument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's own benchmark report is discarded, so it does not mix with this run's output.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  std::string written;
  int status = 0;
  if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::ifstream result(resultPath);
    std::ostringstream text;
    text << result.rdbuf();
    written = text.str();
  }
  std::filesystem::remove(resultPath);
  return written;
}

// Measures until the work returns; work on the GPU has to be finished inside it to be counted.
double millisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. For 4, 1, 3, 2 the middle index is 2
// and the result (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void setWoodcut(PXWoodcutFilter& filter) {
  auto& c = *filter.parameterValueContainer();
  c.setFloatValue_forParameter(4.0f, PXWoodcutFilter::kDetail);
  c.setFloatValue_forParameter(0.0f, PXWoodcutFilter::kBrightness);
  c.setFloatValue_forParameter(1.0f, PXWoodcutFilter::kContrast);
  c.setFloatValue_forParameter(0.01f, PXWoodcutFilter::kCutSize);
  c.setFloatValue_forParameter(1.0f, PXWoodcutFilter::kSaturation);
  c.setStringValue_forParameter(PXHatchingBrownLutFilename, PXWoodcutFilter::kStyle);
}

}  // namespace benchsupport
