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
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/accelerometer_filter.h"
#include "camera/camera_control_item.h"
#include "controls/slider.h"
#include "platform/audio/audio.h"
#include "platform/capture/capture.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/geometry.h"
#include "platform/motion/motion.h"
#include "platform/ui/view.h"
#include "shell/screens.h"

class PXExpandableGroup;
class PXSlider;
namespace dispatch {
class Queue;
class Timer;
}  // namespace dispatch
namespace ui {
class AlertView;
class Button;
class ImageView;
class Label;
class Touch;
}  // namespace ui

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

// Where the touch targets stand (see the touch handling).
enum PXCameraFocusExposureMode : int {
  kPXCameraFocusExposureAuto = 0,
  kPXCameraFocusExposureFocusOnly = 1,
  kPXCameraFocusExposureExposureOnly = 2,
  kPXCameraFocusExposureCombine = 3,
  kPXCameraFocusExposureSeparate = 4,
};
enum PXCameraFocusMode : int {
  kPXCameraFocusModeAuto = 0,     // continuous, at the centre
  kPXCameraFocusModePoint = 1,    // at a touched point
  kPXCameraFocusModeLocked = 2,
  kPXCameraFocusModeManual = 3,   // a lens position from the slider
};
enum PXCameraExposureMode : int {
  kPXCameraExposureModeAuto = 0,
  kPXCameraExposureModePoint = 1,
  kPXCameraExposureModeLocked = 2,
  kPXCameraExposureModeManualShutter = 3,  // shutter by hand, ISO automatic
  kPXCameraExposureModeManual = 4,         // shutter and ISO by hand
};
enum PXCameraWhiteBalanceMode : int {
  kPXCameraWhiteBalanceModeAuto = 0,
  kPXCameraWhiteBalanceModeLocked = 1,
  kPXCameraWhiteBalanceModeManual = 2,  // temperature and tint by hand
};

