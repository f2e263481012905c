/*
 * Drives a full-screen camera: it lays out the preview, control bar and main bar for the device's
 * sensor shape, runs a capture session, and hands the finished photo or a cancel to the delegate.
 * loadView builds the views, viewDidLoad queues the session's setup, and viewWillAppear attaches
 * the observers and starts the session. Session work goes through sessionQueue_ while views and
 * button state change on the main thread, so results hop there, mostly through weak pointers.
 * cleaned_ marks a closed screen, and late blocks check it before touching the views. clean tears
 * down in two stages, first on the main thread and then on the session queue.
 */
#include "camera/camera_view_controller.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "controls/expandable_group.h"
#include "engine/core_data_manager.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/capture/backend_choice.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/app_delegate.h"

namespace {

// A function-local static is built on first use, so the override can be set from other static
// initialisers. One value serves the whole process, and an empty optional means the real device
// name applies.
std::optional<std::string>& modelOverride() {
  static std::optional<std::string> model;
  return model;
}

// substr clamps the length, so a text shorter than the prefix simply compares unequal; no length
// check is needed before calling.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Only the ratio of the two sides matters to the layout: this one gives 2448 / 3264 = 0.75, the
// small one 1936 / 2592, about 0.747.
const gfx::Size kLargeSensor{3264, 2448};
const gfx::Size kSmallSensor{2592, 1936};

// The contexts that tell the observations apart.
int kRunningContext, kCapturingContext, kDeviceContext;

// The order fixes the slots: deviceObservations_[i] holds the observation for kDeviceKeys[i], so a
// key added here needs a slot there and a present value in observeDevice.
constexpr std::array<capture::Key, 6> kDeviceKeys{
    capture::Key::LensPosition,       capture::Key::ExposureDuration,     capture::Key::ISO,
    capture::Key::ExposureTargetBias, capture::Key::ExposureTargetOffset, capture::Key::WhiteBalanceGains};

}  // namespace

// Picks a sensor by model prefix, and by screen size in pixels where the prefix is not enough. The
// comma in a prefix ends the number, so "iPhone3," does not match a name such as "iPhone30,1". The
// first match wins, and an unknown name ends at the small sensor.
gfx::Size cameraSensorSize(const std::string& model, double pixelWidth, double pixelHeight) {
  if (startsWith(model, "iPhone3,")) return kSmallSensor;
  for (const char* prefix : {"iPhone4,", "iPhone5,", "iPhone6,"}) {
    if (startsWith(model, prefix)) return kLargeSensor;
  }
  if (startsWith(model, "iPhone7,") && ((pixelWidth == 750 && pixelHeight == 1334) ||
                                        (pixelWidth == 1242 && pixelHeight == 2208))) {
    return kLargeSensor;
  }
  // Catches other iPhone names by screen alone. Both comparisons are strict, so a screen of
  // exactly 750 by 1334 pixels does not pass here.
  if (startsWith(model, "iPhone") && pixelWidth > 750 && pixelHeight > 1334) return kLargeSensor;
  if (startsWith(model, "iPod5,")) return kSmallSensor;
  // strtof reads the digits after "iPad" and, in the C locale, stops at the comma: "iPad4,1" gives
  // 4 and the small sensor, "iPad5,3" gives 5 and the large one. With no digits it gives 0, hence
  // the small sensor.
  if (startsWith(model, "iPad")) return std::strtof(model.c_str() + 4, nullptr) > 4 ? kLargeSensor : kSmallSensor;
  return kSmallSensor;
}

// Works in pixels and divides by scale at the end, so edges fall on whole pixels wherever the
// inputs do. For 375 by 667 points at scale 2 with the large sensor, P is 750 / 0.75 = 1000
// pixels, a preview 500 points high. 334 pixels remain, enough for two bars of 100, so the control
// bar starts at 500, the main bar at 550, and the main bar is 117 high.
PXCameraLayout cameraLayout(double width, double height, double scale, gfx::Size sensor) {
  PXCameraLayout l;
  double P = std::floor(width * scale / (sensor.height / sensor.width) + 0.5);
  // A preview taller than the screen is cut to the screen, which leaves R at 0 rather than
  // negative.
  P = std::min(P, height * scale);
  l.cameraPreviewViewHeight = P / scale;
  l.controlBarHeight = 50;
  l.controlBarHeightInPixel = 50 * scale;
  const double C = l.controlBarHeightInPixel;
  const double R = height * scale - P;
  if (R - C >= C) {
    l.controlBarY = P / scale;
    l.mainBarY = (P + C) / scale;
    l.mainBarHeight = (R - C) / scale;
  } else {
    // Too little room below the preview, so the control bar overlaps its bottom edge and the main
    // bar takes all that is left. For 320 by 480 points at scale 2 with the small sensor, P is 857
    // and R is 103: the control bar starts at 378.5, the main bar at 428.5 with a height of 51.5.
    l.controlBarY = (P - C) / scale;
    l.mainBarY = P / scale;
    l.mainBarHeight = R / scale;
  }
  return l;
}

// Maps the interface orientation to the tag put on the photo. The front camera gets mirrored tags,
// and for 3 and 4 its up and down are also swapped against the back camera. A value outside 1 to 4
// gives plain Up for either camera.
gfx::Orientation cameraPhotoOrientation(int interfaceOrientation, bool frontCamera) {
  using O = gfx::Orientation;
  switch (interfaceOrientation) {
    case 1: return frontCamera ? O::RightMirrored : O::Right;
    case 2: return frontCamera ? O::LeftMirrored : O::Left;
    case 3: return frontCamera ? O::DownMirrored : O::Up;
    case 4: return frontCamera ? O::UpMirrored : O::Down;
    default: return O::Up;
  }
}

// ---- PXCameraContainerView

