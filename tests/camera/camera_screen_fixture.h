#pragma once
// What the camera screen's suites share: a delegate that counts what the
// screen hands over, and the editor launched on a camera backend of the
// suite's choosing, with scripted motion and recorded sounds, and the means
// to open the camera as a user does (from the toolbar) or on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_view_controller.h"
#include "camera/register_camera.h"
#include "controls/expandable_group.h"
#include "platform/audio/recording.h"
#include "platform/capture/backend.h"
#include "platform/dispatch/queue.h"
#include "platform/motion/scripted.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "shell/photo_album.h"
#include "shell/shell_controllers.h"
#include "tests/support/launched_editor.h"

// How long a wait for what another thread does may take before the test
// calls it a hang: it never decides an outcome, so it lies far beyond what
// any run takes, however loaded the machine (the sanitizers' included).
inline constexpr double kHangSeconds = 300;

// Answers the camera the way the toolbar would not: it only counts.
struct CountingDelegate : PXImagePickerDelegate {
  void imagePickerController_didFinishPickingMediaWithInfo(ui::ViewController*, const PXImagePickerInfo& info) override {
    photos.push_back(info.originalImage);
  }
  void imagePickerControllerDidCancel(ui::ViewController*) override { ++cancels; }
  std::vector<std::shared_ptr<gfx::Image>> photos;
  int cancels = 0;
};

class CameraScreenTest : public testsupport::LaunchedEditorTest {
 protected:
  CameraScreenTest() : LaunchedEditorTest(registerCameraClasses) {}

  // The backend the suite's cameras run on, installed before the launch.
  virtual std::shared_ptr<capture::Backend> makeBackend() = 0;
  // Serves the main queue until `done` holds, while the camera does what it
  // does by itself; a suite whose camera runs on the test's clock moves it.
  virtual bool runCameraUntil(const std::function<bool()>& done) { return dispatch::runUntil(done, kHangSeconds); }

  void beforeLaunch() override {
    capture::setBackend(makeBackend());
    motion::setBackend(motion_);
    audio::setBackend(sounds_);
  }
  void TearDown() override {
    if (camera_) {
      // A screen that closed itself (after a still) stops its session on the
      // session queue: that is waited for too.
      if (!camera_->isCleaned()) camera_->clean();
      if (const auto queue = camera_->sessionQueue()) queue->sync([] {});
    }
    camera_.reset();
    LaunchedEditorTest::TearDown();
    capture::setBackend(nullptr);
    motion::setBackend(nullptr);
    audio::setBackend(nullptr);
  }

  PXTopToolbarViewController& toolbar() { return *PXShellControllers::shared().topToolbarViewController(); }

