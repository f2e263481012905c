// The V4L2 backend on the fake webcam at the system-call seam (and on a real
// camera where one is plugged in).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <optional>
#include <atomic>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/capture/backend_choice.h"
#include "platform/capture/fake_webcam.h"
#include "platform/capture/simulated.h"
#include "platform/capture/v4l2.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/codec.h"
#include "tests/support/test_support.h"

using namespace capture;

namespace v4l2_test {

// Serves the main queue until `done` holds: for what another thread does
// by itself (a fault found, a queue's hop), with no time to pass. The wall
// time given only ends a hang.
bool waitFor(const std::function<bool()>& done) { return dispatch::runUntil(done, 120); }

// The process's open descriptors, each as "number -> what it refers to".
std::set<std::string> processDescriptors() {
  std::set<std::string> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    open.insert(entry.path().filename().string() + " -> " + std::filesystem::read_symlink(entry, error).string());
  }
  return open;
}

// The descriptors open now that were not among `before` (the directory read
// to list them aside): what a test left open. Ones closed meanwhile are not
// counted, since what the test runner handed the process may come and go.
std::string openedSince(const std::set<std::string>& before) {
  std::string opened;
  for (const auto& d : processDescriptors())
    if (!before.count(d) && !(d.find("-> /proc/") != std::string::npos && d.ends_with("/fd"))) opened += d + "\n";
  return opened;
}

const std::shared_ptr<gfx::Image>& photo() {
  static const auto image = gfx::decodeImageFile((testsupport::testdataDir() / "rocket.jpg").string());
  return image;
}

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb meanOfRGB(const std::vector<uint8_t>& rgb) {
  Rgb m;
  const size_t n = rgb.size() / 3;
  for (size_t i = 0; i < n; ++i) m.r += rgb[3 * i], m.g += rgb[3 * i + 1], m.b += rgb[3 * i + 2];
  return {m.r / n, m.g / n, m.b / n};
}

// The whole frame drawn upright at its own size.
std::vector<uint8_t> drawWhole(Backend& backend, size_t index, int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  PictureTarget t;
  t.rgba = rgba.data();
  t.stride = size_t(width) * 4;
  t.width = width;
  t.height = height;
  t.dUdX = 1.0 / width;
  t.originU = 0.5 / width;
  t.dVdY = 1.0 / height;
  t.originV = 0.5 / height;
  backend.drawPicture(index, DeviceState{}, 0, t);
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return rgb;
}

class V4L2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(photo());
    clock_ = std::make_shared<dispatch::VirtualClock>();
    dispatch::setClock(clock_);
    // The main loop's wake descriptor is made with the main queue and kept
    // for the life of the process: it is no test's to close.
    [[maybe_unused]] const auto& main = dispatch::mainQueue();
    descriptorsBefore_ = processDescriptors();
    fake_ = FakeWebcam::create({photo()});
  }
  void TearDown() override {
    if (session_) session_->stopRunning();
    session_.reset();
    input_.reset();
    output_.reset();
    setBackend(nullptr);
    backend_.reset();
    dispatch::setClock(nullptr);
    // Nothing open or mapped once the camera has stopped.
    EXPECT_EQ(fake_->openDescriptors(), 0);
    EXPECT_EQ(fake_->mappedBuffers(), 0);
    EXPECT_EQ(openedSince(descriptorsBefore_), "");
  }

  void install() {
    backend_ = V4L2Backend::create(fake_);
    setBackend(backend_);
  }

  // A running session on that camera (of that frame rate), its first
  // frames in.
  void run(size_t camera = 0, double frameSeconds = 1.0 / 30) {
    session_ = Session::create();
    session_->setSessionPreset(Preset::Photo);
    std::string error;
    input_ = DeviceInput::create(devices().at(camera), &error);
    ASSERT_TRUE(input_) << error;
    ASSERT_TRUE(session_->addInput(input_));
    output_ = StillOutput::create();
    ASSERT_TRUE(session_->addOutput(output_));
    session_->startRunning();
    ASSERT_TRUE(waitFor([&] { return fake_->isStreaming(int(camera)); })) << "not streaming";
    ASSERT_TRUE(stepUntil([&] { return backend_->framesReceived(camera) >= 2; }, frameSeconds, int(camera)))
        << "no frames";
  }

  // Moves the clock on by `seconds`, then waits for the camera's thread to
  // have taken every frame due and to wait for the next (false when the
  // camera has closed).
  bool step(double seconds, int node = 0) {
    clock_->advance(seconds);
    return fake_->waitUntilIdle(node);
  }
  // Steps the clock until `done` holds (at most `steps` steps).
  bool stepUntil(const std::function<bool()>& done, double seconds = 1.0 / 30, int node = 0, int steps = 600) {
    for (int i = 0; i < steps; ++i) {
      dispatch::runPending();
      if (done()) return true;
      if (!step(seconds, node)) break;
    }
    dispatch::runPending();
    return done();
  }

  // A still from the running session's output, the clock stepped a frame
  // at a time until it comes; nullptr when none came.
  std::shared_ptr<const Still> takeStill(double frameSeconds = 1.0 / 30) {
    std::mutex mutex;
    std::shared_ptr<const Still> still;
    bool done = false;
    output_->captureStill([&](std::shared_ptr<const Still> s) {
      std::lock_guard lock(mutex);
      still = std::move(s);
      done = true;
    });
    EXPECT_TRUE(stepUntil([&] {
      std::lock_guard lock(mutex);
      return done;
    }, frameSeconds));
    std::lock_guard lock(mutex);
    return still && still->image ? still : nullptr;
  }

  // Moves the clock on so that the device's tick hands the state to the
  // camera's thread, waits for the thread to act on it, and moves on again
  // so that what it read back reaches the device.
  void tick(double seconds = 0.2) {
    EXPECT_TRUE(step(seconds));
    clock_->advance(seconds);
  }

  std::shared_ptr<dispatch::VirtualClock> clock_;
  std::set<std::string> descriptorsBefore_;
  std::shared_ptr<FakeWebcam> fake_;
  std::shared_ptr<V4L2Backend> backend_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<DeviceInput> input_;
  std::shared_ptr<StillOutput> output_;
};

// Brings the notifications of the session's runtime errors, and of its
// camera's coming back, to counts.
struct RuntimeErrors {
  std::atomic<int> count{0}, recovered{0};
  std::optional<fnd::NotificationCenter::Token> token, recoveredToken;
  explicit RuntimeErrors(const std::shared_ptr<Session>& session) {
    auto& center = fnd::NotificationCenter::defaultCenter();
    token = center.addObserver(kSessionRuntimeErrorNotification, session.get(),
                               [this](const fnd::Notification&) { ++count; });
    recoveredToken = center.addObserver(kSessionDeviceRecoveredNotification, session.get(),
                                        [this](const fnd::Notification&) { ++recovered; });
  }
  ~RuntimeErrors() {
    fnd::NotificationCenter::defaultCenter().removeObserver(*token);
    fnd::NotificationCenter::defaultCenter().removeObserver(*recoveredToken);
  }
};

