#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera/accelerometer_filter.h"
#include "camera/camera_control_item.h"
#include "camera/camera_view_controller.h"
#include "camera/register_camera.h"
#include "controls/expandable_group.h"
#include "controls/slider.h"
#include "shell/message_box.h"
#include "shell/photo_album.h"
#include "shell/top_panel_view_controller.h"
#include "platform/audio/aiff.h"
#include "platform/audio/recording.h"
#include "platform/capture/backend.h"
#include "platform/capture/simulated.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/motion/scripted.h"
#include "platform/photos/photo_album.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/ui/label.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "shell/unsaved_edits.h"
#include "platform/ui/alert_view.h"
#include "tests/camera/camera_screen_fixture.h"
#include "tests/support/golden_picture.h"
#include "tests/support/launched_editor.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace camera_screen_test {

using capture::SimulatedBackend;

// ---------------------------------------------------------------- layout and tables

TEST(CameraLayout, FollowsTheSensorAndTheScreen) {
  struct Case {
    const char* model;
    double w, h, scale;
    double controlBarY, mainBarY, mainBarHeight;
  } cases[] = {
      {"iPhone5,2", 320, 480, 2, 376.5, 426.5, 53.5},   // the bar covers the preview's bottom
      {"iPhone6,1", 320, 568, 2, 426.5, 476.5, 91.5},   // room for both bars below it
      {"iPhone3,1", 320, 568, 2, 428.5, 478.5, 89.5},  // the smaller sensor
      {"x86_64", 375, 667, 2, 502, 552, 115},           // the desktop's default screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const gfx::Size sensor = cameraSensorSize(c.model, c.w * c.scale, c.h * c.scale);
    const PXCameraLayout l = cameraLayout(c.w, c.h, c.scale, sensor);
    EXPECT_DOUBLE_EQ(l.controlBarY, c.controlBarY);
    EXPECT_DOUBLE_EQ(l.mainBarY, c.mainBarY);
    EXPECT_DOUBLE_EQ(l.mainBarHeight, c.mainBarHeight);
    EXPECT_DOUBLE_EQ(l.controlBarHeight, 50);
    EXPECT_DOUBLE_EQ(l.controlBarHeightInPixel, 50 * c.scale);
  }
  EXPECT_DOUBLE_EQ(cameraLayout(320, 480, 2, {3264, 2448}).cameraPreviewViewHeight, 853 / 2.0);
  // A preview taller than the screen is cut to it and leaves no main bar.
  const PXCameraLayout wide = cameraLayout(320, 480, 2, {1000, 100});
  EXPECT_DOUBLE_EQ(wide.cameraPreviewViewHeight, 480);
  EXPECT_DOUBLE_EQ(wide.mainBarHeight, 0);
  EXPECT_DOUBLE_EQ(wide.controlBarY, 430);

  const gfx::Size large{3264, 2448}, small{2592, 1936};
  EXPECT_EQ(cameraSensorSize("iPhone7,2", 750, 1334), large);
  EXPECT_EQ(cameraSensorSize("iPhone7,2", 640, 1136), small);
  EXPECT_EQ(cameraSensorSize("iPhone8,1", 1080, 1920), large);
  EXPECT_EQ(cameraSensorSize("iPad4,1", 1536, 2048), small);
  EXPECT_EQ(cameraSensorSize("iPad5,3", 1536, 2048), large);
  EXPECT_EQ(cameraSensorSize("iPod5,1", 640, 1136), small);
}

TEST(CameraPhotoOrientation, AllTenCells) {
  using O = gfx::Orientation;
  const struct {
    int orientation;
    O back, front;
  } rows[] = {{1, O::Right, O::RightMirrored}, {2, O::Left, O::LeftMirrored}, {3, O::Up, O::DownMirrored},
              {4, O::Down, O::UpMirrored},     {0, O::Up, O::Up}};
  for (const auto& r : rows) {
    EXPECT_EQ(cameraPhotoOrientation(r.orientation, false), r.back) << r.orientation;
    EXPECT_EQ(cameraPhotoOrientation(r.orientation, true), r.front) << r.orientation;
  }
}

TEST(CameraDeviceOrientation, QuartersOfTheAngleWithBoundariesInTheBandAbove) {
  const struct {
    double x, y;
    int orientation;
    double degrees;
  } cases[] = {
      {0, -1, 1, 0},          // upright
      {-1, 0, 3, 90},         // landscape right
      {1, 0, 4, 270},         // landscape left
      {0, 1, 2, 180},         // upside down
      {-1, -1, 1, 0},         // exactly -45 degrees stays portrait
      {-1, -0.999, 3, 90},    // just past it
      {1, -1, 1, 0},          // exactly -135 degrees: portrait
      {1.001, -1, 4, 270},    // just past it
      {-1, 1, 3, 90},         // exactly 45 degrees: landscape right
      {1, 1, 2, 180},         // exactly 135 degrees: upside down
      {0.3, -0.9, 1, 0},      // a hand's tilt changes nothing
  };
  for (const auto& c : cases) {
    const PXCameraDeviceOrientation held = cameraDeviceOrientation(c.x, c.y);
    EXPECT_EQ(held.interfaceOrientation, c.orientation) << c.x << ", " << c.y;
    EXPECT_EQ(held.iconDegrees, c.degrees) << c.x << ", " << c.y;
  }
}

TEST(AccelerometerFilter, AdaptiveLowpassSmoothsSmallChangesThreeTimesHarder) {
  auto filter = LowpassFilter::initWithSampleRate_cutoffFrequency(10, 5);
  ASSERT_NE(filter, nullptr);
  EXPECT_DOUBLE_EQ(filter->filterConstant(), 1.0 / 3);
  EXPECT_EQ(filter->name(), "Lowpass Filter");
  filter->setAdaptive(true);
  EXPECT_EQ(filter->name(), "Adaptive Lowpass Filter");
  // From rest, the sample's magnitude is the change in magnitude.
  const struct {
    double magnitude, alpha;
  } cases[] = {{0.01, 1.0 / 9}, {0.02, 1.0 / 9}, {0.03, 2.0 / 9}, {0.04, 1.0 / 3}, {0.05, 1.0 / 3}};
  for (const auto& c : cases) {
    auto fresh = LowpassFilter::initWithSampleRate_cutoffFrequency(10, 5);
    fresh->setAdaptive(true);
    fresh->addAcceleration({0, -c.magnitude, 0});
    EXPECT_NEAR(fresh->lastAlpha(), c.alpha, 1e-12) << c.magnitude;
    EXPECT_NEAR(fresh->y(), -c.magnitude * c.alpha, 1e-12) << c.magnitude;
    EXPECT_EQ(fresh->x(), 0);
  }
  // Without adaptation every sample takes the plain constant.
  auto plain = LowpassFilter::initWithSampleRate_cutoffFrequency(10, 5);
  plain->addAcceleration({0.01, 0, 0});
  EXPECT_DOUBLE_EQ(plain->lastAlpha(), 1.0 / 3);
  // A steady signal is reached.
  for (int i = 0; i < 100; ++i) filter->addAcceleration({-1, 0, 0});
  EXPECT_NEAR(filter->x(), -1, 1e-5);

  AccelerometerFilter base;
  base.addAcceleration({0.1, 0.2, 0.3});
  EXPECT_EQ(base.x(), 0.1);
  EXPECT_EQ(base.z(), 0.3);
  EXPECT_EQ(base.name(), "You should not see this");

  fnd::LogCapture log;
  EXPECT_EQ(LowpassFilter::initWithSampleRate_cutoffFrequency(0, 5), nullptr);
  EXPECT_EQ(HighpassFilter::initWithSampleRate_cutoffFrequency(10, std::nan("")), nullptr);
  EXPECT_EQ(log.countContaining("make no filter"), 2u);
}

TEST(AccelerometerFilter, HighpassKeepsOnlyTheChanges) {
  auto filter = HighpassFilter::initWithSampleRate_cutoffFrequency(10, 5);
  ASSERT_NE(filter, nullptr);
  EXPECT_DOUBLE_EQ(filter->filterConstant(), 2.0 / 3);
  EXPECT_EQ(filter->name(), "Highpass Filter");
  filter->addAcceleration({0, -1, 0});
  EXPECT_DOUBLE_EQ(filter->y(), -2.0 / 3);  // the jump from rest passes
  for (int i = 0; i < 60; ++i) filter->addAcceleration({0, -1, 0});
  EXPECT_NEAR(filter->y(), 0, 1e-9) << "gravity alone is no change";
  // Adaptive, the rule is mirrored: a large change is smoothed, a small one
  // passes with the plain constant.
  filter->setAdaptive(true);
  EXPECT_EQ(filter->name(), "Adaptive Highpass Filter");
  for (const auto& [magnitude, alpha] : {std::pair{0.01, 2.0 / 3}, std::pair{0.05, 2.0 / 9}}) {
    auto fresh = HighpassFilter::initWithSampleRate_cutoffFrequency(10, 5);
    fresh->setAdaptive(true);
    fresh->addAcceleration({magnitude, 0, 0});
    EXPECT_NEAR(fresh->lastAlpha(), alpha, 1e-12) << magnitude;
  }
}

std::vector<float> numbersOf(const std::vector<PXSliderValueEntry>& levels) {
  std::vector<float> numbers;
  for (const auto& entry : levels) {
    EXPECT_EQ(entry.marker, kPXSliderNormalValue);
    numbers.push_back(entry.number);
  }
  return numbers;
}

TEST(CameraLevels, ShutterISOAndZoom) {
  auto withDurations = [](capture::Duration shortest, capture::Duration longest) {
    capture::Format f;
    f.minExposureDuration = shortest;
    f.maxExposureDuration = longest;
    return f;
  };
  auto withISO = [](float lo, float hi) {
    capture::Format f;
    f.minISO = lo;
    f.maxISO = hi;
    return f;
  };
  auto withZoom = [](double most) {
    capture::Format f;
    f.maxZoomFactor = most;
    return f;
  };
  std::vector<float> shutter;
  for (int n : {2000, 1500, 1000, 500, 250, 150, 100, 75, 50, 40, 30, 20, 10, 5, 2}) shutter.push_back(1.0f / n);
  const struct {
    const char* name;
    std::vector<PXSliderValueEntry> levels;
    std::vector<float> expected;
  } cases[] = {
      {"1/8000 to 1/2 s", cameraExposureDurationLevels(withDurations({1, 8000}, {1, 2})), shutter},
      // Longer than 1/2 s still ends at 1/2 s; a range that is empty stays so.
      {"1/50 to 1 s", cameraExposureDurationLevels(withDurations({1, 50}, {1, 1})), {1 / 50.f, 1 / 40.f, 1 / 30.f,
                                                                                      1 / 20.f, 1 / 10.f, 1 / 5.f,
                                                                                      1 / 2.f}},
      {"1/1 s only", cameraExposureDurationLevels(withDurations({1, 1}, {2, 1})), {}},
      // A longest time of no whole fraction of a second ends the stops,
      // where 1/4 s would lie past it.
      {"1/10000 to 0.2047 s", cameraExposureDurationLevels(withDurations({1, 10000}, {2047, 10000})),
       [&] {
         std::vector<float> webcam(shutter.begin(), shutter.end() - 1);
         webcam.push_back(0.2047f);
         return webcam;
       }()},
      {"ISO 32 to 1600", cameraISOLevels(withISO(32, 1600)),
       {32, 52, 72, 92, 112, 162, 212, 262, 312, 412, 512, 762, 1012, 1512, 1600}},
      {"ISO 32 to 3200", cameraISOLevels(withISO(32, 3200)),
       {32, 52, 72, 92, 112, 162, 212, 262, 312, 412, 512, 762, 1012, 1512, 2000, 3200}},
      {"ISO from 10", cameraISOLevels(withISO(10, 100)), {30, 50, 70, 90, 100}},
      {"zoom 2.5", cameraZoomLevels(withZoom(2.5)), {1, 2, 2.5}},
      {"zoom 120", cameraZoomLevels(withZoom(120)), {1, 2, 3, 4, 5, 6, 7, 8}},
      {"zoom 0.5", cameraZoomLevels(withZoom(0.5)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> got = numbersOf(c.levels);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << i;
  }
}

TEST(CameraLevels, Texts) {
  EXPECT_EQ(cameraExposureDurationText({1, 60}), "1/60s");
  EXPECT_EQ(cameraExposureDurationText({1000, 125000}), "1/125s");
  EXPECT_EQ(cameraExposureDurationText({3, 2}), "1/0s");  // over a second
  EXPECT_EQ(cameraExposureDurationText({0, 1}), "1/0s");
  EXPECT_EQ(cameraEVText(1), "+1.0EV");
  EXPECT_EQ(cameraEVText(-0.05f), "0EV");
  EXPECT_EQ(cameraEVText(0.05f), "0EV");
  EXPECT_EQ(cameraEVText(-1.26f), "-1.3EV");
}

// ---------------------------------------------------------------- the screen

class CameraTest : public CameraScreenTest {
 protected:
  std::shared_ptr<capture::Backend> makeBackend() override {
    backend_ = SimulatedBackend::create(cameras_);
    return backend_;
  }
  void TearDown() override {
    for (const auto& gate : gates_) gate->release();
    CameraScreenTest::TearDown();
    PXCameraViewController::setDeviceModelNameOverride(std::nullopt);
  }

  using HandOff = PXCameraViewController::HandOff;
  // Holds the first hand-off of one kind on the thread that makes it, until
  // the test lets it go (at the latest as the test ends).
  struct HandOffGate {
    std::promise<void> reached, go;
    std::future<void> reaching = reached.get_future();
    std::shared_future<void> going = go.get_future().share();
    std::atomic<bool> held{false};
    std::once_flag released;
    // Which thread it holds, for a test that must know.
    std::function<bool()> probe;
    std::atomic<bool> probed{false};

    void pass() {
      if (held.exchange(true)) return;
      if (probe) probed = probe();
      reached.set_value();
      going.wait_for(std::chrono::duration<double>(kHangSeconds));
    }
    bool waitUntilHeld() {
      return reaching.wait_for(std::chrono::duration<double>(kHangSeconds)) == std::future_status::ready;
    }
    void release() {
      std::call_once(released, [this] { go.set_value(); });
    }
  };
  // A gate for the camera's hand-offs of `kind`; set before the screen appears.
  std::shared_ptr<HandOffGate> holdHandOff(PXCameraViewController& camera, HandOff kind,
                                           std::function<bool()> probe = nullptr) {
    auto gate = std::make_shared<HandOffGate>();
    gate->probe = std::move(probe);
    gates_.push_back(gate);
    camera.setHandOffHook([gate, kind](HandOff what) {
      if (what == kind) gate->pass();
    });
    return gate;
  }
  std::vector<std::shared_ptr<HandOffGate>> gates_;

  // A camera of our own, its session running and its first reset done.
  std::shared_ptr<PXCameraViewController> runningCamera() {
    auto camera = makeCamera(std::make_shared<CountingDelegate>());
    waitForSession(true);
    return HasFatalFailure() ? nullptr : camera;
  }
  // The device work queued so far done, and what it reported shown.
  void syncDevice() {
    camera_->sessionQueue()->sync([] {});
    advanceBy(0.05);
    settle();
  }
  std::shared_ptr<capture::Device> device() { return camera_->videoDeviceInput()->device(); }
  // What the device reports comes on its own queue, then the main queue.
  static bool eventually(const std::function<bool()>& done) { return dispatch::runUntil(done, kHangSeconds); }
  static bool shows(const PXCameraControlItem& item, const char* name) {
    return item.iconView() && item.iconView()->image() == ui::imageNamed(name);
  }
  static bool shows(const std::shared_ptr<ui::Button>& button, const char* name) {
    return button && button->currentImage() == ui::imageNamed(name);
  }
  // A camera of our own, running, its live picture stopped: the picture is
  // not what the flash and timer tests look at, and drawing it makes them
  // slow under the sanitizers.
  std::shared_ptr<PXCameraViewController> quietCamera(const std::shared_ptr<CountingDelegate>& delegate) {
    auto camera = makeCamera(delegate);
    waitForSession(true);
    if (HasFatalFailure()) return nullptr;
    camera->cameraPreviewView()->setRunning(false);
    return camera;
  }
  // The session queue's work done, the device's state read.
  capture::DeviceState deviceState(capture::Position position) {
    camera_->sessionQueue()->sync([] {});
    return PXCameraViewController::deviceWithMediaType_preferringPosition(position)->state();
  }
  static void expectTimes(const std::vector<double>& times, const std::vector<double>& expected) {
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-6) << i;
  }
  // The times of the beeps played so far.
  std::vector<double> beepTimes() const {
    std::vector<double> times;
    for (const auto& play : sounds_->plays()) times.push_back(play.time);
    return times;
  }

  std::vector<capture::DeviceDescription> cameras_{SimulatedBackend::backCamera(), SimulatedBackend::frontCamera()};
  std::shared_ptr<SimulatedBackend> backend_;
};

TEST_F(CameraTest, TheShutterHandsThePhotoToTheEditor) {
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  std::weak_ptr<PXCameraViewController> weak = camera;
  EXPECT_TRUE(camera->buttonTakePhoto()->isEnabled());
  takePhotoIntoTheEditor(camera);
  EXPECT_TRUE(weak.expired()) << "nothing holds the screen after its dismissal";
  EXPECT_EQ(edits().originalImageSourceInternalName(), "camera");
  auto original = PXCoreDataManager::sharedSingleton().originalImage();
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->getWidth(), 2448);
  EXPECT_EQ(original->getHeight(), 3264);
  // The chart's white marker sits at the photo's top-left, upright.
  const std::vector<uint8_t> px = testsupport::pixelsOf(*original);
  auto brightness = [&](int x, int y) {
    const size_t i = (size_t(y) * 2448 + x) * 4;
    return (px[i] + px[i + 1] + px[i + 2]) / 3;
  };
  int brightTopLeft = 0, brightBottomRight = 0;
  for (int y = 0; y < 400; y += 8) {
    for (int x = 0; x < 400; x += 8) {
      brightTopLeft += brightness(x, y) > 200;
      brightBottomRight += brightness(2447 - x, 3263 - y) > 200;
    }
  }
  EXPECT_GT(brightTopLeft, 20);
  EXPECT_GT(brightTopLeft, brightBottomRight * 2);
}

