// The camera screen's manual controls: the focus, exposure and white balance
// modes with their icons, the five control panels, what each control does to
// the device, the labels that follow the device's live values, the reset and
// the zoom restore.
//
// Modes, icons and panels change on the main thread at once; the device work
// follows on the session queue in the order the user acted.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "camera/camera_view_controller.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

// ---- the device

std::shared_ptr<capture::Device> PXCameraViewController::currentDevice() const {
  // Null while the screen has no video input. The callers below then fall back to default values,
  // an empty list or no action.
  auto input = videoDeviceInput();
  return input ? input->device() : nullptr;
}

// Runs the change later on the session queue, with the device locked for configuration. The
// callers here capture plain numbers read beforehand, not controls, because views belong to the
// main thread. Without a queue or a session the change is dropped, and the caller is not told.
void PXCameraViewController::configureDevice(std::function<void(capture::Device&)> change) {
  if (!sessionQueue_ || !session_) return;
  // The session, not the screen: the block must never be the screen's last
  // owner, since the screen is let go on the main thread only.
  auto session = session_;
  sessionQueue_->async([session, change = std::move(change)] {
    // The device is asked for when the block runs, not when it is queued. A change therefore goes
    // to the device the session has by then, and is dropped if there is none.
    auto device = session->runningDevice();
    if (!device) return;
    std::string error;
    // If the lock fails, the change is skipped and no unlock is due.
    if (!device->lockForConfiguration(&error)) {
      fnd::logf("LockCaptureDevice error:%s", error.c_str());
      return;
    }
    change(*device);
    // A return inside the change leaves only that function, so this unlock still follows it.
    device->unlockForConfiguration();
  });
}

// Asks for both a focus point and continuous automatic focus, and is false without a device.
// resetUI hides the focus item on a false answer.
bool PXCameraViewController::cameraSupportFocusCapable() const {
  auto device = currentDevice();
  return device && device->isFocusPointOfInterestSupported() &&
         device->isFocusModeSupported(capture::FocusMode::ContinuousAuto);
}

// ---- modes

void PXCameraViewController::setCameraFocusExposureMode(int mode) {
  // Stored before the single modes are set, because their setters may write it too: they put it
  // back to automatic once focus and exposure are both automatic. Combine and Separate turn both
  // single modes to Point, so that rule does not undo them. Any other value is only stored, and
  // the single modes keep what they have.
  cameraFocusExposureMode_ = mode;
  if (mode == kPXCameraFocusExposureAuto) {
    setCameraFocusMode(kPXCameraFocusModeAuto);
    setCameraExposureMode(kPXCameraExposureModeAuto);
  } else if (mode == kPXCameraFocusExposureCombine || mode == kPXCameraFocusExposureSeparate) {
    setCameraFocusMode(kPXCameraFocusModePoint);
    setCameraExposureMode(kPXCameraExposureModePoint);
  }
}

// Changes the screen's side only: the mode, the icons and the highlights. Whoever calls it queues
// the matching device change through configureDevice.
void PXCameraViewController::setCameraFocusMode(int mode) {
  cameraFocusMode_ = mode;
  // Both back to automatic: no target is left.
  if (mode == kPXCameraFocusModeAuto && cameraExposureMode_ == kPXCameraExposureModeAuto) {
    cameraFocusExposureMode_ = kPXCameraFocusExposureAuto;
  }
  updateFocusItemImage();
  updateFocusButtonsImage();
  updateAutoModeState();
}

void PXCameraViewController::setCameraExposureMode(int mode) {
  cameraExposureMode_ = mode;
  // The same rule as in setCameraFocusMode, seen from the other side: whichever of the two turns
  // automatic last clears the combined mode.
  if (cameraFocusMode_ == kPXCameraFocusModeAuto && mode == kPXCameraExposureModeAuto) {
    cameraFocusExposureMode_ = kPXCameraFocusExposureAuto;
  }
  // A bias means nothing while shutter and ISO are both set by hand.
  if (EVItem_) {
    EVItem_->setEnabled(mode != kPXCameraExposureModeManual);
    EVItem_->setAlpha(mode == kPXCameraExposureModeManual ? 0.2 : 1.0);
  }
  updateExposureItemImage();
  updateExposureButtonsImage();
  updateAutoModeState();
}

// White balance has no target on the picture, so the combined focus and exposure mode is left
// alone.
void PXCameraViewController::setCameraWhiteBalanceMode(int mode) {
  cameraWhiteBalanceMode_ = mode;
  updateWhiteBalanceItemImage();
  updateWhiteBalanceButtonsImage();
  updateAutoModeState();
}

// ---- icons