TEST_F(V4L2Test, FindsCaptureNodesWithWhatTheyOffer) {
  fake_->addNode(FakeNode::uvcWebcam());
  fake_->addNode(FakeNode::metadata());
  FakeNode bare;
  bare.card = "Bare Camera";
  bare.sizes = {{640, 480}};
  fake_->addNode(bare);
  install();
  const auto list = backend_->devices();
  ASSERT_EQ(list.size(), 2u);  // the metadata node is no camera

  const DeviceDescription& full = list[0];
  EXPECT_EQ(full.localizedName, "Fake UVC Webcam");
  EXPECT_EQ(full.position, Position::Front);
  // Short side first: the core turns the picture upright from there.
  EXPECT_EQ(full.format.stillWidth, 1080);
  EXPECT_EQ(full.format.stillHeight, 1920);
  EXPECT_TRUE(full.hasFlash);
  EXPECT_TRUE(full.hasTorch);
  EXPECT_FALSE(full.focusPointOfInterest);
  EXPECT_EQ(full.focusModes.size(), 3u);
  EXPECT_EQ(full.exposureModes.size(), 4u);
  EXPECT_TRUE(full.ISOSupported);
  EXPECT_TRUE(full.whiteBalanceGainsSupported);
  EXPECT_EQ(full.format.minExposureDuration, (Duration{3, 10000}));
  EXPECT_EQ(full.format.maxExposureDuration, (Duration{2047, 10000}));
  EXPECT_DOUBLE_EQ(full.format.maxZoomFactor, 5);
  EXPECT_FLOAT_EQ(full.minExposureTargetBias, -2);
  EXPECT_FLOAT_EQ(full.maxExposureTargetBias, 2);
  // The state the camera is in.
  EXPECT_EQ(full.initialState.exposureMode, ExposureMode::ContinuousAuto);
  EXPECT_EQ(full.initialState.whiteBalanceMode, WhiteBalanceMode::ContinuousAuto);
  EXPECT_EQ(full.initialState.focusMode, FocusMode::ContinuousAuto);

  // A camera without a single control: each one is reported missing.
  const DeviceDescription& none = list[1];
  EXPECT_EQ(none.localizedName, "Bare Camera");
  EXPECT_EQ(none.format.stillWidth, 480);
  EXPECT_EQ(none.format.stillHeight, 640);
  EXPECT_FALSE(none.hasFlash);
  EXPECT_FALSE(none.hasTorch);
  EXPECT_EQ(none.focusModes, std::vector<FocusMode>{FocusMode::Locked});
  EXPECT_EQ(none.exposureModes, std::vector<ExposureMode>{ExposureMode::ContinuousAuto});
  EXPECT_FALSE(none.ISOSupported);
  EXPECT_EQ(none.whiteBalanceModes, std::vector<WhiteBalanceMode>{WhiteBalanceMode::ContinuousAuto});
  EXPECT_FALSE(none.whiteBalanceGainsSupported);
  EXPECT_DOUBLE_EQ(none.format.maxZoomFactor, 1);
  EXPECT_EQ(none.minExposureTargetBias, 0);
  EXPECT_EQ(none.maxExposureTargetBias, 0);
}

TEST_F(V4L2Test, NoCaptureNodeNoCamera) {
  fake_->addNode(FakeNode::metadata());
  install();
  EXPECT_TRUE(backend_->devices().empty());
}

// Each format the webcam sends is converted, at the size nearest 720p, and the
// latest frame is what the picture shows.
TEST_F(V4L2Test, StreamsEachFormatNear720p) {
  for (const uint32_t format : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
    SCOPED_TRACE(format == V4L2_PIX_FMT_YUYV ? "YUYV" : "MJPEG");
    fake_ = FakeWebcam::create({photo()});
    FakeNode node = FakeNode::uvcWebcam();
    node.pixelFormats = {format};
    fake_->addNode(node);
    install();
    run();
    EXPECT_EQ(fake_->pixelFormat(0), format);
    EXPECT_EQ(fake_->frameSize(0), (std::pair{1280, 720}));
    EXPECT_EQ(backend_->streamWidth(0), 1280);
    EXPECT_EQ(backend_->streamHeight(0), 720);
    const uint64_t seen = backend_->framesReceived(0);
    EXPECT_TRUE(stepUntil([&] { return backend_->framesReceived(0) > seen + 2; }));
    // The picture is the photo as the camera sends it (both formats lose a
    // little colour: half the chroma, and MJPEG's quantisation).
    const auto drawn = drawWhole(*backend_, 0, 1280, 720), sent = fake_->pictureRGB(0);
    const Rgb want = meanOfRGB(sent), got = meanOfRGB(drawn);
    EXPECT_NEAR(got.r, want.r, 4);
    EXPECT_NEAR(got.g, want.g, 4);
    EXPECT_NEAR(got.b, want.b, 4);
    double differs = 0;
    for (size_t i = 0; i < sent.size(); ++i) differs += std::abs(int(sent[i]) - int(drawn[i]));
    EXPECT_LT(differs / sent.size(), 6);

    session_->stopRunning();
    EXPECT_EQ(fake_->openDescriptors(), 0);
    EXPECT_EQ(fake_->mappedBuffers(), 0);
    // Stopped: the picture is black.
    const Rgb black = meanOfRGB(drawWhole(*backend_, 0, 64, 36));
    EXPECT_EQ(black.r + black.g + black.b, 0);
    setBackend(nullptr);
    backend_.reset();
  }
}

TEST_F(V4L2Test, PreviewAtAnySizeFillsWithTheFrame) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  auto preview = Preview::create();
  preview->setSession(session_);
  std::vector<uint8_t> rgba(375 * 500 * 4);
  ASSERT_TRUE(preview->draw(rgba.data(), 375 * 4, 375, 500));
  // The middle of the frame fills the view, mirrored (a front camera).
  const auto sent = fake_->pictureRGB(0);
  const auto at = [&](int x, int y) { return &sent[(size_t(y) * 1280 + x) * 3]; };
  const uint8_t* centre = &rgba[(250 * 375 + 187) * 4];
  const uint8_t* want = at(640, 360);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], want[c], 24);
  EXPECT_EQ(rgba[3], 255);
}