// With Save Original on, the album's copy of a camera photo is the photo as
// the editor shows it, however the device was held.
TEST_F(CameraTest, SaveOriginalWritesThePhotoAsTheEditorShowsIt) {
  fnd::UserDefaults::shared().setBool("SaveOriginal", true);
  const struct {
    double x, y;
    int width, height;
    const char* held;
  } holds[] = {{0, -1, 2448, 3264, "upright"}, {1, 0, 3264, 2448, "landscape, turned right"}};
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.held);
    const size_t saved = listPhotoFiles(photoAlbumFolder()).size();
    auto camera = openCamera();
    ASSERT_NE(camera, nullptr);
    holdDevice(hold.x, hold.y);
    takePhotoIntoTheEditor(camera);
    const auto original = PXCoreDataManager::sharedSingleton().originalImage();
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(original->getWidth(), hold.width);
    ASSERT_EQ(original->getHeight(), hold.height);
    ASSERT_EQ(listPhotoFiles(photoAlbumFolder()).size(), saved + 1);
    const auto copy = gfx::decodeImageFile(newestAlbumPhoto().string());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->orientation(), gfx::Orientation::Up);
    if (copy->pixelWidth() != hold.width || copy->pixelHeight() != hold.height) {
      ADD_FAILURE() << "the album's copy is " << copy->pixelWidth() << " x " << copy->pixelHeight();
      continue;
    }
    EXPECT_LT(albumCopyDistance(*original, *copy), 4.0) << "the album's copy looks as the editor shows the photo";
  }
}

// A still taken over an edit no export has saved: the person is asked, and
// keeping the edit keeps the still all the same in the album when Save
// Original is on (it was lost: the album's copy was made only as the photo
// was taken in).
TEST_F(CameraTest, SaveOriginalKeepsTheStillInTheAlbumWhenTheEditIsKept) {
  fnd::UserDefaults::shared().setBool("SaveOriginal", true);
  openPhoto();
  addStep("PXBrightnessFilter", 1.3f);
  const auto before = PXCoreDataManager::sharedSingleton().originalImage();
  const size_t saved = listPhotoFiles(photoAlbumFolder()).size();
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  const std::shared_ptr<ui::AlertView> question = takePhotoIntoAQuestion(camera);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->title(), kDiscardEditsTitle);
  EXPECT_EQ(question->message(), kDiscardEditsMessage) << "the still is in the album already";
  question->clickButtonAtIndex(0);  // Cancel: the edit stays
  EXPECT_TRUE(dispatch::runUntil([&] { return listPhotoFiles(photoAlbumFolder()).size() == saved + 1; }, kHangSeconds))
      << "the still is lost";
  advanceBy(1.0);
  settle();
  ASSERT_TRUE(photos::finishBackgroundWrites(kHangSeconds));
  EXPECT_EQ(listPhotoFiles(photoAlbumFolder()).size(), saved + 1) << "the still is in the album once";
  if (listPhotoFiles(photoAlbumFolder()).size() > saved) {
    const auto copy = gfx::decodeImageFile(newestAlbumPhoto().string());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::max(copy->pixelWidth(), copy->pixelHeight()), 3264);
    EXPECT_EQ(std::min(copy->pixelWidth(), copy->pixelHeight()), 2448);
  }
  EXPECT_FALSE(toolbar().isTakingPhoto());
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().originalImage(), before);
  EXPECT_EQ(edits().count(), 1u);
}

// Save Original off: a still taken over work no export has saved exists
// nowhere else, and no answer to the question loses it unsaid. The question
// names what a discard loses and says that a cancel sends the still to the
// album; a cancel keeps the edit and the still goes to the album, as the
// message strip tells; a discard takes the still in, and a still taken over
// that one names it. (A cancel dropped the still without a word, and the
// question spoke of the edit alone.)
TEST_F(CameraTest, AStillOverUnsavedWorkIsLostByNoAnswer) {
  ASSERT_FALSE(fnd::UserDefaults::shared().getBool("SaveOriginal"));
  openPhoto();
  addStep("PXFadeFilter", 0.5f);
  auto album = [] { return listPhotoFiles(photoAlbumFolder()).size(); };
  // The shutter of a camera opened from the toolbar; the question the still
  // meets, its message as asked.
  auto shutterAsks = [&](const char* lost) -> std::shared_ptr<ui::AlertView> {
    auto camera = openCamera();
    if (!camera) return nullptr;
    std::shared_ptr<ui::AlertView> question = takePhotoIntoAQuestion(camera);
    if (!question) return nullptr;
    EXPECT_EQ(question->title(), kDiscardEditsTitle);
    EXPECT_EQ(question->message(), std::string(lost) + " " + kCancelKeepsStillMessage);
    return question;
  };
  // Cancelled: the editor as it was, the still in the album, told with its
  // file in the strip.
  auto cancelKeepsBoth = [&](ui::AlertView& question) {
    const auto photo = PXCoreDataManager::sharedSingleton().originalImage();
    const auto steps = edits().filterArray();
    const size_t saved = album();
    question.clickButtonAtIndex(0);
    // What the album's writer was given, written and told.
    ASSERT_TRUE(photos::finishBackgroundWrites(kHangSeconds));
    dispatch::runPending();
    ASSERT_EQ(album(), saved + 1) << "the still is lost";
    EXPECT_TRUE(testsupport::showsLabel(*root->view(), kStillSavedToAlbumMessage)) << "the album's copy is not told";
    EXPECT_TRUE(testsupport::showsLabel(*root->view(), pathAsShown(newestAlbumPhoto().string())));
    const auto copy = gfx::decodeImageFile(newestAlbumPhoto().string());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pixelWidth(), 2448);
    EXPECT_EQ(copy->pixelHeight(), 3264);
    EXPECT_FALSE(toolbar().isTakingPhoto());
    EXPECT_EQ(PXCoreDataManager::sharedSingleton().originalImage(), photo);
    EXPECT_EQ(edits().filterArray(), steps);
    advanceBy(4.0);  // the strip goes
    settle();
  };

  auto question = shutterAsks(kDiscardEditsMessage);
  ASSERT_NE(question, nullptr);
  cancelKeepsBoth(*question);

  question = shutterAsks(kDiscardEditsMessage);
  ASSERT_NE(question, nullptr);
  const size_t saved = album();
  question->clickButtonAtIndex(1);  // Discard: the still comes in
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar().isTakingPhoto(); }, kHangSeconds));
  advanceBy(1.0);
  settle();
  EXPECT_EQ(edits().originalImageSourceInternalName(), "camera");
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(album(), saved);
  const auto still = PXCoreDataManager::sharedSingleton().originalImage();
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->getWidth(), 2448);

  // Over the still taken in, itself kept nowhere else.
  question = shutterAsks(kDiscardPhotoMessage);
  ASSERT_NE(question, nullptr);
  cancelKeepsBoth(*question);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().originalImage(), still);
}

// An album that cannot take a still (a file stands where its folder goes),
// and an edited camera photo that is itself kept nowhere else, with Save
// Original off and on (its copy fails as each still arrives). A second
// still meets the question, which says what a cancel does: it saves the
// still, or, where the album has just refused its copy, tries again. That
// save fails too, and a second question says why, what opening the still
// throws away (the earlier camera photo, as the first question said), and
// offers to open it, discard it (keeping the earlier camera photo) or try
// the album again, which Escape answers: each answer does what it says, and
// nothing claims the still was saved until it is. (The second question spoke
// of "the edited one", and of Discard Photo keeping "the edit", Escape
// discarded the only copy of the still, and with Save Original on the first
// question promised a save the album had just refused.)
enum class StillAnswer { Open, Discard, EscapeThenAlbumFreed };

const char* stillAnswerName(StillAnswer answer) {
  switch (answer) {
    case StillAnswer::Open: return "Open";
    case StillAnswer::Discard: return "Discard";
    case StillAnswer::EscapeThenAlbumFreed: return "EscapeThenAlbumFreed";
  }
  return "";
}

struct AlbumRefusalCase {
  bool saveOriginal;
  StillAnswer answer;
};

void PrintTo(const AlbumRefusalCase& c, std::ostream* os) {
  *os << "Save Original " << (c.saveOriginal ? "on" : "off") << ", answer " << stillAnswerName(c.answer);
}

class AStillTheAlbumRefusesTest : public CameraTest, public ::testing::WithParamInterface<AlbumRefusalCase> {};

TEST_P(AStillTheAlbumRefusesTest, IsOpenedDiscardedOrSavedAgainAsTheSecondQuestionIsAnswered) {
  // Named apart, not bound: the lambdas below capture them.
  const bool saveOriginal = GetParam().saveOriginal;
  const StillAnswer answer = GetParam().answer;
  fnd::UserDefaults::shared().setBool("SaveOriginal", saveOriginal);
  {
    std::ifstream in(fnd::bundleRoot() / "strings" / "en.json");
    const auto table = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    for (const char* text :
         {kCancelKeepsStillMessage, kCancelTriesAlbumAgainMessage, kStillNotSavedTitle, kOpenStillLosesEditsMessage,
          kOpenStillLosesEarlierStillMessage, kOpenStillLosesToolMessage, kOpenStillLosesNothingMessage,
          kStillNotSavedChoicesMessage, kStillNotSavedChoicesKeepEarlierStillMessage,
          kStillNotSavedChoicesKeepToolMessage, kTryStillAgainButton, kDiscardStillButton, kOpenStillButton}) {
      EXPECT_TRUE(table.contains(text)) << "not in the bundle's table: " << text;
    }
  }
  const std::filesystem::path album = photoAlbumFolder();
  std::filesystem::create_directories(album.parent_path());
  const fnd::Data notAnAlbum{'n', 'o', 't', 'e', 's'};
  ASSERT_TRUE(fnd::writeFileAtomically(album, notAnAlbum));
  const std::string failure = albumSaveFailureMessage(ENOTDIR);
  // The strip shows the failure's first line over the reason and folder.
  const auto stripTellsFailure = [&] { return testsupport::showsLabel(*root->view(), kAlbumSaveFailedMessage); };
  const auto stripTellsSave = [&] { return testsupport::showsLabel(*root->view(), kStillSavedToAlbumMessage); };
  PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();

  // The first still comes in over nothing to lose, and is edited.
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  takePhotoIntoTheEditor(camera);
  ASSERT_EQ(edits().originalImageSourceInternalName(), "camera");
  ASSERT_TRUE(edits().isPhotoUnsaved());
  advanceBy(4.0);  // the strip of its copy's failure goes
  settle();
  addStep("PXFadeFilter", 0.5f);
  const auto first = core.originalImage();
  const auto steps = edits().filterArray();

  camera = openCamera();
  ASSERT_NE(camera, nullptr);
  const std::shared_ptr<ui::AlertView> question = takePhotoIntoAQuestion(camera);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->title(), kDiscardEditsTitle);
  EXPECT_EQ(question->message(), std::string(kDiscardPhotoMessage) + " " +
                                     (saveOriginal ? kCancelTriesAlbumAgainMessage : kCancelKeepsStillMessage));
  EXPECT_EQ(stripTellsFailure(), saveOriginal) << "the Save Original copy's failure is told as the still arrives";
  EXPECT_STREQ(toolbar().unsavedWorkMessage(), kDiscardPhotoMessage) << "closing the window would lose the still";

  question->clickButtonAtIndex(0);  // Cancel: the still goes to the album
  // The second question, once the album's writer has refused the still.
  const auto secondQuestion = [&](const std::shared_ptr<ui::AlertView>& before) -> std::shared_ptr<ui::AlertView> {
    EXPECT_TRUE(photos::finishBackgroundWrites(kHangSeconds));
    dispatch::runPending();
    advanceBy(0.5);
    settle();
    const auto second = ui::AlertView::visibleAlert();
    if (!second || second == before) {
      ADD_FAILURE() << "the still is dropped without a question";
      return nullptr;
    }
    EXPECT_EQ(second->title(), kStillNotSavedTitle);
    EXPECT_EQ(second->message(),
              failure + "\n" + kOpenStillLosesEarlierStillMessage + " " +
                  kStillNotSavedChoicesKeepEarlierStillMessage);
    EXPECT_EQ(second->numberOfButtons(), 3);
    if (second->numberOfButtons() == 3) {
      EXPECT_EQ(second->buttonTitleAtIndex(0), kTryStillAgainButton);
      EXPECT_EQ(second->buttonTitleAtIndex(1), kOpenStillButton);
      EXPECT_EQ(second->buttonTitleAtIndex(2), kDiscardStillButton);
    }
    // The question tells the save's failure: the strip does not say it again.
    EXPECT_EQ(stripTellsFailure(), saveOriginal);
    EXPECT_FALSE(stripTellsSave());
    // Meanwhile the still is in neither the editor nor the album: closing
    // the window asks about it, and no other photo is taken in over it.
    EXPECT_TRUE(toolbar().isTakingPhoto());
    EXPECT_STREQ(toolbar().unsavedWorkMessage(), kDiscardPhotoMessage);
    EXPECT_EQ(core.originalImage(), first);
    EXPECT_EQ(edits().filterArray(), steps);
    return second;
  };
  auto second = secondQuestion(question);
  ASSERT_NE(second, nullptr);

  if (answer == StillAnswer::EscapeThenAlbumFreed) {
    // Escape tries again: the album refuses it again, and the same question
    // comes back, the still kept.
    window->handleKey(ui::Key::Escape);
    second = secondQuestion(second);
    ASSERT_NE(second, nullptr);
    // Once the album can take it, Escape saves it there.
    std::filesystem::remove(album);
    window->handleKey(ui::Key::Escape);
    ASSERT_TRUE(photos::finishBackgroundWrites(kHangSeconds));
    dispatch::runPending();
  } else {
    second->clickButtonAtIndex(answer == StillAnswer::Open ? 1 : 2);
  }
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar().isTakingPhoto(); }, kHangSeconds));
  advanceBy(0.5);
  settle();
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  const auto shown = core.originalImage();
  ASSERT_NE(shown, nullptr);
  if (answer == StillAnswer::Open) {
    EXPECT_NE(shown, first);
    EXPECT_EQ(shown->getWidth(), 2448);
    EXPECT_EQ(shown->getHeight(), 3264);
    EXPECT_EQ(edits().originalImageSourceInternalName(), "camera");
    EXPECT_EQ(edits().count(), 0u);
  } else {
    EXPECT_EQ(shown, first);
    EXPECT_EQ(edits().filterArray(), steps);
  }
  // The photo shown is the one kept nowhere else now, and nothing else is.
  EXPECT_TRUE(edits().isPhotoUnsaved());
  EXPECT_EQ(toolbar().unsavedWorkMessage(), nullptr);
  if (answer == StillAnswer::EscapeThenAlbumFreed) {
    ASSERT_EQ(listPhotoFiles(album).size(), 1u) << "the still is in the album once";
    EXPECT_TRUE(stripTellsSave());
    const auto copy = gfx::decodeImageFile(newestAlbumPhoto().string());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pixelHeight(), 3264);
    return;
  }
  EXPECT_FALSE(stripTellsSave());
  // Nothing was written: the file in the album's place is as it was, alone.
  EXPECT_EQ(fnd::readFile(album, 1024), std::optional<fnd::Data>(notAnAlbum));
  std::vector<std::filesystem::path> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(album.parent_path())) pictures.push_back(entry.path());
  EXPECT_EQ(pictures, std::vector<std::filesystem::path>{album});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AStillTheAlbumRefusesTest,
    ::testing::Values(AlbumRefusalCase{false, StillAnswer::Open}, AlbumRefusalCase{false, StillAnswer::Discard},
                      AlbumRefusalCase{false, StillAnswer::EscapeThenAlbumFreed},
                      AlbumRefusalCase{true, StillAnswer::Open}, AlbumRefusalCase{true, StillAnswer::Discard},
                      AlbumRefusalCase{true, StillAnswer::EscapeThenAlbumFreed}),
    [](const ::testing::TestParamInfo<AlbumRefusalCase>& info) {
      return std::string(info.param.saveOriginal ? "SaveOriginalOn" : "SaveOriginalOff") +
             stillAnswerName(info.param.answer);
    });