namespace {

// The item icons by mode, 0 to 4; nullptr where a mode has no icon.
const char* const kFocusIcons[] = {"cam_focus_auto", "cam_focus_cross", "cam_focus_lock", "cam_focus_manual",
                                   nullptr};
// Modes 3 and 4 both show a shutter set by hand. The ISO table below differs at 3, where it still
// shows automatic, so the two items can show different icons for one exposure mode.
const char* const kShutterIcons[] = {"cam_ed_auto", "cam_ed_cross", "cam_ed_lock", "cam_ed_manual",
                                     "cam_ed_manual"};
const char* const kISOIcons[] = {"cam_iso_auto", "cam_iso_cross", "cam_iso_lock", "cam_iso_auto", "cam_iso_manual"};
// The order is not that of the focus table: lock is at 1 and manual at 2. The two nullptr entries
// fill the table up to the length iconFor takes.
const char* const kWhiteBalanceIcons[] = {"cam_wb_auto", "cam_wb_lock", "cam_wb_manual", nullptr, nullptr};

// Taking a reference to an array of exactly five makes the compiler refuse a table of any other
// length, so the bound in the test stays right. A mode outside 0 to 4, or one whose entry is
// nullptr, gives "res_error" instead of a null name.
const char* iconFor(const char* const (&icons)[5], int mode) {
  const char* name = mode >= 0 && mode < 5 ? icons[mode] : nullptr;
  return name ? name : "res_error";
}

// A null button is passed over, so the update methods can be called when no panel has been made.
void setButtonImage(const std::shared_ptr<ui::Button>& button, const char* name) {
  if (button) button->setImage(ui::imageNamed(name), ui::ControlState::Normal);
}

// Both flags may be false, as in the point and manual modes; then neither button is highlighted.
void setPanelButtons(const std::shared_ptr<ui::Button>& autoButton, const std::shared_ptr<ui::Button>& lockButton,
                     bool isAuto, bool isLocked) {
  setButtonImage(autoButton, isAuto ? "cam_auto_highlight" : "cam_auto");
  setButtonImage(lockButton, isLocked ? "cam_lock_highlight" : "cam_lock");
}

}  // namespace

void PXCameraViewController::setItemImage(PXCameraControlItem& item, const char* name) {
  item.setIcon(ui::imageNamed(name));
}

void PXCameraViewController::updateFocusItemImage() {
  if (focusItem_) setItemImage(*focusItem_, iconFor(kFocusIcons, cameraFocusMode_));
}

void PXCameraViewController::updateFocusButtonsImage() {
  setPanelButtons(focusAutoButton(), focusLockButton(), cameraFocusMode_ == kPXCameraFocusModeAuto,
                  cameraFocusMode_ == kPXCameraFocusModeLocked);
}

void PXCameraViewController::updateExposureItemImage() {
  if (exposureDurationItem_) setItemImage(*exposureDurationItem_, iconFor(kShutterIcons, cameraExposureMode_));
  if (ISOItem_) setItemImage(*ISOItem_, iconFor(kISOIcons, cameraExposureMode_));
}

void PXCameraViewController::updateExposureButtonsImage() {
  setPanelButtons(exposureAutoButton(), exposureLockButton(), cameraExposureMode_ == kPXCameraExposureModeAuto,
                  cameraExposureMode_ == kPXCameraExposureModeLocked);
}

void PXCameraViewController::updateWhiteBalanceItemImage() {
  if (whiteBalanceItem_) setItemImage(*whiteBalanceItem_, iconFor(kWhiteBalanceIcons, cameraWhiteBalanceMode_));
}

void PXCameraViewController::updateWhiteBalanceButtonsImage() {
  setPanelButtons(whiteBalanceAutoButton(), whiteBalanceLockButton(),
                  cameraWhiteBalanceMode_ == kPXCameraWhiteBalanceModeAuto,
                  cameraWhiteBalanceMode_ == kPXCameraWhiteBalanceModeLocked);
}

// Looks at the three modes alone. Exposure bias and zoom do not count, so the button can be
// highlighted while the zoom stands at 2x.
void PXCameraViewController::updateAutoModeState() {
  const bool allAuto = cameraFocusMode_ == kPXCameraFocusModeAuto &&
                       cameraExposureMode_ == kPXCameraExposureModeAuto &&
                       cameraWhiteBalanceMode_ == kPXCameraWhiteBalanceModeAuto;
  setButtonImage(buttonAuto_, allAuto ? "cam_auto_highlight" : "cam_auto");
}

// ---- reset

void PXCameraViewController::resetCameraDevice() {
  // The device half of a reset, done in one block and so under one lock. Modes and points are set
  // only where the device supports them, and a missing one does not keep the rest from being
  // reset. The modes, icons and labels of the screen are left to resetState and resetUI.
  configureDevice([](capture::Device& device) {
    using capture::ExposureMode, capture::FocusMode, capture::WhiteBalanceMode;
    if (device.isFocusModeSupported(FocusMode::ContinuousAuto)) device.setFocusMode(FocusMode::ContinuousAuto);
    if (device.isFocusPointOfInterestSupported()) device.setFocusPointOfInterest({0.5, 0.5});
    if (device.isExposureModeSupported(ExposureMode::ContinuousAuto)) {
      device.setExposureMode(ExposureMode::ContinuousAuto);
    }
    if (device.isExposurePointOfInterestSupported()) device.setExposurePointOfInterest({0.5, 0.5});
    if (device.isWhiteBalanceModeSupported(WhiteBalanceMode::ContinuousAuto)) {
      device.setWhiteBalanceMode(WhiteBalanceMode::ContinuousAuto);
    }
    device.setExposureTargetBias(0);
    device.setVideoZoomFactor(1.0);
  });
}

void PXCameraViewController::resetState() {
  resetTimerState();
  // This call already turns focus and exposure automatic through their own setters; the two calls
  // after it end in the same state.
  setCameraFocusExposureMode(kPXCameraFocusExposureAuto);
  setCameraFocusMode(kPXCameraFocusModeAuto);
  setCameraExposureMode(kPXCameraExposureModeAuto);
  setCameraWhiteBalanceMode(kPXCameraWhiteBalanceModeAuto);
  // Touch targets: the three target points back to the centre and both
  // touch references cleared.
  focusExposurePoint_ = focusPoint_ = exposurePoint_ = gfx::Point{0.5, 0.5};
  processTouchesCancelled();
  focusPanelShow = exposurePanelShow = whiteBalancePanelShow = EVPanelShow = false;
}