std::shared_ptr<ui::View> PXCameraContainerView::hitTest(gfx::Point point, const ui::Event* event) {
  // Returning no view makes the whole screen ignore touches; changeCamera relies on this while the
  // inputs are being swapped.
  if (!allowInteraction_) return nullptr;
  // An open picker closes as soon as a touch lands outside it. The touch is not swallowed: it goes
  // on to the normal hit test, so the same tap can also press a button. Either group may be null,
  // as the flash picker is made later than the views.
  for (const auto& group : {flashExpandableGroup(), timerExpandableGroup()}) {
    if (!group || group->isCollapsed()) continue;
    const gfx::Point inside = convertPointToView(point, group.get());
    const gfx::Rect b = group->bounds();
    // The right and bottom edges count as outside, so a point at x = maxX collapses the group.
    if (inside.x < b.minX() || inside.x >= b.maxX() || inside.y < b.minY() || inside.y >= b.maxY()) group->collapse();
  }
  return ui::View::hitTest(point, event);
}

// ---- PXCameraViewController

PXCameraViewController::PXCameraViewController() = default;

// Covers a screen that goes away without clean having run; the preview view is null if loadView
// was not reached.
PXCameraViewController::~PXCameraViewController() {
  if (cameraPreviewView_) cameraPreviewView_->setRunning(false);
}

// Takes effect at the next layout calculation, so it has to be set before loadView; views already
// built keep their frames.
void PXCameraViewController::setDeviceModelNameOverride(std::optional<std::string> model) {
  modelOverride() = std::move(model);
}

// shared_from_this needs a shared_ptr that already owns the controller, so this cannot be called
// from the constructor or the destructor.
std::shared_ptr<PXCameraViewController> PXCameraViewController::self() {
  return std::static_pointer_cast<PXCameraViewController>(shared_from_this());
}

// The session queue replaces the input while the main thread reads it, hence the lock. The caller
// gets its own shared_ptr, so the input stays alive after the lock is released, even if a switch
// follows.
std::shared_ptr<capture::DeviceInput> PXCameraViewController::videoDeviceInput() const {
  std::lock_guard lock(inputMutex_);
  return videoDeviceInput_;
}

bool PXCameraViewController::isSessionRunningAndDeviceAuthorized() const {
  return sessionRunning_ && deviceAuthorized_;
}

// The position is a preference only: without a match the first camera is returned, and null comes
// back only when there is no camera. Callers must therefore check the position of what they got.
std::shared_ptr<capture::Device> PXCameraViewController::deviceWithMediaType_preferringPosition(
    capture::Position position) {
  const auto devices = capture::devices();
  for (const auto& device : devices) {
    if (device->position() == position) return device;
  }
  return devices.empty() ? nullptr : devices.front();
}

void PXCameraViewController::loadView() {
  const ui::ScreenProfile screen = ui::mainScreen();
  cameraContainerView_ =
      std::make_shared<PXCameraContainerView>(gfx::makeRect(0, 0, screen.size.width, screen.size.height));
  cameraContainerView_->setBackgroundColor(gfx::Color::white(0.2));
  setView(cameraContainerView_);
  // Has to come before the views are made, since they take their frames from layout_. The
  // container has to exist first too, because each create method adds its views to it.
  calculateLayoutOfCameraViews();
  createCameraPreviewView();
  createControlBar();
  if (auto app = appDelegate()) {
    app->addObserver_action_forEvent(self(), &PXCameraViewController::applicationDidBecomeActive,
                                     PXAppEventDidBecomeActive);
  }
  createMainBar();
  createChangeCameraButton();
  UIItemsRotateRadian_ = 0;
  interfaceOrientation_ = 1;
  startDetectInterfaceOrientation();
}

// The sensor choice compares pixels, so the screen's point size is multiplied by scale for it,
// while cameraLayout takes points and does its own scaling.
void PXCameraViewController::calculateLayoutOfCameraViews() {
  const ui::ScreenProfile screen = ui::mainScreen();
  const double W = screen.size.width, H = screen.size.height, s = screen.scale;
  const std::string model = modelOverride() ? *modelOverride() : deviceModelName();
  layout_ = cameraLayout(W, H, s, cameraSensorSize(model, W * s, H * s));
}

void PXCameraViewController::createCameraPreviewView() {
  const double W = ui::mainScreen().size.width;
  cameraPreviewView_ = std::make_shared<PXCameraPreviewView>(gfx::makeRect(0, 0, W, layout_.cameraPreviewViewHeight));
  cameraPreviewView_->setMultipleTouchEnabled(true);
  cameraPreviewView_->setDelegate(std::static_pointer_cast<PXCameraPreviewViewDelegate>(self()));
  cameraContainerView_->addSubview(cameraPreviewView_);
}