// The window's close asked while a question over a still shows waits for
// its answer, and for what the answer sets going (the still taken in, or
// saved to the album): then it asks about what a close would lose at that
// moment, or closes at once when nothing would be lost. (A close during the
// first question was dropped; one during the second was asked in the words
// chosen before the answer: after Open Photo it spoke of the edits already
// gone, after Discard Photo of the still just discarded.)
struct CloseDuringQuestionCase {
  const char* name;
  bool saveOriginal;
  bool albumRefuses;  // the second question shows, and the close is asked during it
  StillAnswer answer;
  const char* closeAsks;  // nullptr: the program closes at once
};

void PrintTo(const CloseDuringQuestionCase& c, std::ostream* os) { *os << c.name; }

class ACloseDuringAQuestionTest : public CameraTest,
                                  public ::testing::WithParamInterface<CloseDuringQuestionCase> {};

TEST_P(ACloseDuringAQuestionTest, IsAskedAboutWhatWouldBeLostOnceItIsAnswered) {
  const CloseDuringQuestionCase& c = GetParam();
  fnd::UserDefaults::shared().setBool("SaveOriginal", c.saveOriginal);
  const std::filesystem::path album = photoAlbumFolder();
  if (c.albumRefuses) {
    std::filesystem::create_directories(album.parent_path());
    ASSERT_TRUE(fnd::writeFileAtomically(album, fnd::Data{'n', 'o'}));
  }
  openPhoto();
  addStep("PXFadeFilter", 0.5f);
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  std::shared_ptr<ui::AlertView> question = takePhotoIntoAQuestion(camera);
  ASSERT_NE(question, nullptr);
  ASSERT_EQ(question->title(), kDiscardEditsTitle);
  const auto closeIsHeld = [&] {
    EXPECT_FALSE(app_->requestTermination()) << "closed over the question";
    EXPECT_EQ(ui::AlertView::visibleAlert(), question) << "another question over this one";
    EXPECT_FALSE(app_->isTerminated());
  };
  if (!c.albumRefuses) {
    closeIsHeld();
    question->clickButtonAtIndex(c.answer == StillAnswer::Open ? 1 : 0);
  } else {
    question->clickButtonAtIndex(0);  // Cancel: the album refuses the still
    ASSERT_TRUE(photos::finishBackgroundWrites(kHangSeconds));
    ASSERT_TRUE(dispatch::runUntil([&] { return ui::AlertView::visibleAlert() != nullptr; }, kHangSeconds));
    question = ui::AlertView::visibleAlert();
    ASSERT_EQ(question->title(), kStillNotSavedTitle);
    closeIsHeld();
    if (c.answer == StillAnswer::EscapeThenAlbumFreed) {
      std::filesystem::remove(album);
      window->handleKey(ui::Key::Escape);
    } else {
      question->clickButtonAtIndex(c.answer == StillAnswer::Open ? 1 : 2);
    }
  }
  ASSERT_TRUE(photos::finishBackgroundWrites(kHangSeconds));
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar().isTakingPhoto() || app_->isTerminated(); }, kHangSeconds));
  dispatch::runPending();
  if (!c.closeAsks) {
    EXPECT_TRUE(app_->isTerminated()) << "nothing is lost, yet the close is held";
    return;
  }
  ASSERT_FALSE(app_->isTerminated());
  const auto close = ui::AlertView::visibleAlert();
  ASSERT_NE(close, nullptr) << "the close was dropped";
  EXPECT_EQ(close->title(), kDiscardEditsTitle);
  EXPECT_EQ(close->message(), c.closeAsks);
  close->clickButtonAtIndex(0);  // Cancel: the program stays
  dispatch::runPending();
  EXPECT_FALSE(app_->isTerminated());
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ACloseDuringAQuestionTest,
    ::testing::Values(
        // The first question: the still taken in (kept nowhere else), or
        // sent to the album (the edit stays).
        CloseDuringQuestionCase{"FirstDiscard", false, false, StillAnswer::Open, kDiscardPhotoMessage},
        CloseDuringQuestionCase{"FirstCancel", false, false, StillAnswer::Discard, kDiscardEditsMessage},
        // Save Original on: the still taken in is in the album already.
        CloseDuringQuestionCase{"FirstDiscardSavedOriginal", true, false, StillAnswer::Open, nullptr},
        // The second question.
        CloseDuringQuestionCase{"SecondOpen", false, true, StillAnswer::Open, kDiscardPhotoMessage},
        CloseDuringQuestionCase{"SecondDiscard", false, true, StillAnswer::Discard, kDiscardEditsMessage},
        CloseDuringQuestionCase{"SecondTryAgain", false, true, StillAnswer::EscapeThenAlbumFreed,
                                kDiscardEditsMessage}),
    [](const ::testing::TestParamInfo<CloseDuringQuestionCase>& info) { return std::string(info.param.name); });

// Save Original on, and the window closed right after the shutter: the
// process ends only once the still is in the album (it was written on a
// queue that nothing waited for at exit). Closed as the shutter clicks, the
// still is still being taken; closed as it arrives, it is being taken in.
class CameraClosedAfterTheShutterTest : public CameraTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CameraClosedAfterTheShutterTest, SaveOriginalFindsThePhotoInTheAlbum) {
  const bool stillArrived = GetParam();
  fnd::UserDefaults::shared().setBool("SaveOriginal", true);
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(listPhotoFiles(photoAlbumFolder()).empty());
  tap(*camera->buttonTakePhoto());
  if (stillArrived) {
    ASSERT_TRUE(dispatch::runUntil([&] { return camera->isCleaned(); }, kHangSeconds));
  }
  ASSERT_TRUE(app_->requestTermination()) << "nothing to ask about";
  // What the process does after the window has gone: nothing more runs.
  const auto files = listPhotoFiles(photoAlbumFolder());
  ASSERT_EQ(files.size(), 1u);
  const auto copy = gfx::decodeImageFile(files[0].string());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::max(copy->pixelWidth(), copy->pixelHeight()), 3264);
  camera.reset();
}

INSTANTIATE_TEST_SUITE_P(Moments, CameraClosedAfterTheShutterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("AsTheStillArrives") : std::string("AsTheShutterClicks");
                         });

// Save Original on, and the window closed while a still takes longer than
// 10 s of the clock (held on the session queue until then): the end waits
// as long as a still may take, and the album gets it. (The end gave up after
// 10 s, while a webcam's still may take 10.5.)
TEST_F(CameraTest, TheEndWaitsAsLongAsAStillMayTake) {
  fnd::UserDefaults::shared().setBool("SaveOriginal", true);
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  // The still waits on the session queue until the gate opens, once.
  struct Gate {
    std::promise<void> promise;
    bool opened = false;
    void open() {
      if (opened) return;
      opened = true;
      promise.set_value();
    }
  };
  const auto gate = std::make_shared<Gate>();
  camera->sessionQueue()->async([held = gate->promise.get_future().share()] { held.wait(); });
  tap(*camera->buttonTakePhoto());
  EXPECT_TRUE(camera->isTakingPhoto());
  // The first block the end's wait serves: the clock moves on 10.4 s, and
  // the still goes on in the round after, which a wait that has given up by
  // then never serves.
  dispatch::mainQueue()->async([this, gate] {
    advanceBy(10.4);
    dispatch::mainQueue()->async([gate] { gate->open(); });
  });
  EXPECT_TRUE(app_->requestTermination()) << "nothing to ask about";
  EXPECT_TRUE(gate->opened) << "the end gave up on the still";
  gate->open();
  EXPECT_EQ(listPhotoFiles(photoAlbumFolder()).size(), 1u);
  camera.reset();
}

// Save Original off: the still exists nowhere but in the editor, so closing
// the window asks about it from the shutter on (while it is taken, taken in
// and shown), until an export of it is saved. (It went without a question.)
TEST_F(CameraTest, AStillKeptNowhereElseIsAskedAboutWhenTheWindowCloses) {
  ASSERT_FALSE(fnd::UserDefaults::shared().getBool("SaveOriginal"));
  auto closeAsks = [&](const char* moment) {
    SCOPED_TRACE(moment);
    EXPECT_FALSE(app_->requestTermination()) << "closed at once";
    const auto question = ui::AlertView::visibleAlert();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), kDiscardEditsTitle);
    EXPECT_EQ(question->message(), kDiscardPhotoMessage);
    question->clickButtonAtIndex(0);  // Cancel
    EXPECT_FALSE(app_->isTerminated());
  };
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  // The still waits on the session queue until the gate opens.
  std::promise<void> gate;
  camera->sessionQueue()->async([opened = gate.get_future().share()] { opened.wait(); });
  tap(*camera->buttonTakePhoto());
  closeAsks("as the shutter clicks");
  gate.set_value();
  // Handed over: the intake's worker waits for the main thread to show it.
  ASSERT_TRUE(dispatch::runUntil([&] { return camera->isCleaned(); }, 20));
  ASSERT_TRUE(toolbar().isTakingPhoto());
  closeAsks("as the still is taken in");
  camera->sessionQueue()->sync([] {});
  camera.reset();
  camera_.reset();
  advanceBy(1.0);
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar().isTakingPhoto(); }, 30));
  advanceBy(1.0);
  settle();
  ASSERT_EQ(edits().originalImageSourceInternalName(), "camera");
  ASSERT_EQ(edits().count(), 0u);
  closeAsks("once it shows, unedited");

  // Saved as the share sheet saves it: the export's chain marked once written.
  edits().finishShuffle();
  const uint64_t generation = edits().editGeneration();
  bool saved = false;
  edits().processImageSize_completionBlock({640, 640}, [&](std::shared_ptr<gfx::Image> image) {
    ASSERT_NE(image, nullptr);
    edits().markExported(generation);
    saved = true;
  });
  ASSERT_TRUE(dispatch::runUntil([&] { return saved; }, 30));
  EXPECT_TRUE(app_->requestTermination()) << "saved: nothing to ask about";
  dispatch::run();  // takes the quit the termination asked for
}

TEST_F(CameraTest, CloseLeavesTheEditorAsItWas) {
  openPhoto();
  auto before = PXCoreDataManager::sharedSingleton().originalImage();
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  tap(*camera->buttonClose());
  EXPECT_TRUE(camera->isCleaned());
  EXPECT_FALSE(camera->buttonTakePhoto()->isEnabled());
  advanceBy(1.0);
  EXPECT_EQ(toolbar().cameraViewController(), nullptr);
  waitForSession(false);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().originalImage(), before);
  EXPECT_EQ(edits().originalImageSourceInternalName(), "photo");
}

// The program's end finds the camera open: its session stops (on the session
// queue, whose work the end then waits for) and the device is let go.
TEST_F(CameraTest, TheProgramsEndStopsAnOpenCamera) {
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  delegate_->willTerminate(*app_);  // what the application tells its delegate as it ends
  EXPECT_TRUE(camera->isCleaned());
  waitForSession(false);
}

TEST_F(CameraTest, CleanRunsOnceWhateverComesAfterIt) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = makeCamera(delegate);
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  fnd::LogCapture log;
  ui::Button dummy;
  camera->closeCamera(dummy);
  camera->closeCamera(dummy);
  camera->snap();  // after the hand-over: nothing
  camera->sessionQueue()->sync([] {});
  advanceBy(1.0);
  settle();
  EXPECT_EQ(delegate->cancels, 1);
  EXPECT_TRUE(delegate->photos.empty());
  EXPECT_FALSE(camera->buttonClose()->isEnabled());
  EXPECT_FALSE(camera->buttonChangeCamera()->isEnabled());
  EXPECT_FALSE(camera->session()->isRunning());
  // Every observation went exactly once.
  EXPECT_EQ(log.countContaining("is not registered"), 0u);
}

TEST_F(CameraTest, ButtonsFollowRunningAndAuthorized) {
  auto delegate = std::make_shared<CountingDelegate>();
  camera_ = std::make_shared<PXCameraViewController>();
  camera_->setDelegate(delegate);
  camera_->view();
  // The button default before the first change (nothing has reached the
  // main thread yet).
  EXPECT_TRUE(camera_->buttonTakePhoto()->isEnabled());
  EXPECT_TRUE(camera_->buttonChangeCamera()->isEnabled());
  root->presentViewController(camera_, false);
  auto camera = camera_;
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  EXPECT_TRUE(camera->isSessionRunningAndDeviceAuthorized());
  EXPECT_TRUE(camera->buttonTakePhoto()->isEnabled());

  // A runtime error stops the session; it is started again at once, and
  // the user is told why the picture stopped.
  backend_->fireRuntimeError(0);
  ASSERT_TRUE(dispatch::runUntil(
      [&] {
        camera->sessionQueue()->sync([] {});
        return camera->session()->isRunning() && ui::AlertView::visibleAlert();
      },
      kHangSeconds));
  // The session's "running" reaches the screen by its own hop to the main queue.
  EXPECT_TRUE(dispatch::runUntil([&] { return camera->buttonTakePhoto()->isEnabled(); }, kHangSeconds));
  EXPECT_EQ(ui::AlertView::visibleAlert()->message(),
            "The camera stopped: the camera stopped sending pictures. The picture comes back when the camera does.");
  ui::AlertView::visibleAlert()->clickButtonAtIndex(0);

  // A capture that yields nothing leaves the screen open.
  backend_->failNextCapture();
  {
    fnd::LogCapture log;
    camera->snap();
    camera->sessionQueue()->sync([] {});
    advanceBy(1.0);
    settle();
  }
  EXPECT_TRUE(delegate->photos.empty());
  EXPECT_FALSE(camera->isCleaned());

  // The shutter hands over; upside down on the back camera is orientation 2.
  camera->setInterfaceOrientation(2);
  camera->snap();
  ASSERT_TRUE(dispatch::runUntil([&] { return !delegate->photos.empty(); }, kHangSeconds));
  ASSERT_NE(delegate->photos[0], nullptr);
  EXPECT_EQ(delegate->photos[0]->orientation(), gfx::Orientation::Left);
  EXPECT_EQ(delegate->photos[0]->scale(), 1.0);
  EXPECT_TRUE(camera->isCleaned());
}