// Each control the session sets reaches the camera's V4L2 control.
TEST_F(V4L2Test, ControlsReachTheCamera) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  auto device = devices().at(0);
  struct Case {
    const char* what;
    std::function<bool(Device&)> set;
    std::vector<std::pair<uint32_t, int32_t>> want;
  };
  const Case cases[] = {
      {"custom exposure 1/100 s at ISO 400",
       [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 100}, 400); },
       {{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}, {V4L2_CID_EXPOSURE_ABSOLUTE, 100}, {V4L2_CID_GAIN, 51}}},
      {"automatic exposure", [](Device& d) { return d.setExposureMode(ExposureMode::ContinuousAuto); },
       {{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}}},
      {"bias +1 EV", [](Device& d) { return d.setExposureTargetBias(1); }, {{V4L2_CID_AUTO_EXPOSURE_BIAS, 9}}},
      {"white balance at 3000 K",
       [](Device& d) { return d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(gainsForTemperatureAndTint({3000, 0})); },
       {{V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 3000}}},
      {"automatic white balance", [](Device& d) { return d.setWhiteBalanceMode(WhiteBalanceMode::ContinuousAuto); },
       {{V4L2_CID_AUTO_WHITE_BALANCE, 1}}},
      {"zoom 2x", [](Device& d) { return d.setVideoZoomFactor(2); }, {{V4L2_CID_ZOOM_ABSOLUTE, 200}}},
      {"lens halfway", [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.5f); },
       {{V4L2_CID_FOCUS_AUTO, 0}, {V4L2_CID_FOCUS_ABSOLUTE, 125}}},
      {"continuous focus", [](Device& d) { return d.setFocusMode(FocusMode::ContinuousAuto); },
       {{V4L2_CID_FOCUS_AUTO, 1}}},
      {"torch at half", [](Device& d) { return d.setTorchModeOnWithLevel(0.5f); },
       {{V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_TORCH}, {V4L2_CID_FLASH_TORCH_INTENSITY, 51}}},
      {"torch off", [](Device& d) { return d.setTorchMode(TorchMode::Off); },
       {{V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_NONE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(device->lockForConfiguration());
    EXPECT_TRUE(c.set(*device));
    device->unlockForConfiguration();
    for (const auto& wanted : c.want) {
      const auto id = wanted.first;
      const auto value = wanted.second;
      EXPECT_TRUE(stepUntil([&] {
        return fake_->control(0, id) == value;
      }, 0.05)) << "control " << std::hex << id << " is " << std::dec << fake_->control(0, id) << ", not " << value;
    }
  }
  // A white balance of a temperature alone keeps no tint.
  EXPECT_FALSE(device->isWhiteBalanceTintSupported());
  ASSERT_TRUE(device->lockForConfiguration());
  EXPECT_TRUE(device->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(gainsForTemperatureAndTint({3000, 40})));
  device->unlockForConfiguration();
  const TemperatureAndTint kept =
      device->temperatureAndTintValuesForDeviceWhiteBalanceGains(device->deviceWhiteBalanceGains());
  EXPECT_NEAR(kept.temperature, 3000, 1);
  EXPECT_NEAR(kept.tint, 0, 0.5);
  // Beyond the camera's range (to 6500 K) it keeps its warmest, and says so.
  ASSERT_TRUE(device->lockForConfiguration());
  EXPECT_TRUE(device->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(gainsForTemperatureAndTint({7000, 0})));
  device->unlockForConfiguration();
  EXPECT_TRUE(stepUntil([&] {
    return fake_->control(0, V4L2_CID_WHITE_BALANCE_TEMPERATURE) == 6500 &&
           std::abs(device->temperatureAndTintValuesForDeviceWhiteBalanceGains(device->deviceWhiteBalanceGains())
                        .temperature - 6500) < 1;
  }, 0.05));
}

// The ISO reaches the camera through the control it has, a gain or a menu
// of ISO values (whose own automatic mode is let go for a custom exposure),
// and comes back from it while the exposure is automatic.
TEST_F(V4L2Test, ISOGoesThroughGainOrAnISOMenu) {
  fake_->addNode(FakeNode::uvcWebcam());
  fake_->addNode(FakeNode::isoWebcam());
  install();
  using Controls = std::vector<std::pair<uint32_t, int32_t>>;
  const struct {
    const char* what;
    size_t camera;
    Controls atISO500, automatic;
    float automaticISO;
  } rows[] = {
      {"gain", 0, {{V4L2_CID_GAIN, 68}}, {{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}}, 288},
      // 500 is nearest the item for 400, the menu's third.
      {"ISO menu", 1,
       {{V4L2_CID_ISO_SENSITIVITY_AUTO, V4L2_ISO_SENSITIVITY_MANUAL}, {V4L2_CID_ISO_SENSITIVITY, 2}},
       {{V4L2_CID_ISO_SENSITIVITY_AUTO, V4L2_ISO_SENSITIVITY_AUTO}, {V4L2_CID_ISO_SENSITIVITY, 1}}, 200},
  };
  const auto reaches = [&](size_t camera, const Controls& want) {
    for (const auto& [id, value] : want)
      EXPECT_TRUE(stepUntil([&, id = id, value = value] {
        return fake_->control(int(camera), id) == value;
      }, 0.05, int(camera))) << "control " << std::hex << id << " is " << std::dec << fake_->control(int(camera), id) << ", not " << value;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto device = devices().at(row.camera);
    EXPECT_TRUE(device->isISOSupported());
    EXPECT_EQ(device->activeFormat().minISO, 100);
    EXPECT_EQ(device->activeFormat().maxISO, 1600);
    run(row.camera);
    ASSERT_TRUE(device->lockForConfiguration());
    EXPECT_TRUE(device->setExposureModeCustomWithDuration_ISO({1, 100}, 500));
    device->unlockForConfiguration();
    reaches(row.camera, row.atISO500);
    ASSERT_TRUE(device->lockForConfiguration());
    EXPECT_TRUE(device->setExposureMode(ExposureMode::ContinuousAuto));
    device->unlockForConfiguration();
    reaches(row.camera, row.automatic);
    EXPECT_TRUE(stepUntil([&] {
      return device->ISO() == row.automaticISO;
    }, 0.05, int(row.camera))) << device->ISO();
    session_->stopRunning();
  }
}

// What the camera's automatic modes choose comes back as the device's
// values, observed as they change.
TEST_F(V4L2Test, AutomaticValuesFlowBackAsObservations) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  auto device = devices().at(0);
  std::mutex mutex;
  std::vector<Duration> durations;
  const auto id = device->addObserver(Key::ExposureDuration, nullptr, [&](const Change& c) {
    std::lock_guard lock(mutex);
    durations.push_back(std::get<Duration>(c.newValue));
  });
  EXPECT_TRUE(stepUntil([&] {
    return device->exposureDuration() == (Duration{156, 10000});
  }, 0.05));
  // A brighter target: the camera exposes longer, and the label follows.
  ASSERT_TRUE(device->lockForConfiguration());
  ASSERT_TRUE(device->setExposureTargetBias(1));
  device->unlockForConfiguration();
  EXPECT_TRUE(stepUntil([&] {
    return device->exposureDuration() == (Duration{312, 10000});
  }, 0.05));
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return !durations.empty() && durations.back() == (Duration{312, 10000});
  }));
  EXPECT_FLOAT_EQ(device->temperatureAndTintValuesForDeviceWhiteBalanceGains(device->deviceWhiteBalanceGains()).temperature,
                  4600);
  device->removeObserver(id);
}