void PXCameraViewController::resetUI() {
  // Call this only once the preview view and the bar's items exist: they are used below without a
  // null check, unlike in the icon update methods.
  resetFlashAndTimerUI();
  auto device = currentDevice();
  const bool bothPoints =
      device && device->isFocusPointOfInterestSupported() && device->isExposurePointOfInterestSupported();
  // A second finger has a use only where focus and exposure can each have a point of their own.
  // Without a device this is off.
  cameraPreviewView_->setMultipleTouchEnabled(bothPoints);
  // Touch targets: the three target icons hidden.
  hideFocusExposureIconView();
  hideFocusIconView();
  hideExposureIconView();
  for (const auto& item : {focusItem_, exposureDurationItem_, ISOItem_, EVItem_, whiteBalanceItem_, zoomItem_}) {
    unchooseItem(*item);
  }
  focusPanelShow = exposurePanelShow = whiteBalancePanelShow = EVPanelShow = zoomPanelShow = false;
  hideControlPanel();
  updateFocusItemImage();
  updateExposureItemImage();
  updateWhiteBalanceItemImage();
  if (auto label = EVItem_->textLabel()) label->setText("0EV");
  // Must be exactly the text that applicationDidBecomeActive compares with. Spelled another way,
  // an untouched zoom would be taken for a chosen one and sent to the device on every return to
  // the app.
  if (auto label = zoomItem_->textLabel()) label->setText("1.0x");
  // Unlike the items below, the focus item is hidden without a device too, since
  // cameraSupportFocusCapable() is false then.
  focusItem_->setAlpha(cameraSupportFocusCapable() ? 1 : 0);
  // An item whose control the device lacks is not shown either (a webcam
  // without exposure, white balance or zoom controls).
  const auto shown = [&](bool has) { return !device || has ? 1.0 : 0.0; };
  // The arguments are worked out before shown() can notice that there is no device, so each of
  // them has to guard its own use of the pointer. With no device these items stay visible whatever
  // the argument says.
  const bool custom = device && device->isExposureModeSupported(capture::ExposureMode::Custom);
  exposureDurationItem_->setAlpha(shown(custom));
  ISOItem_->setAlpha(shown(custom && device->isISOSupported()));
  // A range from 0 to 0 leaves nothing to adjust, so the item is hidden.
  EVItem_->setAlpha(shown(device && device->maxExposureTargetBias() > device->minExposureTargetBias()));
  whiteBalanceItem_->setAlpha(shown(device && device->isLockingWhiteBalanceGainsSupported()));
  zoomItem_->setAlpha(shown(device && device->activeFormat().maxZoomFactor > 1));
}

void PXCameraViewController::autoButtonAction(ui::Control&) {
  setButtonImage(buttonAuto_, "cam_auto_highlight");
  reset();
}

// ---- the zoom restore

void PXCameraViewController::applicationDidBecomeActive() {
  // The zoom item's text is the only record of the chosen zoom.
  const std::string text = zoomItem_ && zoomItem_->textLabel() ? zoomItem_->textLabel()->text() : "1.0x";
  // The text resetUI writes, and the fallback for a missing item or label: no zoom was chosen and
  // the device is left alone.
  if (text == "1.0x") return;
  // strtod stops at the first character that is not part of the number, so "2.5x" gives 2.5. The
  // text has one decimal, so a zoom of 2.54 comes back as 2.5.
  const double zoom = std::strtod(text.c_str(), nullptr);
  configureDevice([zoom](capture::Device& device) { device.setVideoZoomFactor(zoom); });
}

// ---- level tables

std::vector<PXSliderValueEntry> cameraExposureDurationLevels(const capture::Format& format) {
  // Whole division: 1/30 s gives 30 and 3/10 s gives 3. A duration whose value is zero or negative
  // gives 0.
  auto perSecond = [](const capture::Duration& d) -> int64_t { return d.value > 0 ? d.timescale / d.value : 0; };
  // Durations as 1/N s, from short to long; N runs down.
  const int64_t e = std::max<int64_t>(perSecond(format.maxExposureDuration), 2);
  // The two limits keep the stops between 1/2000 s and 1/2 s, however wide the device's range is.
  // If the shortest time is unusable, d becomes 0, which is below e, and the list comes back
  // empty.
  int64_t d = std::min<int64_t>(perSecond(format.minExposureDuration), 2000);
  std::vector<PXSliderValueEntry> levels;
  if (d < e) return levels;
  for (;;) {
    levels.push_back({float(1.0 / double(d)), kPXSliderNormalValue});
    if (d == e) break;
    // The step shrinks along with N, so the stops feel evenly spread. From 2000 down to 2 they are
    // 2000, 1500, 1000, 500, 250, 150, 100, 75, 50, 40, 30, 20, 10, 5 and 2.
    d -= d > 500 ? 500 : d > 250 ? 250 : d > 150 ? 100 : d > 100 ? 50 : d > 50 ? 25 : d > 10 ? 10 : 5;
    // Without this d could jump over e, and the equality test that ends the loop would not be met.
    d = std::max(d, e);
  }
  // A longest time that is no whole fraction of a second (a webcam's 0.2047
  // s) lies short of 1/e s: the last stop is that time, which the device
  // takes, not a time it refuses.
  const double longest = format.maxExposureDuration.seconds();
  // With 0.2047 s, whole division makes e 4, and 1/4 s would be 0.25 s, too long. The last stop
  // becomes 0.2047 s, and the one before it, 1/5 s, is still shorter, so the list keeps rising.
  if (longest > 0 && longest < 1.0 / double(e)) levels.back().number = float(longest);
  return levels;
}