// The shutter and the switch follow the session's running state and the
// access answer, which come on two threads in either order: whichever
// reaches the screen last, a running camera with access can take a photo.
class CameraAnswerOrderTest : public CameraTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CameraAnswerOrderTest, TheShutterIsEnabledWhicheverComesLast) {
  const bool accessLast = GetParam();
  backend_->holdAccessAnswers();
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = camera_ = std::make_shared<PXCameraViewController>();
  camera->setDelegate(delegate);
  const auto running = accessLast ? nullptr : holdHandOff(*camera, HandOff::Running);
  root->presentViewController(camera, false);
  advanceBy(0.1);
  if (accessLast) {
    ASSERT_TRUE(dispatch::runUntil(
        [&] {
          camera->sessionQueue()->sync([] {});
          return camera->session()->isRunning();
        },
        kHangSeconds));
    deliverObservations();
    EXPECT_FALSE(camera->buttonTakePhoto()->isEnabled()) << "running, but no access yet";
    backend_->releaseAccessAnswers();
  } else {
    // The screen has heard the session run; the access answer then reaches
    // the main thread before the running state does.
    ASSERT_TRUE(running->waitUntilHeld());
    backend_->releaseAccessAnswers();
    waitForAccessAnswer();
    dispatch::runPending();
    running->release();
  }
  waitForSession(true);  // fails by name on a greyed shutter or switch
  EXPECT_TRUE(camera->isSessionRunningAndDeviceAuthorized());
  EXPECT_EQ(camera->buttonTakePhoto()->alpha(), 1);
  ASSERT_NE(camera->buttonChangeCamera(), nullptr);
  EXPECT_EQ(camera->buttonChangeCamera()->alpha(), 1);
}

INSTANTIATE_TEST_SUITE_P(Orders, CameraAnswerOrderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "AccessLast" : "RunningLast";
                         });

// The bar starts from the device's present values as the screen begins to
// observe it; a change made while they are on their way to the screen is
// shown over them, never under them.
TEST_F(CameraTest, AChangeMadeAsTheBarStartsIsShownOverThePresentValues) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = camera_ = std::make_shared<PXCameraViewController>();
  camera->setDelegate(delegate);
  const auto device = PXCameraViewController::deviceWithMediaType_preferringPosition(capture::Position::Back);
  // Where the present values are handed off decides whether a change can
  // overtake them: when it can, the test makes it do so.
  const auto present = holdHandOff(*camera, HandOff::PresentValues, [device] { return device->queue()->isCurrent(); });
  root->presentViewController(camera, false);
  ASSERT_TRUE(present->waitUntilHeld());
  const auto told = std::make_shared<std::atomic<bool>>(false);
  // Added after the screen's own observations, so told after them.
  const auto id = device->addObserver(capture::Key::ISO, nullptr, [told](const capture::Change&) { *told = true; });
  ASSERT_TRUE(device->lockForConfiguration(nullptr));
  ASSERT_TRUE(device->setExposureModeCustomWithDuration_ISO({1, 50}, 640));
  device->unlockForConfiguration();
  if (!present->probed) {
    ASSERT_TRUE(dispatch::runUntil([&] { return told->load(); }, kHangSeconds));
    dispatch::runPending();
  }
  present->release();
  camera->sessionQueue()->sync([] {});
  deliverObservations();
  device->removeObserver(id);
  EXPECT_EQ(camera->ISOItem()->textLabel()->text(), "640");
  EXPECT_EQ(camera->exposureDurationItem()->textLabel()->text(), "1/50s");
}

// A camera that stops and comes back at once: the alert that told the stop
// leaves when it is back, whichever thread told the screen first.
TEST_F(CameraTest, TheStopAlertLeavesWhenTheCameraIsBackAtOnce) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = camera_ = std::make_shared<PXCameraViewController>();
  camera->setDelegate(delegate);
  // Held after the session has been started again, with the reason read.
  const auto stopped = holdHandOff(*camera, HandOff::RuntimeError);
  root->presentViewController(camera, false);
  advanceBy(0.1);
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  backend_->fireRuntimeError(0);
  ASSERT_TRUE(stopped->waitUntilHeld());
  backend_->fireRecovered(0);
  camera->session()->queue()->sync([] {});  // the recovery told to the screen
  dispatch::runPending();
  stopped->release();
  camera->sessionQueue()->sync([] {});
  deliverObservations();
  advanceBy(0.5);
  EXPECT_FALSE(ui::AlertView::visibleAlert()) << "the camera is back";
  EXPECT_TRUE(camera->buttonTakePhoto()->isEnabled());
}

class CameraDeniedTest : public CameraTest {
  void beforeLaunch() override {
    CameraTest::beforeLaunch();
    backend_->setAccessGranted(false);
  }
};

TEST_F(CameraDeniedTest, RefusedAccessShowsTheAlertAndKeepsTheShutterOff) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = makeCamera(delegate);
  ASSERT_TRUE(dispatch::runUntil(
      [&] {
        camera->sessionQueue()->sync([] {});
        dispatch::runPending();
        return ui::AlertView::visibleAlert() != nullptr;
      },
      kHangSeconds));
  advanceBy(0.5);
  settle();
  auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "ERROR");
  EXPECT_EQ(alert->message(), "Fotavia doesn't have permission to use Camera, please change privacy settings.");
  ASSERT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
  EXPECT_FALSE(camera->isDeviceAuthorized());
  EXPECT_FALSE(camera->buttonTakePhoto()->isEnabled());
  ASSERT_NE(camera->buttonChangeCamera(), nullptr);
  EXPECT_FALSE(camera->buttonChangeCamera()->isEnabled());
  alert->clickButtonAtIndex(0);
  advanceBy(0.5);
  EXPECT_FALSE(camera->buttonTakePhoto()->isEnabled());
  EXPECT_EQ(camera->buttonTakePhoto()->alpha(), PXCameraViewController::kInactiveButtonAlpha) << "looks inactive";
  EXPECT_EQ(camera->buttonChangeCamera()->alpha(), PXCameraViewController::kInactiveButtonAlpha);
}

TEST_F(CameraTest, ASwitchRefusesTouchesUntilItIsDone) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = makeCamera(delegate);
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  ASSERT_NE(camera->flashExpandableGroup(), nullptr);
  EXPECT_NE(camera->flashExpandableGroup()->superview(), nullptr);
  tap(*camera->buttonChangeCamera());
  EXPECT_FALSE(camera->cameraContainerView()->allowInteraction());
  tap(*camera->buttonClose());  // refused: the screen takes no touch now
  EXPECT_EQ(delegate->cancels, 0);
  camera->sessionQueue()->sync([] {});
  dispatch::runPending();
  EXPECT_TRUE(camera->cameraContainerView()->allowInteraction());
  EXPECT_TRUE(camera->isFrontCamera());
  EXPECT_EQ(camera->videoDeviceInput()->device()->position(), capture::Position::Front);
  // The front camera has no flash; its picker leaves the screen.
  EXPECT_EQ(camera->flashExpandableGroup()->superview(), nullptr);
  // Nor can it focus: the focus item hides; with one point there is no
  // second finger to follow.
  EXPECT_EQ(camera->focusItem()->alpha(), 0);
  EXPECT_FALSE(camera->cameraPreviewView()->isMultipleTouchEnabled());
  tap(*camera->buttonChangeCamera());
  camera->sessionQueue()->sync([] {});
  dispatch::runPending();
  EXPECT_FALSE(camera->isFrontCamera());
  EXPECT_NE(camera->flashExpandableGroup()->superview(), nullptr);
  EXPECT_EQ(camera->focusItem()->alpha(), 1);
  tap(*camera->buttonClose());
  EXPECT_EQ(delegate->cancels, 1);
}

// A camera that cannot be opened leaves the one in use, and the screen tells
// the side of that one (it told the side it had asked for).
TEST_F(CameraTest, ASwitchThatFailsKeepsTheSideInUse) {
  auto camera = quietCamera(std::make_shared<CountingDelegate>());
  ASSERT_NE(camera, nullptr);
  const auto switchCamera = [&] {
    tap(*camera->buttonChangeCamera());
    camera->sessionQueue()->sync([] {});
    dispatch::runPending();
  };
  for (const bool front : {false, true}) {
    SCOPED_TRACE(front ? "from the front camera" : "from the back camera");
    const capture::Position inUse = front ? capture::Position::Front : capture::Position::Back;
    ASSERT_EQ(camera->isFrontCamera(), front);
    backend_->failNextInput();
    {
      fnd::LogCapture log;
      switchCamera();
      EXPECT_EQ(log.countContaining("the camera could not be opened"), 1u);
    }
    // Told as a camera that does not open at the first opening is.
    const auto alert = ui::AlertView::visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), "The camera cannot be used: the camera could not be opened.");
    alert->clickButtonAtIndex(0);
    advanceBy(0.5);
    EXPECT_EQ(camera->videoDeviceInput()->device()->position(), inUse);
    EXPECT_EQ(camera->isFrontCamera(), front);
    EXPECT_TRUE(camera->cameraContainerView()->allowInteraction());
    switchCamera();  // this one opens: on to the other side
    ASSERT_NE(camera->videoDeviceInput()->device()->position(), inUse);
  }
}

TEST_F(CameraTest, ATouchOutsideAnOpenPickerFoldsItAndActs) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = makeCamera(delegate);
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  auto timer = camera->timerExpandableGroup();
  tap(*timer);
  advanceBy(0.5);
  ASSERT_FALSE(timer->isCollapsed());
  tap(*camera->buttonClose());
  advanceBy(0.5);
  EXPECT_TRUE(timer->isCollapsed());
  EXPECT_EQ(delegate->cancels, 1);
}

TEST_F(CameraTest, BarsAndItems) {
  PXCameraViewController::setDeviceModelNameOverride("iPhone6,1");
  ui::ScopedScreenOverride small(ui::ScreenProfile{{320, 480}, 2, 2});
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = makeCamera(delegate);
  // The first reset done: arriving later, it would take away the panels
  // opened below.
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  EXPECT_DOUBLE_EQ(camera->controlBar()->frame().minY(), 376.5);
  EXPECT_DOUBLE_EQ(camera->mainBar()->frame().height(), 53.5);
  EXPECT_EQ(camera->shutterImageName(), "cam_snap_88");
  EXPECT_EQ(camera->buttonTakePhoto()->frame().width(), 44);
  // 320 points wide: no gaps, the six items edge to edge.
  const std::shared_ptr<PXCameraControlItem> items[] = {camera->focusItem(), camera->exposureDurationItem(),
                                                        camera->ISOItem(),   camera->EVItem(),
                                                        camera->whiteBalanceItem(), camera->zoomItem()};
  double x = 0;
  for (const auto& item : items) {
    EXPECT_DOUBLE_EQ(item->frame().minX(), x);
    x = item->frame().maxX();
  }
  EXPECT_DOUBLE_EQ(x, 320);
  EXPECT_EQ(camera->EVItem()->textLabel()->text(), "0EV");
  EXPECT_EQ(camera->zoomItem()->textLabel()->text(), "1.0x");
  EXPECT_EQ(camera->focusItem()->type(), PXCameraControlItem::kTypeValue);

  // The shutter and ISO items light up together; a second tap closes.
  tap(*camera->ISOItem());
  EXPECT_TRUE(camera->exposurePanelShow);
  EXPECT_EQ(camera->exposureDurationItem()->backgroundColor(), gfx::Color::rgb(0.2, 0.2, 0.2));
  {
    // "Shutter Speed" fits its room, in a smaller size.
    std::function<std::shared_ptr<ui::Label>(const ui::View&)> find = [&](const ui::View& v) {
      for (const auto& sub : v.subviews()) {
        auto label = std::dynamic_pointer_cast<ui::Label>(sub);
        if (label && label->text() == "Shutter Speed") return label;
        if (auto found = find(*sub)) return found;
      }
      return std::shared_ptr<ui::Label>();
    };
    const auto shutter = find(*camera->view());
    ASSERT_NE(shutter, nullptr);
    EXPECT_EQ(shutter->shownLines(), std::vector<std::string>{"Shutter Speed"});
  }
  tap(*camera->zoomItem());
  EXPECT_FALSE(camera->exposurePanelShow);
  EXPECT_TRUE(camera->zoomPanelShow);
  EXPECT_EQ(camera->ISOItem()->backgroundColor(), gfx::Color::clear());
  tap(*camera->zoomItem());
  EXPECT_FALSE(camera->zoomPanelShow);
  EXPECT_EQ(camera->zoomItem()->backgroundColor(), gfx::Color::clear());

  // The panel slot, tried with a plain view: it rests on the control bar.
  auto panel = std::make_shared<ui::View>(gfx::makeRect(0, 0, 320, 80));
  camera->showControlPanel(panel);
  advanceBy(0.5);
  EXPECT_DOUBLE_EQ(panel->frame().minY(), 376.5 - 80);
  EXPECT_EQ(panel->alpha(), 1);
  auto second = std::make_shared<ui::View>(gfx::makeRect(0, 0, 320, 60));
  camera->showControlPanel(second);
  advanceBy(0.5);
  EXPECT_EQ(panel->superview(), nullptr);
  EXPECT_EQ(camera->currentShowPanel(), second);
  camera->hideControlPanel();
  advanceBy(0.5);
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_EQ(camera->currentShowPanel(), nullptr);
}

// ---------------------------------------------------------------- manual controls

TEST_F(CameraTest, ModesShowInTheIcons) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(shows(camera->buttonAuto(), "cam_auto_highlight"));
  const struct {
    int mode;
    const char *focus, *shutter, *iso, *whiteBalance;
  } rows[] = {
      {0, "cam_focus_auto", "cam_ed_auto", "cam_iso_auto", "cam_wb_auto"},
      {1, "cam_focus_cross", "cam_ed_cross", "cam_iso_cross", "cam_wb_lock"},
      {2, "cam_focus_lock", "cam_ed_lock", "cam_iso_lock", "cam_wb_manual"},
      {3, "cam_focus_manual", "cam_ed_manual", "cam_iso_auto", "res_error"},
      {4, "res_error", "cam_ed_manual", "cam_iso_manual", "res_error"},
      {7, "res_error", "res_error", "res_error", "res_error"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    camera->setCameraFocusMode(r.mode);
    camera->setCameraExposureMode(r.mode);
    camera->setCameraWhiteBalanceMode(r.mode);
    EXPECT_TRUE(shows(*camera->focusItem(), r.focus));
    EXPECT_TRUE(shows(*camera->exposureDurationItem(), r.shutter));
    EXPECT_TRUE(shows(*camera->ISOItem(), r.iso));
    EXPECT_TRUE(shows(*camera->whiteBalanceItem(), r.whiteBalance));
    EXPECT_TRUE(shows(camera->buttonAuto(), r.mode == 0 ? "cam_auto_highlight" : "cam_auto"));
  }
  // Any one mode off automatic turns the "Auto" button off.
  camera->setCameraFocusMode(0);
  camera->setCameraExposureMode(0);
  EXPECT_TRUE(shows(camera->buttonAuto(), "cam_auto"));
  camera->setCameraWhiteBalanceMode(0);
  EXPECT_TRUE(shows(camera->buttonAuto(), "cam_auto_highlight"));
}

