// The camera screen's manual controls: the focus, exposure and white balance
// modes with their icons, the five control panels, what each control does to
// the device, the labels that follow the device's live values, the reset and
// the zoom restore.
//
// Modes, icons and panels change on the main thread at once; the device work
// follows on the session queue in the order the user acted.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "camera/camera_view_controller.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"

// ---- the device

std::shared_ptr<capture::Device> PXCameraViewController::currentDevice() const {
  auto input = videoDeviceInput();
  return input ? input->device() : nullptr;
}

void PXCameraViewController::configureDevice(std::function<void(capture::Device&)> change) {
  if (!sessionQueue_ || !session_) return;
  // The session, not the screen: the block must never be the screen's last
  // owner, since the screen is let go on the main thread only.
  auto session = session_;
  sessionQueue_->async([session, change = std::move(change)] {
    auto device = session->runningDevice();
    if (!device) return;
    std::string error;
    if (!device->lockForConfiguration(&error)) {
      fnd::logf("LockCaptureDevice error:%s", error.c_str());
      return;
    }
    change(*device);
    device->unlockForConfiguration();
  });
}

bool PXCameraViewController::cameraSupportFocusCapable() const {
  auto device = currentDevice();
  return device && device->isFocusPointOfInterestSupported() &&
         device->isFocusModeSupported(capture::FocusMode::ContinuousAuto);
}

// ---- modes

void PXCameraViewController::setCameraFocusExposureMode(int mode) {
  cameraFocusExposureMode_ = mode;
  if (mode == kPXCameraFocusExposureAuto) {
    setCameraFocusMode(kPXCameraFocusModeAuto);
    setCameraExposureMode(kPXCameraExposureModeAuto);
  } else if (mode == kPXCameraFocusExposureCombine || mode == kPXCameraFocusExposureSeparate) {
    setCameraFocusMode(kPXCameraFocusModePoint);
    setCameraExposureMode(kPXCameraExposureModePoint);
  }
}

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
const char* const kShutterIcons[] = {"cam_ed_auto", "cam_ed_cross", "cam_ed_lock", "cam_ed_manual",
                                     "cam_ed_manual"};
const char* const kISOIcons[] = {"cam_iso_auto", "cam_iso_cross", "cam_iso_lock", "cam_iso_auto", "cam_iso_manual"};
const char* const kWhiteBalanceIcons[] = {"cam_wb_auto", "cam_wb_lock", "cam_wb_manual", nullptr, nullptr};

const char* iconFor(const char* const (&icons)[5], int mode) {
  const char* name = mode >= 0 && mode < 5 ? icons[mode] : nullptr;
  return name ? name : "res_error";
}

void setButtonImage(const std::shared_ptr<ui::Button>& button, const char* name) {
  if (button) button->setImage(ui::imageNamed(name), ui::ControlState::Normal);
}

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

void PXCameraViewController::updateAutoModeState() {
  const bool allAuto = cameraFocusMode_ == kPXCameraFocusModeAuto &&
                       cameraExposureMode_ == kPXCameraExposureModeAuto &&
                       cameraWhiteBalanceMode_ == kPXCameraWhiteBalanceModeAuto;
  setButtonImage(buttonAuto_, allAuto ? "cam_auto_highlight" : "cam_auto");
}

// ---- reset

void PXCameraViewController::resetCameraDevice() {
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
  resetFlashAndTimerUI();
  auto device = currentDevice();
  const bool bothPoints =
      device && device->isFocusPointOfInterestSupported() && device->isExposurePointOfInterestSupported();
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
  if (auto label = zoomItem_->textLabel()) label->setText("1.0x");
  focusItem_->setAlpha(cameraSupportFocusCapable() ? 1 : 0);
}

void PXCameraViewController::autoButtonAction(ui::Control&) {
  setButtonImage(buttonAuto_, "cam_auto_highlight");
  reset();
}

// ---- the zoom restore

void PXCameraViewController::applicationDidBecomeActive() {
  // The zoom item's text is the only record of the chosen zoom.
  const std::string text = zoomItem_ && zoomItem_->textLabel() ? zoomItem_->textLabel()->text() : "1.0x";
  if (text == "1.0x") return;
  const double zoom = std::strtod(text.c_str(), nullptr);
  configureDevice([zoom](capture::Device& device) { device.setVideoZoomFactor(zoom); });
}
