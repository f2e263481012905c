// The camera screen on a webcam: the V4L2 backend on the fake UVC webcam.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "camera/camera_control_item.h"
#include "camera/camera_view_controller.h"
#include "camera/register_camera.h"
#include "platform/audio/recording.h"
#include "platform/capture/backend.h"
#include "platform/capture/fake_webcam.h"
#include "platform/capture/v4l2.h"
#include "platform/graphics/codec.h"
#include "platform/motion/scripted.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "tests/support/golden_picture.h"
#include "tests/support/launched_editor.h"
#include "tests/support/test_support.h"

namespace {

struct CountingDelegate : PXImagePickerDelegate {
  void imagePickerController_didFinishPickingMediaWithInfo(ui::ViewController*, const PXImagePickerInfo& info) override {
    photos.push_back(info.originalImage);
  }
  void imagePickerControllerDidCancel(ui::ViewController*) override { ++cancels; }
  std::vector<std::shared_ptr<gfx::Image>> photos;
  int cancels = 0;
};

class WebcamScreenTest : public testsupport::LaunchedEditorTest {
 protected:
  WebcamScreenTest() : LaunchedEditorTest(registerCameraClasses) {}

  void beforeLaunch() override {
    fake_ = capture::FakeWebcam::create(
        {gfx::decodeImageFile((testsupport::testdataDir() / "rocket.jpg").string())});
    fake_->addNode(node_);
    fake_->addNode(capture::FakeNode::metadata());
    backend_ = capture::V4L2Backend::create(fake_);
    capture::setBackend(backend_);
    motion::setBackend(motion_);
    audio::setBackend(sounds_);
  }
  void TearDown() override {
    if (camera_) {
      // A screen that closed itself (after a still) stops its session on the
      // session queue: wait for that too before counting what is left open.
      if (!camera_->isCleaned()) camera_->clean();
      if (const auto queue = camera_->sessionQueue()) queue->sync([] {});
    }
    camera_.reset();
    LaunchedEditorTest::TearDown();
    capture::setBackend(nullptr);
    backend_.reset();
    motion::setBackend(nullptr);
    audio::setBackend(nullptr);
    // Closed: nothing of the webcam left open or mapped.
    EXPECT_EQ(fake_->openDescriptors(), 0);
    EXPECT_EQ(fake_->mappedBuffers(), 0);
  }

  std::shared_ptr<PXCameraViewController> makeCamera() {
    camera_ = std::make_shared<PXCameraViewController>();
    camera_->setDelegate(delegate_);
    root->presentViewController(camera_, false);
    advanceBy(0.1);
    return camera_;
  }
  // Running, with frames coming and the first reset shown.
  void waitForPicture() {
    ASSERT_TRUE(dispatch::runUntil(
        [&] {
          camera_->sessionQueue()->sync([] {});
          return camera_->session()->isRunning() && backend_->framesReceived(0) >= 3;
        },
        10));
    advanceBy(0.2);
    settle();
  }

  capture::FakeNode node_ = capture::FakeNode::uvcWebcam();
  std::shared_ptr<capture::FakeWebcam> fake_;
  std::shared_ptr<capture::V4L2Backend> backend_;
  std::shared_ptr<motion::ScriptedBackend> motion_ = std::make_shared<motion::ScriptedBackend>();
  std::shared_ptr<audio::RecordingBackend> sounds_ = std::make_shared<audio::RecordingBackend>();
  std::shared_ptr<CountingDelegate> delegate_ = std::make_shared<CountingDelegate>();
  std::shared_ptr<PXCameraViewController> camera_;
};

TEST_F(WebcamScreenTest, ShowsItsPictureAndTheControlsItHas) {
  auto camera = makeCamera();
  waitForPicture();
  EXPECT_TRUE(camera->isFrontCamera());
  EXPECT_TRUE(camera->buttonTakePhoto()->isEnabled());
  EXPECT_EQ(camera->buttonChangeCamera(), nullptr);  // one camera
  // No focus point on a webcam: no focus item; the rest it has.
  EXPECT_EQ(camera->focusItem()->alpha(), 0);
  for (const auto& item : {camera->exposureDurationItem(), camera->ISOItem(), camera->EVItem(),
                           camera->whiteBalanceItem(), camera->zoomItem()})
    EXPECT_EQ(item->alpha(), 1);
  const auto shot = host_->screenshot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(testsupport::matchesGoldenPicture(
      *shot, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / "camera_webcam_screen.png", {8, 0.02}));
}

class BareWebcamScreenTest : public WebcamScreenTest {
 protected:
  BareWebcamScreenTest() {
    node_.controls.clear();
    node_.sizes = {{640, 480}};
  }
};

TEST_F(BareWebcamScreenTest, HidesEveryControlItLacks) {
  auto camera = makeCamera();
  waitForPicture();
  for (const auto& item : {camera->focusItem(), camera->exposureDurationItem(), camera->ISOItem(), camera->EVItem(),
                           camera->whiteBalanceItem(), camera->zoomItem()})
    EXPECT_EQ(item->alpha(), 0);
  EXPECT_TRUE(camera->buttonTakePhoto()->isEnabled());
}

// The still enters the editor upright: turned and mirrored as a front
// camera's, it shows the frame the right way up, landscape.
TEST_F(WebcamScreenTest, AStillEntersTheEditorUpright) {
  auto camera = makeCamera();
  waitForPicture();
  camera->snap();
  ASSERT_TRUE(dispatch::runUntil([&] { return !delegate_->photos.empty(); }, 20));
  const auto& photo = delegate_->photos[0];
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->orientation(), gfx::Orientation::RightMirrored);
  EXPECT_EQ(photo->size().width, 1920);
  EXPECT_EQ(photo->size().height, 1080);
  EXPECT_TRUE(camera->isCleaned());
}

class BusyWebcamScreenTest : public WebcamScreenTest {
 protected:
  void beforeLaunch() override {
    WebcamScreenTest::beforeLaunch();
    fake_->setBusy(0, true);
  }
};

TEST_F(BusyWebcamScreenTest, IsToldAndTheScreenCloses) {
  auto camera = makeCamera();
  ASSERT_TRUE(dispatch::runUntil(
      [&] {
        camera->sessionQueue()->sync([] {});
        dispatch::runPending();
        return ui::AlertView::visibleAlert() != nullptr;
      },
      10));
  auto alert = ui::AlertView::visibleAlert();
  EXPECT_EQ(alert->message(), "The camera cannot be used: the camera is in use by another program.");
  alert->clickButtonAtIndex(0);
  advanceBy(0.5);
  // Without a camera the shutter takes nothing and the screen stays open.
  tap(*camera->buttonTakePhoto());
  advanceBy(1.0);
  EXPECT_TRUE(delegate_->photos.empty());
  EXPECT_FALSE(camera->isCleaned());
  tap(*camera->buttonClose());
  advanceBy(0.5);
  EXPECT_EQ(delegate_->cancels, 1);
}

}  // namespace