TEST_F(CameraTest, TheTargetModeFollowsFocusAndExposure) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  camera->setCameraFocusExposureMode(kPXCameraFocusExposureSeparate);
  EXPECT_EQ(camera->cameraFocusMode(), kPXCameraFocusModePoint);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModePoint);
  camera->setCameraFocusMode(kPXCameraFocusModeAuto);
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
  camera->setCameraExposureMode(kPXCameraExposureModeAuto);
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureAuto);
  // A target mode of one kind leaves the other modes alone.
  camera->setCameraExposureMode(kPXCameraExposureModeLocked);
  camera->setCameraFocusExposureMode(kPXCameraFocusExposureFocusOnly);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeLocked);
  camera->setCameraFocusExposureMode(kPXCameraFocusExposureAuto);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeAuto);

  // Shutter and ISO by hand grey the EV item out.
  camera->setCameraExposureMode(kPXCameraExposureModeManual);
  EXPECT_FALSE(camera->EVItem()->isEnabled());
  EXPECT_DOUBLE_EQ(camera->EVItem()->alpha(), 0.2);
  camera->setCameraExposureMode(kPXCameraExposureModeLocked);
  EXPECT_TRUE(camera->EVItem()->isEnabled());
  EXPECT_DOUBLE_EQ(camera->EVItem()->alpha(), 1.0);
}

TEST_F(CameraTest, AutoResetsDeviceModesAndBar) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  ASSERT_TRUE(dev->lockForConfiguration());
  EXPECT_TRUE(dev->setVideoZoomFactor(3));
  EXPECT_TRUE(dev->setExposureTargetBias(1));
  EXPECT_TRUE(dev->setFocusModeLockedWithLensPosition(0.2f));
  EXPECT_TRUE(dev->setWhiteBalanceMode(capture::WhiteBalanceMode::Locked));
  dev->unlockForConfiguration();
  camera->setCameraFocusExposureMode(kPXCameraFocusExposureSeparate);
  camera->setCameraWhiteBalanceMode(kPXCameraWhiteBalanceModeManual);
  camera->zoomItem()->textLabel()->setText("3.0x");
  tap(*camera->EVItem());
  ASSERT_TRUE(camera->EVPanelShow);

  tap(*camera->buttonAuto());
  syncDevice();
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureAuto);
  EXPECT_EQ(camera->cameraFocusMode(), 0);
  EXPECT_EQ(camera->cameraExposureMode(), 0);
  EXPECT_EQ(camera->cameraWhiteBalanceMode(), 0);
  EXPECT_TRUE(shows(camera->buttonAuto(), "cam_auto_highlight"));
  EXPECT_TRUE(shows(*camera->whiteBalanceItem(), "cam_wb_auto"));
  EXPECT_FALSE(camera->EVPanelShow);
  EXPECT_EQ(camera->EVItem()->backgroundColor(), gfx::Color::clear());
  EXPECT_EQ(camera->zoomItem()->textLabel()->text(), "1.0x");
  EXPECT_EQ(camera->EVItem()->textLabel()->text(), "0EV");
  EXPECT_TRUE(camera->cameraPreviewView()->isMultipleTouchEnabled());
  EXPECT_EQ(camera->focusItem()->alpha(), 1);
  EXPECT_DOUBLE_EQ(dev->videoZoomFactor(), 1.0);
  EXPECT_EQ(dev->exposureTargetBias(), 0);
  EXPECT_EQ(dev->focusMode(), capture::FocusMode::ContinuousAuto);
  EXPECT_EQ(dev->whiteBalanceMode(), capture::WhiteBalanceMode::ContinuousAuto);
}

TEST_F(CameraTest, ALockFailureLeavesTheDeviceButNotTheScreen) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  ASSERT_TRUE(dev->lockForConfiguration());
  EXPECT_TRUE(dev->setVideoZoomFactor(2));
  dev->unlockForConfiguration();
  camera->setCameraWhiteBalanceMode(kPXCameraWhiteBalanceModeLocked);
  backend_->setConfigurationLockFails(true);
  fnd::LogCapture log;
  tap(*camera->buttonAuto());
  syncDevice();
  EXPECT_EQ(log.countContaining("LockCaptureDevice error:"), 1u);
  EXPECT_DOUBLE_EQ(dev->videoZoomFactor(), 2.0);
  EXPECT_EQ(camera->cameraWhiteBalanceMode(), 0);
  EXPECT_TRUE(shows(*camera->whiteBalanceItem(), "cam_wb_auto"));
}

TEST_F(CameraTest, BecomingActiveRestoresTheShownZoom) {
  // The screen finds the application's delegate as the application's own.
  ui::Application::shared().setDelegate(delegate_);
  struct Unset {
    ~Unset() { ui::Application::shared().setDelegate(nullptr); }
  } unset;
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  auto comeBack = [&] {
    app_->sendEvent(ui::ApplicationEvent::DidEnterBackground);
    app_->sendEvent(ui::ApplicationEvent::DidBecomeActive);
    syncDevice();
  };
  camera->zoomItem()->textLabel()->setText("3.0x");
  comeBack();
  EXPECT_DOUBLE_EQ(dev->videoZoomFactor(), 3.0);
  // At "1.0x" the device is left as it is.
  ASSERT_TRUE(dev->lockForConfiguration());
  EXPECT_TRUE(dev->setVideoZoomFactor(2));
  dev->unlockForConfiguration();
  camera->zoomItem()->textLabel()->setText("1.0x");
  comeBack();
  EXPECT_DOUBLE_EQ(dev->videoZoomFactor(), 2.0);
}

TEST_F(CameraTest, ShutterAndISOTakeExposureByHand) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  tap(*camera->exposureDurationItem());
  advanceBy(0.5);
  ASSERT_NE(camera->currentShowPanel(), nullptr);
  EXPECT_DOUBLE_EQ(camera->currentShowPanel()->frame().height(), 100);
  EXPECT_DOUBLE_EQ(camera->currentShowPanel()->frame().maxY(), camera->layout().controlBarY);
  auto shutter = camera->exposureDurationSlider();
  auto iso = camera->ISOSlider();
  ASSERT_NE(shutter, nullptr);
  ASSERT_NE(iso, nullptr);
  EXPECT_TRUE(shows(camera->exposureAutoButton(), "cam_auto_highlight"));
  EXPECT_TRUE(shows(camera->exposureLockButton(), "cam_lock"));
  EXPECT_EQ(shutter->label()->text(), cameraExposureDurationText(dev->exposureDuration()));

  dragSlider(*shutter, -60);
  syncDevice();
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeManual);
  EXPECT_FALSE(camera->EVItem()->isEnabled());
  EXPECT_DOUBLE_EQ(camera->EVItem()->alpha(), 0.2);
  EXPECT_TRUE(shows(*camera->exposureDurationItem(), "cam_ed_manual"));
  EXPECT_TRUE(shows(*camera->ISOItem(), "cam_iso_manual"));
  EXPECT_EQ(dev->exposureMode(), capture::ExposureMode::Custom);
  const capture::Duration set = dev->exposureDuration();
  EXPECT_EQ(set.value, 1);
  EXPECT_EQ(set.timescale, int(1 / shutter->value()));
  // The label follows the device, not the thumb.
  EXPECT_TRUE(eventually([&] {
    return shutter->label()->text() == cameraExposureDurationText(set) &&
           camera->exposureDurationItem()->textLabel()->text() == cameraExposureDurationText(set);
  }));

  tap(*camera->exposureAutoButton());
  syncDevice();
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeAuto);
  EXPECT_TRUE(camera->EVItem()->isEnabled());
  EXPECT_DOUBLE_EQ(camera->EVItem()->alpha(), 1.0);
  EXPECT_EQ(dev->exposureMode(), capture::ExposureMode::ContinuousAuto);

  dragSlider(*iso, 80);
  syncDevice();
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeManual);
  EXPECT_DOUBLE_EQ(camera->EVItem()->alpha(), 0.2);
  EXPECT_FLOAT_EQ(dev->ISO(), float(iso->value()));
  EXPECT_TRUE(eventually(
      [&] { return camera->ISOItem()->textLabel()->text() == std::to_string(int(std::lround(dev->ISO()))); }));
  tap(*camera->exposureLockButton());
  syncDevice();
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeLocked);
  EXPECT_TRUE(shows(camera->exposureLockButton(), "cam_lock_highlight"));
  EXPECT_TRUE(shows(camera->exposureAutoButton(), "cam_auto"));
  EXPECT_DOUBLE_EQ(camera->EVItem()->alpha(), 1.0);
  EXPECT_EQ(dev->exposureMode(), capture::ExposureMode::Locked);
}

TEST_F(CameraTest, FocusAutoWhileAutomaticDoesNothing) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  tap(*camera->focusItem());
  advanceBy(0.5);
  auto autoButton = camera->focusAutoButton();
  ASSERT_NE(autoButton, nullptr);
  // Something the button would undo, were it to act.
  ASSERT_TRUE(dev->lockForConfiguration());
  ASSERT_TRUE(dev->setFocusMode(capture::FocusMode::Locked));
  ASSERT_TRUE(dev->setFocusPointOfInterest({0.2, 0.3}));
  dev->unlockForConfiguration();
  tap(*autoButton);
  syncDevice();
  EXPECT_EQ(dev->focusMode(), capture::FocusMode::Locked);
  EXPECT_EQ(dev->focusPointOfInterest(), (gfx::Point{0.2, 0.3}));
  EXPECT_EQ(camera->cameraFocusMode(), kPXCameraFocusModeAuto);

  // The slider sets the lens by hand; auto then returns to the centre.
  dragSlider(*camera->focusSlider(), 40);
  syncDevice();
  EXPECT_EQ(camera->cameraFocusMode(), kPXCameraFocusModeManual);
  EXPECT_TRUE(shows(*camera->focusItem(), "cam_focus_manual"));
  EXPECT_FLOAT_EQ(dev->lensPosition(), float(camera->focusSlider()->value()));
  EXPECT_TRUE(eventually([&] { return camera->focusItem()->value() == dev->lensPosition(); }));
  tap(*autoButton);
  syncDevice();
  EXPECT_EQ(dev->focusMode(), capture::FocusMode::ContinuousAuto);
  EXPECT_EQ(dev->focusPointOfInterest(), (gfx::Point{0.5, 0.5}));
  EXPECT_TRUE(shows(autoButton, "cam_auto_highlight"));
}

TEST_F(CameraTest, TheEVTextFollowsTheDevice) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  tap(*camera->EVItem());
  advanceBy(0.5);
  auto slider = camera->EVSlider();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->minimumValue(), dev->minExposureTargetBias());
  EXPECT_EQ(slider->maximumValue(), dev->maxExposureTargetBias());
  for (const auto& biasAndText : {std::pair{1.0f, "+1.0EV"}, {-0.05f, "0EV"}, {-2.0f, "-2.0EV"}}) {
    const float bias = biasAndText.first;
    const std::string text = biasAndText.second;
    ASSERT_TRUE(dev->lockForConfiguration());
    ASSERT_TRUE(dev->setExposureTargetBias(bias));
    dev->unlockForConfiguration();
    syncDevice();
    EXPECT_TRUE(eventually([&] { return camera->EVItem()->textLabel()->text() == text; })) << text;
    EXPECT_EQ(slider->label()->text(), text);
  }
  // The slider moves the bias.
  dragSlider(*slider, 50);
  syncDevice();
  EXPECT_FLOAT_EQ(dev->exposureTargetBias(), float(slider->value()));
}

TEST_F(CameraTest, WhiteBalanceOutOfRangeKeepsTheGains) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  tap(*camera->whiteBalanceItem());
  advanceBy(0.5);
  auto temperature = camera->whiteBalanceTemperatureSlider();
  auto tint = camera->whiteBalanceTintSlider();
  ASSERT_NE(temperature, nullptr);
  ASSERT_NE(tint, nullptr);
  // In range: the device takes the gains of that light.
  temperature->setValue(5000);
  tint->setValue(0);
  temperature->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  syncDevice();
  EXPECT_EQ(camera->cameraWhiteBalanceMode(), kPXCameraWhiteBalanceModeManual);
  EXPECT_TRUE(shows(*camera->whiteBalanceItem(), "cam_wb_manual"));
  const capture::WhiteBalanceGains applied = dev->deviceWhiteBalanceGains();
  EXPECT_EQ(applied, dev->deviceWhiteBalanceGainsForTemperatureAndTintValues({5000, 0}));
  EXPECT_TRUE(eventually([&] { return camera->whiteBalanceItem()->textLabel()->text() == "5000K/0"; }));
  EXPECT_EQ(temperature->label()->text(), "5000K");
  // A red gain below 1: locked, but at the gains it had.
  ASSERT_LT(dev->deviceWhiteBalanceGainsForTemperatureAndTintValues({2000, -150}).red, 1.0f);
  temperature->setValue(2000);
  tint->setValue(-150);
  tint->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  syncDevice();
  EXPECT_EQ(dev->deviceWhiteBalanceGains(), applied);
  EXPECT_EQ(dev->whiteBalanceMode(), capture::WhiteBalanceMode::Locked);
  EXPECT_EQ(camera->cameraWhiteBalanceMode(), kPXCameraWhiteBalanceModeManual);

  tap(*camera->whiteBalanceAutoButton());
  syncDevice();
  EXPECT_EQ(dev->whiteBalanceMode(), capture::WhiteBalanceMode::ContinuousAuto);
  EXPECT_EQ(camera->cameraWhiteBalanceMode(), kPXCameraWhiteBalanceModeAuto);
}

TEST_F(CameraTest, AFailedLockLeavesTheDeviceWhileTheIconsMove) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  tap(*camera->exposureDurationItem());
  advanceBy(0.5);
  backend_->setConfigurationLockFails(true);
  fnd::LogCapture log;
  tap(*camera->exposureLockButton());
  syncDevice();
  EXPECT_EQ(log.countContaining("LockCaptureDevice error:"), 1u);
  EXPECT_EQ(dev->exposureMode(), capture::ExposureMode::ContinuousAuto);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeLocked);
  EXPECT_TRUE(shows(*camera->exposureDurationItem(), "cam_ed_lock"));
  EXPECT_TRUE(shows(camera->exposureLockButton(), "cam_lock_highlight"));
}

TEST_F(CameraTest, TheZoomLabelShowsTheSlider) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  tap(*camera->zoomItem());
  advanceBy(0.5);
  auto slider = camera->zoomSlider();
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->label()->text(), "1.0x");
  dragSlider(*slider, 100);
  const double zoom = slider->value();
  ASSERT_GT(zoom, 1.5);
  char text[16];
  std::snprintf(text, sizeof text, "%.1fx", zoom);
  // At once, before the device has done it.
  EXPECT_EQ(camera->zoomItem()->textLabel()->text(), text);
  EXPECT_EQ(slider->label()->text(), text);
  syncDevice();
  EXPECT_DOUBLE_EQ(dev->videoZoomFactor(), zoom);
}

// A camera whose longest exposure is two seconds.
class LongExposureCameraTest : public CameraTest {
 protected:
  LongExposureCameraTest() {
    auto camera = SimulatedBackend::backCamera();
    camera.format.maxExposureDuration = {2, 1};
    cameras_ = {camera};
  }
};

