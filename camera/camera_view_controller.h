#pragma once
// The editor's own camera: one capture session for stills on the serial
// "session queue", the live picture over a control bar and a main bar with
// close, "Auto" and the shutter, the flash and timer pickers, the camera
// switch, and the hand-over of the photo (or a cancel) through the
// image-picker callbacks. The receiver dismisses the screen; the screen never
// dismisses itself.
//
// Views, the alert and the delegate calls on the main thread; every session
// and device operation on the session queue; observations arrive on the
// capture objects' own queues and are brought to the main thread.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/accelerometer_filter.h"
#include "camera/camera_control_item.h"
#include "platform/capture/capture.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/geometry.h"
#include "platform/motion/motion.h"
#include "platform/ui/view.h"
#include "shell/screens.h"

class PXExpandableGroup;
namespace dispatch {
class Queue;
}
namespace ui {
class Button;
}

// The root view: refuses every touch while the cameras switch, and folds an
// open picker when a touch lands outside it (the touch still goes on to what
// lies under it).
class PXCameraContainerView : public ui::View {
 public:
  explicit PXCameraContainerView(const gfx::Rect& frame) : ui::View(frame) {}

  bool allowInteraction() const { return allowInteraction_; }
  void setAllowInteraction(bool allow) { allowInteraction_ = allow; }
  std::shared_ptr<PXExpandableGroup> flashExpandableGroup() const { return flash_.lock(); }
  void setFlashExpandableGroup(std::weak_ptr<PXExpandableGroup> group) { flash_ = std::move(group); }
  std::shared_ptr<PXExpandableGroup> timerExpandableGroup() const { return timer_.lock(); }
  void setTimerExpandableGroup(std::weak_ptr<PXExpandableGroup> group) { timer_ = std::move(group); }

  std::shared_ptr<ui::View> hitTest(gfx::Point point, const ui::Event* event) override;

 private:
  bool allowInteraction_ = true;
  std::weak_ptr<PXExpandableGroup> flash_;
  std::weak_ptr<PXExpandableGroup> timer_;
};

// Where the camera screen's parts stand, in points unless named otherwise.
struct PXCameraLayout {
  double controlBarHeightInPixel = 0;
  double controlBarHeight = 0;
  double cameraPreviewViewHeight = 0;
  double controlBarY = 0;
  double mainBarHeight = 0;
  double mainBarY = 0;
};

// The sensor's long and short side for a device model and a screen of
// pixelWidth x pixelHeight pixels.
gfx::Size cameraSensorSize(const std::string& model, double pixelWidth, double pixelHeight);
// The layout for a screen of width x height points at `scale` and a sensor
// of those sides.
PXCameraLayout cameraLayout(double width, double height, double scale, gfx::Size sensor);
// How a still is turned for the way the device is held (interface
// orientation 1 portrait, 2 upside down, 3 landscape right, 4 landscape left).
gfx::Orientation cameraPhotoOrientation(int interfaceOrientation, bool frontCamera);

// The way the device is held, from the direction of gravity along its x and
// y axes: the interface orientation (as above) and the turn, in degrees,
// that shows the screen's icons upright (0, 90, 180 or 270).
struct PXCameraDeviceOrientation {
  int interfaceOrientation = 1;
  double iconDegrees = 0;
};
PXCameraDeviceOrientation cameraDeviceOrientation(double x, double y);

class PXCameraViewController : public PXImagePickerScreen, public PXCameraPreviewViewDelegate {
 public:
  static constexpr const char* kSessionQueueLabel = "session queue";
  static constexpr double kFadeDuration = 0.25;

  PXCameraViewController();
  ~PXCameraViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override { (void)animated; }
  bool prefersStatusBarHidden() const { return true; }

  // The model string the layout reads (deviceModelName() unless set); for
  // tests that play another device.
  static void setDeviceModelNameOverride(std::optional<std::string> model);

  void calculateLayoutOfCameraViews();
  void createCameraPreviewView();
  void createControlBar();
  void createMainBar();
  void createChangeCameraButton();
  void createFlashButton();