std::vector<PXSliderValueEntry> cameraISOLevels(const capture::Format& format) {
  // The even steps run between 30 and 2000 at most, or within the device's own limits where these
  // are narrower.
  const float first = std::max(format.minISO, 30.0f);
  const float last = std::min(format.maxISO, 2000.0f);
  std::vector<PXSliderValueEntry> levels;
  if (first <= last) {
    for (float c = first;;) {
      levels.push_back({c, kPXSliderNormalValue});
      // An exact comparison of floats works here because min() below returns last itself once c
      // reaches or passes it.
      if (c == last) break;
      // A range of 100 to 800 gives 100, 150, 200, 250, 300, 400, 500, 750 and 800, the final step
      // being cut short.
      c += c >= 1000 ? 500 : c >= 500 ? 250 : c >= 300 ? 100 : c >= 100 ? 50 : 20;
      c = std::min(c, last);
    }
  }
  // A device that goes beyond 2000 gets its maximum as one extra stop: with a range of 100 to 3200
  // the list ends in 1500, 2000, 3200. If even the lowest ISO lies above 2000, the loop adds
  // nothing and this is the only stop.
  if (last == 2000 && format.maxISO > 2000) levels.push_back({format.maxISO, kPXSliderNormalValue});
  return levels;
}

std::vector<PXSliderValueEntry> cameraZoomLevels(const capture::Format& format) {
  const double most = std::min(format.maxZoomFactor, 8.0);
  std::vector<PXSliderValueEntry> levels;
  // Written as a negated test so that a NaN, for which every comparison is false, gives an empty
  // list as well.
  if (!(most >= 1)) return levels;
  // Whole factors strictly below the largest, then the largest itself. A maximum of 4.5 gives 1,
  // 2, 3, 4 and 4.5; a maximum of 4 gives 1, 2, 3 and 4, with the 4 not repeated.
  for (int z = 1; z < most; ++z) levels.push_back({float(z), kPXSliderNormalValue});
  levels.push_back({float(most), kPXSliderNormalValue});
  return levels;
}

std::vector<PXSliderValueEntry> PXCameraViewController::generateExposureDurationLevelsArray() const {
  auto device = currentDevice();
  return device ? cameraExposureDurationLevels(device->activeFormat()) : std::vector<PXSliderValueEntry>{};
}

std::vector<PXSliderValueEntry> PXCameraViewController::generateISOLevelsArray() const {
  auto device = currentDevice();
  return device ? cameraISOLevels(device->activeFormat()) : std::vector<PXSliderValueEntry>{};
}

// ---- texts

namespace {

// The pattern must hold exactly one conversion, and one that takes a double. Text longer than 63
// characters would be cut off, not written past the buffer.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A tint that rounds to nothing shows as "0", never "-0".
std::string tintText(float tint) {
  if (std::fabs(tint) < 0.5f) return "0";
  // A negative number prints its own sign, so only the plus has to be added: 12.3 gives "+12" and
  // -12.3 gives "-12".
  return format(tint > 0 ? "+%.0f" : "%.0f", tint);
}

}  // namespace

std::string cameraExposureDurationText(const capture::Duration& duration) {
  // Brings any fraction to one over a whole number, dropping the remainder: 2/120 s reads "1/60s"
  // and 3/100 s reads "1/33s".
  const long long perSecond = duration.value > 0 ? duration.timescale / duration.value : 0;
  return "1/" + std::to_string(perSecond) + "s";
}

std::string cameraEVText(float bias) {
  // Anything strictly between -0.1 and 0.1 reads "0EV", which keeps "+0.0EV" and "-0.0EV" off the
  // screen. A bias of 0.5 reads "+0.5EV", and a negative one brings its own sign.
  if (bias >= 0.1f) return format("+%.1fEV", bias);
  if (bias <= -0.1f) return format("%.1fEV", bias);
  return "0EV";
}

// ---- panels

namespace {

constexpr double kRow = 50;  // the control bar's height
constexpr double kSliderHeight = 40;

std::shared_ptr<ui::View> makePanelView(double height) {
  auto panel = std::make_shared<ui::View>(gfx::makeRect(0, 0, ui::mainScreen().size.width, height));
  panel->setBackgroundColor(gfx::Color::rgb(0.2, 0.2, 0.2, 0.7));
  return panel;
}

void addLabel(ui::View& panel, const char* text, const gfx::Rect& frame) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(ui::Font::named("AvenirNextCondensed-Regular", 11));
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextColor(gfx::Color::white(1));
  label->setBackgroundColor(gfx::Color::clear());
  label->setText(fnd::localizedString(text));
  // "Shutter Speed" is wider than its 60 points at 11.
  label->setAdjustsFontSizeToFitWidth(true);
  panel.addSubview(label);
}

// The slider of the row starting at rowY, from x to 10 short of the right edge.
gfx::Rect sliderRow(double x, double rowY) {
  // The slider is centred in its row. With x 115, rowY 50 and a screen 320 wide it starts at y =
  // 50 + 5 = 55 and is 320 - 10 - 115 = 195 wide.
  return gfx::makeRect(x, rowY + std::round((kRow - kSliderHeight) / 2), ui::mainScreen().size.width - 10 - x,
                       kSliderHeight);
}

// A missing item or label is passed over, so callers need not ask whether the item has a text.
void setText(const std::shared_ptr<PXCameraControlItem>& item, const std::string& text) {
  if (item && item->textLabel()) item->textLabel()->setText(text);
}

}  // namespace

// A template so that the member function pointer reaches addTarget with its own type. The button
// is made without an image; the caller's update method supplies it.
template <class Action>
std::shared_ptr<ui::Button> PXCameraViewController::addPanelButton(ui::View& panel, double x, double y,
                                                                   Action action) {
  auto button = std::make_shared<ui::Button>(gfx::makeRect(x, y, kRow, kRow));
  button->addTarget(self(), action, ui::ControlEvent::TouchUpInside);
  panel.addSubview(button);
  return button;
}