// What the camera does with a control shows in the picture.
TEST_F(V4L2Test, TheZoomShowsInThePicture) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  auto device = devices().at(0);
  const auto before = drawWhole(*backend_, 0, 128, 72);
  ASSERT_TRUE(device->lockForConfiguration());
  ASSERT_TRUE(device->setVideoZoomFactor(3));
  device->unlockForConfiguration();
  EXPECT_TRUE(stepUntil([&] {
    return fake_->control(0, V4L2_CID_ZOOM_ABSOLUTE) == 300;
  }, 0.05));
  const uint64_t seen = backend_->framesReceived(0);
  ASSERT_TRUE(stepUntil([&] { return backend_->framesReceived(0) > seen + 2; }));
  const auto after = drawWhole(*backend_, 0, 128, 72), sent = fake_->pictureRGB(0);
  EXPECT_GT(std::abs(meanOfRGB(after).b - meanOfRGB(before).b) + std::abs(meanOfRGB(after).r - meanOfRGB(before).r), 3);
}

TEST_F(V4L2Test, MissingControlsAreRefused) {
  FakeNode bare;
  bare.sizes = {{640, 480}};
  fake_->addNode(bare);
  install();
  run();
  auto device = devices().at(0);
  fnd::LogCapture log;
  ASSERT_TRUE(device->lockForConfiguration());
  EXPECT_FALSE(device->setExposureModeCustomWithDuration_ISO({1, 100}, kISOCurrent));
  EXPECT_FALSE(device->setExposureMode(ExposureMode::Locked));
  EXPECT_FALSE(device->setExposureTargetBias(1));
  EXPECT_FALSE(device->setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(gainsForTemperatureAndTint({3000, 0})));
  EXPECT_FALSE(device->setWhiteBalanceMode(WhiteBalanceMode::Locked));
  EXPECT_FALSE(device->setVideoZoomFactor(2));
  EXPECT_FALSE(device->setFocusModeLockedWithLensPosition(0.5f));
  EXPECT_FALSE(device->setTorchMode(TorchMode::On));
  EXPECT_FALSE(device->setFlashMode(FlashMode::On));
  // What it does have still works.
  EXPECT_TRUE(device->setExposureMode(ExposureMode::ContinuousAuto));
  device->unlockForConfiguration();
  tick();
  EXPECT_GE(backend_->framesReceived(0), 2u);
  EXPECT_EQ(log.countContaining("refused control"), 0u);
}

// A still at the largest size, then streaming goes back to 720p.
TEST_F(V4L2Test, StillAtTheLargestSizeThenBack) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  const auto still = takeStill();
  ASSERT_NE(still, nullptr);
  // Stored as a sensor lies: turned a quarter from the upright 1920 x 1080.
  EXPECT_EQ(still->image->pixelWidth(), 1080);
  EXPECT_EQ(still->image->pixelHeight(), 1920);
  EXPECT_EQ(fake_->streamedSizes(0),
            (std::vector<std::pair<int, int>>{{1280, 720}, {1920, 1080}, {1280, 720}}));
  const uint64_t seen = backend_->framesReceived(0);
  EXPECT_TRUE(stepUntil([&] { return backend_->framesReceived(0) > seen + 2; }));

  // Turned back (a front camera: right and mirrored) it is the frame upright:
  // the still's corner quarters are the frame's.
  const fnd::Data rgbx = still->image->copyPixels(gfx::PixelLayout::RGBX);
  const auto frame = fake_->pictureRGB(0);  // at 720p now; the same photo
  const auto quarterOfStill = [&](bool right, bool bottom) {
    // Upright (u, v) is still (x = (1 - v) w, y = u h) for a front camera.
    double sum = 0;
    int n = 0;
    for (int y = 0; y < 1920; y += 7)
      for (int x = 0; x < 1080; x += 7) {
        const double u = (y + 0.5) / 1920, v = 1 - (x + 0.5) / 1080;
        if ((u >= 0.5) != right || (v >= 0.5) != bottom) continue;
        sum += rgbx[(size_t(y) * 1080 + x) * 4 + 1];
        ++n;
      }
    return sum / n;
  };
  const auto quarterOfFrame = [&](bool right, bool bottom) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < 720; y += 3)
      for (int x = 0; x < 1280; x += 3) {
        if ((x >= 640) != right || (y >= 360) != bottom) continue;
        sum += frame[(size_t(y) * 1280 + x) * 3 + 1];
        ++n;
      }
    return sum / n;
  };
  for (bool right : {false, true})
    for (bool bottom : {false, true}) EXPECT_NEAR(quarterOfStill(right, bottom), quarterOfFrame(right, bottom), 6);
}

// A webcam's first frames after the switch to the still's size are dark
// while its exposure settles: the still is taken once the picture has
// settled, not from the first frame.
TEST_F(V4L2Test, AStillWaitsForThePictureToSettle) {
  FakeNode node = FakeNode::uvcWebcam();
  node.pixelFormats = {V4L2_PIX_FMT_YUYV};
  node.sizes = {{640, 360}, {1280, 720}};
  node.darkFrames = 8;
  fake_->addNode(node);
  install();
  run();
  ASSERT_TRUE(stepUntil([&] { return fake_->framesSent(0) > 12; }));
  const double settled = meanOfRGB(fake_->pictureRGB(0)).g;  // the full picture, at 720p
  const auto still = takeStill();
  ASSERT_NE(still, nullptr);
  const fnd::Data rgbx = still->image->copyPixels(gfx::PixelLayout::RGBX);
  double green = 0;
  for (size_t i = 1; i < rgbx.size(); i += 4) green += rgbx[i];
  green /= double(rgbx.size() / 4);
  EXPECT_NEAR(green, settled, 4) << "a dark frame of the start was taken";
}