  void checkDeviceAuthorizationStatus();
  void runStillImageCaptureAnimation();
  void snap();
  void snapStillImage(ui::Control& sender);
  void closeCamera(ui::Control& sender);
  void changeCamera(ui::Control& sender);
  void autoButtonAction(ui::Control& sender);
  void clean();
  void reset();
  void applicationDidBecomeActive();

  void showControlPanel(const std::shared_ptr<ui::View>& panel);
  void hideControlPanel();
  void chooseItem(PXCameraControlItem& item);
  void unchooseItem(PXCameraControlItem& item);
  void focusItemDownAction(ui::Control& item);
  void focusItemUpAction(ui::Control& item);
  void exposureItemDownAction(ui::Control& item);
  void exposureItemUpAction(ui::Control& item);
  void whiteBalanceItemDownAction(ui::Control& item);
  void whiteBalanceItemUpAction(ui::Control& item);
  void EVItemDownAction(ui::Control& item);
  void EVItemUpAction(ui::Control& item);
  void zoomItemDownAction(ui::Control& item);
  void zoomItemUpAction(ui::Control& item);

  // Among the devices of the installed backend, the first at that position,
  // else the first of all (nullptr when there is none).
  static std::shared_ptr<capture::Device> deviceWithMediaType_preferringPosition(capture::Position position);

  // The preview's touches (the four calls of the preview's delegate, which
  // are also the controller's own as a responder).
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  // ---- state, for the screen's users and tests
  const PXCameraLayout& layout() const { return layout_; }
  bool isDeviceAuthorized() const { return *deviceAuthorized_; }
  bool isSessionRunningAndDeviceAuthorized() const;
  bool isFrontCamera() const { return isFrontCamera_; }
  int interfaceOrientation() const { return interfaceOrientation_; }
  void setInterfaceOrientation(int orientation) { interfaceOrientation_ = orientation; }
  bool isCleaned() const { return cleaned_; }
  int timerDelayTime() const { return timerDelayTime_; }
  const std::shared_ptr<dispatch::Queue>& sessionQueue() const { return sessionQueue_; }
  const std::shared_ptr<capture::Session>& session() const { return session_; }
  // Read on the session queue (or after a sync with it).
  std::shared_ptr<capture::DeviceInput> videoDeviceInput() const;
  const std::shared_ptr<capture::StillOutput>& stillImageOutput() const { return stillImageOutput_; }

  std::shared_ptr<PXCameraContainerView> cameraContainerView() const { return cameraContainerView_; }
  std::shared_ptr<PXCameraPreviewView> cameraPreviewView() const { return cameraPreviewView_; }
  std::shared_ptr<ui::View> controlBar() const { return controlBar_; }
  std::shared_ptr<ui::View> mainBar() const { return mainBar_; }
  std::shared_ptr<PXCameraControlItem> focusItem() const { return focusItem_; }
  std::shared_ptr<PXCameraControlItem> exposureDurationItem() const { return exposureDurationItem_; }
  std::shared_ptr<PXCameraControlItem> ISOItem() const { return ISOItem_; }
  std::shared_ptr<PXCameraControlItem> EVItem() const { return EVItem_; }
  std::shared_ptr<PXCameraControlItem> whiteBalanceItem() const { return whiteBalanceItem_; }
  std::shared_ptr<PXCameraControlItem> zoomItem() const { return zoomItem_; }
  std::shared_ptr<ui::Button> buttonTakePhoto() const { return buttonTakePhoto_; }
  std::shared_ptr<ui::Button> buttonAuto() const { return buttonAuto_; }
  std::shared_ptr<ui::Button> buttonClose() const { return buttonClose_; }
  std::shared_ptr<ui::Button> buttonChangeCamera() const { return buttonChangeCamera_; }
  std::shared_ptr<PXExpandableGroup> flashExpandableGroup() const { return flashExpandableGroup_; }
  std::shared_ptr<PXExpandableGroup> timerExpandableGroup() const { return timerExpandableGroup_; }
  std::shared_ptr<ui::View> currentShowPanel() const { return currentShowPanel_; }
  // The name of the shutter's image.
  const std::string& shutterImageName() const { return shutterImageName_; }

  bool focusPanelShow = false;
  bool exposurePanelShow = false;
  bool whiteBalancePanelShow = false;
  bool EVPanelShow = false;
  bool zoomPanelShow = false;