// The sender of an action registered here is the slider made below, which is why the slider
// actions may cast their ui::Control& to PXSlider without a check.
template <class Action>
std::shared_ptr<PXSlider> PXCameraViewController::addPanelSlider(ui::View& panel, const gfx::Rect& frame,
                                                                 Action action) {
  auto slider = PXSlider::initWithFrame(frame);
  slider->addTarget(self(), action, PXSliderActionEvents);
  panel.addSubview(slider);
  return slider;
}

// Items are told apart by address, so the argument must be one of the screen's own items; any
// other gives nullptr. Shutter and ISO share one panel of two rows.
std::shared_ptr<ui::View> PXCameraViewController::makeControlPanel(PXCameraControlItem& item) {
  if (&item == focusItem_.get()) return makeFocusPanel();
  if (&item == exposureDurationItem_.get() || &item == ISOItem_.get()) return makeExposurePanel();
  if (&item == whiteBalanceItem_.get()) return makeWhiteBalancePanel();
  if (&item == EVItem_.get()) return makeEVPanel();
  if (&item == zoomItem_.get()) return makeZoomPanel();
  return nullptr;
}

// These five build a new panel on each call, so its sliders start from what the device reports at
// that moment.
void PXCameraViewController::showFocusPanel() { showControlPanel(makeFocusPanel()); }
void PXCameraViewController::showExposurePanel() { showControlPanel(makeExposurePanel()); }
void PXCameraViewController::showWhiteBalancePanel() { showControlPanel(makeWhiteBalancePanel()); }
void PXCameraViewController::showEVPanel() { showControlPanel(makeEVPanel()); }
void PXCameraViewController::showZoomPanel() { showControlPanel(makeZoomPanel()); }

std::shared_ptr<ui::View> PXCameraViewController::makeFocusPanel() {
  using T = PXCameraViewController;
  auto panel = makePanelView(kRow);
  auto device = currentDevice();
  focusAutoButton_ = addPanelButton(*panel, 5, 0, &T::focusAutoButtonAction);
  focusLockButton_ = addPanelButton(*panel, kRow + 10, 0, &T::focusLockButtonAction);
  // The two buttons take up 5 to 55 and 60 to 110, so the slider starts at 115.
  auto slider = addPanelSlider(*panel, sliderRow(2 * kRow + 15, 0), &T::focusSliderAction);
  slider->setDisplayText(false);
  slider->setMinimumValue(0);
  slider->setMaximumValue(1);
  // Without a device the handle rests in the middle of the range.
  slider->setValue(device ? device->lensPosition() : 0.5);
  focusSlider_ = slider;
  // The buttons are still blank here. This gives them their images, so it must come after both
  // members are set.
  updateFocusButtonsImage();
  return panel;
}

std::shared_ptr<ui::View> PXCameraViewController::makeExposurePanel() {
  using T = PXCameraViewController;
  auto panel = makePanelView(2 * kRow);
  auto device = currentDevice();
  exposureAutoButton_ = addPanelButton(*panel, 5, 0, &T::exposureAutoButtonAction);
  exposureLockButton_ = addPanelButton(*panel, 5, kRow, &T::exposureLockButtonAction);
  addLabel(*panel, "Shutter Speed", gfx::makeRect(kRow + 5, 0, 60, kRow));
  addLabel(*panel, "ISO", gfx::makeRect(kRow + 5, kRow, 60, kRow));

  auto shutter = addPanelSlider(*panel, sliderRow(kRow + 65, 0), &T::exposureDurationSliderAction);
  shutter->setValuesArray(generateExposureDurationLevelsArray());
  // The slider's value is in seconds while its text should read like "1/60s". The text is
  // therefore written by hand, here at first and later by deviceValueChanged.
  shutter->setManualSetDisplayText(true);
  auto iso = addPanelSlider(*panel, sliderRow(kRow + 65, kRow), &T::ISOSliderAction);
  iso->setValuesArray(generateISOLevelsArray());
  iso->setManualSetDisplayText(true);
  if (device) {
    const capture::Duration duration = device->exposureDuration();
    shutter->setValue(duration.seconds());
    shutter->setDisplayTextString(cameraExposureDurationText(duration));
    iso->setValue(device->ISO());
    iso->setDisplayTextString(format("%.0f", device->ISO()));
  }
  // Keeping the sliders in these members is what lets deviceValueChanged find them and move them
  // along with the device.
  exposureDurationSlider_ = shutter;
  ISOSlider_ = iso;
  updateExposureButtonsImage();
  updateExposureItemImage();
  return panel;
}