// The level tables of the shutter, ISO and zoom sliders: (number, marker)
// entries, all normal, so the entries stand evenly along the track.
std::vector<PXSliderValueEntry> cameraExposureDurationLevels(const capture::Format& format);
std::vector<PXSliderValueEntry> cameraISOLevels(const capture::Format& format);
std::vector<PXSliderValueEntry> cameraZoomLevels(const capture::Format& format);
// "1/%llds" of the duration's timescale / value ("1/0s" past one second).
std::string cameraExposureDurationText(const capture::Duration& duration);
// The EV item's text for a target bias.
std::string cameraEVText(float bias);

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
  // The shutter and the switch while they cannot act (no camera, no access,
  // the session not running), dimmed as an inactive confirm is.
  static constexpr double kInactiveButtonAlpha = 0.3;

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

  // ---- flash, torch and self-timer (camera_flash_timer.cpp)
  void flashExpandableGroupValueChangedAction(ui::Control& sender);
  void timerExpandableGroupValueChangedAction(ui::Control& sender);
  // One second of a countdown (the repeating timer's action).
  void timerFireAction();
  // The seconds left in the middle of the screen, while a countdown runs;
  // it turns with the device like the icons.
  std::shared_ptr<ui::Label> timerCounterLabel() const { return timerCounterLabel_; }
  int timerCounter() const { return timerCounter_; }
  bool isCountingDown() const { return countdownTimer_ != nullptr; }
  // The beep's sound, loaded by the first countdown (0: none).
  audio::SystemSoundID timerCountDownSound() const { return timerCountDownSound_; }

 private:
  // The flash picker's current item to the device (session queue).
  void sendFlashChoice();
  void stopCountdown();  // the timer invalidated, the label gone
  void disposeCountdownSound();
  int timerCounter_ = 0;
  audio::SystemSoundID timerCountDownSound_ = 0;
  std::shared_ptr<ui::Label> timerCounterLabel_;
  std::shared_ptr<dispatch::Timer> countdownTimer_;

 public:
  // ---- end of flash, torch and self-timer

  // Among the devices of the installed backend, the first at that position,
  // else the first of all (nullptr when there is none).
  static std::shared_ptr<capture::Device> deviceWithMediaType_preferringPosition(capture::Position position);

  // The preview's touches (the four calls of the preview's delegate, which
  // are also the controller's own as a responder).
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

  // ---- manual focus, exposure, white balance and zoom
  // (camera_manual_controls.cpp). Modes change only through the setters.
  void setCameraFocusExposureMode(int mode);
  void setCameraFocusMode(int mode);
  void setCameraExposureMode(int mode);
  void setCameraWhiteBalanceMode(int mode);
  int cameraFocusExposureMode() const { return cameraFocusExposureMode_; }
  int cameraFocusMode() const { return cameraFocusMode_; }
  int cameraExposureMode() const { return cameraExposureMode_; }
  int cameraWhiteBalanceMode() const { return cameraWhiteBalanceMode_; }

  void updateFocusItemImage();
  void updateFocusButtonsImage();
  void updateExposureItemImage();
  void updateExposureButtonsImage();
  void updateWhiteBalanceItemImage();
  void updateWhiteBalanceButtonsImage();
  void updateAutoModeState();
  void updateEVUI();

  void showFocusPanel();
  void showExposurePanel();
  void showWhiteBalancePanel();
  void showEVPanel();
  void showZoomPanel();
  std::vector<PXSliderValueEntry> generateExposureDurationLevelsArray() const;
  std::vector<PXSliderValueEntry> generateISOLevelsArray() const;

  void focusSliderAction(ui::Control& sender);
  void focusAutoButtonAction(ui::Control& sender);
  void focusLockButtonAction(ui::Control& sender);
  void exposureDurationSliderAction(ui::Control& sender);
  void ISOSliderAction(ui::Control& sender);
  void exposureAutoButtonAction(ui::Control& sender);
  void exposureLockButtonAction(ui::Control& sender);
  void whiteBalanceAutoButtonAction(ui::Control& sender);
  void whiteBalanceLockButtonAction(ui::Control& sender);
  void whiteBalanceSliderTemperatureAction(ui::Control& sender);
  void whiteBalanceSliderTintAction(ui::Control& sender);
  void EVSliderAction(ui::Control& sender);
  void zoomSliderAction(ui::Control& sender);
  void setWhiteBalance();

  // run in this order by reset()
  void resetCameraDevice();
  void resetState();
  void resetUI();
  // The device takes a focus point and focuses continuously by itself.
  bool cameraSupportFocusCapable() const;

  // The open panel's controls (none while it is closed).
  std::shared_ptr<ui::Button> focusAutoButton() const { return focusAutoButton_.lock(); }
  std::shared_ptr<ui::Button> focusLockButton() const { return focusLockButton_.lock(); }
  std::shared_ptr<PXSlider> focusSlider() const { return focusSlider_.lock(); }
  std::shared_ptr<ui::Button> exposureAutoButton() const { return exposureAutoButton_.lock(); }
  std::shared_ptr<ui::Button> exposureLockButton() const { return exposureLockButton_.lock(); }
  std::shared_ptr<PXSlider> exposureDurationSlider() const { return exposureDurationSlider_.lock(); }
  std::shared_ptr<PXSlider> ISOSlider() const { return ISOSlider_.lock(); }
  std::shared_ptr<ui::Button> whiteBalanceAutoButton() const { return whiteBalanceAutoButton_.lock(); }
  std::shared_ptr<ui::Button> whiteBalanceLockButton() const { return whiteBalanceLockButton_.lock(); }
  std::shared_ptr<PXSlider> whiteBalanceTemperatureSlider() const { return whiteBalanceTemperatureSlider_.lock(); }
  std::shared_ptr<PXSlider> whiteBalanceTintSlider() const { return whiteBalanceTintSlider_.lock(); }
  std::shared_ptr<PXSlider> EVSlider() const { return EVSlider_.lock(); }
  std::shared_ptr<PXSlider> zoomSlider() const { return zoomSlider_.lock(); }
  // ---- end of manual focus, exposure, white balance and zoom

  // ---- state, for the screen's users and tests
  const PXCameraLayout& layout() const { return layout_; }
  // As the main thread has been told them.
  bool isDeviceAuthorized() const { return deviceAuthorized_; }
  bool isSessionRunningAndDeviceAuthorized() const;
  // What another thread has learnt and is about to hand to the main thread.
  enum class HandOff {
    Running,        // the session's running state, on its notification thread
    PresentValues,  // the device's values as the screen starts to observe it
    RuntimeError,   // the reason the session stopped, on the session queue
  };
  // Runs on that thread just before each hand-off: a test holds it there to
  // let something else reach the main thread first. Set before the screen
  // appears.
  void setHandOffHook(std::function<void(HandOff)> hook) { handOffHook_ = std::move(hook); }
  bool isFrontCamera() const { return isFrontCamera_; }
  int interfaceOrientation() const { return interfaceOrientation_; }
  void setInterfaceOrientation(int orientation) { interfaceOrientation_ = orientation; }
  bool isCleaned() const { return cleaned_; }
  // From the shutter until the still has been handed over (or none came).
  bool isTakingPhoto() const override { return stillsUnderWay_ > 0; }
  // The backend's longest still, then its JPEG encoded, decoded and handed
  // over through the main queue (seconds at 12 megapixels).
  double longestPhotoWaitSeconds() const override { return capture::kStillMaxSeconds + 5; }
  void stopForExit() override { clean(); }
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
  // The control panel of an item, built anew each time it opens.
  virtual std::shared_ptr<ui::View> makeControlPanel(PXCameraControlItem& item);
  // A live device value changed (on the main thread).
  virtual void deviceValueChanged(const capture::Change& change);

 private:
  std::shared_ptr<PXCameraViewController> self();
  void itemDown(PXCameraControlItem& item, bool& panelFlag);
  void itemUp(PXCameraControlItem& item, bool panelFlag);
  bool* flagOf(const PXCameraControlItem& item);
  void observeDevice(const std::shared_ptr<capture::Device>& device);  // session queue
  void unobserveDevice();                                              // session queue
  void handOver(std::shared_ptr<gfx::Image> photo);
  void fadeOut();
  // The shutter and the switch follow the session's running state and the
  // access answer, both as the main thread has been told them.
  void updateButtonsEnabled();
  // Enabled or not, and looking it.
  static void setButtonActive(ui::Button& button, bool active);
  // The camera failed to open (the reason), or access was granted (nullopt):
  // the alert with the reason once both are known.
  void cameraCannotOpen(std::optional<std::string> reason);
  // No camera at all: nothing to set and nothing to take, and the alert.
  void noCameraFound();
  // The switch between cameras shown while there is a front and a back one.
  void updateChangeCameraButton(const std::vector<std::shared_ptr<capture::Device>>& devices);
  bool noCamera_ = false;
  bool accessAnswered_ = false;
  std::optional<std::string> openFailure_;
  // The running camera failed (the reason) or gives its picture again
  // (nullopt): an alert tells the failure, once until the camera is back,
  // and leaves when it is.
  void sessionRuntimeError(std::optional<std::string> reason);
  std::shared_ptr<ui::AlertView> runtimeErrorAlert_;
  // The self-timer's and the pickers' parts of resetState and resetUI.
  void resetTimerState();
  void resetFlashAndTimerUI();

  // The side of the input in use, written on the session queue as it changes.
  std::atomic<bool> isFrontCamera_{false};
  std::atomic<int> interfaceOrientation_{1};
  // Main-thread copies of what the buttons follow: each is posted here raw
  // by the thread that hears it, so neither is read on the other's thread.
  bool deviceAuthorized_ = false;
  bool sessionRunning_ = false;
  std::function<void(HandOff)> handOffHook_;
  std::shared_ptr<dispatch::Queue> sessionQueue_;
  std::shared_ptr<capture::Session> session_;
  // Written on the session queue; the mutex lets the main thread read it.
  mutable std::mutex inputMutex_;
  std::shared_ptr<capture::DeviceInput> videoDeviceInput_;
  std::shared_ptr<capture::StillOutput> stillImageOutput_;
  std::optional<fnd::NotificationCenter::Token> runtimeErrorHandlingObserver_;
  std::optional<fnd::NotificationCenter::Token> deviceRecoveredObserver_;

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
  // Main thread only.
  int stillsUnderWay_ = 0;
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

  // The preview's touches place the focus and exposure targets.
  void processOneFingerTouchBegan_withEvent(const std::shared_ptr<ui::Touch>& touch, const ui::Event& event);
  void processOneFingerTouchMoved_withEvent(const std::shared_ptr<ui::Touch>& touch, const ui::Event& event);
  void processOneFingerTouchEnded_withEvent(const std::shared_ptr<ui::Touch>& touch, const ui::Event& event);
  void processTwoFingersTouchesBeganTouch1_touch2_withEvent(const std::shared_ptr<ui::Touch>& touch1,
                                                            const std::shared_ptr<ui::Touch>& touch2,
                                                            const ui::Event& event);
  void processTwoFingersTouchesMovedTouch1_touch2_withEvent(const std::shared_ptr<ui::Touch>& touch1,
                                                            const std::shared_ptr<ui::Touch>& touch2,
                                                            const ui::Event& event);
  void processTwoFingersTouchesEndedTouch1_touch2_withEvent(const std::shared_ptr<ui::Touch>& touch1,
                                                            const std::shared_ptr<ui::Touch>& touch2,
                                                            const ui::Event& event);
  void processTouchesCancelled();
  // Place a target with its centre at p (in the preview) and send its point
  // of interest to the device; hiding takes the icon off the screen and
  // sends nothing.
  void showFocusExposureIconViewAt(gfx::Point p);
  void showFocusIconViewAt(gfx::Point p);
  void showExposureIconViewAt(gfx::Point p);
  void hideFocusExposureIconView();
  void hideFocusIconView();
  void hideExposureIconView();
  // Two targets whose centres lie within 20 points become one, at the focus
  // target's centre.
  void closeEnoughToCombine();

  // The target icons (none before their first use); on screen while in the
  // preview.
  std::shared_ptr<ui::ImageView> focusExposureIconView() const { return focusExposureIconView_; }
  std::shared_ptr<ui::ImageView> focusIconView() const { return focusIconView_; }
  std::shared_ptr<ui::ImageView> exposureIconView() const { return exposureIconView_; }
  bool isTargetOnScreen(const std::shared_ptr<ui::ImageView>& icon) const;
  // The last points of interest sent, in the device's space (0 to 1).
  gfx::Point focusExposurePoint() const { return focusExposurePoint_; }
  gfx::Point focusPoint() const { return focusPoint_; }
  gfx::Point exposurePoint() const { return exposurePoint_; }
  std::shared_ptr<ui::Touch> touchInFocusIconView() const { return touchInFocusIconView_; }
  std::shared_ptr<ui::Touch> touchInExposureIconView() const { return touchInExposureIconView_; }
  enum class TouchTarget { FocusExposure, Focus, Exposure };

 private:
  void accelerometerDidUpdate(const motion::Acceleration& acceleration);

  std::shared_ptr<motion::MotionManager> motionManager_;
  std::shared_ptr<AccelerometerFilter> accelerometerFilter_;
  double UIItemsRotateRadian_ = 0;
  std::vector<std::weak_ptr<ui::View>> turnedViews_;

  // The touches of the preview in this event: all of its fingers when it
  // takes several, else only the one it hears.
  ui::TouchSet previewTouches(const ui::TouchSet& touches, const ui::Event& event) const;
  gfx::Point locationInPreview(const ui::Touch& touch) const;
  void moveOneFinger(const std::shared_ptr<ui::Touch>& touch);
  // False when the mode has no two targets to move (logged where unexpected).
  bool moveTwoFingers(const std::shared_ptr<ui::Touch>& touch1, const std::shared_ptr<ui::Touch>& touch2);
  // Only a target on screen can be touched.
  bool touchesTargetIcon(const std::shared_ptr<ui::ImageView>& icon, gfx::Point p) const;
  void showTargetAt(TouchTarget target, gfx::Point p);

  std::shared_ptr<ui::ImageView> focusExposureIconView_, focusIconView_, exposureIconView_;
  gfx::Point focusExposurePoint_{0.5, 0.5}, focusPoint_{0.5, 0.5}, exposurePoint_{0.5, 0.5};
  std::shared_ptr<ui::Touch> touchInFocusIconView_, touchInExposureIconView_;

  // ---- manual focus, exposure, white balance and zoom
  // The device of the current input, or nullptr.
  std::shared_ptr<capture::Device> currentDevice() const;
  // Queues `change` on the session queue inside the device's configuration
  // lock (a failed lock is logged and changes nothing).
  void configureDevice(std::function<void(capture::Device&)> change);
  void setItemImage(PXCameraControlItem& item, const char* name);
  std::shared_ptr<ui::View> makeFocusPanel();
  std::shared_ptr<ui::View> makeExposurePanel();
  std::shared_ptr<ui::View> makeWhiteBalancePanel();
  std::shared_ptr<ui::View> makeEVPanel();
  std::shared_ptr<ui::View> makeZoomPanel();
  template <class Action>
  std::shared_ptr<ui::Button> addPanelButton(ui::View& panel, double x, double y, Action action);
  template <class Action>
  std::shared_ptr<PXSlider> addPanelSlider(ui::View& panel, const gfx::Rect& frame, Action action);
  // What a control does to the touch targets: a combined target parts (the
  // other control's half stays), or this control's own target is hidden.
  void splitCombinedTarget(bool keepFocusIcon);
  void releaseFocusTarget();
  void releaseExposureTarget(bool loneTargetToo);

  int cameraFocusExposureMode_ = kPXCameraFocusExposureAuto;
  int cameraFocusMode_ = kPXCameraFocusModeAuto;
  int cameraExposureMode_ = kPXCameraExposureModeAuto;
  int cameraWhiteBalanceMode_ = kPXCameraWhiteBalanceModeAuto;
  std::weak_ptr<ui::Button> focusAutoButton_, focusLockButton_, exposureAutoButton_, exposureLockButton_,
      whiteBalanceAutoButton_, whiteBalanceLockButton_;
  std::weak_ptr<PXSlider> focusSlider_, exposureDurationSlider_, ISOSlider_, whiteBalanceTemperatureSlider_,
      whiteBalanceTintSlider_, EVSlider_, zoomSlider_;
  // ---- end of manual focus, exposure, white balance and zoom
};