TEST_F(LongExposureCameraTest, OverASecondShowsOneOverZero) {
  auto camera = runningCamera();
  ASSERT_NE(camera, nullptr);
  auto dev = device();
  ASSERT_TRUE(dev->lockForConfiguration());
  ASSERT_TRUE(dev->setExposureModeCustomWithDuration_ISO({3, 2}, capture::kISOCurrent));
  dev->unlockForConfiguration();
  syncDevice();
  EXPECT_TRUE(eventually([&] { return camera->exposureDurationItem()->textLabel()->text() == "1/0s"; }));
}

class OneCameraTest : public CameraTest {
 protected:
  OneCameraTest() { cameras_ = {SimulatedBackend::backCamera()}; }
};

TEST_F(OneCameraTest, NoSwitchButton) {
  auto camera = makeCamera(std::make_shared<CountingDelegate>());
  EXPECT_EQ(camera->buttonChangeCamera(), nullptr);
}

TEST_F(CameraTest, ControlItemAndPreviewView) {
  PXCameraControlItem item(gfx::makeRect(0, 0, 20, 50));
  item.setIcon(ui::imageNamed("cam_zoom"));  // 40 points wide
  EXPECT_DOUBLE_EQ(item.iconView()->frame().minX(), -10);
  EXPECT_DOUBLE_EQ(item.iconView()->frame().maxX(), 30);
  EXPECT_DOUBLE_EQ(item.iconView()->frame().minY(), 3);
  item.setType(PXCameraControlItem::kTypeText);
  item.setValue(0.7);
  EXPECT_EQ(item.value(), 0.7);
  EXPECT_EQ(item.valueLayer(), nullptr);
  ASSERT_NE(item.textLabel(), nullptr);
  EXPECT_DOUBLE_EQ(item.textLabel()->frame().minY(), 36);
  item.transformTo(gfx::AffineTransform::makeRotation(1.0));
  EXPECT_EQ(item.textLabel()->transform(), gfx::AffineTransform::identity());

  PXCameraControlItem valueItem(gfx::makeRect(0, 0, 60, 50));
  valueItem.setType(PXCameraControlItem::kTypeValue);
  valueItem.setMaxValue(1);
  valueItem.setValue(1.5);  // not clamped
  ASSERT_NE(valueItem.valueLayer(), nullptr);
  EXPECT_EQ(valueItem.valueLayer()->value(), 1.5);

  // Without a delegate a touch on the preview goes nowhere.
  auto preview = std::make_shared<PXCameraPreviewView>(gfx::makeRect(0, 0, 100, 100));
  window->addSubview(preview);
  tapAt({50, 50});
  preview->removeFromSuperview();
}

// The live picture is drawn on every other display frame, and less often where
// drawing it takes long: it never keeps more than a third of the main thread.
TEST(CameraPreviewView, ThePictureKeepsAtMostAThirdOfTheMainThread) {
  const struct {
    double seconds;
    int frames;
  } cases[] = {{0, 2}, {0.004, 2}, {0.012, 3}, {0.030, 6}, {0.049, 9}, {10, 60}, {INFINITY, 60}, {-1, 2}, {NAN, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const int frames = PXCameraPreviewView::framesPerRefresh(c.seconds);
    EXPECT_EQ(frames, c.frames);
    if (c.seconds > 0 && c.seconds < 1) {
      EXPECT_LE(c.seconds * 60 / frames, 1.0 / 3 + 1e-9);
    }
  }
}

TEST_F(CameraTest, IconsTurnWithTheDeviceAndStayLevelInTheBars) {
  auto camera = makeCamera(std::make_shared<CountingDelegate>());
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  ASSERT_TRUE(camera->motionManager()->isAccelerometerActive());
  EXPECT_DOUBLE_EQ(camera->motionManager()->accelerometerUpdateInterval(), 0.1);
  EXPECT_EQ(camera->accelerometerFilter()->name(), "Adaptive Lowpass Filter");
  EXPECT_EQ(camera->interfaceOrientation(), 1);
  const struct {
    double x, y;
    int orientation;
    double degrees;
  } turns[] = {{-1, 0, 3, 90}, {0, 1, 2, 180}, {1, 0, 4, 270}, {0, -1, 1, 0}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.orientation);
    holdDevice(t.x, t.y);
    EXPECT_EQ(camera->interfaceOrientation(), t.orientation);
    EXPECT_DOUBLE_EQ(camera->UIItemsRotateRadian(), t.degrees * std::numbers::pi / 180);
    const gfx::AffineTransform turn = gfx::AffineTransform::makeRotation(t.degrees * std::numbers::pi / 180);
    for (const auto& button : {camera->buttonTakePhoto(), camera->buttonAuto(), camera->buttonClose(),
                               camera->buttonChangeCamera()}) {
      EXPECT_EQ(button->transform(), turn);
    }
    for (const auto& item : {camera->focusItem(), camera->zoomItem()}) {
      EXPECT_EQ(item->iconView()->transform(), turn);
      EXPECT_EQ(item->transform(), gfx::AffineTransform::identity());
    }
    EXPECT_EQ(camera->zoomItem()->textLabel()->transform(), gfx::AffineTransform::identity());
    for (const auto& button : testsupport::allViews<ui::Button>(*camera->timerExpandableGroup())) {
      EXPECT_EQ(button->transform(), turn);
    }
    EXPECT_EQ(camera->controlBar()->transform(), gfx::AffineTransform::identity());
  }

  // The turn takes a quarter of a second.
  motion_->push({-1, 0, 0});
  while (camera->interfaceOrientation() == 1) advanceBy(0.1);
  const gfx::AffineTransform landscape = gfx::AffineTransform::makeRotation(std::numbers::pi / 2);
  EXPECT_EQ(camera->buttonTakePhoto()->transform(), landscape);
  advanceBy(0.1);
  EXPECT_NE(camera->buttonTakePhoto()->presentationTransform(), landscape);
  advanceBy(0.16);
  const gfx::AffineTransform shown = camera->buttonTakePhoto()->presentationTransform();
  EXPECT_NEAR(shown.b, 1, 1e-9);
  EXPECT_NEAR(shown.a, 0, 1e-9);

  // A view that turns with the icons (the countdown's label) starts turned
  // and follows while it lives.
  auto label = std::make_shared<ui::View>(gfx::makeRect(0, 0, 100, 80));
  camera->turnWithDevice(label);
  EXPECT_EQ(label->transform(), landscape);
  holdDevice(0, -1);
  EXPECT_EQ(label->transform(), gfx::AffineTransform::identity());

  // A panel opened in landscape shows its auto and lock buttons turned, and
  // they follow while it is open; its slider stays level.
  holdDevice(1, 0);
  const gfx::AffineTransform left = gfx::AffineTransform::makeRotation(270 * std::numbers::pi / 180);
  tap(*camera->focusItem());
  ASSERT_NE(camera->focusAutoButton(), nullptr);
  EXPECT_EQ(camera->focusAutoButton()->transform(), left);
  EXPECT_EQ(camera->focusLockButton()->transform(), left);
  EXPECT_EQ(camera->focusSlider()->transform(), gfx::AffineTransform::identity());
  holdDevice(0, -1);
  EXPECT_EQ(camera->focusAutoButton()->transform(), gfx::AffineTransform::identity());

  // Closing stops the accelerometer.
  tap(*camera->buttonClose());
  EXPECT_FALSE(camera->motionManager()->isAccelerometerActive());
  const size_t delivered = motion_->deliveredCount();
  advanceBy(1.0);
  EXPECT_EQ(motion_->deliveredCount(), delivered);
}

TEST_F(CameraTest, ALandscapeLeftPhotoOnTheFrontCameraIsUpMirrored) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = makeCamera(delegate);
  ASSERT_NO_FATAL_FAILURE(waitForSession(true));
  tap(*camera->buttonChangeCamera());
  camera->sessionQueue()->sync([] {});
  dispatch::runPending();
  ASSERT_TRUE(camera->isFrontCamera());
  holdDevice(1, 0);
  ASSERT_EQ(camera->interfaceOrientation(), 4);
  camera->snap();
  ASSERT_TRUE(dispatch::runUntil([&] { return !delegate->photos.empty(); }, kHangSeconds));
  ASSERT_NE(delegate->photos[0], nullptr);
  EXPECT_EQ(delegate->photos[0]->orientation(), gfx::Orientation::UpMirrored);
  EXPECT_EQ(int(delegate->photos[0]->orientation()), 4);
}

// The switch tapped after the shutter, before the still arrives: the still
// is mirrored as the camera that took it, not as the one in use by then.
class CameraSwitchUnderAStillTest : public CameraTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CameraSwitchUnderAStillTest, TheStillKeepsTheSideOfTheCameraThatTookIt) {
  const bool front = GetParam();
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = quietCamera(delegate);
  ASSERT_NE(camera, nullptr);
  if (front) {
    tap(*camera->buttonChangeCamera());
    camera->sessionQueue()->sync([] {});
    dispatch::runPending();
  }
  ASSERT_EQ(camera->isFrontCamera(), front);
  ASSERT_EQ(camera->interfaceOrientation(), 1);
  // The switch waits on the session queue until the camera in use has begun
  // the still, so the still is this camera's and the switch is done before
  // the still reaches the main thread.
  const auto taking = std::make_shared<std::promise<void>>();
  const std::shared_future<void> begun = taking->get_future().share();
  const auto once = std::make_shared<std::once_flag>();
  const auto output = camera->stillImageOutput();
  const auto observation =
      output->addObserver(capture::Key::CapturingStill, nullptr, [taking, once](const capture::Change& c) {
        if (std::get<bool>(c.newValue)) std::call_once(*once, [&] { taking->set_value(); });
      });
  tap(*camera->buttonTakePhoto());
  camera->sessionQueue()->async([begun] { begun.wait_for(std::chrono::duration<double>(kHangSeconds)); });
  tap(*camera->buttonChangeCamera());
  camera->sessionQueue()->sync([] {});
  output->removeObserver(observation);
  ASSERT_EQ(begun.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the still never began";
  ASSERT_EQ(camera->isFrontCamera(), !front) << "the switch is done";
  ASSERT_TRUE(dispatch::runUntil([&] { return !delegate->photos.empty(); }, kHangSeconds));
  ASSERT_NE(delegate->photos[0], nullptr);
  EXPECT_EQ(delegate->photos[0]->orientation(), front ? gfx::Orientation::RightMirrored : gfx::Orientation::Right);
}

INSTANTIATE_TEST_SUITE_P(FromEitherSide, CameraSwitchUnderAStillTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Front" : "Back"; });

class NoAccelerometerTest : public CameraTest {
 protected:
  NoAccelerometerTest() { motion_->setAvailable(false); }
};

TEST_F(NoAccelerometerTest, TheScreenStaysPortrait) {
  auto camera = makeCamera(std::make_shared<CountingDelegate>());
  holdDevice(-1, 0);
  EXPECT_FALSE(camera->motionManager()->isAccelerometerActive());
  EXPECT_EQ(motion_->deliveredCount(), 0u);
  EXPECT_EQ(camera->interfaceOrientation(), 1);
  EXPECT_EQ(camera->buttonTakePhoto()->transform(), gfx::AffineTransform::identity());
}

// ---------------------------------------------------------------- touch targets

class CameraTargetsTest : public CameraTest {
 protected:
  // The camera running with its targets' icons ready to be touched.
  std::shared_ptr<PXCameraViewController> open() {
    auto camera = makeCamera(std::make_shared<CountingDelegate>());
    waitForSession(true);
    return HasFatalFailure() ? nullptr : camera;
  }
  void finger(int n, ui::TouchPhase phase, gfx::Point p) { window->handleTouch(n, phase, p); }
  // A finger that lands at `from`, moves to `to` and lifts there.
  void dragFinger(int n, gfx::Point from, gfx::Point to) {
    finger(n, ui::TouchPhase::Began, from);
    finger(n, ui::TouchPhase::Moved, {(from.x + to.x) / 2, (from.y + to.y) / 2});
    finger(n, ui::TouchPhase::Moved, to);
    finger(n, ui::TouchPhase::Ended, to);
  }
  static bool onScreen(const PXCameraViewController& camera, const std::shared_ptr<ui::ImageView>& icon) {
    return camera.isTargetOnScreen(icon);
  }
  static gfx::Point centre(const std::shared_ptr<ui::ImageView>& icon) { return icon->center(); }
  // The device's point of interest for a point of the preview.
  static gfx::Point pointOfInterest(const PXCameraViewController& camera, gfx::Point p) {
    const auto& preview = camera.cameraPreviewView();
    return preview->previewLayer()->captureDevicePointOfInterestForPoint(p, preview->bounds().size);
  }
  // The device's own points, once the session queue has sent them.
  static std::pair<gfx::Point, gfx::Point> devicePoints(const PXCameraViewController& camera) {
    camera.sessionQueue()->sync([] {});
    const auto device = camera.videoDeviceInput()->device();
    return {device->focusPointOfInterest(), device->exposurePointOfInterest()};
  }
};

TEST_F(CameraTargetsTest, WithTheFocusPanelOpenATapMakesAFocusTargetAlone) {
  auto camera = open();
  ASSERT_NE(camera, nullptr);
  tap(*camera->focusItem());
  ASSERT_TRUE(camera->focusPanelShow);
  const gfx::Point a{120, 200}, b{260, 330};
  tapAt(a);
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
  EXPECT_EQ(camera->cameraFocusMode(), kPXCameraFocusModePoint);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeAuto);
  ASSERT_TRUE(onScreen(*camera, camera->focusIconView()));
  EXPECT_FALSE(onScreen(*camera, camera->exposureIconView()));
  EXPECT_FALSE(onScreen(*camera, camera->focusExposureIconView()));
  EXPECT_EQ(centre(camera->focusIconView()), a);
  // Its bounds are the area a finger grabs.
  EXPECT_EQ(camera->focusIconView()->bounds().size, (gfx::Size{70, 70}));
  const gfx::Point poi = pointOfInterest(*camera, a);
  EXPECT_EQ(camera->focusPoint(), poi);
  EXPECT_EQ(devicePoints(*camera).first, poi);
  EXPECT_EQ(devicePoints(*camera).second, (gfx::Point{0.5, 0.5})) << "exposure stays automatic at the centre";
  EXPECT_EQ(camera->touchInFocusIconView(), nullptr) << "released when the finger lifted";

  // Outside both icons: the focus target goes there.
  tapAt(b);
  EXPECT_EQ(centre(camera->focusIconView()), b);
  EXPECT_EQ(devicePoints(*camera).first, pointOfInterest(*camera, b));
  EXPECT_FALSE(onScreen(*camera, camera->exposureIconView()));
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeAuto);
}

TEST_F(CameraTargetsTest, ATargetDroppedWithinTwentyPointsMergesAtTheFocusTarget) {
  const struct {
    double dropDistance;
    bool merges;
  } cases[] = {{15, true}, {19.9, true}, {20, false}, {30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropDistance);
    auto camera = open();
    ASSERT_NE(camera, nullptr);
    tap(*camera->focusItem());
    const gfx::Point focus{120, 200}, exposure{260, 330};
    tapAt(focus);
    tap(*camera->ISOItem());  // the exposure panel: a tap outside both icons moves the exposure target
    ASSERT_TRUE(camera->exposurePanelShow);
    tapAt(exposure);
    EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModePoint);
    ASSERT_TRUE(onScreen(*camera, camera->focusIconView()));
    ASSERT_TRUE(onScreen(*camera, camera->exposureIconView()));

    const gfx::Point drop{focus.x + c.dropDistance, focus.y};
    dragFinger(0, exposure, drop);
    if (c.merges) {
      EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureCombine);
      EXPECT_FALSE(onScreen(*camera, camera->focusIconView()));
      EXPECT_FALSE(onScreen(*camera, camera->exposureIconView()));
      ASSERT_TRUE(onScreen(*camera, camera->focusExposureIconView()));
      EXPECT_EQ(centre(camera->focusExposureIconView()), focus);
      const auto [f, e] = devicePoints(*camera);
      EXPECT_EQ(f, pointOfInterest(*camera, focus));
      EXPECT_EQ(e, pointOfInterest(*camera, focus));
    } else {
      EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
      EXPECT_EQ(centre(camera->exposureIconView()), drop);
      EXPECT_EQ(devicePoints(*camera).second, pointOfInterest(*camera, drop));
    }
    camera->clean();
    camera->sessionQueue()->sync([] {});
    camera_.reset();
    root->dismissViewController(false);
    advanceBy(0.5);
  }
}

