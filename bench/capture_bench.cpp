// The simulated camera: the live picture at preview size and a full-size
// still with its JPEG, each beside the bare copy of the same number of
// pixels. Targets: a picture under 15 ms, a still under 500 ms.
// A webcam's frame: one 1280 x 720 MJPEG or YUYV frame converted to RGB and
// drawn into the preview, as the V4L2 backend does each frame. Target: under
// a third of a 30 fps frame (11 ms).
// A webcam's still: from the request to the completion on the fake webcam
// (1920 x 1080 YUYV at 30 frames a second, a real photo), at full size and
// at half (reduced with filtering); most of it is waiting for the frames
// that let the picture settle after the switch to the still's size.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/capture/fake_webcam.h"
#include "platform/capture/simulated.h"
#include "platform/capture/v4l2.h"
#include "platform/capture/v4l2_frame_drawer.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

#include <linux/videodev2.h>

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

// Asks for a still and waits until it is handed over (the completion runs
// on the capture's own thread); false when none came.
bool stillTaken(capture::StillOutput& output) {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false, ok = false;
  output.captureStill([&](std::shared_ptr<const capture::Still> still) {
    std::lock_guard lock(mutex);
    ok = still != nullptr;
    done = true;
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return done; });
  return ok;
}

// From the request to the completion: drawing, JPEG encoding, and the
// decode that checks the JPEG.
void BM_Still(benchmark::State& state) {
  auto& c = camera();
  for (auto _ : state) {
    if (!stillTaken(*c.output)) state.SkipWithError("no still");
  }
  state.SetItemsProcessed(state.iterations() * kStillWidth * kStillHeight);
}
BENCHMARK(BM_Still)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1280 x 720 frame of smooth gradients with fine detail, as a webcam sends it.
struct WebcamFrames {
  static constexpr int kWidth = 1280, kHeight = 720;
  std::vector<uint8_t> yuyv;
  fnd::Data mjpeg;
  WebcamFrames() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
        p[0] = uint8_t(x * 255 / kWidth);
        p[1] = uint8_t(y * 255 / kHeight);
        p[2] = uint8_t(((x / 8 + y / 8) % 2) * 96 + (x * y) % 64);
      }
    yuyv.resize(size_t(kWidth) * kHeight * 2);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; i += 2) {
      const uint8_t* a = &rgb[i * 3];
      const uint8_t* b = &rgb[(i + 1) * 3];
      const auto luma = [](const uint8_t* c) { return uint8_t(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]); };
      yuyv[2 * i] = luma(a);
      yuyv[2 * i + 1] = uint8_t(128 + (-0.1687 * (a[0] + b[0]) - 0.3313 * (a[1] + b[1]) + 0.5 * (a[2] + b[2])) / 2);
      yuyv[2 * i + 2] = luma(b);
      yuyv[2 * i + 3] = uint8_t(128 + (0.5 * (a[0] + b[0]) - 0.4187 * (a[1] + b[1]) - 0.0813 * (a[2] + b[2])) / 2);
    }
    const auto image = gfx::Image::createByFilling(kWidth, kHeight, gfx::PixelLayout::RGBX, [&](uint8_t* px, size_t stride) {
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          std::memcpy(px + y * stride + 4 * x, &rgb[(size_t(y) * kWidth + x) * 3], 3);
          px[y * stride + 4 * x + 3] = 255;
        }
      return true;
    });
    mjpeg = gfx::encodeJPEG(*image, 85);
  }
};

// The preview's map for an upright 16 : 9 frame: aspect fill, mirrored (a
// webcam is a front camera).
capture::PictureTarget previewTarget(std::vector<uint8_t>& pixels) {
  capture::PictureTarget t;
  t.rgba = pixels.data();
  t.stride = size_t(kPreviewWidth) * 4;
  t.width = kPreviewWidth;
  t.height = kPreviewHeight;
  const double shown = (double(kPreviewWidth) / kPreviewHeight) / (16.0 / 9);  // of the frame's width
  t.dUdX = -shown / kPreviewWidth;
  t.originU = 1 - ((1 - shown) / 2 + 0.5 * shown / kPreviewWidth);
  t.dVdY = 1.0 / kPreviewHeight;
  t.originV = 0.5 / kPreviewHeight;
  return t;
}

void BM_WebcamFrame(benchmark::State& state) {
  static const WebcamFrames frames;
  const bool mjpeg = state.range(0) == 1;
  capture::V4L2FrameDrawer drawer;
  std::vector<uint8_t> pixels(size_t(kPreviewWidth) * kPreviewHeight * 4);
  const capture::PictureTarget target = previewTarget(pixels);
  const uint8_t* bytes = mjpeg ? frames.mjpeg.data() : frames.yuyv.data();
  const size_t size = mjpeg ? frames.mjpeg.size() : frames.yuyv.size();
  for (auto _ : state) {
    if (!drawer.draw(mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV, WebcamFrames::kWidth, WebcamFrames::kHeight,
                     bytes, size, target))
      state.SkipWithError("the frame does not convert");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetLabel(mjpeg ? "MJPEG" : "YUYV");
  state.SetItemsProcessed(state.iterations() * WebcamFrames::kWidth * WebcamFrames::kHeight);
}
BENCHMARK(BM_WebcamFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WebcamStill(benchmark::State& state) {
  const auto photo = gfx::Image::createByFilling(1920, 1080, gfx::PixelLayout::RGBX, [](uint8_t* px, size_t stride) {
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x) {
        uint8_t* p = px + size_t(y) * stride + 4 * size_t(x);
        p[0] = uint8_t(x * 255 / 1920), p[1] = uint8_t(y * 255 / 1080), p[2] = uint8_t((x * y) % 251), p[3] = 255;
      }
    return true;
  });
  auto fake = capture::FakeWebcam::create({photo});
  capture::FakeNode node = capture::FakeNode::uvcWebcam();
  node.pixelFormats = {V4L2_PIX_FMT_YUYV};
  fake->addNode(node);
  capture::setBackend(capture::V4L2Backend::create(fake));
  auto session = capture::Session::create();
  auto output = capture::StillOutput::create();
  session->setSessionPreset(state.range(0) ? capture::Preset::High : capture::Preset::Photo);
  session->addInput(capture::DeviceInput::create(capture::devices().front()));
  session->addOutput(output);
  session->startRunning();
  for (auto _ : state) {
    if (!stillTaken(*output)) state.SkipWithError("no still");
  }
  session->stopRunning();
  capture::setBackend(nullptr);
  state.SetLabel(state.range(0) ? "half size" : "full size");
}
BENCHMARK(BM_WebcamStill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