 protected:
  // The control panel of an item, built anew each time it opens; none until
  // the manual controls exist.
  virtual std::shared_ptr<ui::View> makeControlPanel(PXCameraControlItem& item);
  // A live device value changed (on the main thread).
  virtual void deviceValueChanged(const capture::Change& change) { (void)change; }

 private:
  std::shared_ptr<PXCameraViewController> self();
  void itemDown(PXCameraControlItem& item, bool& panelFlag);
  void itemUp(PXCameraControlItem& item, bool panelFlag);
  bool* flagOf(const PXCameraControlItem& item);
  void observeDevice(const std::shared_ptr<capture::Device>& device);  // session queue
  void unobserveDevice();                                              // session queue
  void handOver(std::shared_ptr<gfx::Image> photo);
  void fadeOut();
  void setButtonsEnabled(bool enabled);

  std::atomic<bool> isFrontCamera_{false};
  std::atomic<int> interfaceOrientation_{1};
  // Shared with the access answer, which comes on the backend's queue.
  std::shared_ptr<std::atomic<bool>> deviceAuthorized_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<dispatch::Queue> sessionQueue_;
  std::shared_ptr<capture::Session> session_;
  // Written on the session queue; the mutex lets the main thread read it.
  mutable std::mutex inputMutex_;
  std::shared_ptr<capture::DeviceInput> videoDeviceInput_;
  std::shared_ptr<capture::StillOutput> stillImageOutput_;
  std::optional<fnd::NotificationCenter::Token> runtimeErrorHandlingObserver_;

  // The eight observations, in the order they were added (session queue).
  std::shared_ptr<capture::Device> observedDevice_;
  capture::ObservationId runningObservation_ = 0, capturingObservation_ = 0;
  std::array<capture::ObservationId, 6> deviceObservations_{};

  PXCameraLayout layout_;
  std::shared_ptr<PXCameraContainerView> cameraContainerView_;
  std::shared_ptr<PXCameraPreviewView> cameraPreviewView_;
  std::shared_ptr<ui::View> controlBar_;
  std::shared_ptr<ui::View> mainBar_;
  std::shared_ptr<PXCameraControlItem> focusItem_, exposureDurationItem_, ISOItem_, EVItem_, whiteBalanceItem_,
      zoomItem_;
  std::shared_ptr<ui::Button> buttonTakePhoto_, buttonAuto_, buttonClose_, buttonChangeCamera_;
  std::shared_ptr<PXExpandableGroup> flashExpandableGroup_, timerExpandableGroup_;
  std::shared_ptr<ui::View> currentShowPanel_;
  std::string shutterImageName_;
  int timerDelayTime_ = 0;
  bool cleaned_ = false;
  bool observing_ = false;

  // ==== Device orientation (camera_orientation.cpp) and touch targets
  // (camera_touch_targets.cpp) ====
 public:
  // Reads the accelerometer from the end of loadView until clean.
  void startDetectInterfaceOrientation();
  void endDetectInterfaceOrientation();
  // Turns the icons by `degrees` in a 0.25 s animation.
  void rotateUIItems(double degrees);
  // Applies the stored turn at once, for icons and buttons that just
  // appeared.
  void rotateUIItems();
  double UIItemsRotateRadian() const { return UIItemsRotateRadian_; }
  gfx::AffineTransform UIItemsRotateTransform() const;
  // A view that appears later and must turn with the icons (the countdown's
  // label): it takes the present turn now and follows every turn while it
  // lives.
  void turnWithDevice(const std::shared_ptr<ui::View>& view);
  const std::shared_ptr<motion::MotionManager>& motionManager() const { return motionManager_; }
  const std::shared_ptr<AccelerometerFilter>& accelerometerFilter() const { return accelerometerFilter_; }

 private:
  void accelerometerDidUpdate(const motion::Acceleration& acceleration);

  std::shared_ptr<motion::MotionManager> motionManager_;
  std::shared_ptr<AccelerometerFilter> accelerometerFilter_;
  double UIItemsRotateRadian_ = 0;
  std::vector<std::weak_ptr<ui::View>> turnedViews_;
};