TEST_F(CameraTargetsTest, TwoFingersSplitACombinedTargetAndTheHoldingFingerKeepsFocus) {
  const gfx::Point a{150, 250}, b{280, 380};
  // Which finger lands first on the combined target: the touches reach the
  // screen ordered by finger, so both orders are tried.
  for (const int holder : {0, 1}) {
    SCOPED_TRACE(holder);
    auto camera = open();
    ASSERT_NE(camera, nullptr);
    tapAt(a);
    ASSERT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureCombine);
    ASSERT_TRUE(onScreen(*camera, camera->focusExposureIconView()));
    const int other = 1 - holder;
    finger(holder, ui::TouchPhase::Began, a);
    finger(other, ui::TouchPhase::Began, b);
    EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
    EXPECT_EQ(camera->cameraFocusMode(), kPXCameraFocusModePoint);
    EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModePoint);
    EXPECT_FALSE(onScreen(*camera, camera->focusExposureIconView()));
    EXPECT_EQ(centre(camera->focusIconView()), a);
    EXPECT_EQ(centre(camera->exposureIconView()), b);
    EXPECT_EQ(camera->touchInFocusIconView()->finger(), holder);
    EXPECT_EQ(camera->touchInExposureIconView()->finger(), other);

    // Both move; then the new finger lifts and the holder drags on alone.
    const gfx::Point a2{170, 260}, b2{300, 400}, a3{100, 150};
    window->handleTouches({{holder, ui::TouchPhase::Moved, a2}, {other, ui::TouchPhase::Moved, b2}});
    EXPECT_EQ(centre(camera->focusIconView()), a2);
    EXPECT_EQ(centre(camera->exposureIconView()), b2);
    finger(other, ui::TouchPhase::Ended, b2);
    EXPECT_EQ(camera->touchInExposureIconView(), nullptr);
    ASSERT_NE(camera->touchInFocusIconView(), nullptr) << "the finger still down keeps its target";
    finger(holder, ui::TouchPhase::Moved, a3);
    EXPECT_EQ(centre(camera->focusIconView()), a3);
    EXPECT_EQ(centre(camera->exposureIconView()), b2);
    finger(holder, ui::TouchPhase::Ended, a3);
    EXPECT_EQ(camera->touchInFocusIconView(), nullptr);
    const auto [f, e] = devicePoints(*camera);
    EXPECT_EQ(f, pointOfInterest(*camera, a3));
    EXPECT_EQ(e, pointOfInterest(*camera, b2));
    camera->clean();
    camera->sessionQueue()->sync([] {});
    camera_.reset();
    root->dismissViewController(false);
    advanceBy(0.5);
  }
}

TEST_F(CameraTargetsTest, OnlyTargetsOnScreenAreTouchedOrMerged) {
  auto camera = open();
  ASSERT_NE(camera, nullptr);
  const gfx::Point a{150, 250}, b{280, 380};
  window->handleTouches({{0, ui::TouchPhase::Began, a}, {1, ui::TouchPhase::Began, b}});
  window->handleTouches({{0, ui::TouchPhase::Ended, a}, {1, ui::TouchPhase::Ended, b}});
  ASSERT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
  camera->hideExposureIconView();
  // A tap where the hidden exposure icon stands moves the focus target.
  tapAt(b);
  EXPECT_EQ(centre(camera->focusIconView()), b);
  EXPECT_FALSE(onScreen(*camera, camera->exposureIconView()));
  // The hidden icon under the focus target merges nothing.
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
  EXPECT_FALSE(onScreen(*camera, camera->focusExposureIconView()));
}

TEST_F(CameraTargetsTest, IconsAreUprightForTheUser) {
  auto camera = open();
  ASSERT_NE(camera, nullptr);
  holdDevice(-1, 0);
  tapAt({150, 250});
  ASSERT_TRUE(onScreen(*camera, camera->focusExposureIconView()));
  EXPECT_EQ(camera->focusExposureIconView()->transform(), gfx::AffineTransform::makeRotation(std::numbers::pi / 2));
}

TEST_F(CameraTargetsTest, TheFrontCameraTakesAnExposureTargetFromThePreviewOnly) {
  auto camera = open();
  ASSERT_NE(camera, nullptr);
  tap(*camera->buttonChangeCamera());
  camera->sessionQueue()->sync([] {});
  dispatch::runPending();
  ASSERT_TRUE(camera->isFrontCamera());
  EXPECT_FALSE(camera->cameraPreviewView()->isMultipleTouchEnabled());
  // The main bar takes no touch of its own: it goes up to the screen, and
  // places nothing.
  tapAt({W() / 2, camera->layout().mainBarY + 5});
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureAuto);
  EXPECT_EQ(camera->exposureIconView(), nullptr);
  const gfx::Point p{150, 250};
  tapAt(p);
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureExposureOnly);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModePoint);
  ASSERT_TRUE(onScreen(*camera, camera->exposureIconView()));
  EXPECT_EQ(centre(camera->exposureIconView()), p);
  EXPECT_EQ(devicePoints(*camera).second, pointOfInterest(*camera, p));
  // A second finger is not the preview's: the first one's target follows it.
  finger(0, ui::TouchPhase::Began, {100, 100});
  finger(1, ui::TouchPhase::Began, {300, 400});
  finger(0, ui::TouchPhase::Moved, {120, 110});
  EXPECT_EQ(centre(camera->exposureIconView()), (gfx::Point{120, 110}));
  window->handleTouches({{0, ui::TouchPhase::Ended, {120, 110}}, {1, ui::TouchPhase::Ended, {300, 400}}});
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureExposureOnly);
}

TEST_F(CameraTargetsTest, ControlsPartACombinedTargetOrTakeTheirOwn) {
  auto camera = open();
  ASSERT_NE(camera, nullptr);
  const gfx::Point p{150, 220};
  tapAt(p);  // no panel open: one target for both
  ASSERT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureCombine);
  // The focus slider takes focus by hand; exposure keeps a target where the
  // combined one stood.
  tap(*camera->focusItem());
  advanceBy(0.5);
  dragSlider(*camera->focusSlider(), 30);
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
  EXPECT_EQ(camera->cameraFocusMode(), kPXCameraFocusModeManual);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModePoint);
  EXPECT_FALSE(onScreen(*camera, camera->focusExposureIconView()));
  EXPECT_FALSE(onScreen(*camera, camera->focusIconView()));
  ASSERT_TRUE(onScreen(*camera, camera->exposureIconView()));
  EXPECT_EQ(centre(camera->exposureIconView()), p);
  EXPECT_EQ(devicePoints(*camera).second, pointOfInterest(*camera, p));
  EXPECT_EQ(device()->focusMode(), capture::FocusMode::Locked);

  // Exposure auto takes its own target away; with both automatic there is
  // no target left.
  tap(*camera->exposureDurationItem());
  advanceBy(0.5);
  tap(*camera->exposureAutoButton());
  EXPECT_FALSE(onScreen(*camera, camera->exposureIconView()));
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeAuto);
  tap(*camera->focusItem());
  advanceBy(0.5);
  tap(*camera->focusAutoButton());
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureAuto);
  EXPECT_EQ(devicePoints(*camera), std::make_pair(gfx::Point{0.5, 0.5}, gfx::Point{0.5, 0.5}));

  // A combined target parted by the ISO slider leaves focus on its target.
  tap(*camera->focusItem());  // closes the panel
  advanceBy(0.5);
  tapAt(p);
  ASSERT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureCombine);
  tap(*camera->ISOItem());
  advanceBy(0.5);
  dragSlider(*camera->ISOSlider(), 40);
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeManual);
  ASSERT_TRUE(onScreen(*camera, camera->focusIconView()));
  EXPECT_EQ(centre(camera->focusIconView()), p);
  EXPECT_FALSE(onScreen(*camera, camera->exposureIconView()));

  // The "Auto" button clears every target.
  tap(*camera->buttonAuto());
  EXPECT_FALSE(onScreen(*camera, camera->focusIconView()));
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureAuto);
}

TEST_F(CameraTargetsTest, GoldenExposurePanelWithSeparateTargets) {
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  // Two fingers place the two targets apart; then the exposure panel opens.
  const gfx::Point focus{110, 170}, exposure{260, 300};
  window->handleTouches({{0, ui::TouchPhase::Began, focus}, {1, ui::TouchPhase::Began, exposure}});
  window->handleTouches({{0, ui::TouchPhase::Ended, focus}, {1, ui::TouchPhase::Ended, exposure}});
  ASSERT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureSeparate);
  tap(*camera->exposureDurationItem());
  ASSERT_TRUE(camera->exposurePanelShow);
  advanceBy(2.0);
  settle();
  camera->cameraPreviewView()->refresh();  // the live picture as it is now
  const auto shot = host_->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGoldenPicture(
      *shot, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / "camera_exposure_panel_targets.png", {6, 0.01}));
}

class PointlessCameraTest : public CameraTargetsTest {
 protected:
  PointlessCameraTest() {
    auto back = SimulatedBackend::backCamera();
    back.focusPointOfInterest = false;
    back.exposurePointOfInterest = false;
    cameras_ = {back};
  }
};

TEST_F(PointlessCameraTest, TapsOnThePreviewDoNothing) {
  auto camera = open();
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->cameraPreviewView()->isMultipleTouchEnabled());
  fnd::LogCapture log;
  dragFinger(0, {150, 250}, {200, 300});
  window->handleTouches({{0, ui::TouchPhase::Began, {150, 250}}, {1, ui::TouchPhase::Began, {250, 350}}});
  window->handleTouches({{0, ui::TouchPhase::Ended, {150, 250}}, {1, ui::TouchPhase::Ended, {250, 350}}});
  EXPECT_EQ(camera->cameraFocusExposureMode(), kPXCameraFocusExposureAuto);
  EXPECT_EQ(camera->focusExposureIconView(), nullptr);
  EXPECT_EQ(camera->focusIconView(), nullptr);
  EXPECT_EQ(camera->exposureIconView(), nullptr);
  EXPECT_EQ(log.countContaining("LockCaptureDevice"), 0u);
}

// ---------------------------------------------------------------- flash, torch and self-timer

TEST_F(CameraTest, FlashAndTorchChoicesReachTheDevice) {
  auto camera = quietCamera(std::make_shared<CountingDelegate>());
  ASSERT_NE(camera, nullptr);
  auto flash = camera->flashExpandableGroup();
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->currentItem(), "cam_flash_auto");
  EXPECT_EQ(flash->itemButtons().size(), 4u);

  choose(*flash, "cam_flash_torch");
  auto state = deviceState(capture::Position::Back);
  EXPECT_EQ(state.torchMode, capture::TorchMode::On);
  EXPECT_EQ(state.torchLevel, 1.0f);
  // Off after the torch: both off.
  choose(*flash, "cam_flash_on");
  choose(*flash, "cam_flash_torch");
  choose(*flash, "cam_flash_off");
  state = deviceState(capture::Position::Back);
  EXPECT_EQ(state.torchMode, capture::TorchMode::Off);
  EXPECT_EQ(state.flashMode, capture::FlashMode::Off);
  choose(*flash, "cam_flash_auto");
  EXPECT_EQ(deviceState(capture::Position::Back).flashMode, capture::FlashMode::Auto);

  // A device that cannot be locked keeps its flash; the picker shows the choice.
  backend_->setConfigurationLockFails(true);
  fnd::LogCapture log;
  choose(*flash, "cam_flash_on");
  EXPECT_EQ(deviceState(capture::Position::Back).flashMode, capture::FlashMode::Auto);
  EXPECT_EQ(flash->currentItem(), "cam_flash_on");
  EXPECT_EQ(log.countContaining("LockCaptureDevice error:"), 1u);
  backend_->setConfigurationLockFails(false);
}

TEST_F(CameraTest, TheBackCameraGetsItsFlashPickerBackWithItsLastChoice) {
  auto camera = quietCamera(std::make_shared<CountingDelegate>());
  ASSERT_NE(camera, nullptr);
  auto flash = camera->flashExpandableGroup();
  ASSERT_NE(flash, nullptr);
  choose(*flash, "cam_flash_on");
  ASSERT_EQ(deviceState(capture::Position::Back).flashMode, capture::FlashMode::On);
  auto switchCamera = [&] {
    tap(*camera->buttonChangeCamera());
    camera->sessionQueue()->sync([] {});
    dispatch::runPending();
  };
  switchCamera();
  ASSERT_TRUE(camera->isFrontCamera());
  EXPECT_EQ(flash->superview(), nullptr);
  // Meanwhile the back camera's flash is turned off behind the screen's back:
  // coming back does not send the picker's choice again.
  auto back = PXCameraViewController::deviceWithMediaType_preferringPosition(capture::Position::Back);
  ASSERT_TRUE(back->lockForConfiguration());
  back->setFlashMode(capture::FlashMode::Off);
  back->unlockForConfiguration();
  switchCamera();
  ASSERT_FALSE(camera->isFrontCamera());
  EXPECT_EQ(flash->superview(), camera->cameraContainerView());
  EXPECT_EQ(camera->flashExpandableGroup(), flash);
  EXPECT_EQ(flash->currentItem(), "cam_flash_on");
  EXPECT_EQ(deviceState(capture::Position::Back).flashMode, capture::FlashMode::Off);
}

class NoAutoFlashTest : public CameraTest {
 protected:
  NoAutoFlashTest() {
    cameras_[0].flashModes = {capture::FlashMode::On};
    cameras_[0].initialState.flashMode = capture::FlashMode::On;
  }
};

// The picker asks for "cam_flash_auto", which it does not have: it shows the
// device's own mode, so that it can still be opened.
TEST_F(NoAutoFlashTest, ThePickerStartsOnTheDevicesOwnMode) {
  auto camera = quietCamera(std::make_shared<CountingDelegate>());
  ASSERT_NE(camera, nullptr);
  auto flash = camera->flashExpandableGroup();
  ASSERT_NE(flash, nullptr);
  ASSERT_EQ(flash->itemButtons().size(), 3u);  // on, off, torch
  EXPECT_EQ(flash->currentItem(), "cam_flash_on");
  EXPECT_EQ(flash->itemButtons()[0]->alpha(), 1);
  choose(*flash, "cam_flash_off");
  EXPECT_EQ(flash->currentItem(), "cam_flash_off");
  EXPECT_EQ(deviceState(capture::Position::Back).flashMode, capture::FlashMode::Off);
}

// The device keeps its flash and torch from one opening to the next: each
// opening puts it in the state the picker shows, a fresh camera's included.
TEST_F(CameraTest, EachOpeningSetsTheFlashAsThePickerShows) {
  for (const char* chosen : {"cam_flash_on", "cam_flash_torch", "cam_flash_off", ""}) {
    SCOPED_TRACE(std::string("after ") + chosen);
    auto camera = openCamera();
    ASSERT_NE(camera, nullptr);
    camera->cameraPreviewView()->setRunning(false);
    auto flash = camera->flashExpandableGroup();
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->currentItem(), "cam_flash_auto");
    const capture::DeviceState state = deviceState(capture::Position::Back);
    EXPECT_EQ(state.flashMode, capture::FlashMode::Auto);
    EXPECT_EQ(state.torchMode, capture::TorchMode::Off);
    if (*chosen) choose(*flash, chosen);
    tap(*camera->buttonClose());
    advanceBy(1.0);
    waitForSession(false);
    camera_.reset();
  }
}

