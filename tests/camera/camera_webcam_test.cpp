// The camera screen on a webcam: the V4L2 backend on the fake UVC webcam.

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "camera/camera_control_item.h"
#include "platform/capture/fake_webcam.h"
#include "platform/capture/v4l2.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/ui/alert_view.h"
#include "tests/camera/camera_screen_fixture.h"
#include "tests/support/golden_picture.h"
#include "tests/support/test_support.h"

namespace camera_webcam_test {

class WebcamScreenTest : public CameraScreenTest {
 protected:
  std::shared_ptr<capture::Backend> makeBackend() override {
    fake_ = capture::FakeWebcam::create(
        {gfx::decodeImageFile((testsupport::testdataDir() / "rocket.jpg").string())});
    fake_->addNode(node_);
    fake_->addNode(capture::FakeNode::metadata());
    fake_->setBusy(0, busy_);
    fake_->setSilent(0, silent_);
    backend_ = capture::V4L2Backend::create(fake_);
    return backend_;
  }
  void TearDown() override {
    CameraScreenTest::TearDown();
    backend_.reset();
    // Closed: nothing of the webcam left open or mapped.
    EXPECT_EQ(fake_->openDescriptors(), 0);
    EXPECT_EQ(fake_->mappedBuffers(), 0);
  }

  std::shared_ptr<PXCameraViewController> makeCamera() { return CameraScreenTest::makeCamera(delegate_); }

  // The webcam runs on the test's clock: a frame is due each 1/30 s of it.
  // Moves the clock on a step at a time until `done` holds, each step waited
  // out by the webcam's thread (every frame due taken, the next waited for);
  // while the webcam of `node` does not stream (opening, failed, started
  // again) the clock stands and what the queues do is waited for.
  bool driveUntil(const std::function<bool()>& done, double seconds = 1.0 / 30, int node = 0, int steps = 600) {
    const auto check = [&] {
      if (camera_) camera_->sessionQueue()->sync([] {});
      // What the devices told (values read back from the webcam), on to the screen.
      for (const auto& device : capture::devices()) device->queue()->sync([] {});
      dispatch::runPending();
      return done();
    };
    for (int i = 0; i < steps; ++i) {
      if (check()) return true;
      if (!fake_->isStreaming(node) && !dispatch::runUntil([&] { return check() || fake_->isStreaming(node); }, kHangSeconds))
        return false;
      if (check()) return true;
      advanceBy(seconds);
      fake_->waitUntilIdle(node);
    }
    return check();
  }
  bool runCameraUntil(const std::function<bool()>& done) override { return driveUntil(done); }

  // Running, with frames coming and the first reset shown. The backend's
  // second camera is /dev/video2 (the metadata node lies between).
  void waitForPicture(size_t camera = 0) {
    ASSERT_TRUE(driveUntil(
        [&] { return camera_->session()->isRunning() && backend_->framesReceived(camera) >= 3; }, 1.0 / 30,
        camera == 0 ? 0 : 2));
    advanceBy(0.2);
    settle();
  }

  // The labels showing what the webcam's automatic modes chose, read back
  // from it.
  void waitForLabels() {
    const auto text = [](const std::shared_ptr<PXCameraControlItem>& item) { return item->textLabel()->text(); };
    const bool shown = driveUntil(
        [&] {
          return text(camera_->exposureDurationItem()) == "1/64s" && text(camera_->ISOItem()) == "288" &&
                 text(camera_->whiteBalanceItem()) == "4600K/0";
        },
        0.05);
    EXPECT_TRUE(shown) << text(camera_->exposureDurationItem()) << " " << text(camera_->ISOItem()) << " "
                       << text(camera_->whiteBalanceItem());
    settle();
  }
  ::testing::AssertionResult screenMatches(const char* golden) {
    // The live picture as it is now: on a slow machine the preview skips display frames.
    if (camera_) camera_->cameraPreviewView()->refresh();
    const auto shot = host_->screenshot();
    if (!shot) return ::testing::AssertionFailure() << "no screenshot";
    return testsupport::matchesGoldenPicture(*shot, std::filesystem::path(FOTAVIA_GOLDEN_DIR) / golden, {8, 0.02});
  }