std::shared_ptr<ui::View> PXCameraViewController::makeWhiteBalancePanel() {
  using T = PXCameraViewController;
  auto panel = makePanelView(2 * kRow);
  auto device = currentDevice();
  whiteBalanceAutoButton_ = addPanelButton(*panel, 5, 0, &T::whiteBalanceAutoButtonAction);
  whiteBalanceLockButton_ = addPanelButton(*panel, 5, kRow, &T::whiteBalanceLockButtonAction);
  addLabel(*panel, "Temperature", gfx::makeRect(kRow + 10, 0, 60, kRow));
  addLabel(*panel, "Tint", gfx::makeRect(kRow + 10, kRow, 60, kRow));

  // The device works in gains for red, green and blue, the sliders in temperature and tint. The
  // gains are converted here, and setWhiteBalance goes the other way. Without a device the sliders
  // start at 5000 K with no tint.
  const capture::TemperatureAndTint now =
      device ? device->temperatureAndTintValuesForDeviceWhiteBalanceGains(device->deviceWhiteBalanceGains())
             : capture::TemperatureAndTint{5000, 0};
  auto temperature = addPanelSlider(*panel, sliderRow(kRow + 75, 0), &T::whiteBalanceSliderTemperatureAction);
  temperature->setMinimumValue(2000);
  temperature->setMaximumValue(7000);
  temperature->setManualSetDisplayText(true);
  temperature->setValue(now.temperature);
  temperature->setDisplayTextString(format("%.0fK", now.temperature));
  auto tint = addPanelSlider(*panel, sliderRow(kRow + 75, kRow), &T::whiteBalanceSliderTintAction);
  tint->setMinimumValue(-150);
  tint->setMaximumValue(150);
  tint->setManualSetDisplayText(true);
  tint->setValue(now.tint);
  tint->setDisplayTextString(tintText(now.tint));
  // A device that keeps no tint greys the slider, as for any control it lacks.
  tint->setEnabled(!device || device->isWhiteBalanceTintSupported());
  whiteBalanceTemperatureSlider_ = temperature;
  whiteBalanceTintSlider_ = tint;
  updateWhiteBalanceButtonsImage();
  return panel;
}

std::shared_ptr<ui::View> PXCameraViewController::makeEVPanel() {
  auto panel = makePanelView(kRow);
  auto device = currentDevice();
  const double W = ui::mainScreen().size.width;
  auto slider = addPanelSlider(*panel, gfx::makeRect(10, 0, W - 20, kRow), &PXCameraViewController::EVSliderAction);
  // Without a device the range shrinks to 0 to 0, and the slider shows "0EV".
  slider->setMinimumValue(device ? device->minExposureTargetBias() : 0);
  slider->setMaximumValue(device ? device->maxExposureTargetBias() : 0);
  slider->setDefaultValue(0);
  slider->setManualSetDisplayText(true);
  const float bias = device ? device->exposureTargetBias() : 0;
  slider->setValue(bias);
  slider->setDisplayTextString(cameraEVText(bias));
  EVSlider_ = slider;
  return panel;
}

std::shared_ptr<ui::View> PXCameraViewController::makeZoomPanel() {
  auto panel = makePanelView(kRow);
  auto device = currentDevice();
  const double W = ui::mainScreen().size.width;
  auto slider =
      addPanelSlider(*panel, gfx::makeRect(10, 0, W - 20, kRow), &PXCameraViewController::zoomSliderAction);
  // Without a device the slider is given no stops, but its text still reads "1.0x".
  if (device) slider->setValuesArray(cameraZoomLevels(device->activeFormat()));
  slider->setManualSetDisplayText(true);
  const double zoom = device ? device->videoZoomFactor() : 1;
  slider->setValue(zoom);
  slider->setDisplayTextString(format("%.1fx", zoom));
  zoomSlider_ = slider;
  return panel;
}

// ---- control actions

void PXCameraViewController::splitCombinedTarget(bool keepFocusIcon) {
  // The control being set gives up its half of the combined target; the
  // other half stays where the combined one stood.
  const gfx::Point centre =
      focusExposureIconView_
          ? focusExposureIconView_->center()
          : gfx::Point{cameraPreviewView_->bounds().midX(), cameraPreviewView_->bounds().midY()};
  // keepFocusIcon is true when an exposure control was used: the focus half then stays as a target
  // of its own. When a focus control was used, the exposure half stays.
  if (keepFocusIcon) {
    showFocusIconViewAt(centre);
  } else {
    showExposureIconViewAt(centre);
  }
  hideFocusExposureIconView();
  // This also sets the focus and exposure modes to Point. An action must therefore release its
  // target first and set its own mode last; the other way round, a mode just set to manual, locked
  // or automatic would be overwritten with Point.
  setCameraFocusExposureMode(kPXCameraFocusExposureSeparate);
}

void PXCameraViewController::focusSliderAction(ui::Control& sender) {
  releaseFocusTarget();
  // The value is read now, on the main thread, and the queued block gets just the number.
  const float lens = float(static_cast<PXSlider&>(sender).value());
  configureDevice([lens](capture::Device& device) {
    device.setFocusMode(capture::FocusMode::Locked);
    device.setFocusModeLockedWithLensPosition(lens);
  });
  setCameraFocusMode(kPXCameraFocusModeManual);
}

// What the focus controls do to the targets.
void PXCameraViewController::releaseFocusTarget() {
  // With separate targets only the focus one is hidden and the exposure one stays. In the
  // remaining modes there is nothing to release here.
  if (cameraFocusExposureMode_ == kPXCameraFocusExposureSeparate) {
    hideFocusIconView();
  } else if (cameraFocusExposureMode_ == kPXCameraFocusExposureCombine) {
    splitCombinedTarget(false);
  }
}

void PXCameraViewController::focusAutoButtonAction(ui::Control&) {
  // A press in the mode already on does nothing: no target is released and no device work is
  // queued.
  if (cameraFocusMode_ == kPXCameraFocusModeAuto) return;
  releaseFocusTarget();
  configureDevice([](capture::Device& device) {
    // Without going back to the centre, automatic focus would keep favouring a point set earlier.
    if (device.isFocusPointOfInterestSupported()) device.setFocusPointOfInterest({0.5, 0.5});
    device.setFocusMode(capture::FocusMode::ContinuousAuto);
  });
  // If exposure is automatic as well, this also puts the combined mode back to automatic.
  setCameraFocusMode(kPXCameraFocusModeAuto);
}