// Mean of the green channel over a sample of the pixels.
double meanGreen(const gfx::Image& image) {
  const fnd::Data pixels = image.copyPixels(gfx::PixelLayout::RGBX);
  double sum = 0;
  size_t count = 0;
  for (size_t i = 1; i < pixels.size(); i += 4 * 101, ++count) sum += pixels[i];
  return count ? sum / double(count) : 0;
}

// A fresh camera's picker shows Auto: at a high ISO the still is lit by the
// flash, as the device's own still of that state with the flash on is.
TEST_F(CameraTest, AFreshCameraInAutoFlashesAtAHighISO) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = quietCamera(delegate);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->flashExpandableGroup()->currentItem(), "cam_flash_auto");
  tap(*camera->exposureDurationItem());
  advanceBy(0.5);
  auto shutter = camera->exposureDurationSlider();
  auto iso = camera->ISOSlider();
  ASSERT_NE(shutter, nullptr);
  ASSERT_NE(iso, nullptr);
  // A short time at the highest ISO: bright enough without the flash for
  // the flash to show.
  dragSlider(*shutter, -shutter->bounds().width());
  dragSlider(*iso, iso->bounds().width());
  syncDevice();
  capture::DeviceState state = deviceState(capture::Position::Back);
  ASSERT_GE(state.ISO, 400);
  camera->snap();
  ASSERT_TRUE(dispatch::runUntil([&] { return !delegate->photos.empty(); }, kHangSeconds));
  ASSERT_NE(delegate->photos[0], nullptr);
  const capture::Format format = device()->activeFormat();
  const auto still = [&](capture::FlashMode mode) {
    state.flashMode = mode;
    const fnd::Data jpeg =
        backend_->captureStill(0, state, dispatch::nowSeconds(), format.stillWidth, format.stillHeight);
    const auto image = gfx::decodeJPEG(jpeg.data(), jpeg.size());
    return image ? meanGreen(*image) : -1000.0;
  };
  const double lit = still(capture::FlashMode::On), unlit = still(capture::FlashMode::Off);
  ASSERT_GT(lit, unlit + 20);
  EXPECT_NEAR(meanGreen(*delegate->photos[0]), lit, 5) << "unlit: " << unlit;
}

TEST_F(CameraTest, TheTimerPickerSetsTheDelay) {
  auto camera = quietCamera(std::make_shared<CountingDelegate>());
  ASSERT_NE(camera, nullptr);
  auto timer = camera->timerExpandableGroup();
  choose(*timer, "cam_timer_5");
  EXPECT_EQ(camera->timerDelayTime(), 5);
  const std::pair<const char*, int> items[] = {
      {"cam_timer_3", 3}, {"cam_timer_7", 7}, {"cam_timer_10", 10}, {"cam_timer", 0}, {"cam_timer_5", 5}};
  for (const auto& [name, seconds] : items) {
    timer->setCurrentItem(name);
    timer->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_EQ(camera->timerDelayTime(), seconds) << name;
  }
  // A camera switch resets it.
  tap(*camera->buttonChangeCamera());
  camera->sessionQueue()->sync([] {});
  dispatch::runPending();
  EXPECT_EQ(camera->timerDelayTime(), 0);
  EXPECT_EQ(timer->currentItem(), "cam_timer");
}

// 3 s: 3, 2 and 1 at 0, 1 and 2 s, the photo at 3 s. The first countdown
// beeps twice at its start (the sound is loaded and played, then the first
// second beeps); later ones once a second.
TEST_F(CameraTest, ACountdownBeepsEachSecondAndSnapsAtZero) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = quietCamera(delegate);
  ASSERT_NE(camera, nullptr);
  choose(*camera->timerExpandableGroup(), "cam_timer_3");
  auto countdown = [&](bool first) {
    sounds_->clear();
    const double start = dispatch::nowSeconds();
    tap(*camera->buttonTakePhoto());
    dispatch::runPending();
    const std::vector<double> atStart = first ? std::vector<double>{start, start} : std::vector<double>{start};
    expectTimes(beepTimes(), atStart);
    for (const char* shown : {"3", "2", "1"}) {
      auto label = camera->timerCounterLabel();
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), shown);
      EXPECT_EQ(label->frame(), gfx::makeRect((W() - 100) / 2, (H() - 80) / 2, 100, 80));
      EXPECT_EQ(label->superview()->subviews().back(), label) << "the count lies above everything";
      // A second press while counting is ignored.
      tap(*camera->buttonTakePhoto());
      advanceBy(0.999);
      EXPECT_TRUE(delegate->photos.empty());
      advanceBy(0.001);
    }
    std::vector<double> expected = atStart;
    expected.push_back(start + 1);
    expected.push_back(start + 2);
    expectTimes(beepTimes(), expected);
    EXPECT_EQ(camera->timerCounterLabel(), nullptr);
    EXPECT_FALSE(camera->isCountingDown());
  };

  backend_->failNextCapture();  // the first snap takes nothing: the screen stays
  {
    fnd::LogCapture log;
    countdown(true);
    camera->sessionQueue()->sync([] {});
    advanceBy(1.0);
  }
  EXPECT_TRUE(delegate->photos.empty());
  ASSERT_FALSE(camera->isCleaned());
  EXPECT_NE(camera->timerCountDownSound(), 0u);

  countdown(false);
  ASSERT_TRUE(dispatch::runUntil([&] { return !delegate->photos.empty(); }, kHangSeconds));
  EXPECT_EQ(delegate->photos.size(), 1u);
  EXPECT_EQ(camera->timerCountDownSound(), 0u) << "the sound goes with the screen";
}

TEST_F(CameraTest, CloseDuringACountdownStopsIt) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = quietCamera(delegate);
  ASSERT_NE(camera, nullptr);
  choose(*camera->timerExpandableGroup(), "cam_timer_5");
  tap(*camera->buttonTakePhoto());
  advanceBy(1.5);
  ASSERT_NE(camera->timerCounterLabel(), nullptr);
  EXPECT_EQ(camera->timerCounterLabel()->text(), "4");
  auto label = camera->timerCounterLabel();
  const size_t beeps = sounds_->plays().size();
  tap(*camera->buttonClose());
  EXPECT_EQ(delegate->cancels, 1);
  EXPECT_FALSE(camera->isCountingDown());
  EXPECT_EQ(camera->timerCounterLabel(), nullptr);
  EXPECT_EQ(label->superview(), nullptr);
  EXPECT_EQ(camera->timerCountDownSound(), 0u);
  advanceBy(6.0);
  camera->sessionQueue()->sync([] {});
  advanceBy(1.0);
  EXPECT_EQ(sounds_->plays().size(), beeps) << "no beep after the close";
  EXPECT_TRUE(delegate->photos.empty()) << "no snap after the close";
}

// A switch sets the timer back to off: the countdown stops with it, as at a
// close, and no still comes from the other camera.
TEST_F(CameraTest, ASwitchDuringACountdownStopsIt) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = quietCamera(delegate);
  ASSERT_NE(camera, nullptr);
  choose(*camera->timerExpandableGroup(), "cam_timer_5");
  tap(*camera->buttonTakePhoto());
  advanceBy(1.5);
  auto label = camera->timerCounterLabel();
  ASSERT_NE(label, nullptr);
  const size_t beeps = sounds_->plays().size();
  tap(*camera->buttonChangeCamera());
  camera->sessionQueue()->sync([] {});
  dispatch::runPending();
  ASSERT_TRUE(camera->isFrontCamera());
  EXPECT_FALSE(camera->isCountingDown());
  EXPECT_EQ(camera->timerCounterLabel(), nullptr);
  EXPECT_EQ(label->superview(), nullptr);
  EXPECT_EQ(camera->timerExpandableGroup()->currentItem(), "cam_timer");
  advanceBy(6.0);
  camera->sessionQueue()->sync([] {});
  advanceBy(1.0);
  EXPECT_EQ(sounds_->plays().size(), beeps) << "no beep after the switch";
  EXPECT_TRUE(delegate->photos.empty()) << "no snap after the switch";
  EXPECT_FALSE(camera->isCleaned());
}

TEST_F(CameraTest, ABeepThatCannotBeReadLeavesASilentCountdown) {
  auto delegate = std::make_shared<CountingDelegate>();
  auto camera = quietCamera(delegate);
  ASSERT_NE(camera, nullptr);
  choose(*camera->timerExpandableGroup(), "cam_timer_3");
  testsupport::TempDir bundle;
  fnd::Data damaged = fnd::readFile(fnd::bundleRoot() / "cam_countdown.aif", 1 << 20).value_or(fnd::Data{});
  ASSERT_GT(damaged.size(), 100u);
  damaged.resize(damaged.size() / 2);
  ASSERT_TRUE(fnd::writeFileAtomically(bundle.path() / "cam_countdown.aif", damaged));
  fnd::LogCapture log;
  {
    ScopedEnv elsewhere("FOTAVIA_BUNDLE", bundle.path().string());
    tap(*camera->buttonTakePhoto());
  }
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(camera->timerCountDownSound(), 0u);
  advanceBy(2.5);
  EXPECT_EQ(camera->timerCounterLabel()->text(), "1");
  EXPECT_TRUE(sounds_->plays().empty());
  EXPECT_EQ(log.count(), 1u) << "a silent countdown says nothing more";
  advanceBy(0.5);
  ASSERT_TRUE(dispatch::runUntil([&] { return !delegate->photos.empty(); }, kHangSeconds));
}

// The count at "2", the device held in landscape: the count turns with the icons.
TEST_F(CameraTest, GoldenCountdownInLandscape) {
  auto camera = quietCamera(std::make_shared<CountingDelegate>());
  ASSERT_NE(camera, nullptr);
  holdDevice(-1, 0);
  choose(*camera->timerExpandableGroup(), "cam_timer_3");
  tap(*camera->buttonTakePhoto());
  advanceBy(1.0);
  camera->cameraPreviewView()->setRunning(true);  // the live picture as it is now
  settle();
  ASSERT_NE(camera->timerCounterLabel(), nullptr);
  ASSERT_EQ(camera->timerCounterLabel()->text(), "2");
  EXPECT_EQ(camera->timerCounterLabel()->transform(), gfx::AffineTransform::makeRotation(std::numbers::pi / 2));
  const auto shot = host_->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGoldenPicture(
      *shot, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / "camera_countdown_landscape.png", {6, 0.01}));
}

TEST_F(CameraTest, GoldenScreen) {
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  // The picture is taken once the labels show what the automatic modes
  // chose, read back from the device.
  const auto text = [](const std::shared_ptr<PXCameraControlItem>& item) { return item->textLabel()->text(); };
  const bool shown = dispatch::runUntil(
      [&] {
        advanceBy(0.05);
        // What the devices told of it on their queues, on to the screen.
        for (const auto& device : capture::devices()) device->queue()->sync([] {});
        dispatch::runPending();
        return text(camera->exposureDurationItem()) == "1/30s" && text(camera->ISOItem()) == "32" &&
               text(camera->whiteBalanceItem()) == "4000K/0";
      },
      kHangSeconds);
  EXPECT_TRUE(shown) << text(camera->exposureDurationItem()) << " " << text(camera->ISOItem()) << " "
                     << text(camera->whiteBalanceItem());
  advanceBy(2.0);
  settle();
  camera->cameraPreviewView()->refresh();  // the live picture as it is now
  const auto shot = host_->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGoldenPicture(
      *shot, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / "camera_screen.png", {6, 0.01}));
}

// ---------------------------------------------------------------- walks

TEST_F(CameraTargetsTest, WalkExposureByHandATargetAndTheTimerToThePhoto) {
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  tap(*camera->exposureDurationItem());
  advanceBy(0.5);
  ASSERT_NE(camera->exposureDurationSlider(), nullptr);
  dragSlider(*camera->exposureDurationSlider(), -50);
  syncDevice();
  EXPECT_EQ(camera->cameraExposureMode(), kPXCameraExposureModeManual);
  EXPECT_EQ(device()->exposureMode(), capture::ExposureMode::Custom);
  // A focus target, dragged across the preview (the exposure panel is open,
  // but exposure is by hand now: a tap in a free spot still places focus).
  tap(*camera->focusItem());
  advanceBy(0.5);
  tapAt({100, 150});
  ASSERT_TRUE(onScreen(*camera, camera->focusIconView()));
  drag({100, 150}, 120, 140);
  EXPECT_EQ(centre(camera->focusIconView()), (gfx::Point{220, 290}));
  EXPECT_EQ(devicePoints(*camera).first, pointOfInterest(*camera, {220, 290}));
  // A 3 s self-timer: nothing is taken before it runs out.
  choose(*camera->timerExpandableGroup(), "cam_timer_3");
  tap(*camera->buttonTakePhoto());
  advanceBy(2.5);
  camera->sessionQueue()->sync([] {});
  EXPECT_FALSE(camera->isCleaned());
  advanceBy(0.6);
  ASSERT_TRUE(dispatch::runUntil([&] { return camera->isCleaned(); }, kHangSeconds));
  camera.reset();
  camera_.reset();
  advanceBy(1.0);
  ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar().isTakingPhoto(); }, kHangSeconds));
  advanceBy(1.0);
  settle();
  EXPECT_EQ(edits().originalImageSourceInternalName(), "camera");
  EXPECT_NE(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);
}

// The labels under the shutter, ISO and white balance icons show the
// device's values on every opening, also when the device, settled since the
// last one, reports no change.
TEST_F(CameraTest, ValueLabelsShowValuesOnEveryOpening) {
  for (int opening = 1; opening <= 3; ++opening) {
    auto camera = openCamera();
    ASSERT_NE(camera, nullptr);
    const auto text = [](const std::shared_ptr<PXCameraControlItem>& item) { return item->textLabel()->text(); };
    EXPECT_TRUE(eventually([&] {
      return !text(camera->exposureDurationItem()).empty() && !text(camera->ISOItem()).empty() &&
             !text(camera->whiteBalanceItem()).empty();
    })) << "opening " << opening;
    EXPECT_EQ(text(camera->ISOItem()).find_first_not_of("0123456789"), std::string::npos) << text(camera->ISOItem());
    EXPECT_NE(text(camera->whiteBalanceItem()).find("K/"), std::string::npos) << text(camera->whiteBalanceItem());
    tap(*camera->buttonClose());
    advanceBy(1.0);
    waitForSession(false);
    camera_.reset();
  }
}

TEST_F(CameraTest, WalkZoomTwoThenCloseLeavesTheEditor) {
  openPhoto();
  auto before = PXCoreDataManager::sharedSingleton().originalImage();
  auto preview = PXCoreDataManager::sharedSingleton().previewResultImage();
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  tap(*camera->zoomItem());
  advanceBy(0.5);
  auto slider = camera->zoomSlider();
  ASSERT_NE(slider, nullptr);
  // The levels stand evenly along the track: 2 is one step from 1.
  const double step = (slider->bounds().width() - slider->thumbImage()->size().width) / 7;
  dragSlider(*slider, step);
  EXPECT_EQ(camera->zoomItem()->textLabel()->text(), "2.0x");
  syncDevice();
  EXPECT_NEAR(device()->videoZoomFactor(), 2.0, 1e-6);
  tap(*camera->buttonClose());
  advanceBy(1.0);
  waitForSession(false);
  EXPECT_EQ(toolbar().cameraViewController(), nullptr);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().originalImage(), before);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), preview);
  EXPECT_EQ(edits().originalImageSourceInternalName(), "photo");
  EXPECT_TRUE(edits().filterArray().empty());
}

}  // namespace