  // The alert on the window, once the session's work has reached the main
  // thread, the clock moved on while the webcam streams (a silent one is
  // told after 2 s of it).
  std::shared_ptr<ui::AlertView> waitForAlert() {
    std::shared_ptr<ui::AlertView> alert;
    driveUntil(
        [&] {
          alert = ui::AlertView::visibleAlert();
          return alert != nullptr;
        },
        0.1);
    return alert;
  }
  // Frames coming again after those seen so far, and what that tells the
  // screen done.
  bool picturesComeAgain() {
    const uint64_t seen = backend_->framesReceived(0);
    const bool back = driveUntil([&] { return backend_->framesReceived(0) > seen + 2; });
    camera_->sessionQueue()->sync([] {});
    advanceBy(0.2);
    settle();
    return back;
  }

  // What the suite's webcam is: its node, and whether another program holds
  // it or it sends no frames.
  capture::FakeNode node_ = capture::FakeNode::uvcWebcam();
  bool busy_ = false, silent_ = false;
  std::shared_ptr<capture::FakeWebcam> fake_;
  std::shared_ptr<capture::V4L2Backend> backend_;
  std::shared_ptr<CountingDelegate> delegate_ = std::make_shared<CountingDelegate>();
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
  waitForLabels();
  EXPECT_TRUE(screenMatches("camera_webcam_screen.png"));
  // A temperature, but no tint: the tint slider is greyed.
  tap(*camera->whiteBalanceItem());
  advanceBy(0.5);
  ASSERT_NE(camera->whiteBalanceTintSlider(), nullptr);
  EXPECT_TRUE(camera->whiteBalanceTemperatureSlider()->isEnabled());
  EXPECT_FALSE(camera->whiteBalanceTintSlider()->isEnabled());
}

// The webcam's longest time, 2047 x 100 us, is no whole fraction of a
// second: the shutter slider's last stop is that time, and the webcam takes it.
TEST_F(WebcamScreenTest, TheShutterSlidersLastStopIsTheLongestTime) {
  auto camera = makeCamera();
  waitForPicture();
  tap(*camera->exposureDurationItem());
  advanceBy(0.5);
  auto shutter = camera->exposureDurationSlider();
  ASSERT_NE(shutter, nullptr);
  dragSlider(*shutter, shutter->bounds().width());
  EXPECT_FLOAT_EQ(float(shutter->value()), 0.2047f);
  const auto device = camera->videoDeviceInput()->device();
  camera->sessionQueue()->sync([] {});
  EXPECT_EQ(device->exposureMode(), capture::ExposureMode::Custom);
  EXPECT_EQ(device->exposureDuration(), (capture::Duration{2047, 10000}));
}

// The cameras are looked for each time the screen opens: a webcam plugged in
// after the editor started is there the next time, and one unplugged since
// is gone.
TEST_F(WebcamScreenTest, WebcamsPluggedInOrOutShowAtTheNextOpening) {
  const auto closeIt = [&](std::shared_ptr<PXCameraViewController>& camera) {
    tap(*camera->buttonClose());
    advanceBy(1.0);
    camera->sessionQueue()->sync([] {});
    camera.reset();
    camera_.reset();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar().cameraViewController(); }, kHangSeconds));
    advanceBy(1.0);
    settle();
  };
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  waitForPicture();
  EXPECT_TRUE(camera->isFrontCamera());
  EXPECT_EQ(camera->buttonChangeCamera(), nullptr);
  closeIt(camera);

  fake_->addNode(capture::FakeNode::backWebcam());  // /dev/video2, the backend's second camera
  camera = openCamera();
  ASSERT_NE(camera, nullptr);
  waitForPicture();
  EXPECT_EQ(capture::devices().size(), 2u);
  ASSERT_NE(camera->buttonChangeCamera(), nullptr) << "a front and a back camera: the switch is offered";
  EXPECT_NE(camera->buttonChangeCamera()->superview(), nullptr);
  closeIt(camera);

  fake_->setPlugged(0, false);
  camera = openCamera();
  ASSERT_NE(camera, nullptr);
  waitForPicture(1);
  ASSERT_EQ(capture::devices().size(), 1u);
  EXPECT_EQ(capture::devices()[0]->localizedName(), "Fake Back Webcam");
  EXPECT_FALSE(camera->isFrontCamera());
  EXPECT_EQ(camera->buttonChangeCamera(), nullptr);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  closeIt(camera);
}