void PXCameraViewController::createControlBar() {
  const double W = ui::mainScreen().size.width;
  controlBar_ = std::make_shared<ui::View>(gfx::makeRect(0, layout_.controlBarY, W, 50));
  controlBar_->setBackgroundColor(gfx::Color::rgb(0.1, 0.1, 0.1));
  // The items take 60 + 80 + 60 + 60 + 60 = 320 points, and the rest is split into five gaps, one
  // before each group and none after the last. At a width of 375 the gap is 11: focus starts at
  // 11, shutter at 82, ISO at 122, EV at 173, white balance at 244 and zoom at 315, ending at 375.
  const double g = (W - 320) / 5;
  using T = PXCameraViewController;
  auto make = [&](double x, double width, const char* icon, int type, const char* text,
                  void (T::*down)(ui::Control&), void (T::*up)(ui::Control&)) {
    auto item = std::make_shared<PXCameraControlItem>(gfx::makeRect(x, 0, width, 50));
    item->setIcon(ui::imageNamed(icon));
    item->setType(type);
    // A null text leaves the label alone, which the focus item uses; an empty string clears it.
    if (text && item->textLabel()) item->textLabel()->setText(text);
    item->addTarget(self(), down, ui::ControlEvent::TouchDown);
    // Release outside the item counts as well. Without it, a finger sliding off would leave the
    // item highlighted after its panel has closed.
    item->addTarget(self(), up, ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    controlBar_->addSubview(item);
    return item;
  };
  focusItem_ = make(g, 60, "cam_focus_auto", PXCameraControlItem::kTypeValue, nullptr, &T::focusItemDownAction,
                    &T::focusItemUpAction);
  focusItem_->setMinValue(0);
  focusItem_->setMaxValue(1);
  focusItem_->setValue(0.5);
  const double shutterX = g + 60 + g;
  exposureDurationItem_ = make(shutterX, 40, "cam_ed_auto", PXCameraControlItem::kTypeText, "",
                               &T::exposureItemDownAction, &T::exposureItemUpAction);
  // Sits against the exposure duration item without a gap and shares its two handlers, since both
  // belong to one panel.
  ISOItem_ = make(shutterX + 40, 40, "cam_iso_auto", PXCameraControlItem::kTypeText, "", &T::exposureItemDownAction,
                  &T::exposureItemUpAction);
  const double evX = shutterX + 80 + g;
  EVItem_ = make(evX, 60, "cam_ev", PXCameraControlItem::kTypeText, "0EV", &T::EVItemDownAction, &T::EVItemUpAction);
  const double wbX = evX + 60 + g;
  whiteBalanceItem_ = make(wbX, 60, "cam_wb_auto", PXCameraControlItem::kTypeText, "",
                           &T::whiteBalanceItemDownAction, &T::whiteBalanceItemUpAction);
  zoomItem_ = make(wbX + 60 + g, 60, "cam_zoom", PXCameraControlItem::kTypeText, "1.0x", &T::zoomItemDownAction,
                   &T::zoomItemUpAction);
  cameraContainerView_->addSubview(controlBar_);
}

void PXCameraViewController::createMainBar() {
  const double W = ui::mainScreen().size.width;
  const double M = layout_.mainBarHeight;
  mainBar_ = std::make_shared<ui::View>(gfx::makeRect(0, layout_.mainBarY, W, M));
  mainBar_->setBackgroundColor(gfx::Color::white(0));
  using T = PXCameraViewController;

  auto closeImage = ui::imageNamed("close");
  buttonClose_ = std::make_shared<ui::Button>(gfx::makeRect(10, (M - 50) / 2, 50, 50));
  buttonClose_->setImage(closeImage, ui::ControlState::Normal);
  buttonClose_->addTarget(self(), &T::closeCamera, ui::ControlEvent::TouchUpInside);
  mainBar_->addSubview(buttonClose_);

  // The shutter image follows the bar's height M: 117 takes "cam_snap_150", 51.5 takes
  // "cam_snap_88". The name is kept in a member as well as used here.
  shutterImageName_ = M > 400 ? "cam_snap_300" : M < 60 ? "cam_snap_88" : "cam_snap_150";
  auto shutterImage = ui::imageNamed(shutterImageName_);
  // A missing image gives a button of zero size, and the positions worked out from it below still
  // hold.
  const gfx::Size shutter = shutterImage ? shutterImage->size() : gfx::Size{0, 0};
  const double shutterX = (W - shutter.width) / 2;
  buttonTakePhoto_ =
      std::make_shared<ui::Button>(gfx::makeRect(shutterX, (M - shutter.height) / 2, shutter.width, shutter.height));
  buttonTakePhoto_->setImage(shutterImage, ui::ControlState::Normal);
  buttonTakePhoto_->addTarget(self(), &T::snapStillImage, ui::ControlEvent::TouchUpInside);
  mainBar_->addSubview(buttonTakePhoto_);

  const double closeWidth = closeImage ? closeImage->size().width : 0;
  // G is half the gap between the close image's right edge and the shutter's left edge, so the
  // auto button is centred in that gap. With a width of 375, a shutter 75 wide and a close image
  // 50 wide, shutterX is 150, G is 45 and the auto button starts at 80.
  const double G = (shutterX - (closeWidth + 10)) / 2;
  buttonAuto_ = std::make_shared<ui::Button>(gfx::makeRect(closeWidth + 10 + G - 25, (M - 50) / 2, 50, 50));
  buttonAuto_->setImage(ui::imageNamed("cam_auto_highlight"), ui::ControlState::Normal);
  buttonAuto_->addTarget(self(), &T::autoButtonAction, ui::ControlEvent::TouchUpInside);
  mainBar_->addSubview(buttonAuto_);
  cameraContainerView_->addSubview(mainBar_);

  // Placed in the container's coordinates, hence mainBarY in the frame, and added to the container
  // rather than to the bar, because it opens upward past the bar's top edge.
  timerExpandableGroup_ = PXExpandableGroup::initWithCollapseFrame_expandDirection(
      gfx::makeRect(shutterX + shutter.width + G - 20, layout_.mainBarY + (M - 50) / 2, 50, 50), kPXExpandDirectionUp);
  for (const char* name : {"cam_timer", "cam_timer_3", "cam_timer_5", "cam_timer_7", "cam_timer_10"}) {
    timerExpandableGroup_->addItem(name);
  }
  timerExpandableGroup_->setCurrentItem("cam_timer");
  timerExpandableGroup_->addTarget(self(), &T::timerExpandableGroupValueChangedAction, ui::ControlEvent::ValueChanged);
  cameraContainerView_->addSubview(timerExpandableGroup_);
  // The container needs the group so that its hitTest can collapse it on a touch elsewhere.
  cameraContainerView_->setTimerExpandableGroup(timerExpandableGroup_);
}

void PXCameraViewController::createChangeCameraButton() { updateChangeCameraButton(capture::devices()); }

// Can be called again whenever the camera list changes: the button exists only while there is both
// a front and a back camera. It runs first with the list known at loadView and again once the
// session queue has refreshed it.
void PXCameraViewController::updateChangeCameraButton(const std::vector<std::shared_ptr<capture::Device>>& devices) {
  bool front = false, back = false;
  for (const auto& device : devices) {
    front = front || device->position() == capture::Position::Front;
    back = back || device->position() == capture::Position::Back;
  }
  if (!front || !back) {
    if (buttonChangeCamera_) buttonChangeCamera_->removeFromSuperview();
    buttonChangeCamera_.reset();
    return;
  }
  // A button already there is kept, along with its enabled state, instead of a second one being
  // stacked on it.
  if (buttonChangeCamera_) return;
  const double W = ui::mainScreen().size.width;
  buttonChangeCamera_ = std::make_shared<ui::Button>(gfx::makeRect(W - 58, 8, 50, 50));
  buttonChangeCamera_->setBackgroundColor(gfx::Color::white(0, 0.6));
  // Half of the 50-point side, which makes the button a circle.
  buttonChangeCamera_->setCornerRadius(25);
  buttonChangeCamera_->setImage(ui::imageNamed("change_camera"), ui::ControlState::Normal);
  buttonChangeCamera_->addTarget(self(), &PXCameraViewController::changeCamera, ui::ControlEvent::TouchUpInside);
  cameraContainerView_->addSubview(buttonChangeCamera_);
}

// Creates the session here but leaves choosing and opening the camera to the session queue. The
// block queued here must run before the one from viewWillAppear, which uses the input and the
// output it sets.
void PXCameraViewController::viewDidLoad() {
  session_ = capture::Session::create();
  if (session_->canSetSessionPreset(capture::Preset::Photo)) session_->setSessionPreset(capture::Preset::Photo);
  cameraPreviewView_->setSession(session_);
  checkDeviceAuthorizationStatus();
  sessionQueue_ = dispatch::Queue::create(kSessionQueueLabel);
  auto me = self();
  // The block holds the screen strongly, so session_ and the other members outlive it; the hops to
  // the main thread hold it weakly, so a closed screen is not kept alive for them.
  sessionQueue_->async([me] {
    // A webcam may have been plugged in or out since the screen last opened.
    capture::refreshCameras();
    {
      std::weak_ptr<PXCameraViewController> weak = me;
      dispatch::mainQueue()->async([weak, devices = capture::devices()] {
        auto self = weak.lock();
        if (!self || self->cleaned_) return;
        self->updateChangeCameraButton(devices);
        if (devices.empty()) self->noCameraFound();
      });
    }
    // A webcam is a front camera, and may be the only one.
    auto device = deviceWithMediaType_preferringPosition(capture::Position::Back);
    std::string error;
    auto input = device ? capture::DeviceInput::create(device, &error) : nullptr;
    if (!input) fnd::logf("%s", error.empty() ? "no camera" : error.c_str());
    // Only a camera that exists but will not open is reported here. With no camera at all,
    // noCameraFound does the telling, so the user does not get two alerts.
    if (device && !input) {
      std::weak_ptr<PXCameraViewController> weak = me;
      dispatch::mainQueue()->async([weak, error] {
        if (auto self = weak.lock(); self && !self->cleaned_) self->cameraCannotOpen(error);
      });
    }
    if (input && me->session_->canAddInput(input)) {
      me->session_->addInput(input);
      {
        std::lock_guard lock(me->inputMutex_);
        me->videoDeviceInput_ = input;
      }
      me->isFrontCamera_ = device->position() == capture::Position::Front;
      std::weak_ptr<PXCameraViewController> weak = me;
      // Queued after the input has been stored, because reset reads it through videoDeviceInput to
      // decide whether the flash picker is shown.
      dispatch::mainQueue()->async([weak] {
        auto self = weak.lock();
        if (!self || self->cleaned_) return;
        self->createFlashButton();
        self->reset();
      });
    }
    auto output = capture::StillOutput::create();
    // If the output is refused, stillImageOutput_ stays null: snap then returns at once and
    // viewWillAppear skips the capturing observer.
    if (me->session_->canAddOutput(output)) {
      me->session_->addOutput(output);
      me->stillImageOutput_ = output;
    }
  });
}

void PXCameraViewController::checkDeviceAuthorizationStatus() {
  std::weak_ptr<PXCameraViewController> weak = self();
  // The answer comes on the backend's queue and only passes through it: the
  // screen is never released off the main thread, and what the answer means
  // for the buttons is worked out there, beside the session's running state.
  capture::requestAccess([weak](bool granted) {
    dispatch::mainQueue()->async([weak, granted] {
      if (auto self = weak.lock()) {
        self->accessAnswered_ = true;
        self->deviceAuthorized_ = granted;
        // Passes no new reason: it only releases a failure that arrived before the answer. A
        // failure that arrives later finds accessAnswered_ set and is shown by its own call.
        if (granted) self->cameraCannotOpen(std::nullopt);
        self->updateButtonsEnabled();
      }
      // Outside the check on the screen, so a refusal is told even if the screen has gone in the
      // meantime.
      if (!granted) {
        auto alert = std::make_shared<ui::AlertView>(
            "ERROR", "Fotavia doesn't have permission to use Camera, please change privacy settings.", "OK", "",
            [](ui::AlertView&, int) {});
        alert->show();
      }
    });
  });
}

// Joins two events that can come in either order, the failure to open and the access answer. A
// call with a reason stores it; a call without one just tries again. For example, a failure first
// is stored and returns silently, then a granted answer calls again and the alert appears.
void PXCameraViewController::cameraCannotOpen(std::optional<std::string> reason) {
  if (reason) openFailure_ = std::move(*reason);
  // Told once both are known, and not when access itself was refused (that
  // has its own alert).
  if (!accessAnswered_ || !openFailure_ || !deviceAuthorized_) return;
  std::string text = "The camera cannot be used: " + *openFailure_ + ".";
  // Emptied before showing, so one failure gives one alert and a later failure can be told again.
  openFailure_.reset();
  auto alert = std::make_shared<ui::AlertView>("ERROR", text, "OK", "", [](ui::AlertView&, int) {});
  alert->show();
}

void PXCameraViewController::noCameraFound() {
  // Remembered because updateButtonsEnabled runs again on later changes and would otherwise turn
  // the shutter back on.
  noCamera_ = true;
  for (const auto& item : {focusItem_, exposureDurationItem_, ISOItem_, EVItem_, whiteBalanceItem_, zoomItem_})
    item->setAlpha(0);
  buttonAuto_->setHidden(true);
  timerExpandableGroup_->setHidden(true);
  setButtonActive(*buttonTakePhoto_, false);
  cameraCannotOpen("no webcam was found");
}

// A reason reports a failure, and nullopt reports a recovery. runtimeErrorAlert_ is also the mark
// that the failure has been told: it stays set after the user dismisses the alert, so repeated
// errors do not bring up another until a recovery clears it.
void PXCameraViewController::sessionRuntimeError(std::optional<std::string> reason) {
  if (!reason) {
    // Clicking the button takes the alert down as the user would; one already dismissed is only
    // forgotten.
    if (runtimeErrorAlert_ && runtimeErrorAlert_->isVisible()) runtimeErrorAlert_->clickButtonAtIndex(0);
    runtimeErrorAlert_.reset();
    return;
  }
  if (runtimeErrorAlert_) return;  // told already; the camera has not come back since
  runtimeErrorAlert_ = std::make_shared<ui::AlertView>(
      "ERROR", "The camera stopped: " + *reason + ". The picture comes back when the camera does.", "OK", "",
      [](ui::AlertView&, int) {});
  runtimeErrorAlert_->show();
}

void PXCameraViewController::setButtonActive(ui::Button& button, bool active) {
  button.setEnabled(active);
  button.setAlpha(active ? 1 : kInactiveButtonAlpha);
}

// Works the buttons out afresh from the current state, so the access answer and the running state
// may arrive in either order. With access granted and the session stopped both buttons are off,
// and the later change to running turns them on.
void PXCameraViewController::updateButtonsEnabled() {
  // Until the screen is observed, neither input has been asked for: the
  // buttons keep how they were made.
  if (cleaned_ || !observing_) return;
  const bool enabled = sessionRunning_ && deviceAuthorized_;
  if (buttonChangeCamera_) setButtonActive(*buttonChangeCamera_, enabled);
  // The shutter has the extra condition because a session may be running without a camera to take
  // a picture with.
  setButtonActive(*buttonTakePhoto_, enabled && !noCamera_);
}

// Moves the live values to the given device; null just leaves nothing observed. It overwrites the
// stored observations, so the old device must go through unobserveDevice first, as changeCamera
// does.
void PXCameraViewController::observeDevice(const std::shared_ptr<capture::Device>& device) {
  observedDevice_ = device;
  if (!device) return;
  std::weak_ptr<PXCameraViewController> weak = self();
  for (size_t i = 0; i < kDeviceKeys.size(); ++i) {
    deviceObservations_[i] = device->addObserver(kDeviceKeys[i], &kDeviceContext, [weak](const capture::Change& c) {
      dispatch::mainQueue()->async([weak, c] {
        if (auto self = weak.lock(); self && !self->cleaned_) self->deviceValueChanged(c);
      });
    });
  }
  // A device that has settled since the screen last showed it reports no
  // change: the bar starts from its present values. They are read on the
  // queue the changes are told on, after the observations are in place, so
  // a change told before the read reaches the main thread before them and
  // one told after it, after them: the values shown last are the newest.
  device->queue()->async([weak, device, handOff = handOffHook_] {
    const auto now = [](capture::Key key, capture::Value value) {
      return capture::Change{key, value, value, &kDeviceContext};
    };
    // Built as changes whose old and new values are equal, so deviceValueChanged handles starting
    // values and live ones by the same path.
    const std::array<capture::Change, 6> present = {
        now(capture::Key::LensPosition, device->lensPosition()),
        now(capture::Key::ExposureDuration, device->exposureDuration()),
        now(capture::Key::ISO, device->ISO()),
        now(capture::Key::ExposureTargetBias, device->exposureTargetBias()),
        now(capture::Key::ExposureTargetOffset, device->exposureTargetOffset()),
        now(capture::Key::WhiteBalanceGains, device->deviceWhiteBalanceGains())};
    // The hook, when set, runs after the values are read and before they are sent to the main
    // thread, the gap in which a newer change could come in.
    if (handOff) handOff(HandOff::PresentValues);
    // All six values travel in one block, so no change queued on the main thread can fall between
    // them.
    dispatch::mainQueue()->async([weak, present] {
      for (const capture::Change& c : present) {
        if (auto self = weak.lock(); self && !self->cleaned_) self->deviceValueChanged(c);
      }
    });
  });
}

// Goes by observedDevice_ rather than the current input, since the input may already have been
// replaced. A second call finds it empty and does nothing.
void PXCameraViewController::unobserveDevice() {
  if (!observedDevice_) return;
  // A zero slot means no observation, so it is skipped, and each slot is zeroed once its observer
  // is removed.
  for (auto it = deviceObservations_.rbegin(); it != deviceObservations_.rend(); ++it) {
    if (*it) observedDevice_->removeObserver(*it);
    *it = 0;
  }
  observedDevice_.reset();
}

void PXCameraViewController::viewWillAppear(bool animated) {
  (void)animated;
  // The screen can appear more than once. observing_ keeps a second appearance from adding a
  // second set of observers, and a screen that has been cleaned is not started again.
  if (cleaned_ || observing_) return;
  observing_ = true;
  cameraPreviewView_->setRunning(true);
  auto me = self();
  std::weak_ptr<PXCameraViewController> weak = me;
  sessionQueue_->async([me, weak, handOff = handOffHook_] {
    // Only the running state itself is taken to the main thread: the access
    // answer may reach it before or after, and the buttons follow both there.
    me->runningObservation_ = me->session_->addObserver(
        capture::Key::Running, &kRunningContext, [weak, handOff](const capture::Change& c) {
          const bool running = std::get<bool>(c.newValue);
          if (handOff) handOff(HandOff::Running);
          // sessionRunning_ is written on the main thread, where updateButtonsEnabled reads it. No
          // check of cleaned_ is needed in this block because that method makes it.
          dispatch::mainQueue()->async([weak, running] {
            auto self = weak.lock();
            if (!self) return;
            self->sessionRunning_ = running;
            self->updateButtonsEnabled();
          });
        });
    if (me->stillImageOutput_) {
      me->capturingObservation_ = me->stillImageOutput_->addObserver(
          capture::Key::CapturingStill, &kCapturingContext, [weak](const capture::Change& c) {
            // The key changes at both ends of a capture; only the start blinks the preview,
            // otherwise each photo would blink twice.
            if (!std::get<bool>(c.newValue)) return;
            dispatch::mainQueue()->async([weak] {
              if (auto self = weak.lock(); self && !self->cleaned_) self->runStillImageCaptureAnimation();
            });
          });
    }
    auto input = me->videoDeviceInput();
    me->observeDevice(input ? input->device() : nullptr);
    auto session = me->session_;
    auto queue = me->sessionQueue_;
    auto& center = fnd::NotificationCenter::defaultCenter();
    // Passing the session as the sender limits this to errors of this screen's own session.
    me->runtimeErrorHandlingObserver_ = center.addObserver(
        capture::kSessionRuntimeErrorNotification, session.get(), [weak, queue, handOff](const fnd::Notification&) {
          queue->async([weak, handOff] {
            auto self = weak.lock();
            // The observer is let go on this queue: without it the screen has cleaned.
            if (!self || !self->runtimeErrorHandlingObserver_) return;
            // The restart is tried before the error is read, so what reaches the main thread
            // describes the session after the attempt. An empty reason then clears an alert still
            // standing.
            self->session_->startRunning();
            auto reason = self->session_->runtimeError();
            if (handOff) handOff(HandOff::RuntimeError);
            // Told on the main thread, which also lets go of the screen.
            dispatch::mainQueue()->async([self, reason = std::move(reason)] {
              if (!self->cleaned_) self->sessionRuntimeError(reason);
            });
          });
        });
    // Through the session queue as the failure is, so that a recovery never
    // reaches the main thread ahead of the failure it ends (the alert would
    // then stay on a camera that is back).
    me->deviceRecoveredObserver_ = center.addObserver(
        capture::kSessionDeviceRecoveredNotification, session.get(), [weak, queue](const fnd::Notification&) {
          queue->async([weak] {
            dispatch::mainQueue()->async([weak] {
              if (auto self = weak.lock(); self && !self->cleaned_) self->sessionRuntimeError(std::nullopt);
            });
          });
        });
    // Comes last, so the observers are in place for the first change to running; started earlier,
    // that change could be missed and the buttons stay off.
    session->startRunning();
  });
}

void PXCameraViewController::runStillImageCaptureAnimation() { cameraPreviewView_->blink(kFadeDuration); }

void PXCameraViewController::snap() {
  if (cleaned_ || !stillImageOutput_) return;
  std::weak_ptr<PXCameraViewController> weak = self();
  auto output = stillImageOutput_;
  // Counts stills asked for but not yet answered. It goes up here and down in the main-thread
  // block below, so it needs no lock.
  ++stillsUnderWay_;
  sessionQueue_->async([weak, output] {
    output->captureStill([weak](std::shared_ptr<const capture::Still> still) {
      // Nothing taken: the screen stays open.
      auto image = still ? still->image : nullptr;
      // Mirrored as the camera that took it: a switch tapped after the
      // shutter may have changed the input by the time the still arrives.
      const bool front = still && still->device && still->device->position() == capture::Position::Front;
      dispatch::mainQueue()->async([weak, image, front] {
        auto self = weak.lock();
        if (!self) return;
        // Lowered before the checks, so a still that failed or came after closing is counted off
        // too.
        --self->stillsUnderWay_;
        if (!image || self->cleaned_) return;
        self->handOver(image->withScaleAndOrientation(1.0, cameraPhotoOrientation(self->interfaceOrientation_, front)));
      });
    });
  });
}

// The animation holds the view itself and not the controller, so it can finish after the delegate
// has let go of the screen.
void PXCameraViewController::fadeOut() {
  auto view = cameraContainerView_;
  ui::animate(kFadeDuration, [view] { view->setAlpha(0); });
}

void PXCameraViewController::handOver(std::shared_ptr<gfx::Image> photo) {
  if (cleaned_) return;
  auto me = self();  // the delegate lets go of the screen
  fadeOut();
  // Sets cleaned_ before the delegate is called, so a second still or a tap on close finds the
  // screen closed, and the delegate hears of one outcome only.
  clean();
  if (auto delegate = this->delegate()) {
    delegate->imagePickerController_didFinishPickingMediaWithInfo(this, PXImagePickerInfo{std::move(photo), {}});
  }
}

// The cancelling counterpart of handOver: the same local hold on the screen, the same clean before
// the delegate is told, and no photo.
void PXCameraViewController::closeCamera(ui::Control&) {
  if (cleaned_) return;
  auto me = self();
  clean();
  fadeOut();
  if (auto delegate = this->delegate()) delegate->imagePickerControllerDidCancel(this);
}

// Runs once; later calls return at the first check. Buttons, preview, countdown and alert are
// stopped here on the main thread, while the session and its observers are left to the queued
// block. It needs the views from loadView to exist.
void PXCameraViewController::clean() {
  if (cleaned_) return;
  cleaned_ = true;
  buttonTakePhoto_->setEnabled(false);
  buttonClose_->setEnabled(false);
  if (buttonChangeCamera_) buttonChangeCamera_->setEnabled(false);
  cameraPreviewView_->setRunning(false);
  endDetectInterfaceOrientation();
  if (auto app = appDelegate()) app->removeObserver_forEvent(self(), PXAppEventDidBecomeActive);
  // No beep and no snap after the screen has closed.
  stopCountdown();
  disposeCountdownSound();
  if (runtimeErrorAlert_ && runtimeErrorAlert_->isVisible()) runtimeErrorAlert_->clickButtonAtIndex(0);
  runtimeErrorAlert_.reset();
  // Without viewDidLoad there is no queue, and so no session work to undo.
  if (!sessionQueue_) return;
  auto me = self();
  // Queued behind any setup or camera switch still waiting, so it also removes observers that such
  // a block has yet to add. The strong hold keeps the members alive until then.
  sessionQueue_->async([me] {
    me->session_->stopRunning();
    for (auto* observer : {&me->runtimeErrorHandlingObserver_, &me->deviceRecoveredObserver_}) {
      if (*observer) fnd::NotificationCenter::defaultCenter().removeObserver(**observer);
      observer->reset();
    }
    me->unobserveDevice();
    if (me->capturingObservation_) me->stillImageOutput_->removeObserver(me->capturingObservation_);
    // Zero means not observed, which is the case when the screen closes before it has appeared.
    if (me->runningObservation_) me->session_->removeObserver(me->runningObservation_);
    me->capturingObservation_ = me->runningObservation_ = 0;
    // The last hold on the screen may be this block: let it go on the main thread.
    dispatch::mainQueue()->async([me] {});
  });
}

// Swaps the input on the session queue and then resets the screen on the main thread. When the new
// camera cannot be used, the old input goes back in and the reset still runs.
void PXCameraViewController::changeCamera(ui::Control&) {
  if (cleaned_) return;
  // The reset after the switch sets the timer back to off: the countdown
  // goes too, as at a close, rather than snap with the other camera.
  stopCountdown();
  // Touches stay blocked until the last main-thread block of the switch, so a second tap cannot
  // queue another switch halfway through.
  cameraContainerView_->setAllowInteraction(false);
  auto me = self();
  sessionQueue_->async([me] {
    auto old = me->videoDeviceInput();
    const capture::Position current = old ? old->device()->position() : capture::Position::Unspecified;
    capture::Position wanted = capture::Position::Unspecified;
    // Front or unspecified goes to back, and back goes to front. With no input at all the position
    // is unspecified, so the back camera is tried.
    if (current == capture::Position::Unspecified || current == capture::Position::Front) {
      wanted = capture::Position::Back;
    } else if (current == capture::Position::Back) {
      wanted = capture::Position::Front;
    }
    auto device = deviceWithMediaType_preferringPosition(wanted);
    std::string error;
    auto input = device ? capture::DeviceInput::create(device, &error) : nullptr;
    // Told as at the first opening: the screen stays on the camera in use.
    std::optional<std::string> failure;
    if (device && !input) failure = error;
    // The removal and the addition are committed as one change. The old input comes out first, so
    // the session is not asked to hold both cameras at once.
    me->session_->beginConfiguration();
    if (old) me->session_->removeInput(old);
    if (input && me->session_->canAddInput(input)) {
      me->session_->addInput(input);
      // Held only to the end of this branch. videoDeviceInput below takes the same mutex, so a
      // lock still held there would block the queue on itself.
      std::lock_guard lock(me->inputMutex_);
      me->videoDeviceInput_ = input;
    } else if (old) {
      // videoDeviceInput_ was not touched on this path, so it still names the input put back here.
      me->session_->addInput(old);
    }
    me->session_->commitConfiguration();
    // A camera that could not be added leaves the old one in use.
    auto now = me->videoDeviceInput();
    me->isFrontCamera_ = now && now->device()->position() == capture::Position::Front;
    // The live values are the new device's from now on.
    if (me->runningObservation_) {
      // Done only once the screen is being observed; before that, the block from viewWillAppear
      // picks up whichever input is current.
      me->unobserveDevice();
      me->observeDevice(now ? now->device() : nullptr);
    }
    dispatch::mainQueue()->async([me, failure] {
      if (!me->cleaned_) me->reset();
      // Runs even when the screen has been cleaned, so that the block set at the start is lifted
      // on every path.
      me->cameraContainerView_->setAllowInteraction(true);
      if (failure && !me->cleaned_) me->cameraCannotOpen(failure);
    });
  });
}

// Puts the camera, the stored settings and the views back to their defaults, in that order.
// viewDidLoad and changeCamera call it from main-thread blocks once the input is settled.
void PXCameraViewController::reset() {
  resetCameraDevice();
  resetState();
  resetUI();
}

// The self-timer's part of resetState.
void PXCameraViewController::resetTimerState() { timerDelayTime_ = 0; }

// The flash and timer pickers' part of resetUI: the flash picker is on
// screen only for a back camera with a flash.
void PXCameraViewController::resetFlashAndTimerUI() {
  auto input = videoDeviceInput();
  const auto device = input ? input->device() : nullptr;
  if (flashExpandableGroup_) {
    if (device && device->position() == capture::Position::Back && device->hasFlash()) {
      // The check on the superview keeps a picker already on screen from being added again, which
      // could change its place among the other views.
      if (!flashExpandableGroup_->superview()) cameraContainerView_->addSubview(flashExpandableGroup_);
    } else {
      flashExpandableGroup_->removeFromSuperview();
    }
  }
  // Matches the delay of 0 set by resetTimerState; the two have to change together or the picker
  // would show a delay that is not used.
  timerExpandableGroup_->setCurrentItem("cam_timer");
}

// ---- the control bar's items and the panel slot

bool* PXCameraViewController::flagOf(const PXCameraControlItem& item) {
  // Items are told apart by address. Exposure duration and ISO share one flag because they open
  // the same panel, and an item outside the bar gives null.
  if (&item == focusItem_.get()) return &focusPanelShow;
  if (&item == exposureDurationItem_.get() || &item == ISOItem_.get()) return &exposurePanelShow;
  if (&item == EVItem_.get()) return &EVPanelShow;
  if (&item == whiteBalanceItem_.get()) return &whiteBalancePanelShow;
  if (&item == zoomItem_.get()) return &zoomPanelShow;
  return nullptr;
}

// The press toggles the panel and the release settles the highlight. First tap: the flag becomes
// true, and the item stays highlighted on release. Second tap: the panel hides, the flag becomes
// false, the item is highlighted only while held, and itemUp clears it.
void PXCameraViewController::itemDown(PXCameraControlItem& item, bool& panelFlag) {
  if (panelFlag) {
    hideControlPanel();
    panelFlag = false;
  } else {
    // A panel of another item may still be open at this point: showControlPanel slides it away,
    // and chooseItem then clears that item's flag and highlight.
    if (auto panel = makeControlPanel(item)) showControlPanel(panel);
    panelFlag = true;
  }
  chooseItem(item);
}

void PXCameraViewController::itemUp(PXCameraControlItem& item, bool panelFlag) {
  if (!panelFlag) unchooseItem(item);
}

void PXCameraViewController::chooseItem(PXCameraControlItem& item) {
  const bool* mine = flagOf(item);
  // Exposure is listed once, through the duration item, since unchooseItem clears the ISO item
  // along with it.
  const std::pair<bool*, PXCameraControlItem*> others[] = {
      {&focusPanelShow, focusItem_.get()},     {&exposurePanelShow, exposureDurationItem_.get()},
      {&EVPanelShow, EVItem_.get()},           {&whiteBalancePanelShow, whiteBalanceItem_.get()},
      {&zoomPanelShow, zoomItem_.get()}};
  for (const auto& [flag, other] : others) {
    // Flags are compared by address, so pressing ISO does not clear the exposure flag that
    // itemDown has just set.
    if (flag != mine && *flag) {
      unchooseItem(*other);
      *flag = false;
    }
  }
  const gfx::Color chosen = gfx::Color::rgb(0.2, 0.2, 0.2);
  if (&item == exposureDurationItem_.get() || &item == ISOItem_.get()) {
    exposureDurationItem_->setBackgroundColor(chosen);
    ISOItem_->setBackgroundColor(chosen);
  } else {
    item.setBackgroundColor(chosen);
  }
}

void PXCameraViewController::unchooseItem(PXCameraControlItem& item) {
  if (&item == exposureDurationItem_.get() || &item == ISOItem_.get()) {
    exposureDurationItem_->setBackgroundColor(gfx::Color::clear());
    ISOItem_->setBackgroundColor(gfx::Color::clear());
  } else {
    item.setBackgroundColor(gfx::Color::clear());
  }
}

// Makes the down and up handlers for an item. The cast relies on these handlers being attached
// only to PXCameraControlItem objects, as createControlBar does. itemDown takes the flag by
// reference and changes it; itemUp gets its value after that.
#define PX_ITEM_ACTIONS(Name, flag)                                                                   \
  void PXCameraViewController::Name##DownAction(ui::Control& item) {                                  \
    itemDown(static_cast<PXCameraControlItem&>(item), flag);                                          \
  }                                                                                                   \
  void PXCameraViewController::Name##UpAction(ui::Control& item) {                                    \
    itemUp(static_cast<PXCameraControlItem&>(item), flag);                                            \
  }