  // The camera opened from the toolbar as a user does, its session running.
  std::shared_ptr<PXCameraViewController> openCamera() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    EXPECT_TRUE(toolbar().cameraButton()->isEnabled());
    tap(*toolbar().cameraButton());
    advanceBy(1.0);
    camera_ = std::dynamic_pointer_cast<PXCameraViewController>(toolbar().cameraViewController());
    if (!camera_) {
      ADD_FAILURE() << "no camera screen";
      return nullptr;
    }
    waitForSession(true);
    if (HasFatalFailure()) return nullptr;
    return camera_;
  }

  // A camera of our own, on the window, answering `delegate`.
  std::shared_ptr<PXCameraViewController> makeCamera(const std::shared_ptr<CountingDelegate>& delegate) {
    camera_ = std::make_shared<PXCameraViewController>();
    camera_->setDelegate(delegate);
    root->presentViewController(camera_, false);
    advanceBy(0.1);
    return camera_;
  }

  // The session running (or stopped), and all that it and the access answer
  // told the screen delivered. A running camera is one the user may take a
  // photo with: its shutter, and its switch where it has one, are enabled.
  // By then no input of theirs is on its way, so a greyed shutter is greyed
  // for good and fails here by name rather than as a tap that never lands.
  void waitForSession(bool running) {
    ASSERT_TRUE(dispatch::runUntil(
        [&] {
          camera_->sessionQueue()->sync([] {});
          return camera_->session()->isRunning() == running;
        },
        kHangSeconds));
    waitForAccessAnswer();
    deliverObservations();
    // The observations' main-queue blocks.
    advanceBy(0.1);
    settle();
    if (!running || camera_->isCleaned()) return;
    ASSERT_TRUE(camera_->buttonTakePhoto()->isEnabled())
        << "the shutter is greyed on a running camera that has access";
    if (const auto change = camera_->buttonChangeCamera()) {
      ASSERT_TRUE(change->isEnabled()) << "the switch-camera button is greyed on a running camera that has access";
    }
  }

  // The screen's access question was answered on the backend's queue, which
  // hands the answer on to the main queue: a second question is answered
  // after the first has been, and the first's block then waits there.
  void waitForAccessAnswer() {
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    capture::requestAccess([answered](bool) { *answered = true; });
    ASSERT_TRUE(dispatch::runUntil([&] { return answered->load(); }, kHangSeconds));
  }

  // What the session and the devices have told on their queues (running,
  // values) handed on to the screen on the main queue.
  void deliverObservations() {
    for (int round = 0; round < 2; ++round) {
      if (camera_ && camera_->session()) camera_->session()->queue()->sync([] {});
      for (const auto& device : capture::devices()) device->queue()->sync([] {});
      dispatch::runPending();
    }
  }

  // Taps the picker open, then the named item (each move takes 0.25 s).
  void choose(PXExpandableGroup& picker, const std::string& name) {
    tap(picker);
    advanceBy(0.3);
    for (const auto& button : picker.itemButtons()) {
      if (button->image(ui::ControlState::Normal) == ui::imageNamed(name)) {
        tap(*button);
        advanceBy(0.3);
        return;
      }
    }
    ADD_FAILURE() << "no item " << name;
  }

  // The shutter of a camera opened from the toolbar, and the photo taken in
  // to the editor: the screen cleaned and let go, the toolbar done with it.
  void takePhotoIntoTheEditor(std::shared_ptr<PXCameraViewController>& camera) {
    tap(*camera->buttonTakePhoto());
    ASSERT_TRUE(runCameraUntil([&] { return camera->isCleaned(); }));
    if (const auto queue = camera->sessionQueue()) queue->sync([] {});
    camera.reset();
    camera_.reset();
    advanceBy(1.0);  // the fade, then the toolbar dismisses the screen
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar().isTakingPhoto(); }, kHangSeconds));
    advanceBy(1.0);
    settle();
  }

  // The shutter of an open camera, whose still meets a question: the alert
  // that asks it, nullptr (with a failure) when none shows.
  std::shared_ptr<ui::AlertView> takePhotoIntoAQuestion(std::shared_ptr<PXCameraViewController>& camera) {
    tap(*camera->buttonTakePhoto());
    EXPECT_TRUE(dispatch::runUntil([&] { return camera->isCleaned(); }, kHangSeconds));
    camera->sessionQueue()->sync([] {});
    camera.reset();
    camera_.reset();
    std::shared_ptr<ui::AlertView> question;
    EXPECT_TRUE(dispatch::runUntil(
        [&] {
          question = ui::AlertView::visibleAlert();
          return question != nullptr;
        },
        kHangSeconds));
    return question;
  }

  // The album's newest photo file (the album numbers its files).
  static std::filesystem::path newestAlbumPhoto() {
    auto files = listPhotoFiles(photoAlbumFolder());
    std::sort(files.begin(), files.end());
    return files.empty() ? std::filesystem::path{} : files.back();
  }

  // How far, on average (0 to 255, a sample of its pixels), the album's copy
  // lies from the photo as the editor shows it; a size that differs is
  // infinitely far.
  static double albumCopyDistance(const PXImageWrapper& shown, const gfx::Image& copy) {
    const std::vector<uint8_t> editor = testsupport::pixelsOf(shown);
    const fnd::Data album = copy.copyPixels(gfx::PixelLayout::RGBX);
    if (album.size() != editor.size() || editor.empty()) return INFINITY;
    double sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < editor.size(); i += 4 * 97) {
      for (size_t c = 0; c < 3; ++c) sum += std::abs(int(editor[i + c]) - int(album[i + c]));
      count += 3;
    }
    return sum / double(count);
  }

  // Holds the device still with gravity at (x, y) for `seconds`. A quarter
  // turn shows within three samples; the rest lets the icons' turn end.
  // (Kept short: every frame of the clock draws the live picture.)
  void holdDevice(double x, double y, double seconds = 0.6) {
    motion_->push({x, y, 0});  // the last sample repeats
    advanceBy(seconds);
  }

  std::shared_ptr<motion::ScriptedBackend> motion_ = std::make_shared<motion::ScriptedBackend>();
  std::shared_ptr<audio::RecordingBackend> sounds_ = std::make_shared<audio::RecordingBackend>();
  std::shared_ptr<PXCameraViewController> camera_;
};