// FOTAVIA_CAMERA=v4l2 on a machine without a webcam: the screen says so,
// offers nothing to set or take (the shutter looks inactive: it looked as
// it does when it takes a photo, and did nothing), and closes.
class NoWebcamScreenTest : public WebcamScreenTest {
 protected:
  std::shared_ptr<capture::Backend> makeBackend() override {
    fake_ = capture::FakeWebcam::create({});
    fake_->addNode(capture::FakeNode::metadata());
    backend_ = capture::V4L2Backend::create(fake_);
    return backend_;
  }
};

TEST_F(NoWebcamScreenTest, IsToldAndTheScreenCloses) {
  auto camera = makeCamera();
  auto alert = waitForAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), "The camera cannot be used: no webcam was found.");
  alert->clickButtonAtIndex(0);
  advanceBy(0.5);
  for (const auto& item : {camera->focusItem(), camera->exposureDurationItem(), camera->ISOItem(), camera->EVItem(),
                           camera->whiteBalanceItem(), camera->zoomItem()})
    EXPECT_EQ(item->alpha(), 0);
  EXPECT_FALSE(camera->buttonTakePhoto()->isEnabled());
  EXPECT_EQ(camera->buttonTakePhoto()->alpha(), PXCameraViewController::kInactiveButtonAlpha);
  tap(*camera->buttonTakePhoto());
  advanceBy(1.0);
  EXPECT_TRUE(delegate_->photos.empty());
  tap(*camera->buttonClose());
  advanceBy(0.5);
  EXPECT_EQ(delegate_->cancels, 1);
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
  ASSERT_TRUE(driveUntil([&] { return !delegate_->photos.empty(); }));
  const auto& photo = delegate_->photos[0];
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->orientation(), gfx::Orientation::RightMirrored);
  EXPECT_EQ(photo->size().width, 1920);
  EXPECT_EQ(photo->size().height, 1080);
  EXPECT_TRUE(camera->isCleaned());
}

// Taken through the toolbar with Save Original on: the editor gets the photo
// and the album a copy of it, both upright (landscape, as the webcam sees).
TEST_F(WebcamScreenTest, SaveOriginalKeepsTheStillUprightInTheAlbumToo) {
  fnd::UserDefaults::shared().setBool("SaveOriginal", true);
  auto camera = openCamera();
  ASSERT_NE(camera, nullptr);
  waitForPicture();
  takePhotoIntoTheEditor(camera);
  EXPECT_EQ(edits().originalImageSourceInternalName(), "camera");
  const auto original = PXCoreDataManager::sharedSingleton().originalImage();
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(original->getWidth(), 1920);
  EXPECT_EQ(original->getHeight(), 1080);
  const auto copy = gfx::decodeImageFile(newestAlbumPhoto().string());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->orientation(), gfx::Orientation::Up);
  ASSERT_EQ(copy->pixelWidth(), 1920);
  ASSERT_EQ(copy->pixelHeight(), 1080);
  EXPECT_LT(albumCopyDistance(*original, *copy), 4.0) << "the album's copy looks as the editor shows the photo";
}

class BusyWebcamScreenTest : public WebcamScreenTest {
 protected:
  BusyWebcamScreenTest() { busy_ = true; }
};

TEST_F(BusyWebcamScreenTest, IsToldAndTheScreenCloses) {
  auto camera = makeCamera();
  auto alert = waitForAlert();
  ASSERT_NE(alert, nullptr);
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

// Unplugged while it streams: the screen says so, and when the camera is
// plugged back in the picture returns and the message leaves by itself.
TEST_F(WebcamScreenTest, UnpluggedIsToldAndTheCameraComesBack) {
  auto camera = makeCamera();
  waitForPicture();
  fake_->setPlugged(0, false);
  auto alert = waitForAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(),
            "The camera stopped: the camera was unplugged. The picture comes back when the camera does.");
  EXPECT_TRUE(camera->session()->isRunning()) << "started again, waiting for the camera";
  // Tried again a quarter of a second after the last try.
  fake_->setPlugged(0, true);
  advanceBy(0.25);
  ASSERT_TRUE(picturesComeAgain());
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  EXPECT_TRUE(camera->buttonTakePhoto()->isEnabled());

  // Away again: told again; the user answers and closes the screen.
  fake_->setPlugged(0, false);
  alert = waitForAlert();
  ASSERT_NE(alert, nullptr);
  tap(*camera->buttonClose());  // under the alert's veil: nothing
  EXPECT_FALSE(camera->isCleaned());
  alert->clickButtonAtIndex(0);
  tap(*camera->buttonClose());
  advanceBy(0.5);
  EXPECT_EQ(delegate_->cancels, 1);
  EXPECT_TRUE(camera->isCleaned());
}