void PXCameraViewController::focusLockButtonAction(ui::Control&) {
  if (cameraFocusMode_ == kPXCameraFocusModeLocked) return;
  releaseFocusTarget();
  configureDevice([](capture::Device& device) { device.setFocusMode(capture::FocusMode::Locked); });
  // The mode is set without waiting for the device, so the icon and the lock button change at
  // once, even if the queued change is later dropped.
  setCameraFocusMode(kPXCameraFocusModeLocked);
}

void PXCameraViewController::exposureDurationSliderAction(ui::Control& sender) {
  releaseExposureTarget(false);
  const double seconds = static_cast<PXSlider&>(sender).value();
  if (seconds > 0) {
    // Turns seconds into the N of 1/N s: 0.25 gives 4. The limit of 1e9 keeps the quotient of a
    // tiny value within int32_t, and an N of 0, from a time over one second, is not sent.
    const auto perSecond = int32_t(std::min(1.0 / seconds, 1e9));
    if (perSecond > 0) {
      configureDevice([perSecond](capture::Device& device) {
        // The last stop may be a longest time that is no whole fraction of
        // a second: 1/N s past it is that time.
        capture::Duration duration{1, perSecond};
        const capture::Duration longest = device.activeFormat().maxExposureDuration;
        // The longest time of 0.2047 s arrives here as N = 4. Since 1/4 s is longer than the
        // device allows, the device's own 0.2047 s is sent instead.
        if (longest.isValid() && longest.value > 0 && capture::compareDurations(duration, longest) > 0) {
          duration = longest;
        }
        // Each exposure slider sends its own half and the "current" constant for the other, so
        // moving the shutter does not send a new ISO, nor the other way round.
        device.setExposureModeCustomWithDuration_ISO(duration, capture::kISOCurrent);
      });
    }
  }
  // Manual mode also disables and dims the EV item, and it stops deviceValueChanged from moving
  // the two exposure sliders.
  setCameraExposureMode(kPXCameraExposureModeManual);
}

void PXCameraViewController::ISOSliderAction(ui::Control& sender) {
  releaseExposureTarget(false);
  const float iso = float(static_cast<PXSlider&>(sender).value());
  configureDevice([iso](capture::Device& device) {
    device.setExposureModeCustomWithDuration_ISO(capture::kExposureDurationCurrent, iso);
  });
  setCameraExposureMode(kPXCameraExposureModeManual);
}

// What the exposure controls do to the targets; the auto and lock buttons
// also take away a lone exposure target.
void PXCameraViewController::releaseExposureTarget(bool loneTargetToo) {
  // With separate targets the focus one stays where it is. The sliders pass false, so a target of
  // exposure alone survives a move of the shutter or the ISO.
  if (cameraFocusExposureMode_ == kPXCameraFocusExposureSeparate ||
      (loneTargetToo && cameraFocusExposureMode_ == kPXCameraFocusExposureExposureOnly)) {
    hideExposureIconView();
  } else if (cameraFocusExposureMode_ == kPXCameraFocusExposureCombine) {
    splitCombinedTarget(true);
  }
}

void PXCameraViewController::exposureAutoButtonAction(ui::Control&) {
  if (cameraExposureMode_ == kPXCameraExposureModeAuto) return;
  releaseExposureTarget(true);
  configureDevice([](capture::Device& device) {
    // As with automatic focus, the point goes back to the centre so that an earlier target no
    // longer weighs on the metering.
    if (device.isExposurePointOfInterestSupported()) device.setExposurePointOfInterest({0.5, 0.5});
    device.setExposureMode(capture::ExposureMode::ContinuousAuto);
  });
  setCameraExposureMode(kPXCameraExposureModeAuto);
}

void PXCameraViewController::exposureLockButtonAction(ui::Control&) {
  if (cameraExposureMode_ == kPXCameraExposureModeLocked) return;
  releaseExposureTarget(true);
  configureDevice([](capture::Device& device) { device.setExposureMode(capture::ExposureMode::Locked); });
  setCameraExposureMode(kPXCameraExposureModeLocked);
}

void PXCameraViewController::whiteBalanceAutoButtonAction(ui::Control&) {
  if (cameraWhiteBalanceMode_ == kPXCameraWhiteBalanceModeAuto) return;
  configureDevice([](capture::Device& device) {
    // This test only decides whether a line is logged; the mode is set either way.
    if (device.whiteBalanceMode() == capture::WhiteBalanceMode::ContinuousAuto) {
      fnd::log("AVCaptureWhiteBalanceModeContinuousAutoWhiteBalance");
    }
    device.setWhiteBalanceMode(capture::WhiteBalanceMode::ContinuousAuto);
  });
  setCameraWhiteBalanceMode(kPXCameraWhiteBalanceModeAuto);
}

void PXCameraViewController::whiteBalanceLockButtonAction(ui::Control&) {
  if (cameraWhiteBalanceMode_ == kPXCameraWhiteBalanceModeLocked) return;
  configureDevice([](capture::Device& device) { device.setWhiteBalanceMode(capture::WhiteBalanceMode::Locked); });
  setCameraWhiteBalanceMode(kPXCameraWhiteBalanceModeLocked);
}

void PXCameraViewController::whiteBalanceSliderTemperatureAction(ui::Control&) { setWhiteBalance(); }

void PXCameraViewController::whiteBalanceSliderTintAction(ui::Control&) { setWhiteBalance(); }