// A still smaller than the frame (the High preset: half the sides) is
// reduced with filtering: one-pixel stripes become their mean, where picking
// the nearest pixel would keep only one of their colours.
TEST_F(V4L2Test, ASmallerStillIsFiltered) {
  const auto stripes = gfx::Image::createByFilling(1920, 1080, gfx::PixelLayout::RGBX, [](uint8_t* p, size_t stride) {
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x) {
        uint8_t* px = p + size_t(y) * stride + 4 * size_t(x);
        px[0] = px[1] = px[2] = x % 2 ? 255 : 0;
        px[3] = 255;
      }
    return true;
  });
  ASSERT_TRUE(stripes);
  fake_ = FakeWebcam::create({stripes});
  FakeNode node = FakeNode::uvcWebcam();
  node.pixelFormats = {V4L2_PIX_FMT_YUYV};
  fake_->addNode(node);
  install();
  run();
  session_->setSessionPreset(Preset::High);
  const auto still = takeStill();
  ASSERT_NE(still, nullptr);
  ASSERT_EQ(still->image->pixelWidth(), 540);
  ASSERT_EQ(still->image->pixelHeight(), 960);
  const fnd::Data rgbx = still->image->copyPixels(gfx::PixelLayout::RGBX);
  double sum = 0, spread = 0;
  const size_t n = rgbx.size() / 4;
  for (size_t i = 1; i < rgbx.size(); i += 4) sum += rgbx[i];
  const double mean = sum / double(n);
  for (size_t i = 1; i < rgbx.size(); i += 4) spread = std::max(spread, std::abs(rgbx[i] - mean));
  EXPECT_NEAR(mean, 127.5, 6);
  EXPECT_LT(spread, 24) << "the stripes show through";
}

// A still fires the flash as its mode says: the LED set to flash and
// strobed for the still's frame, then put out.
TEST_F(V4L2Test, TheFlashFiresForAStillAsItsModeSays) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  auto device = devices().at(0);
  EXPECT_TRUE(device->isFlashModeSupported(FlashMode::On));
  EXPECT_TRUE(device->isFlashModeSupported(FlashMode::Auto));
  const struct {
    const char* what;
    FlashMode mode;
    float customISO;  // 0: the automatic exposure's (ISO 288)
    bool fires;
  } rows[] = {{"off", FlashMode::Off, 0, false},
              {"on", FlashMode::On, 0, true},
              {"automatic, good light", FlashMode::Auto, 0, false},
              {"automatic, dim light", FlashMode::Auto, 800, true}};
  double unlit = 0, lit = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(device->lockForConfiguration());
    EXPECT_TRUE(device->setFlashMode(row.mode));
    if (row.customISO > 0) { EXPECT_TRUE(device->setExposureModeCustomWithDuration_ISO(kExposureDurationCurrent, row.customISO)); }
    device->unlockForConfiguration();
    tick();
    const int strobes = fake_->strobes(0);
    const auto still = takeStill();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(fake_->strobes(0) - strobes, row.fires ? 1 : 0);
    EXPECT_EQ(fake_->control(0, V4L2_CID_FLASH_LED_MODE), V4L2_FLASH_LED_MODE_NONE);
    const fnd::Data rgbx = still->image->copyPixels(gfx::PixelLayout::RGBX);
    double green = 0;
    for (size_t i = 1; i < rgbx.size(); i += 4 * 101) green += rgbx[i];
    green /= double(rgbx.size() / (4 * 101));
    if (row.mode == FlashMode::Off) unlit = green;
    if (row.mode == FlashMode::On) lit = green;
  }
  EXPECT_GT(lit, unlit + 40) << "the flash lights the still";
}

// A webcam of 4 frames a second whose picture never settles spends all the
// time a still may settle in on its frames: the flash frame still has its
// own wait, and the still comes, lit.
TEST_F(V4L2Test, ASlowWebcamFiresItsFlashAfterSettling) {
  FakeNode node = FakeNode::uvcWebcam();
  node.pixelFormats = {V4L2_PIX_FMT_YUYV};
  node.framesPerSecond = 4;
  node.sizes = {{640, 360}, {1280, 720}};
  node.darkFrames = 14;  // brightening a fifteenth a frame: it never holds still long enough
  fake_->addNode(node);
  install();
  run(0, 0.25);
  auto device = devices().at(0);
  ASSERT_TRUE(device->lockForConfiguration());
  EXPECT_TRUE(device->setFlashMode(FlashMode::On));
  device->unlockForConfiguration();
  tick(0.25);
  const auto still = takeStill(0.25);
  ASSERT_NE(still, nullptr) << "a settled frame was in hand, and the flash frame came";
  EXPECT_EQ(fake_->strobes(0), 1);
  EXPECT_EQ(fake_->control(0, V4L2_CID_FLASH_LED_MODE), V4L2_FLASH_LED_MODE_NONE);
}

TEST_F(V4L2Test, UnpluggedWhileStreamingStopsTellsAndComesBack) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  RuntimeErrors errors(session_);
  fnd::LogCapture log;
  fake_->setPlugged(0, false);
  ASSERT_TRUE(waitFor([&] { return errors.count == 1 && !session_->isRunning(); }));
  EXPECT_EQ(log.countContaining("the camera was unplugged"), 2u);  // the camera's line and the session's
  EXPECT_EQ(fake_->openDescriptors(), 0);
  EXPECT_EQ(fake_->mappedBuffers(), 0);

  // Restarted (as the camera screen does) while it is away: it tries again
  // and again, quietly.
  const int tries = fake_->openAttempts(0);
  session_->startRunning();
  ASSERT_TRUE(waitFor([&] { return fake_->openAttempts(0) > tries; }));
  for (int retry = 1; retry <= 2; ++retry) {
    clock_->advance(0.25);
    ASSERT_TRUE(waitFor([&] { return fake_->openAttempts(0) > tries + retry; }));
  }
  dispatch::runPending();
  EXPECT_EQ(errors.count, 1);
  EXPECT_TRUE(session_->isRunning());
  const uint64_t seen = backend_->framesReceived(0);
  EXPECT_EQ(errors.recovered, 0);
  EXPECT_EQ(session_->runtimeError(), "the camera was unplugged");
  fake_->setPlugged(0, true);
  clock_->advance(0.25);
  ASSERT_TRUE(waitFor([&] { return fake_->isStreaming(0); }));
  EXPECT_TRUE(stepUntil([&] { return backend_->framesReceived(0) > seen + 2; }));
  EXPECT_TRUE(waitFor([&] { return errors.recovered == 1; }));
  EXPECT_EQ(errors.count, 1);
}

TEST_F(V4L2Test, NoFrameWithinTwoSecondsIsAFault) {
  fake_->addNode(FakeNode::uvcWebcam());
  install();
  run();
  RuntimeErrors errors(session_);
  fnd::LogCapture log;
  fake_->setSilent(0, true);
  // Quiet for a little under 2 s: nothing yet.
  ASSERT_TRUE(step(1.9));
  dispatch::runPending();
  EXPECT_EQ(errors.count, 0);
  EXPECT_TRUE(session_->isRunning());
  clock_->advance(0.2);
  ASSERT_TRUE(waitFor([&] { return errors.count == 1; }));
  EXPECT_FALSE(session_->isRunning());
  EXPECT_GE(log.countContaining("no picture from the camera within 2 s"), 1u);
  EXPECT_EQ(fake_->openDescriptors(), 0);
}