PX_ITEM_ACTIONS(focusItem, focusPanelShow)
PX_ITEM_ACTIONS(exposureItem, exposurePanelShow)
PX_ITEM_ACTIONS(whiteBalanceItem, whiteBalancePanelShow)
PX_ITEM_ACTIONS(EVItem, EVPanelShow)
PX_ITEM_ACTIONS(zoomItem, zoomPanelShow)
#undef PX_ITEM_ACTIONS

void PXCameraViewController::showControlPanel(const std::shared_ptr<ui::View>& panel) {
  rotateUIItems();  // the new panel's buttons start turned
  const gfx::Size size = panel->bounds().size;
  // The panel starts with its top at the control bar's top and slides up by its own height. With
  // the bar at 500 and a panel 80 high, it moves from 500 to 420.
  panel->setFrame(gfx::makeRect(0, layout_.controlBarY, size.width, size.height));
  panel->setAlpha(0);
  // Below the bar in the view order, so the panel comes out from behind it instead of covering the
  // items.
  cameraContainerView_->insertSubviewBelow(panel, controlBar_.get());
  auto previous = currentShowPanel_;
  const double y = layout_.controlBarY;
  ui::animate(
      kFadeDuration,
      [previous, panel, size, y] {
        if (previous) {
          previous->setFrame(gfx::makeRect(0, y, size.width, size.height));
          previous->setAlpha(0);
        }
        panel->setFrame(gfx::makeRect(0, y - size.height, size.width, size.height));
        panel->setAlpha(1);
      },
      [previous](bool) {
        if (previous) previous->removeFromSuperview();
      });
  // Replaced at once, without waiting for the animation, so a hide that follows straight away acts
  // on the new panel. The old one lives on in the animation's blocks until it is removed.
  currentShowPanel_ = panel;
}

void PXCameraViewController::hideControlPanel() {
  // The move empties the member immediately, so a second call during the animation returns early,
  // and a panel shown meanwhile does not treat this one as its predecessor.
  auto panel = std::move(currentShowPanel_);
  if (!panel) return;
  const gfx::Size size = panel->bounds().size;
  const double y = layout_.controlBarY;
  ui::animate(
      kFadeDuration,
      [panel, size, y] {
        panel->setFrame(gfx::makeRect(0, y, size.width, size.height));
        panel->setAlpha(0);
      },
      [panel](bool) { panel->removeFromSuperview(); });
}