void PXCameraViewController::setWhiteBalance() {
  // One setting with two sliders: whichever moved, both are read, so a new temperature is sent
  // together with the tint as it stands. Without the panel's sliders nothing is sent and the mode
  // does not change.
  auto temperature = whiteBalanceTemperatureSlider();
  auto tint = whiteBalanceTintSlider();
  if (!temperature || !tint) return;
  const capture::TemperatureAndTint wanted{float(temperature->value()), float(tint->value())};
  configureDevice([wanted](capture::Device& device) {
    device.setWhiteBalanceMode(capture::WhiteBalanceMode::Locked);
    const capture::WhiteBalanceGains gains = device.deviceWhiteBalanceGainsForTemperatureAndTintValues(wanted);
    const float most = device.maxWhiteBalanceGain();
    // All three gains must lie between 1 and the device's maximum. With a maximum of 4, gains of
    // 2.1, 1.0 and 4.3 are not applied, because the blue one is too large.
    auto fits = [most](float gain) { return gain >= 1.0f && gain <= most; };
    // Out of range, the device stays locked at the gains it has.
    if (fits(gains.red) && fits(gains.green) && fits(gains.blue)) {
      device.setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(gains);
    }
  });
  // Set at once, without waiting for the device. From here on deviceValueChanged updates only the
  // texts of the two sliders and no longer pulls their handles back to the gains the device
  // reports.
  setCameraWhiteBalanceMode(kPXCameraWhiteBalanceModeManual);
}

void PXCameraViewController::EVSliderAction(ui::Control& sender) {
  const float bias = float(static_cast<PXSlider&>(sender).value());
  // No mode changes here, so the Auto button keeps its look. The texts are not written either:
  // they follow in updateEVUI when the device reports the new bias.
  configureDevice([bias](capture::Device& device) { device.setExposureTargetBias(bias); });
}

void PXCameraViewController::zoomSliderAction(ui::Control& sender) {
  auto& slider = static_cast<PXSlider&>(sender);
  const double zoom = slider.value();
  configureDevice([zoom](capture::Device& device) { device.setVideoZoomFactor(zoom); });
  // The slider's value, not the device's read-back (which lags behind the
  // queued change): the zoom restore reads this text.
  const std::string text = format("%.1fx", zoom);
  setText(zoomItem_, text);
  slider.setDisplayTextString(text);
}

// ---- observed device values

void PXCameraViewController::deviceValueChanged(const capture::Change& change) {
  // Each key must come with the value type read in its case, since std::get throws on any other.
  // The item labels follow the device in every mode; the slider handles follow only while the user
  // has not taken over that value.
  auto device = currentDevice();
  switch (change.key) {
    case capture::Key::LensPosition: {
      const float lens = std::get<float>(change.newValue);
      focusItem_->setValue(lens);
      // In manual mode the device's reports trail behind the finger, and following them would tug
      // the handle back during a drag.
      if (auto slider = focusSlider(); slider && focusPanelShow && cameraFocusMode_ != kPXCameraFocusModeManual) {
        slider->setValue(lens);
      }
      break;
    }
    case capture::Key::ExposureDuration: {
      const auto duration = std::get<capture::Duration>(change.newValue);
      const std::string text = cameraExposureDurationText(duration);
      setText(exposureDurationItem_, text);
      if (auto slider = exposureDurationSlider()) {
        slider->setDisplayTextString(text);
        // The text is updated even in the manual modes, so it shows the time the device really
        // uses while the handle stays where the user put it.
        if (cameraExposureMode_ != kPXCameraExposureModeManual &&
            cameraExposureMode_ != kPXCameraExposureModeManualShutter) {
          slider->setValue(duration.seconds());
        }
      }
      break;
    }
    case capture::Key::ISO: {
      const float iso = std::get<float>(change.newValue);
      setText(ISOItem_, format("%.0f", iso));
      if (auto slider = ISOSlider()) {
        slider->setDisplayTextString(format("%.0f", iso));
        // The manual shutter mode is not excluded here, unlike for the shutter above: in that mode
        // the ISO handle goes on following the device.
        if (cameraExposureMode_ != kPXCameraExposureModeManual) slider->setValue(iso);
      }
      break;
    }
    case capture::Key::ExposureTargetBias:
    case capture::Key::ExposureTargetOffset:
      // Both keys end here because updateEVUI reads the bias from the device itself and not from
      // the change. A report of the offset thus refreshes the same text.
      updateEVUI();
      break;
    case capture::Key::WhiteBalanceGains: {
      // The gains are read back from the device, not taken from the change, and the device also
      // does the conversion. Without one there is nothing to show.
      if (!device) break;
      const capture::TemperatureAndTint now =
          device->temperatureAndTintValuesForDeviceWhiteBalanceGains(device->deviceWhiteBalanceGains());
      // Reads like "5200K/+12", or "5200K/0" when the tint rounds to nothing.
      setText(whiteBalanceItem_, format("%.0fK/", now.temperature) + tintText(now.tint));
      auto temperature = whiteBalanceTemperatureSlider();
      auto tint = whiteBalanceTintSlider();
      // The two sliders are made together in makeWhiteBalancePanel and are updated only as a pair.
      if (temperature && tint) {
        temperature->setDisplayTextString(format("%.0fK", now.temperature));
        tint->setDisplayTextString(tintText(now.tint));
        if (cameraWhiteBalanceMode_ != kPXCameraWhiteBalanceModeManual) {
          temperature->setValue(now.temperature);
          tint->setValue(now.tint);
        }
      }
      break;
    }
    default:
      break;
  }
}

void PXCameraViewController::updateEVUI() {
  auto device = currentDevice();
  // Without a device the bias counts as 0 and the text is "0EV".
  const std::string text = cameraEVText(device ? device->exposureTargetBias() : 0);
  setText(EVItem_, text);
  // Only the text follows the device; the handle is moved by the user alone once the panel has
  // been built.
  if (auto slider = EVSlider(); slider && EVPanelShow) slider->setDisplayTextString(text);
}
