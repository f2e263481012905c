/*
 * Drives the capture library against simulated cameras, from single controls to whole stills. A
 * backend is installed first and gives the devices; an input wraps a device, and a session joins
 * it to a still output and a preview. Starting the session sets the automatic modes moving on a
 * virtual clock that the tests advance. Changes and stills are delivered off the main thread, so
 * tests drain the queues or wait for a condition before they check. Some tests call SetUp again in
 * mid-body to get fresh cameras. Pictures are judged by averages, against one another or against
 * golden files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/capture.h"
#include "platform/capture/simulated.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image_ops.h"
#include "tests/support/golden_picture.h"

using namespace capture;

namespace capture_test {

// Every change an observer saw, with whether it arrived on the main thread.
struct Recorder {
  // Guards the two fields below: changes are added on delivery threads while the test reads them
  // on the main thread.
  std::mutex mutex;
  std::vector<Change> changes;
  int onMain = 0;

  // The returned function keeps a plain pointer to this recorder, so the recorder must live until
  // the observation has ended.
  Observer observer() {
    return [this](const Change& change) {
      std::lock_guard lock(mutex);
      changes.push_back(change);
      if (dispatch::isMainThread()) ++onMain;
    };
  }
  // Hands out a copy made under the lock, so the caller can walk it while further changes arrive.
  std::vector<Change> of(Key key) {
    std::lock_guard lock(mutex);
    std::vector<Change> out;
    for (const auto& c : changes)
      if (c.key == key) out.push_back(c);
    return out;
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return changes.size();
  }
  void clear() {
    std::lock_guard lock(mutex);
    changes.clear();
    onMain = 0;
  }
};

// Pixels of four bytes, row after row with no padding, so a row takes width * 4 bytes.
struct Picture {
  int width, height;
  std::vector<uint8_t> rgba;
  // For a width of 150, the pixel at (2, 1) starts at byte (1 * 150 + 2) * 4 = 608. The cast makes
  // the product size_t before it can overflow an int.
  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
  // Averages one channel over a rectangle whose right and bottom edges are not included. A
  // negative edge stands for the picture's own, so the defaults take in the whole picture. The
  // rectangle must not be empty, because the sum is divided by its area.
  double mean(int channel, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
    if (x1 < 0) x1 = width;
    if (y1 < 0) y1 = height;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += at(x, y)[channel];
    return sum / ((x1 - x0) * (y1 - y0));
  }
  // Leaves out channel 3, the opacity, so a faded picture is measured by its colours.
  double level() const { return (mean(0) + mean(1) + mean(2)) / 3; }
  // Sum of absolute differences between horizontal neighbours: sharpness.
  double detail() const {
    // Uses the green channel alone and divides by the pixel count, so scores can be compared
    // between pictures of the same size. A flat picture scores 0, and blur lowers the score
    // because neighbours grow alike.
    double sum = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 1; x < width; ++x) sum += std::abs(at(x, y)[1] - at(x - 1, y)[1]);
    return sum / (width * height);
  }
};

Picture draw(const Preview& preview, int width, int height) {
  Picture p{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  EXPECT_TRUE(preview.draw(p.rgba.data(), size_t(width) * 4, width, height));
  return p;
}

// Allocates the buffer before the read, since readPixels is given only a pointer and a row length.
Picture pictureOf(const gfx::Image& image) {
  Picture p{image.pixelWidth(), image.pixelHeight(), {}};
  p.rgba.resize(size_t(p.width) * p.height * 4);
  image.readPixels(p.rgba.data(), size_t(p.width) * 4, gfx::PixelLayout::RGBX);
  return p;
}

// The image against golden/<name>.png, every colour byte within 3.
::testing::AssertionResult matchesGolden(const gfx::Image& image, const std::string& name) {
  return testsupport::matchesGoldenPicture(image, std::filesystem::path(FOTAVIA_CAPTURE_GOLDEN_DIR) / (name + ".png"),
                                           {.tolerance = 3});
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that loop over cases call SetUp by hand to start from untouched cameras. It replaces
    // the backend and both devices, but leaves any session, input, output and preview of the round
    // before in place.
    backend_ = SimulatedBackend::create();
    setBackend(backend_);
    auto list = devices();
    ASSERT_EQ(list.size(), 2u);
    // The simulated backend lists the back camera first and the front one second; the fixture
    // relies on that order.
    back_ = list[0];
    front_ = list[1];
  }
  void TearDown() override {
    // The session is null in tests that did not call run(). It is stopped while the backend is
    // still installed.
    if (session_) session_->stopRunning();
    setBackend(nullptr);
  }

  // A running session on the device with a still output and a preview.
  void run(const std::shared_ptr<Device>& device) {
    session_ = Session::create();
    session_->setSessionPreset(Preset::Photo);
    input_ = DeviceInput::create(device);
    // A failed ASSERT leaves run() but not the test that called it, so the test goes on with
    // whatever members were set by then.
    ASSERT_TRUE(input_);
    ASSERT_TRUE(session_->addInput(input_));
    output_ = StillOutput::create();
    ASSERT_TRUE(session_->addOutput(output_));
    preview_ = Preview::create();
    preview_->setSession(session_);
    // Started last, when the input, the output and the preview are all in place.
    session_->startRunning();
  }

  // The queues of the devices, the session and the output have handed over
  // what they were given, and the main queue has run what they posted
  // (rounds, for a hop from one queue to another).
  void settle() {
    // An empty block handed to sync returns once the work queued before it is done. That work may
    // post to another queue or to the main one, so a single pass could miss what it set off.
    for (int round = 0; round < 3; ++round) {
      dispatch::runFor(0);
      // The session and output are null before run(), and a test may let go of the devices, so
      // null entries are skipped.
      for (const Observable* o : std::initializer_list<const Observable*>{back_.get(), front_.get(), session_.get(),
                                                                          output_.get()})
        if (o) o->queue()->sync([] {});
    }
    dispatch::runPending();
  }

  // Lets the automatic modes settle.
  void settleModes() {
    // Three seconds of virtual time, which pass without real waiting. The settle that follows lets
    // the resulting changes reach their observers.
    clock_->advance(3.0);
    settle();
  }

  template <class Fn>
  bool configure(Device& device, Fn&& fn) {
    // False can mean that the lock was not given or that the setter refused. The setter's answer
    // is kept until after the unlock, so a refused change does not leave the device locked.
    if (!device.lockForConfiguration()) return false;
    const bool ok = fn(device);
    device.unlockForConfiguration();
    return ok;
  }

  std::shared_ptr<const Still> capture() {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::shared_ptr<const Still> result;
    // Turns the asynchronous capture into a blocking call. The handler fills the result and sets
    // the flag under the mutex, and the wait tests that flag, so a still that arrives before the
    // wait begins is not missed.
    output_->captureStill([&](std::shared_ptr<const Still> still) {
      std::lock_guard lock(mutex);
      result = std::move(still);
      finished = true;
      // Notified with the mutex held, so the waiting thread cannot return and destroy the
      // condition variable while this call is using it.
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    // Sixty seconds of real time; the virtual clock plays no part in this wait.
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
    return result;
  }

  // Outlives every observed object of the fixture.
  Recorder recorder_;
  // Declared before the backend and the devices, so the virtual clock is in place before SetUp
  // builds them and outlasts them on the way out.
  dispatch::ScopedVirtualClock clock_;
  std::shared_ptr<SimulatedBackend> backend_;
  std::shared_ptr<Device> back_, front_;
  std::shared_ptr<Session> session_;
  std::shared_ptr<DeviceInput> input_;
  std::shared_ptr<StillOutput> output_;
  std::shared_ptr<Preview> preview_;
};

bool sameState(const DeviceState& a, const DeviceState& b) {
  // Exact comparison is right even for the floating-point fields, because a refused setter must
  // not write at all. A field added to DeviceState has to be added here too, or a refusal that
  // changes it goes unnoticed.
  return a.focusMode == b.focusMode && a.focusPointOfInterest == b.focusPointOfInterest &&
         a.lensPosition == b.lensPosition && a.exposureMode == b.exposureMode &&
         a.exposurePointOfInterest == b.exposurePointOfInterest && a.exposureDuration == b.exposureDuration &&
         a.ISO == b.ISO && a.exposureTargetBias == b.exposureTargetBias && a.whiteBalanceMode == b.whiteBalanceMode &&
         a.whiteBalanceGains == b.whiteBalanceGains && a.videoZoomFactor == b.videoZoomFactor &&
         a.flashMode == b.flashMode && a.torchMode == b.torchMode && a.torchLevel == b.torchLevel;
}

}  // namespace capture_test
using namespace capture_test;

TEST_F(CaptureTest, ControlsRoundTripInRangeAndRefuseOutsideItLeavingTheDeviceAsItWas) {
  struct Case {
    const char* name;
    bool front;
    std::function<bool(Device&)> set;
    // The refused cases leave this empty, and calling an empty std::function throws, so their loop
    // must not call it.
    std::function<bool(const Device&)> holds;  // checked when the setter is accepted
  };
  // Ordered comparisons with NaN are false, so a range check written as "below the minimum or
  // above the maximum" would let it through.
  const float nan = std::nanf("");
  // Several cases sit exactly on a limit, such as zoom 16, bias -8, 1/8000 s with ISO 1600 and a
  // blue gain of 4. The refused list steps just over them, with 16.01, 8.5, 1/9000 s, 1601 and
  // 4.1.
  const std::vector<Case> accepted = {
      {"zoom", false, [](Device& d) { return d.setVideoZoomFactor(2.5); },
       [](const Device& d) { return d.videoZoomFactor() == 2.5; }},
      {"zoom at maximum", false, [](Device& d) { return d.setVideoZoomFactor(16); },
       [](const Device& d) { return d.videoZoomFactor() == 16; }},
      {"bias", false, [](Device& d) { return d.setExposureTargetBias(-8); },
       [](const Device& d) { return d.exposureTargetBias() == -8; }},
      {"lens", false, [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.3f); },
       [](const Device& d) { return d.lensPosition() == 0.3f && d.focusMode() == FocusMode::Locked; }},
      {"custom exposure", false,
       [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 8000}, 1600); },
       [](const Device& d) {
         return d.exposureDuration() == Duration{1, 8000} && d.ISO() == 1600 &&
                d.exposureMode() == ExposureMode::Custom;
       }},
      {"custom exposure keeping the current values", false,
       [](Device& d) { return d.setExposureModeCustomWithDuration_ISO(kExposureDurationCurrent, kISOCurrent); },
       [](const Device& d) {
         // The two "current" constants keep what a fresh camera starts with, 1/60 s and ISO 100;
         // what changes is the mode, which becomes Custom.
         return d.exposureDuration() == Duration{1, 60} && d.ISO() == 100 && d.exposureMode() == ExposureMode::Custom;
       }},
      {"gains", false, [](Device& d) { return d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains({1, 1, 4}); },
       [](const Device& d) {
         return d.deviceWhiteBalanceGains() == WhiteBalanceGains{1, 1, 4} &&
                d.whiteBalanceMode() == WhiteBalanceMode::Locked;
       }},
      {"focus point", false, [](Device& d) { return d.setFocusPointOfInterest({0.2, 0.8}); },
       [](const Device& d) { return d.focusPointOfInterest() == gfx::Point{0.2, 0.8}; }},
      {"torch", false, [](Device& d) { return d.setTorchModeOnWithLevel(0.5f); },
       [](const Device& d) { return d.torchMode() == TorchMode::On && d.torchLevel() == 0.5f; }},
      {"flash", false, [](Device& d) { return d.setFlashMode(FlashMode::Auto); },
       [](const Device& d) { return d.flashMode() == FlashMode::Auto; }},
      {"front exposure point", true, [](Device& d) { return d.setExposurePointOfInterest({1, 0}); },
       [](const Device& d) { return d.exposurePointOfInterest() == gfx::Point{1, 0}; }},
  };
  // The last entries are refused for what the front camera lacks, not for their values: the back
  // camera takes a torch, a flash mode and a lens position.
  const std::vector<Case> refused = {
      {"zoom below 1", false, [](Device& d) { return d.setVideoZoomFactor(0.99); }, {}},
      {"zoom above the maximum", false, [](Device& d) { return d.setVideoZoomFactor(16.01); }, {}},
      {"zoom NaN", false, [&](Device& d) { return d.setVideoZoomFactor(nan); }, {}},
      {"bias", false, [](Device& d) { return d.setExposureTargetBias(8.5f); }, {}},
      {"lens above 1", false, [](Device& d) { return d.setFocusModeLockedWithLensPosition(1.1f); }, {}},
      {"lens below 0", false, [](Device& d) { return d.setFocusModeLockedWithLensPosition(-0.1f); }, {}},
      {"duration too short", false, [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 9000}, 100); }, {}},
      {"duration too long", false, [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 1}, 100); }, {}},
      {"ISO too high", false, [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 60}, 1601); }, {}},
      {"ISO too low", false, [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 60}, 31); }, {}},
      {"gain below 1", false, [](Device& d) { return d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains({0.9f, 1, 1}); }, {}},
      {"gain above the maximum", false, [](Device& d) { return d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains({1, 1, 4.1f}); }, {}},
      {"focus point outside", false, [](Device& d) { return d.setFocusPointOfInterest({1.2, 0.5}); }, {}},
      {"torch off level", false, [](Device& d) { return d.setTorchModeOnWithLevel(0); }, {}},
      {"torch over level", false, [](Device& d) { return d.setTorchModeOnWithLevel(1.5f); }, {}},
      {"front flash", true, [](Device& d) { return d.setFlashMode(FlashMode::On); }, {}},
      {"front torch", true, [](Device& d) { return d.setTorchMode(TorchMode::On); }, {}},
      {"front focus point", true, [](Device& d) { return d.setFocusPointOfInterest({0.5, 0.5}); }, {}},
      {"front lens", true, [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.5f); }, {}},
      {"front continuous focus", true, [](Device& d) { return d.setFocusMode(FocusMode::ContinuousAuto); }, {}},
  };
  for (const auto& c : accepted) {
    // Fresh cameras for each case, so a setting accepted in one cannot hide or cause a result in
    // the next.
    SetUp();
    Device& device = c.front ? *front_ : *back_;
    EXPECT_TRUE(configure(device, c.set)) << c.name;
    EXPECT_TRUE(c.holds(device)) << c.name;
  }
  for (const auto& c : refused) {
    SetUp();
    Device& device = c.front ? *front_ : *back_;
    // A copy from before the attempt, to show that a refusal leaves no part of the change behind.
    const DeviceState before = device.state();
    fnd::LogCapture log;
    EXPECT_FALSE(configure(device, c.set)) << c.name;
    EXPECT_EQ(log.countContaining("refused"), 1u) << c.name;
    EXPECT_TRUE(sameState(before, device.state())) << c.name;
  }

  // Without the configuration lock, or when the lock fails, nothing changes.
  SetUp();
  {
    fnd::LogCapture log;
    EXPECT_FALSE(back_->setVideoZoomFactor(2));
    EXPECT_EQ(log.countContaining("not locked"), 1u);
  }
  // From here the backend withholds the lock. The caller gets false and an error text, and since
  // it does not hold the lock, its setter is turned away as above and zoom stays at 1.
  backend_->setConfigurationLockFails(true);
  std::string error;
  EXPECT_FALSE(back_->lockForConfiguration(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(back_->setVideoZoomFactor(2));
  EXPECT_EQ(back_->videoZoomFactor(), 1);
}

TEST_F(CaptureTest, CamerasAndTheirRangesAreConfigurable) {
  setBackend(SimulatedBackend::create({}));
  EXPECT_TRUE(devices().empty());

  // Starts from the standard back camera and tightens a few limits, so the checks below show that
  // ranges come from the description and not from fixed numbers.
  DeviceDescription narrow = SimulatedBackend::backCamera();
  narrow.format.maxZoomFactor = 4;
  narrow.format.minISO = 50;
  narrow.format.maxExposureDuration = {1, 4};
  narrow.maxExposureTargetBias = 2;
  setBackend(SimulatedBackend::create({narrow}));
  ASSERT_EQ(devices().size(), 1u);
  Device& device = *devices().front();
  EXPECT_EQ(device.position(), Position::Back);
  fnd::LogCapture log;
  EXPECT_TRUE(configure(device, [](Device& d) { return d.setVideoZoomFactor(4) && d.setExposureTargetBias(2); }));
  EXPECT_FALSE(configure(device, [](Device& d) { return d.setVideoZoomFactor(4.5); }));
  EXPECT_FALSE(configure(device, [](Device& d) { return d.setExposureTargetBias(2.5f); }));
  EXPECT_FALSE(configure(device, [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 60}, 40); }));
  EXPECT_FALSE(configure(device, [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({1, 2}, 100); }));
  // 2/8 s equals the maximum of 1/4 s though neither number matches, so durations must be compared
  // by value. ISO 50 is the minimum itself.
  EXPECT_TRUE(configure(device, [](Device& d) { return d.setExposureModeCustomWithDuration_ISO({2, 8}, 50); }));
  // Four refusals: zoom 4.5, bias 2.5, ISO 40 and 1/2 s.
  EXPECT_EQ(log.countContaining("refused"), 4u);
}

TEST_F(CaptureTest, TemperatureAndTintModelInvertsOverItsRange) {
  // Seven temperatures by five tints, corners included: each pair is turned into gains and back,
  // and must return within 1 of where it began.
  for (const float temperature : {2000.f, 2500.f, 3200.f, 4000.f, 5000.f, 6500.f, 7000.f})
    for (const float tint : {-150.f, -60.f, 0.f, 60.f, 150.f}) {
      const WhiteBalanceGains gains = back_->deviceWhiteBalanceGainsForTemperatureAndTintValues({temperature, tint});
      // Green is the reference, so red and blue alone carry the light's colour.
      EXPECT_EQ(gains.green, 1);
      const TemperatureAndTint back = back_->temperatureAndTintValuesForDeviceWhiteBalanceGains(gains);
      EXPECT_NEAR(back.temperature, temperature, 1) << temperature << " K, tint " << tint;
      EXPECT_NEAR(back.tint, tint, 1) << temperature << " K, tint " << tint;
      // The light is in the ratios: scaled gains name the same light.
      const TemperatureAndTint scaled =
          temperatureAndTintForGains({gains.red * 1.5f, gains.green * 1.5f, gains.blue * 1.5f});
      EXPECT_NEAR(scaled.temperature, temperature, 1);
    }
  // Warmer light needs less red and more blue.
  const auto warm = gainsForTemperatureAndTint({2500, 0}), cool = gainsForTemperatureAndTint({6500, 0});
  EXPECT_LT(warm.red, cool.red);
  EXPECT_GT(warm.blue, cool.blue);
  fnd::LogCapture log;
  // Input without a meaning, a temperature of 0 or a red gain of 0, gives zeros and one log line
  // for each call.
  EXPECT_EQ(gainsForTemperatureAndTint({0, 0}).red, 0);
  EXPECT_EQ(temperatureAndTintForGains({0, 1, 1}).temperature, 0);
  EXPECT_EQ(log.count(), 2u);
}

TEST_F(CaptureTest, AutomaticModesDriftOnTheClockAndEachChangeIsObservedOnceOffTheMainThread) {
  Recorder& recorder = recorder_;
  // Its address serves as a mark that must come back with each change; the value is not read.
  int context = 0;
  const std::vector<Key> keys = {Key::LensPosition, Key::ExposureDuration, Key::ISO, Key::ExposureTargetOffset,
                                 Key::WhiteBalanceGains};
  for (const Key key : keys) ASSERT_NE(back_->addObserver(key, &context, recorder.observer()), 0u);

  // Nothing moves before the session runs, or while the clock stands.
  clock_->advance(1.0);
  settle();
  EXPECT_EQ(recorder.count(), 0u);
  run(back_);
  settle();
  EXPECT_EQ(recorder.count(), 0u);
  // Puts the lens at 0 before handing it to the automatic mode, so that it has a distance to
  // travel and the steps can be observed.
  ASSERT_TRUE(configure(*back_, [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.0f) &&
                                                       d.setFocusMode(FocusMode::ContinuousAuto); }));

  settleModes();
  EXPECT_EQ(back_->lensPosition(), SimulatedBackend::kInFocusLensPosition);
  EXPECT_EQ(back_->exposureTargetOffset(), 0);
  const WhiteBalanceGains neutral = back_->deviceWhiteBalanceGains();
  const TemperatureAndTint light = back_->temperatureAndTintValuesForDeviceWhiteBalanceGains(neutral);
  EXPECT_NEAR(light.temperature, 4000, 20);  // the simulated lamp
  EXPECT_GT(back_->exposureDuration().seconds(), 0);

  // Taken after the modes have settled, in the same order as keys, since the loops below pair the
  // two by index.
  const Value finals[] = {back_->lensPosition(), back_->exposureDuration(), back_->ISO(),
                          back_->exposureTargetOffset(), back_->deviceWhiteBalanceGains()};
  // Every change has been told once the last one tells the values the device has now.
  ASSERT_TRUE(dispatch::runUntil([&] {
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto changes = recorder.of(keys[i]);
      // The values can be final before the last change is delivered, so this waits for the notice
      // and not only for the device.
      if (changes.empty() || !(changes.back().newValue == finals[i])) return false;
    }
    return true;
  }, 30));
  EXPECT_EQ(recorder.onMain, 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto changes = recorder.of(keys[i]);
    ASSERT_FALSE(changes.empty()) << int(keys[i]);
    // A chain: each change starts where the last ended, none repeats.
    for (size_t j = 0; j < changes.size(); ++j) {
      // The chain rules catch lost and repeated notices: a lost one breaks the link between old
      // and new value, and a repeated one has both the same.
      EXPECT_EQ(changes[j].context, &context);
      EXPECT_NE(changes[j].oldValue, changes[j].newValue);
      if (j > 0) { EXPECT_EQ(changes[j].oldValue, changes[j - 1].newValue); }
    }
    EXPECT_EQ(changes.back().newValue, finals[i]) << int(keys[i]);
  }
  EXPECT_GT(recorder.of(Key::LensPosition).size(), 3u);  // moved over several frames, not in one jump

  // Settled, nothing more is told; a bias asks for more light.
  const size_t settled = recorder.count();
  clock_->advance(1.0);
  settle();
  EXPECT_EQ(recorder.count(), settled);
  // Duration times ISO measures the light asked for, however the device splits it between the two.
  const double before = back_->exposureDuration().seconds() * back_->ISO();
  ASSERT_TRUE(configure(*back_, [](Device& d) { return d.setExposureTargetBias(1); }));
  settleModes();
  // One step of bias is one stop, which doubles the light: 2 to the power 1 is 2.
  EXPECT_NEAR(back_->exposureDuration().seconds() * back_->ISO() / before, 2, 0.05);

  // Locked and custom modes hold their values; one-shot automatic modes settle and lock.
  ASSERT_TRUE(configure(*back_, [](Device& d) {
    // Exposure is locked before the bias returns to 0. The device keeps the doubled light while
    // its target drops by a stop, which is why the offset further down must come out above 0.5.
    return d.setExposureMode(ExposureMode::Locked) && d.setExposureTargetBias(0) &&
           d.setFocusModeLockedWithLensPosition(0.1f);
  }));
  const Duration held = back_->exposureDuration();
  settleModes();
  EXPECT_EQ(back_->exposureDuration(), held);
  EXPECT_EQ(back_->lensPosition(), 0.1f);
  EXPECT_GT(back_->exposureTargetOffset(), 0.5f);  // over-exposed for the new target
  ASSERT_TRUE(configure(*back_, [](Device& d) { return d.setFocusMode(FocusMode::Auto); }));
  settleModes();
  EXPECT_EQ(back_->lensPosition(), SimulatedBackend::kInFocusLensPosition);
  // Auto focuses once and then locks, unlike ContinuousAuto, which stays in its mode.
  EXPECT_EQ(back_->focusMode(), FocusMode::Locked);

  // A stopped session stops the drift.
  session_->stopRunning();
  // Sets the lens off its focus and turns the automatic mode on, so only the stopped session can
  // explain that it stays at 0.2.
  ASSERT_TRUE(configure(*back_, [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.2f) &&
                                                       d.setFocusMode(FocusMode::ContinuousAuto); }));
  settleModes();
  EXPECT_EQ(back_->lensPosition(), 0.2f);
}

TEST_F(CaptureTest, ObservationsEndExactlyAtRemovalOrDestruction) {
  // The first delivery is held until released, while a second change waits on
  // the queue behind it; removal (or destruction) waits for the first, and the
  // second is never delivered.
  for (const bool destroy : {false, true}) {
    SetUp();
    // The local pointer takes over from the fixture's, so in the destroying round its reset lets
    // go of the last reference the test holds.
    std::shared_ptr<Device> device = back_;
    // Held apart from the device, because the test still has to wait on this queue after the
    // device is gone.
    const std::shared_ptr<dispatch::Queue> queue = device->queue();
    back_.reset(), front_.reset();
    if (destroy) setBackend(nullptr);  // the device list lets go too
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, released = false;
    std::atomic<int> calls{0};
    const ObservationId id = device->addObserver(Key::LensPosition, nullptr, [&](const Change&) {
      ++calls;
      std::unique_lock lock(mutex);
      entered = true;
      cv.notify_all();
      // Waiting gives up the mutex, which lets the main thread see that the delivery has begun and
      // the releaser set its flag.
      cv.wait(lock, [&] { return released; });
    });
    ASSERT_TRUE(configure(*device, [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.1f); }));
    {
      // Without this wait the removal could come before the first delivery had started, and the
      // count would be 0 instead of 1.
      std::unique_lock lock(mutex);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    ASSERT_TRUE(configure(*device, [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.2f); }));
    // A second thread has to release the delivery, since the main thread is about to block in the
    // removal or destruction. The pause of 100 ms gives it time to get there first.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard lock(mutex);
      released = true;
      cv.notify_all();
    });
    if (destroy) {
      device.reset();  // waits for the held delivery
    } else {
      EXPECT_TRUE(device->removeObserver(id));
      fnd::LogCapture log;
      EXPECT_FALSE(device->removeObserver(id));
      EXPECT_EQ(log.countContaining("not registered"), 1u);
    }
    releaser.join();
    queue->sync([] {});  // the second change's turn has come and gone
    // Exactly 1: the held delivery ran to its end, and the change queued behind it was dropped.
    EXPECT_EQ(calls, 1) << (destroy ? "destroyed" : "removed");
    // Where the device was kept, a third change shows that the removed observer stays silent for
    // later changes too.
    if (device) {
      ASSERT_TRUE(configure(*device, [](Device& d) { return d.setFocusModeLockedWithLensPosition(0.3f); }));
      queue->sync([] {});
      EXPECT_EQ(calls, 1);
    }
  }
}

TEST_F(CaptureTest, SessionRunsOneCameraAndTellsRunningAndRuntimeErrorsOffTheMainThread) {
  run(back_);
  Recorder& recorder = recorder_;
  ASSERT_NE(session_->addObserver(Key::Running, nullptr, recorder.observer()), 0u);
  std::atomic<int> errors{0}, errorsOnMain{0};
  const auto token = fnd::NotificationCenter::defaultCenter().addObserver(
      kSessionRuntimeErrorNotification, session_.get(), [&](const fnd::Notification&) {
        ++errors;
        if (dispatch::isMainThread()) ++errorsOnMain;
      });

  // One camera per session, one session per camera.
  auto other = Session::create();
  // The back camera already belongs to the running session, so a second session may not take it,
  // while the front camera is still free.
  EXPECT_FALSE(other->canAddInput(DeviceInput::create(back_)));
  EXPECT_FALSE(session_->canAddInput(DeviceInput::create(front_)));
  EXPECT_TRUE(other->canAddInput(DeviceInput::create(front_)));

  backend_->fireRuntimeError(0);
  ASSERT_TRUE(dispatch::runUntil([&] { return errors == 1; }, 10));
  EXPECT_FALSE(session_->isRunning());
  session_->startRunning();
  session_->stopRunning();
  // Waits for at least three changes and then asserts exactly three, so an extra one also fails.
  ASSERT_TRUE(dispatch::runUntil([&] { return recorder.of(Key::Running).size() >= 3; }, 30));
  const auto running = recorder.of(Key::Running);
  ASSERT_EQ(running.size(), 3u);
  // The error itself stops the session, which gives the first false; the start and the stop then
  // give true and false.
  EXPECT_EQ(running[0].newValue, Value(false));
  EXPECT_EQ(running[1].newValue, Value(true));
  EXPECT_EQ(running[2].newValue, Value(false));
  EXPECT_EQ(recorder.onMain + errorsOnMain, 0);
  backend_->fireRuntimeError(0);  // not running: nothing
  settle();
  EXPECT_EQ(errors, 1);
  // The handler refers to local counters, so it is taken off the centre before they go out of
  // scope.
  fnd::NotificationCenter::defaultCenter().removeObserver(token);

  // A switch inside a configuration bracket takes effect at the commit.
  session_->startRunning();
  session_->beginConfiguration();
  // The old input goes first, because a session holds one camera. Until the commit the back camera
  // goes on running, so the device is checked on both sides of it.
  session_->removeInput(input_);
  const auto frontInput = DeviceInput::create(front_);
  ASSERT_TRUE(session_->addInput(frontInput));
  EXPECT_EQ(session_->runningDevice(), back_);
  session_->commitConfiguration();
  EXPECT_EQ(session_->runningDevice(), front_);
  // The switch also frees the back camera, which a new session may now take.
  EXPECT_TRUE(Session::create()->canAddInput(DeviceInput::create(back_)));
}

TEST_F(CaptureTest, AccessAnswersOffTheMainThreadAndInputsFailWhenRefusedOrBroken) {
  for (const bool granted : {true, false}) {
    backend_->setAccessGranted(granted);
    std::atomic<int> answers{0}, onMain{0};
    // Starts as the opposite of the expected answer, so the check cannot pass unless the callback
    // has written to it.
    std::atomic<bool> answer{!granted};
    requestAccess([&](bool g) {
      answer = g;
      if (dispatch::isMainThread()) ++onMain;
      // Counted last: once the waiting loop sees 1, the answer and the thread check are already
      // stored.
      ++answers;
    });
    ASSERT_TRUE(dispatch::runUntil([&] { return answers == 1; }, 10));
    EXPECT_EQ(answer, granted);
    EXPECT_EQ(onMain, 0);
    std::string error;
    fnd::LogCapture log;
    EXPECT_EQ(DeviceInput::create(back_, &error) != nullptr, granted);
    EXPECT_EQ(error.empty(), granted);
  }
  backend_->setAccessGranted(true);
  // The failure applies to one creation only; the next one for the same camera succeeds.
  backend_->failNextInput();
  fnd::LogCapture log;
  EXPECT_EQ(DeviceInput::create(back_), nullptr);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_NE(DeviceInput::create(back_), nullptr);

  // No backend: no cameras, and access is refused.
  setBackend(nullptr);
  EXPECT_TRUE(devices().empty());
  std::atomic<int> answers{0};
  // Adds 1 for a refusal and 10 for a grant, so a total of 1 means one refusal and no grant.
  requestAccess([&](bool g) { answers += g ? 10 : 1; });
  ASSERT_TRUE(dispatch::runUntil([&] { return answers != 0; }, 10));
  EXPECT_EQ(answers, 1);
}

TEST_F(CaptureTest, PictureFollowsExposureWhiteBalanceZoomFocusTorchAndOpacity) {
  constexpr int W = 150, H = 200;
  run(back_);
  settleModes();
  const Picture base = draw(*preview_, W, H);
  EXPECT_NEAR(base.level(), 118, 25);  // metered to mid grey
  // The top tenth, 20 rows of 200, has nearly equal red and blue once white balance has settled.
  EXPECT_NEAR(base.mean(0, 0, 0, W, H / 10) / base.mean(2, 0, 0, W, H / 10), 1, 0.05);  // grey stays grey

  struct Case {
    const char* name;
    std::function<bool(Device&)> set;
    std::function<bool(const Picture&)> shows;
  };
  const std::vector<Case> cases = {
      {"longer exposure", [](Device& d) {
         // Doubles the exposure by doubling the numerator: 1/60 s would become 2/60 s. ISO is
         // kept, so the time alone brightens the picture.
         return d.setExposureModeCustomWithDuration_ISO({d.exposureDuration().value * 2, d.exposureDuration().timescale},
                                                        kISOCurrent);
       },
       [&](const Picture& p) { return p.level() > base.level() + 20; }},
      {"cool white balance", [](Device& d) {
         // The lamp is near 4000 K. Gains for 7000 K have more red and less blue than it needs, so
         // the ratio of red to blue rises by over a fifth.
         return d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(d.deviceWhiteBalanceGainsForTemperatureAndTintValues({7000, 0}));
       },
       [&](const Picture& p) { return p.mean(0) / p.mean(2) > 1.2 * base.mean(0) / base.mean(2); }},
      {"warm white balance", [](Device& d) {
         return d.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(d.deviceWhiteBalanceGainsForTemperatureAndTintValues({2500, 0}));
       },
       [&](const Picture& p) { return p.mean(0) / p.mean(2) < 0.8 * base.mean(0) / base.mean(2); }},
      {"out of focus", [](Device& d) { return d.setFocusModeLockedWithLensPosition(0); },
       [&](const Picture& p) { return p.detail() < 0.6 * base.detail() && std::abs(p.level() - base.level()) < 3; }},
      {"torch with exposure held", [](Device& d) {
         // Exposure is locked first, or the automatic mode could make up for the torch's light.
         return d.setExposureMode(ExposureMode::Locked) && d.setTorchModeOnWithLevel(1);
       },
       [&](const Picture& p) { return p.level() > base.level() + 20; }},
  };
  for (const auto& c : cases) {
    // Back to the automatic modes with the torch off before each case, so each is compared with
    // base from the same starting point.
    ASSERT_TRUE(configure(*back_, [](Device& d) {
      return d.setExposureMode(ExposureMode::ContinuousAuto) && d.setWhiteBalanceMode(WhiteBalanceMode::ContinuousAuto) &&
             d.setFocusMode(FocusMode::ContinuousAuto) && d.setTorchMode(TorchMode::Off);
    }));
    settleModes();
    ASSERT_TRUE(configure(*back_, c.set)) << c.name;
    EXPECT_TRUE(c.shows(draw(*preview_, W, H))) << c.name;
  }
  // Holds everything still from here on, so that zoom and the clock are the only causes of later
  // differences.
  ASSERT_TRUE(configure(*back_, [](Device& d) {
    return d.setExposureMode(ExposureMode::Locked) && d.setWhiteBalanceMode(WhiteBalanceMode::Locked) &&
           d.setTorchMode(TorchMode::Off) && d.setFocusModeLockedWithLensPosition(SimulatedBackend::kInFocusLensPosition);
  }));
  const Picture held = draw(*preview_, W, H);

  // Zoom 2 shows the middle half, twice as large.
  const Picture large = draw(*preview_, 2 * W, 2 * H);
  ASSERT_TRUE(configure(*back_, [](Device& d) { return d.setVideoZoomFactor(2); }));
  const Picture zoomed = draw(*preview_, W, H);
  double diff = 0;
  // Pixel (0, 0) of the zoomed 150 by 200 picture is set against (75, 100) of the 300 by 400 one,
  // where the middle half begins.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) diff += std::abs(zoomed.at(x, y)[1] - large.at(x + W / 2, y + H / 2)[1]);
  EXPECT_LT(diff / (W * H), 2);
  // Shows that zoom changed the picture at all.
  EXPECT_GT(std::abs(zoomed.level() - held.level()) + std::abs(zoomed.detail() - held.detail()), 1);
  ASSERT_TRUE(configure(*back_, [](Device& d) { return d.setVideoZoomFactor(1); }));

  // The clock's hand moves with the clock; the same moment draws the same picture.
  EXPECT_EQ(draw(*preview_, W, H).rgba, held.rgba);
  // Fifteen seconds move the hand, which changes some pixels but hardly the average.
  clock_->advance(15.0);
  const Picture later = draw(*preview_, W, H);
  EXPECT_NE(later.rgba, held.rgba);
  EXPECT_NEAR(later.level(), held.level(), 1);

  // Opacity fades the picture; without a running session it is black.
  preview_->setOpacity(0.5f);
  const Picture faded = draw(*preview_, W, H);
  // Half of 255 is 127.5, rounded up to 128. The colours are halved too, as the next check shows.
  EXPECT_EQ(faded.at(0, 0)[3], 128);
  EXPECT_NEAR(faded.level(), later.level() / 2, 1);
  preview_->setOpacity(1);
  session_->stopRunning();
  const Picture black = draw(*preview_, W, H);
  EXPECT_EQ(black.level(), 0);
  // The black is opaque, so a stopped preview covers what lies behind it.
  EXPECT_EQ(black.at(W - 1, H - 1)[3], 255);
  fnd::LogCapture log;
  EXPECT_FALSE(preview_->draw(nullptr, 0, W, H));
  EXPECT_EQ(log.count(), 1u);
}

// Frame after frame the live picture keeps what only the device's state
// changes and draws the clock's hand again: every frame holds exactly the
// pixels of a picture drawn whole, as the hand turns, the state changes, the
// focus blurs (a little, or so much that nothing is kept) and the view turns.
TEST(SimulatedPicture, EveryFrameIsThePictureDrawnWhole) {
  const auto backend = SimulatedBackend::create();
  struct View {
    const char* name;
    int width, height;
    double originU, originV, dUdX, dUdY, dVdX, dVdY;
  };
  // The origins lie half a step in, at pixel centres: 0.5 / 90 for a width of 90. The mirrored
  // view starts at the far side and steps back; in the turned one U follows the rows and V the
  // columns.
  const View views[] = {
      {"upright", 90, 120, 0.5 / 90, 0.5 / 120, 1.0 / 90, 0, 0, 1.0 / 120},
      {"mirrored", 90, 120, 1 - 0.5 / 90, 0.5 / 120, -1.0 / 90, 0, 0, 1.0 / 120},
      {"turned", 160, 100, 0.5 / 100, 1 - 0.5 / 160, 0, 1.0 / 100, -1.0 / 160, 0},
  };
  struct State {
    const char* name;
    float lensPosition;
    double zoom;
    float opacity;
  };
  const State states[] = {
      {"in focus", SimulatedBackend::kInFocusLensPosition, 1, 1},
      {"slightly out of focus", SimulatedBackend::kInFocusLensPosition + 0.08f, 1, 1},
      {"far out of focus", 0, 1, 1},
      {"zoomed, fading", SimulatedBackend::kInFocusLensPosition + 0.03f, 2.5, 0.4f},
  };
  for (size_t index : {size_t(0), size_t(1)}) {
    for (const View& v : views) {
      for (const State& st : states) {
        DeviceState state;
        state.lensPosition = st.lensPosition;
        state.videoZoomFactor = st.zoom;
        // The times rise on one shared backend, so a frame can follow on from what was kept for
        // the frame before, across changes of state and view as well.
        for (const double time : {0.0, 0.4, 7.25, 29.9, 45.0, 61.5}) {
          std::vector<uint8_t> live(size_t(v.width) * v.height * 4, 1), whole(live.size(), 1);
          PictureTarget t;
          t.stride = size_t(v.width) * 4;
          t.width = v.width, t.height = v.height, t.opacity = st.opacity;
          t.originU = v.originU, t.originV = v.originV, t.dUdX = v.dUdX, t.dUdY = v.dUdY, t.dVdX = v.dVdX,
          t.dVdY = v.dVdY;
          t.rgba = live.data();
          // Both calls get the same target apart from the buffer, and the comparison after them
          // has no tolerance: one differing byte fails.
          backend->drawPicture(index, state, time, t);
          t.rgba = whole.data();
          backend->drawWholePicture(index, state, time, t);
          ASSERT_EQ(live, whole) << "camera " << index << ", " << v.name << ", " << st.name << ", at " << time << " s";
        }
      }
    }
  }
}

TEST_F(CaptureTest, PictureMatchesItsGolden) {
  run(back_);
  // The golden holds settled exposure, focus and colour. The virtual clock also fixes the moment,
  // and with it the place of the clock's hand.
  settleModes();
  constexpr int W = 96, H = 128;
  const Picture picture = draw(*preview_, W, H);
  const auto image = gfx::Image::createFromPixels(picture.rgba.data(), W * 4, W, H, gfx::PixelLayout::RGBX);
  ASSERT_TRUE(image);
  EXPECT_TRUE(matchesGolden(*image, "live_picture"));
}

TEST_F(CaptureTest, ViewPointsBecomeDevicePointsOfInterest) {
  struct Case {
    bool front;
    gfx::Size view;
    gfx::Point point;
    gfx::Point expected;
  };
  // In the square view the 3:4 picture is 1000 wide and 1333.3 high, so 166.7 are cut off at the
  // top. The view's top edge is then 166.7 / 1333.3 = 0.125 of the way down, which is the sensor's
  // x.
  const Case cases[] = {
      {false, {750, 1000}, {375, 500}, {0.5, 0.5}},
      {true, {750, 1000}, {375, 500}, {0.5, 0.5}},
      {false, {320, 568}, {160, 284}, {0.5, 0.5}},
      // Held upright, the sensor lies on its side: the view's top-right is
      // the sensor's top-left.
      {false, {750, 1000}, {750, 0}, {0, 0}},
      {false, {750, 1000}, {0, 0}, {0, 1}},
      {true, {750, 1000}, {0, 0}, {1, 1}},  // mirrored
      // A view wider than the picture cuts its top and bottom.
      {false, {1000, 1000}, {500, 0}, {0.125, 0.5}},
      {false, {750, 1000}, {-50, 2000}, {1, 1}},  // clamped
  };
  for (const auto& c : cases) {
    SetUp();
    // SetUp has replaced the cameras but not the session of the round before, so that one is
    // stopped before run() puts a new one in its place.
    if (session_) session_->stopRunning();
    run(c.front ? front_ : back_);
    const gfx::Point p = preview_->captureDevicePointOfInterestForPoint(c.point, c.view);
    EXPECT_NEAR(p.x, c.expected.x, 1e-9) << c.point.x << "," << c.point.y;
    EXPECT_NEAR(p.y, c.expected.y, 1e-9) << c.point.x << "," << c.point.y;
  }
}

TEST_F(CaptureTest, StillsAreFullSizeJpegsWithTheMarkerTopLeftWhenUpright) {
  for (const bool front : {false, true}) {
    SetUp();
    if (session_) session_->stopRunning();
    run(front ? front_ : back_);
    settleModes();
    Recorder& recorder = recorder_;
    // The recorder serves both rounds, so the first camera's changes must not count for the
    // second.
    recorder.clear();
    ASSERT_NE(output_->addObserver(Key::CapturingStill, nullptr, recorder.observer()), 0u);
    const auto still = capture();
    ASSERT_TRUE(still);
    const auto decoded = gfx::decodeImage(still->jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(gfx::sniffImageType(still->jpeg.data(), still->jpeg.size()), gfx::ImageFileType::JPEG);
    EXPECT_EQ(decoded->pixelWidth(), 3264);
    EXPECT_EQ(decoded->pixelHeight(), 2448);
    EXPECT_EQ(still->image->pixelWidth(), 3264);
    EXPECT_EQ(still->device, front ? front_ : back_) << "the still tells the camera that took it";
    const auto capturing = recorder.of(Key::CapturingStill);
    // One capture tells exactly two changes, on and then off.
    ASSERT_EQ(capturing.size(), 2u);
    EXPECT_EQ(capturing[0].newValue, Value(true));
    EXPECT_EQ(capturing[1].newValue, Value(false));
    EXPECT_EQ(recorder.onMain, 0);

    // Turned as the camera screen turns a photo taken upright (right, or
    // right mirrored for the front camera, which shows what its mirrored
    // preview showed).
    const auto upright = gfx::bakeOrientation(
        *decoded->withScaleAndOrientation(1, front ? gfx::Orientation::RightMirrored : gfx::Orientation::Right), 612,
        816);
    ASSERT_TRUE(upright);
    const Picture p = pictureOf(*upright);
    // Where the marker lies, and the same place mirrored across and down.
    const int s = 30, x = int(p.width * 0.08 / 0.75) - s / 2, y = int(p.height * 0.08) - s / 2;
    // At 612 by 816 the marker's square starts at x = 65 - 15 = 50 and y = 65 - 15 = 50. Its
    // mirror places start at 612 - 50 - 30 = 532 across and 816 - 50 - 30 = 736 down.
    const int xr = p.width - x - s, yb = p.height - y - s;
    // In the order top left, top right, bottom left, bottom right, which the marker's index below
    // depends on.
    const double corners[4] = {p.mean(1, x, y, x + s, y + s), p.mean(1, xr, y, xr + s, y + s),
                               p.mean(1, x, yb, x + s, yb + s), p.mean(1, xr, yb, xr + s, yb + s)};
    // The front camera's picture is mirrored, so its marker lies top right, at index 1.
    const int marker = front ? 1 : 0;
    for (int i = 0; i < 4; ++i)
      if (i != marker) { EXPECT_GT(corners[marker], corners[i] + 40) << (front ? "front " : "back ") << i; }
    if (!front) { EXPECT_TRUE(matchesGolden(*gfx::scaleImage(*upright, 96, 128, 1), "still_upright")); }
  }
}

TEST_F(CaptureTest, FailedOrUndecodableStillsGiveNoBuffer) {
  run(back_);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* logged;
  };
  // The stopped session comes last, because it stays stopped until it is started again below,
  // while the other two spoil one capture each.
  const Case cases[] = {
      {"no buffer", [&] { backend_->failNextCapture(); }, "gave no still"},
      {"damaged JPEG", [&] { backend_->damageNextCapture(); }, "does not decode"},
      {"stopped session", [&] { session_->stopRunning(); }, "no running session"},
  };
  for (const auto& c : cases) {
    // Arranged before the log capture begins, so stopping the session or setting up a failure adds
    // nothing to the count.
    c.arrange();
    fnd::LogCapture log;
    EXPECT_EQ(capture(), nullptr) << c.name;
    EXPECT_EQ(log.countContaining(c.logged), 1u) << c.name;
  }
  session_->startRunning();
  EXPECT_NE(capture(), nullptr);  // the next one works again
}

TEST_F(CaptureTest, FlashLightsTheStillButNotThePicture) {
  run(back_);
  session_->setSessionPreset(Preset::High);
  settleModes();
  // With exposure locked, both stills are taken with the same settings and the flash is the one
  // thing that differs.
  ASSERT_TRUE(configure(*back_, [](Device& d) { return d.setExposureMode(ExposureMode::Locked); }));
  double levels[2];
  for (const FlashMode mode : {FlashMode::Off, FlashMode::On}) {
    ASSERT_TRUE(configure(*back_, [&](Device& d) { return d.setFlashMode(mode); }));
    const auto still = capture();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->image->pixelWidth(), 3264 / 2);  // the High preset
    // The mode's number is the index, so Off has to be 0 and On has to be 1.
    levels[int(mode)] = pictureOf(*still->image).level();
  }
  EXPECT_GT(levels[1], levels[0] + 20);
}

// Observers, stills and setters on the main thread all at once: checked for
// races under ThreadSanitizer.
TEST_F(CaptureTest, ObservationsCapturesAndSettersTogether) {
  run(back_);
  session_->setSessionPreset(Preset::High);
  Recorder& recorder = recorder_;
  std::vector<ObservationId> ids;
  for (const Key key : {Key::LensPosition, Key::ExposureDuration, Key::ISO, Key::ExposureTargetBias,
                        Key::ExposureTargetOffset, Key::WhiteBalanceGains})
    ids.push_back(back_->addObserver(key, nullptr, [&](const Change& c) {
      recorder.observer()(c);
      (void)back_->state();  // observers read the device back
    }));
  const ObservationId capturing = output_->addObserver(Key::CapturingStill, nullptr, recorder.observer());
  std::atomic<bool> stop{false};
  // Draws without pause on a third kind of thread, beside the main thread's setters and the
  // delivery queues, until the stop flag is set.
  std::thread drawer([&] {
    std::vector<uint8_t> pixels(60 * 80 * 4);
    while (!stop) preview_->draw(pixels.data(), 60 * 4, 60, 80);
  });
  std::atomic<int> stills{0};
  for (int i = 0; i < 40; ++i) {
    // Fires at i = 0, 13, 26 and 39, which makes four stills. A failure adds 100 instead of 1, so
    // the total of 4 awaited below needs all four to succeed.
    if (i % 13 == 0) output_->captureStill([&](std::shared_ptr<const Still> s) { stills += s ? 1 : 100; });
    ASSERT_TRUE(configure(*back_, [i](Device& d) {
      // The values vary from step to step but stay in range: bias -2 to 2, zoom 1 to 3, lens 0 to
      // 0.9. Every one of these calls must therefore be accepted.
      return d.setExposureTargetBias(float(i % 5) - 2) && d.setVideoZoomFactor(1 + i % 3) &&
             d.setFocusModeLockedWithLensPosition(float(i % 10) / 10) && d.setFocusMode(FocusMode::ContinuousAuto);
    }));
    clock_->advance(0.05);
  }
  ASSERT_TRUE(dispatch::runUntil([&] { return stills == 4; }, 120));
  stop = true;
  // Joined before the test ends, because the thread uses the stop flag and the preview.
  drawer.join();
  // The observers refer to the local recorder reference, so they are removed while it still
  // exists, and each id must still be registered.
  for (const auto id : ids) EXPECT_TRUE(back_->removeObserver(id));
  EXPECT_TRUE(output_->removeObserver(capturing));
  EXPECT_GT(recorder.count(), 40u);
  EXPECT_EQ(recorder.onMain, 0);
}