// Faults found when the camera is opened, each with its reason.
TEST_F(V4L2Test, OpeningFaultsGiveTheirReason) {
  struct Case {
    const char* what;
    std::function<void(FakeWebcam&)> before;  // before the backend looks
    std::function<void(FakeWebcam&)> after;   // before the camera is opened
    const char* reason;
  };
  FakeNode unconvertible = FakeNode::uvcWebcam();
  unconvertible.pixelFormats = {v4l2_fourcc('Q', 'Z', 'X', '9')};
  const auto shortFrames = [](uint32_t format) {
    return [format](FakeNode& n) {
      n.pixelFormats = {format};
      n.sizes = {{640, 480}};
      n.bufferBytes = n.sizeImage = 4096;
    };
  };
  // Drivers that misreport: each is refused before a frame is converted.
  const auto misreporting = [](std::function<void(FakeNode&)> change) {
    return [change](FakeWebcam& f) {
      FakeNode node = FakeNode::uvcWebcam();
      node.pixelFormats = {V4L2_PIX_FMT_YUYV};
      change(node);
      f.addNode(node);
    };
  };
  const Case cases[] = {
      {"busy", [](FakeWebcam& f) { f.addNode(FakeNode::uvcWebcam()); }, [](FakeWebcam& f) { f.setBusy(0, true); },
       "in use by another program"},
      {"permission denied",
       [](FakeWebcam& f) {
         f.addNode(FakeNode::uvcWebcam());
         f.setPermissionDenied(0, true);
       },
       [](FakeWebcam&) {}, "permission to use /dev/video0 was denied"},
      {"no convertible format", [&](FakeWebcam& f) { f.addNode(unconvertible); }, [](FakeWebcam&) {},
       "no picture format that can be converted"},
      {"buffers smaller than the format", misreporting([](FakeNode& n) { n.bufferBytes = 4096; }),
       [](FakeWebcam&) {}, "the camera's buffers are smaller than its format"},
      {"lines longer than the buffers hold", misreporting([](FakeNode& n) { n.extraBytesPerLine = 8192; }),
       [](FakeWebcam&) {}, "the camera's buffers are smaller than its format"},
      {"a hundred million buffers", misreporting([](FakeNode& n) { n.grantedBuffers = 100000000; }),
       [](FakeWebcam&) {}, "the camera offered 100000000 buffers"},
      // Asked about buffer i, the driver answers about another one.
      {"a buffer past the last", misreporting([](FakeNode& n) { n.queriedIndexShift = 100; }),
       [](FakeWebcam&) {}, "the camera's driver answered for buffer 100 when asked for buffer 0"},
      {"the next buffer", misreporting([](FakeNode& n) { n.queriedIndexShift = 1; }), [](FakeWebcam&) {},
       "the camera's driver answered for buffer 1 when asked for buffer 0"},
      {"only a size no frame can have", misreporting([](FakeNode& n) { n.sizes = {{65535, 65535}}; }),
       [](FakeWebcam&) {}, "no picture format that can be converted"},
      // Frames of 4 KB in buffers of 4 KB, as the driver says, in formats
      // libv4lconvert converts: one whose frames' size is known here is
      // checked all the same, one whose size is not is not taken.
      {"M420 frames said to take 4 KB", misreporting(shortFrames(V4L2_PIX_FMT_M420)), [](FakeWebcam&) {},
       "the camera's buffers are smaller than its format"},
      {"Y10B frames said to take 4 KB", misreporting(shortFrames(V4L2_PIX_FMT_Y10BPACK)), [](FakeWebcam&) {},
       "the camera's buffers are smaller than its format"},
      {"HM12 frames said to take 4 KB", misreporting(shortFrames(V4L2_PIX_FMT_HM12)), [](FakeWebcam&) {},
       "no picture format that can be converted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_ = FakeWebcam::create({photo()});
    c.before(*fake_);
    install();
    ASSERT_EQ(devices().size(), 1u);
    c.after(*fake_);
    std::string error;
    fnd::LogCapture log;
    EXPECT_FALSE(DeviceInput::create(devices()[0], &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(fake_->openDescriptors(), 0);
    setBackend(nullptr);
    backend_.reset();
  }
}

// Drivers that misreport what they offer, where a camera can still be made
// of what they say: it streams near 720p and takes its still.
TEST_F(V4L2Test, MisreportingDriversStillGiveAWorkingCamera) {
  FakeControl endlessMenu;
  endlessMenu.id = V4L2_CID_POWER_LINE_FREQUENCY;
  endlessMenu.type = V4L2_CTRL_TYPE_MENU;
  endlessMenu.name = "Power Line Frequency";
  endlessMenu.maximum = INT32_MAX;
  endlessMenu.defaultValue = 1;
  endlessMenu.menuNames = {"Disabled", "50 Hz", "60 Hz"};
  struct Case {
    const char* what;
    std::function<void(FakeNode&)> change;
    std::pair<int, int> streams, still;
  };
  const Case cases[] = {
      {"a size no frame can have among others", [](FakeNode& n) { n.sizes.push_back({65535, 65535}); },
       {1280, 720}, {1920, 1080}},
      {"a menu of 2^31 items", [&](FakeNode& n) { n.controls.push_back(endlessMenu); }, {1280, 720}, {1920, 1080}},
      // Sizes in steps of 12 from 100: none is 1280 x 720.
      {"sizes in steps",
       [](FakeNode& n) { n.stepwise = {100, 100, 1400, 1000, 12, 12}; },
       {1276, 724}, {1396, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_ = FakeWebcam::create({photo()});
    FakeNode node = FakeNode::uvcWebcam();
    node.pixelFormats = {V4L2_PIX_FMT_YUYV};
    c.change(node);
    fake_->addNode(node);
    install();
    ASSERT_EQ(devices().size(), 1u);
    run();
    EXPECT_EQ(fake_->frameSize(0), c.streams);
    const auto still = takeStill();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->image->pixelWidth(), c.still.second);
    EXPECT_EQ(still->image->pixelHeight(), c.still.first);
    session_->stopRunning();
    setBackend(nullptr);
    backend_.reset();
  }
  // A range up to 65535 on each side is taken up to what a frame may be.
  fake_ = FakeWebcam::create({photo()});
  FakeNode vast = FakeNode::uvcWebcam();
  vast.stepwise = {16, 16, 65535, 65535, 1, 1};
  fake_->addNode(vast);
  install();
  ASSERT_EQ(backend_->devices().size(), 1u);
  const Format format = backend_->devices()[0].format;
  EXPECT_LE(int64_t(format.stillWidth) * format.stillHeight, int64_t(8192) * 4096);
  EXPECT_GE(int64_t(format.stillWidth) * format.stillHeight, int64_t(4096) * 4096);
  run();
  EXPECT_EQ(fake_->frameSize(0), (std::pair{1280, 720}));
}

// A driver whose format list never ends (it answers every index): each open
// reads a bounded part of it, libv4lconvert's own reading included, and the
// camera works.
TEST_F(V4L2Test, AnEndlessFormatListIsReadWithinBounds) {
  FakeNode node = FakeNode::uvcWebcam();
  node.pixelFormats = {V4L2_PIX_FMT_YUYV};
  node.endlessFormats = true;
  fake_->addNode(node);
  install();
  ASSERT_EQ(devices().size(), 1u);
  run();
  EXPECT_EQ(fake_->frameSize(0), (std::pair{1280, 720}));
  // The probe's own reading and the converter's: 64 entries each at most.
  EXPECT_LE(fake_->formatEnumerations(0), uint64_t(128 * fake_->openAttempts(0)))
      << fake_->formatEnumerations(0) << " entries read over " << fake_->openAttempts(0) << " opens";
}

// Leaves the fake UVC webcam at `node` as another program might: focus,
// exposure and white balance set by hand, each away from its default, so
// that a look for the camera that did not read them shows their defaults.
void leaveSetByHand(FakeWebcam& fake, int node) {
  const int fd = fake.open("/dev/video" + std::to_string(node), O_RDWR);
  ASSERT_GE(fd, 0);
  const std::pair<uint32_t, int32_t> values[] = {
      {V4L2_CID_FOCUS_AUTO, 0}, {V4L2_CID_FOCUS_ABSOLUTE, 50},
      {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}, {V4L2_CID_EXPOSURE_ABSOLUTE, 100},
      {V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 3000},
  };
  for (const auto& [id, value] : values) {
    v4l2_control c{id, value};
    EXPECT_EQ(fake.ioctl(fd, VIDIOC_S_CTRL, &c), 0) << std::hex << id;
  }
  fake.close(fd);
}

// The fake UVC webcam's controls as its device offers them, and the state
// leaveSetByHand left them in.
void expectControlsAsLeft(const Device& d) {
  EXPECT_TRUE(d.isFocusModeSupported(FocusMode::ContinuousAuto));
  EXPECT_TRUE(d.isExposureModeSupported(ExposureMode::Custom));
  EXPECT_TRUE(d.isISOSupported());
  EXPECT_TRUE(d.isWhiteBalanceModeSupported(WhiteBalanceMode::ContinuousAuto));
  EXPECT_TRUE(d.isLockingWhiteBalanceGainsSupported());
  EXPECT_DOUBLE_EQ(d.activeFormat().maxZoomFactor, 5);
  EXPECT_TRUE(d.hasTorch());
  EXPECT_EQ(d.focusMode(), FocusMode::Locked);
  EXPECT_FLOAT_EQ(d.lensPosition(), 0.8f);  // focus 50 on its scale from 0 (far) to 250 (near)
  EXPECT_EQ(d.exposureMode(), ExposureMode::Locked);
  EXPECT_EQ(d.exposureDuration(), (Duration{100, 10000}));
  EXPECT_EQ(d.whiteBalanceMode(), WhiteBalanceMode::Locked);
  EXPECT_NEAR(d.temperatureAndTintValuesForDeviceWhiteBalanceGains(d.deviceWhiteBalanceGains()).temperature, 3000, 1);
}

// A driver (not a UVC one, so that libv4lconvert asks it about each format
// at each size) listing 256 sizes in 14 formats, 3 584 in all: the look for the camera
// asks it at most 8 192 things for its lists, the tries of each size's conversion
// included; its sizes cost it none of its controls nor their present
// values, and what it found still opens. However long the list, the sizes
// it uses are the ones it would choose from all: stills at the largest, the
// stream at the one nearest 1280 x 720.
TEST_F(V4L2Test, ManySizesAreProbedWithinBounds) {
  FakeNode node = FakeNode::uvcWebcam();
  node.driver = "capture-card";
  node.pixelFormats = {V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_YVYU,    V4L2_PIX_FMT_VYUY,
                       V4L2_PIX_FMT_NV12,   V4L2_PIX_FMT_NV21,   V4L2_PIX_FMT_YUV420,  V4L2_PIX_FMT_YVU420,
                       V4L2_PIX_FMT_RGB565, V4L2_PIX_FMT_GREY,   V4L2_PIX_FMT_SBGGR8,  V4L2_PIX_FMT_SGBRG8,
                       V4L2_PIX_FMT_SGRBG8, V4L2_PIX_FMT_SRGGB8};
  // Many small sizes first, more than the bound lets be tried, then 56 from
  // 1000 x 600 to 3200 x 1920.
  node.sizes.clear();
  for (int i = 0; i < 200; ++i) node.sizes.emplace_back(160 + 2 * i, 120 + 2 * i);
  for (int i = 0; i < 56; ++i) node.sizes.emplace_back(1000 + 40 * i, 600 + 24 * i);
  fake_->addNode(node);
  leaveSetByHand(*fake_, 0);
  const uint64_t before = fake_->calls(0);
  install();
  ASSERT_EQ(devices().size(), 1u);
  EXPECT_LE(fake_->calls(0) - before, 8192u + 1024u);
  expectControlsAsLeft(*devices()[0]);
  // Stills short side first, as a webcam's picture is upright.
  EXPECT_EQ(devices()[0]->activeFormat().stillWidth, 1920);
  EXPECT_EQ(devices()[0]->activeFormat().stillHeight, 3200);
  run();
  // 1240 x 744 has the pixels of 1280 x 720 within 0.1 %.
  EXPECT_EQ(fake_->frameSize(0), (std::pair{1240, 744}));
}

// A driver whose controls' lists are absurd: a thousand controls after the
// camera's own, each a menu of 2^31 indices. The look for the camera still
// asks at most 9 216 things in all; the camera's own controls and their
// present values are read all the same, and its sizes are all found.
TEST_F(V4L2Test, AbsurdControlListsAreProbedWithinBounds) {
  FakeNode node = FakeNode::uvcWebcam();
  for (uint32_t i = 0; i < 1000; ++i) {
    FakeControl menu;
    menu.id = V4L2_CID_PRIVATE_BASE + i;
    menu.type = V4L2_CTRL_TYPE_MENU;
    menu.name = "Vendor Mode";
    menu.maximum = INT32_MAX;
    menu.menuNames = {"Off", "On"};
    node.controls.push_back(menu);
  }
  fake_->addNode(node);
  leaveSetByHand(*fake_, 0);
  const uint64_t before = fake_->calls(0);
  install();
  ASSERT_EQ(devices().size(), 1u);
  EXPECT_LE(fake_->calls(0) - before, 8192u + 1024u);
  expectControlsAsLeft(*devices()[0]);
  EXPECT_EQ(devices()[0]->activeFormat().stillWidth, 1080);
  EXPECT_EQ(devices()[0]->activeFormat().stillHeight, 1920);
  run();
  EXPECT_EQ(fake_->frameSize(0), (std::pair{1280, 720}));
}

// Damaged frames (flagged by the driver, cut short) never reach the picture:
// it keeps the last good frame and goes on with the next.
TEST_F(V4L2Test, DamagedFramesAreDropped) {
  FakeNode node = FakeNode::uvcWebcam();
  node.pixelFormats = {V4L2_PIX_FMT_YUYV};
  fake_->addNode(node);
  install();
  run();
  const uint64_t sent = fake_->framesSent(0), seen = backend_->framesReceived(0);
  fake_->setErrorFrames(0, 6);
  ASSERT_TRUE(stepUntil([&] { return fake_->framesSent(0) >= sent + 8; }));
  EXPECT_LE(backend_->framesReceived(0), seen + 4) << "damaged frames were taken as pictures";
  ASSERT_TRUE(stepUntil([&] { return backend_->framesReceived(0) > seen + 4; }));
  const Rgb want = meanOfRGB(fake_->pictureRGB(0)), got = meanOfRGB(drawWhole(*backend_, 0, 1280, 720));
  EXPECT_NEAR(got.g, want.g, 4);
  EXPECT_TRUE(session_->isRunning());
}

// Only what the camera lets be set is offered: a control it marks
// read-only or inactive is left out, unless it is inactive only while an
// automatic mode holds it (the backend lets go of that mode to set it).
TEST_F(V4L2Test, OffersOnlyControlsThatCanBeSet) {
  struct Case {
    const char* what;
    uint32_t control, flags;
    std::function<bool(const DeviceDescription&)> offered;
    bool want;
  };
  const auto zoom = [](const DeviceDescription& d) { return d.format.maxZoomFactor > 1; };
  const auto custom = [](const DeviceDescription& d) {
    return std::find(d.exposureModes.begin(), d.exposureModes.end(), ExposureMode::Custom) != d.exposureModes.end();
  };
  const auto temperature = [](const DeviceDescription& d) { return d.whiteBalanceGainsSupported; };
  const auto bias = [](const DeviceDescription& d) { return d.maxExposureTargetBias > d.minExposureTargetBias; };
  const Case cases[] = {
      {"read-only zoom", V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_FLAG_READ_ONLY, zoom, false},
      {"inactive zoom", V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_FLAG_INACTIVE, zoom, false},
      {"read-only exposure time", V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_FLAG_READ_ONLY, custom, false},
      {"read-only temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_FLAG_READ_ONLY, temperature, false},
      {"disabled bias", V4L2_CID_AUTO_EXPOSURE_BIAS, V4L2_CTRL_FLAG_DISABLED, bias, false},
      {"exposure time held by the automatic exposure", V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_FLAG_INACTIVE, custom,
       true},
      {"bias inactive while the exposure is manual", V4L2_CID_AUTO_EXPOSURE_BIAS, V4L2_CTRL_FLAG_INACTIVE, bias, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_ = FakeWebcam::create({photo()});
    FakeNode node = FakeNode::uvcWebcam();
    for (FakeControl& control : node.controls)
      if (control.id == c.control) control.flags = c.flags;
    fake_->addNode(node);
    install();
    ASSERT_EQ(backend_->devices().size(), 1u);
    EXPECT_EQ(c.offered(backend_->devices()[0]), c.want);
    setBackend(nullptr);
    backend_.reset();
  }
}

TEST_F(V4L2Test, PermissionDeniedRefusesAccess) {
  fake_->addNode(FakeNode::uvcWebcam());
  fake_->setPermissionDenied(0, true);
  install();
  std::atomic<int> answer{-1};
  requestAccess([&](bool granted) { answer = granted; });
  ASSERT_TRUE(waitFor([&] { return answer >= 0; }));
  EXPECT_EQ(answer, 0);
}

TEST_F(V4L2Test, ChosenByTheEnvironment) {
  const char* old = std::getenv("FOTAVIA_CAMERA");
  const std::string saved = old ? old : "";
  setenv("FOTAVIA_CAMERA", "simulated", 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<SimulatedBackend>(chooseBackend()));
  setenv("FOTAVIA_CAMERA", ("fake:" + (testsupport::testdataDir() / "rocket.jpg").string()).c_str(), 1);
  {
    auto fake = std::dynamic_pointer_cast<V4L2Backend>(chooseBackend());
    ASSERT_TRUE(fake);
    ASSERT_EQ(fake->devices().size(), 1u);
    EXPECT_EQ(fake->devices()[0].localizedName, "Fake UVC Webcam");
  }
  unsetenv("FOTAVIA_CAMERA");
  // Unforced: the webcam where there is one, else the simulated camera.
  const bool webcam = !V4L2Backend::create()->devices().empty();
  EXPECT_EQ(std::dynamic_pointer_cast<V4L2Backend>(chooseBackend()) != nullptr, webcam);
  if (old) setenv("FOTAVIA_CAMERA", saved.c_str(), 1);
}

// The camera screen looks for the cameras each time it opens: with the
// backend chosen by itself, one look probes each node once.
TEST_F(V4L2Test, LookingForTheCamerasAgainProbesEachNodeOnce) {
  fake_->addNode(FakeNode::uvcWebcam());
  fake_->addNode(FakeNode::metadata());
  const char* old = std::getenv("FOTAVIA_CAMERA");
  const std::string saved = old ? old : "";
  unsetenv("FOTAVIA_CAMERA");
  const auto chosen = std::dynamic_pointer_cast<V4L2Backend>(chooseBackend(fake_));
  if (old) setenv("FOTAVIA_CAMERA", saved.c_str(), 1);
  ASSERT_TRUE(chosen);
  setBackend(chosen);
  ASSERT_EQ(devices().size(), 1u);
  const int webcam = fake_->openAttempts(0), metadata = fake_->openAttempts(1);
  refreshCameras();
  EXPECT_EQ(fake_->openAttempts(0) - webcam, 1);
  EXPECT_EQ(fake_->openAttempts(1) - metadata, 1);
  EXPECT_EQ(backend(), chosen);
  EXPECT_EQ(devices().size(), 1u);
}

// On a real camera, where there is one.
TEST(V4L2RealDevice, StreamsFromVideo0) {
  if (!std::filesystem::exists("/dev/video0")) GTEST_SKIP() << "no /dev/video0 on this machine";
  auto backend = V4L2Backend::create();
  const auto list = backend->devices();
  if (list.empty()) GTEST_SKIP() << "no capture device among the video nodes";
  std::string error;
  if (!backend->openDevice(0, &error)) GTEST_SKIP() << list[0].localizedName << ": " << error;
  const auto before = processDescriptors();
  backend->setRunning(0, true);
  EXPECT_TRUE(waitFor([&] { return backend->framesReceived(0) > 0; })) << list[0].localizedName;
  const auto rgb = drawWhole(*backend, 0, 64, 36);
  EXPECT_EQ(rgb.size(), 64u * 36 * 3);
  backend->setRunning(0, false);
  EXPECT_EQ(openedSince(before), "");
}

}  // namespace
