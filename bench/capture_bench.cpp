// The simulated camera: the live picture at preview size and a full-size
// still with its JPEG, each beside the bare copy of the same number of
// pixels. Targets: a picture under 15 ms, a still under 500 ms.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/capture/simulated.h"

namespace {

constexpr int kPreviewWidth = 750, kPreviewHeight = 1000;
constexpr int kStillWidth = 3264, kStillHeight = 2448;

// A running session on the simulated back camera, made once.
struct Camera {
  std::shared_ptr<capture::Session> session = capture::Session::create();
  std::shared_ptr<capture::StillOutput> output = capture::StillOutput::create();
  std::shared_ptr<capture::Preview> preview = capture::Preview::create();
  Camera() {
    capture::setBackend(capture::SimulatedBackend::create());
    session->setSessionPreset(capture::Preset::Photo);
    session->addInput(capture::DeviceInput::create(capture::devices().front()));
    session->addOutput(output);
    preview->setSession(session);
    session->startRunning();
  }
};
Camera& camera() {
  static Camera* c = new Camera;
  return *c;
}

void BM_CopyPass(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * state.range(1) * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_CopyPass)
    ->Args({kPreviewWidth, kPreviewHeight})
    ->Args({kStillWidth, kStillHeight})
    ->Unit(benchmark::kMillisecond);

void BM_LivePicture(benchmark::State& state) {
  auto& c = camera();
  std::vector<uint8_t> pixels(size_t(kPreviewWidth) * kPreviewHeight * 4);
  for (auto _ : state) c.preview->draw(pixels.data(), kPreviewWidth * 4, kPreviewWidth, kPreviewHeight);
  state.SetItemsProcessed(state.iterations() * kPreviewWidth * kPreviewHeight);
}
BENCHMARK(BM_LivePicture)->Unit(benchmark::kMillisecond);

// From the request to the completion: drawing, JPEG encoding, and the
// decode that checks the JPEG.
void BM_Still(benchmark::State& state) {
  auto& c = camera();
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    c.output->captureStill([&](std::shared_ptr<const capture::Still> still) {
      std::lock_guard lock(mutex);
      ok = still != nullptr;
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    if (!ok) state.SkipWithError("no still");
  }
  state.SetItemsProcessed(state.iterations() * kStillWidth * kStillHeight);
}
BENCHMARK(BM_Still)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