class SilentWebcamScreenTest : public WebcamScreenTest {
 protected:
  SilentWebcamScreenTest() { silent_ = true; }
};

// A camera that streams no frame: told once, however often it is tried
// again, until frames come.
TEST_F(SilentWebcamScreenTest, NoPictureIsToldOnceUntilFramesCome) {
  auto camera = makeCamera();
  fnd::LogCapture log;
  auto alert = waitForAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(),
            "The camera stopped: no picture from the camera within 2 s. The picture comes back when the camera does.");
  alert->clickButtonAtIndex(0);
  // Tried again and failed again, quietly.
  ASSERT_TRUE(driveUntil([&] { return log.countContaining("the session stopped: no picture") >= 2; }, 0.1));
  camera->sessionQueue()->sync([] {});
  advanceBy(0.2);
  settle();
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
  // Started again (by a hop through the main queue, so waited for).
  EXPECT_TRUE(dispatch::runUntil(
      [&] {
        camera->sessionQueue()->sync([] {});
        return camera->session()->isRunning();
      },
      kHangSeconds));

  fake_->setSilent(0, false);
  ASSERT_TRUE(picturesComeAgain());
  // A later failure is a new one, and told.
  fake_->setSilent(0, true);
  alert = waitForAlert();
  ASSERT_NE(alert, nullptr);
  alert->clickButtonAtIndex(0);
  tap(*camera->buttonClose());
  advanceBy(0.5);
  EXPECT_EQ(delegate_->cancels, 1);
}

// A webcam that faces away from the user is a back camera: it offers its
// flash in the picker, and a still with the flash on is lit by it.
class BackWebcamScreenTest : public WebcamScreenTest {
 protected:
  BackWebcamScreenTest() {
    node_ = capture::FakeNode::backWebcam();
    node_.card = "Fake UVC Webcam";
    node_.busInfo = capture::FakeNode::uvcWebcam().busInfo;
  }
};

TEST_F(BackWebcamScreenTest, OffersItsFlashAndFiresItForAStill) {
  auto camera = makeCamera();
  waitForPicture();
  EXPECT_FALSE(camera->isFrontCamera());
  auto picker = camera->flashExpandableGroup();
  ASSERT_NE(picker, nullptr);
  ASSERT_NE(picker->superview(), nullptr) << "the flash picker is on screen";
  for (const char* name : {"cam_flash_auto", "cam_flash_on", "cam_flash_off", "cam_flash_torch"}) {
    const auto& buttons = picker->itemButtons();
    EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), [&](const auto& button) {
      return button->image(ui::ControlState::Normal) == ui::imageNamed(name);
    })) << name;
  }
  EXPECT_EQ(picker->currentItem(), "cam_flash_auto");
  choose(*picker, "cam_flash_on");
  EXPECT_EQ(picker->currentItem(), "cam_flash_on");
  waitForLabels();
  EXPECT_TRUE(screenMatches("camera_webcam_back_screen.png"));
  camera->sessionQueue()->sync([] {});
  camera->snap();
  ASSERT_TRUE(driveUntil([&] { return !delegate_->photos.empty(); }));
  EXPECT_EQ(fake_->strobes(0), 1);
  const auto& photo = delegate_->photos[0];
  ASSERT_NE(photo, nullptr);
  // Upright as a back camera's: turned right, not mirrored.
  EXPECT_EQ(photo->orientation(), gfx::Orientation::Right);
  EXPECT_EQ(photo->size().width, 1920);
  EXPECT_EQ(photo->size().height, 1080);
}

}  // namespace
