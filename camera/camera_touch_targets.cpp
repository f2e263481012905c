// Focus and exposure by touch on the live picture: one combined target for
// both, or a focus target and an exposure target apart, placed and dragged
// with one or two fingers. Which target a first touch makes follows the
// open panel; two targets dropped close together merge again.
//
// Main thread; the point of interest goes to the device on the session
// queue, computed here before the block is queued.

#include <cmath>

#include "camera/camera_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/touch.h"

namespace {

// Targets whose centres end closer than this (in points) merge.
constexpr double kCombineDistance = 20;

using Target = PXCameraViewController::TouchTarget;

// The combined target passes both tests below, so one call sets focus and exposure to the same
// point; a single target leaves the other setting untouched. The point goes in ahead of the mode,
// so the mode that follows starts out from the new point.
void sendPointOfInterest(capture::Device& device, Target target, gfx::Point point) {
  if (target != Target::Exposure) {
    device.setFocusPointOfInterest(point);
    // Continuous adjustment is preferred and the one-shot mode is the fallback. A device with
    // neither keeps its current mode and only gets the point.
    if (device.isFocusModeSupported(capture::FocusMode::ContinuousAuto)) {
      device.setFocusMode(capture::FocusMode::ContinuousAuto);
    } else if (device.isFocusModeSupported(capture::FocusMode::Auto)) {
      device.setFocusMode(capture::FocusMode::Auto);
    }
  }
  if (target != Target::Focus) {
    device.setExposurePointOfInterest(point);
    // The same order of preference as for focus, asked separately because a device may support a
    // mode for one and not for the other.
    if (device.isExposureModeSupported(capture::ExposureMode::ContinuousAuto)) {
      device.setExposureMode(capture::ExposureMode::ContinuousAuto);
    } else if (device.isExposureModeSupported(capture::ExposureMode::Auto)) {
      device.setExposureMode(capture::ExposureMode::Auto);
    }
  }
}

}  // namespace

// ---- dispatch

ui::TouchSet PXCameraViewController::previewTouches(const ui::TouchSet& touches, const ui::Event& event) const {
  // Touches of the screen's other views that nothing took come here too,
  // up the responder chain: they place no target.
  const ui::View* preview = cameraPreviewView_.get();
  ui::TouchSet mine;
  for (const auto& touch : touches) {
    if (touch->view().get() == preview) mine.push_back(touch);
  }
  // This test has to come before the event is asked: when the changed touches belong to another
  // view, touchesForView could still return fingers resting on the preview, and they would be
  // handled as if they had changed.
  if (mine.empty()) return {};
  // A preview that takes one finger hears only its first one; the others
  // are not its touches.
  return preview->isMultipleTouchEnabled() ? event.touchesForView(preview) : mine;
}

// The number of fingers on the preview picks the handler. With multiple touch on, the set also
// holds fingers already down, so a second finger landing beside a first arrives here as two
// touches. Three or more match neither test and are ignored.
void PXCameraViewController::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
  const ui::TouchSet mine = previewTouches(touches, event);
  if (mine.size() == 1) processOneFingerTouchBegan_withEvent(mine[0], event);
  if (mine.size() == 2) processTwoFingersTouchesBeganTouch1_touch2_withEvent(mine[0], mine[1], event);
}

void PXCameraViewController::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
  const ui::TouchSet mine = previewTouches(touches, event);
  if (mine.size() == 1) processOneFingerTouchMoved_withEvent(mine[0], event);
  if (mine.size() == 2) processTwoFingersTouchesMovedTouch1_touch2_withEvent(mine[0], mine[1], event);
}

// The set may include a finger that stays down: lifting one of two still takes the two-finger
// path, which therefore checks the phase of each touch.
void PXCameraViewController::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  const ui::TouchSet mine = previewTouches(touches, event);
  if (mine.size() == 1) processOneFingerTouchEnded_withEvent(mine[0], event);
  if (mine.size() == 2) processTwoFingersTouchesEndedTouch1_touch2_withEvent(mine[0], mine[1], event);
}

void PXCameraViewController::touchesCancelled(const ui::TouchSet&, const ui::Event&) { processTouchesCancelled(); }

// Only the link between fingers and targets is dropped. The targets stay where they were last
// drawn, the mode is kept, and no merge is tried.
void PXCameraViewController::processTouchesCancelled() {
  touchInFocusIconView_.reset();
  touchInExposureIconView_.reset();
}

// The icons are subviews of the preview, so a point in its coordinates can serve directly as an
// icon's centre.
gfx::Point PXCameraViewController::locationInPreview(const ui::Touch& touch) const {
  return touch.locationInView(cameraPreviewView_.get());
}

// ---- one finger

void PXCameraViewController::processOneFingerTouchBegan_withEvent(const std::shared_ptr<ui::Touch>& touch,
                                                                   const ui::Event&) {
  const gfx::Point p = locationInPreview(*touch);
  switch (cameraFocusExposureMode_) {
    case kPXCameraFocusExposureAuto: {
      const auto device = currentDevice();
      // Without a device both flags are false, so no target is placed and the mode stays Auto.
      const bool focusPoint = device && device->isFocusPointOfInterestSupported();
      const bool exposurePoint = device && device->isExposurePointOfInterestSupported();
      if (focusPoint && exposurePoint) {
        if (focusPanelShow) {
          showFocusIconViewAt(p);
          touchInFocusIconView_ = touch;
          setCameraFocusExposureMode(kPXCameraFocusExposureSeparate);
          setCameraFocusMode(kPXCameraFocusModePoint);
          setCameraExposureMode(kPXCameraExposureModeAuto);
        } else if (exposurePanelShow) {
          showExposureIconViewAt(p);
          touchInExposureIconView_ = touch;
          setCameraFocusExposureMode(kPXCameraFocusExposureSeparate);
          setCameraFocusMode(kPXCameraFocusModeAuto);
          setCameraExposureMode(kPXCameraExposureModePoint);
        } else {
          showFocusExposureIconViewAt(p);
          // The finger on a combined target is recorded as the focus touch. If a second finger
          // then splits the target, this one keeps focus and the newcomer takes exposure.
          touchInFocusIconView_ = touch;
          setCameraFocusExposureMode(kPXCameraFocusExposureCombine);
        }
      } else if (focusPoint) {
        // No finger is recorded here or in the exposure-only branch, since a drag in those modes
        // has one possible target and picks it by the mode alone.
        showFocusIconViewAt(p);
        setCameraFocusExposureMode(kPXCameraFocusExposureFocusOnly);
        setCameraFocusMode(kPXCameraFocusModePoint);
      } else if (exposurePoint) {
        showExposureIconViewAt(p);
        setCameraFocusExposureMode(kPXCameraFocusExposureExposureOnly);
        setCameraExposureMode(kPXCameraExposureModePoint);
      }
      break;
    }
    case kPXCameraFocusExposureFocusOnly: showFocusIconViewAt(p); break;
    case kPXCameraFocusExposureExposureOnly: showExposureIconViewAt(p); break;
    case kPXCameraFocusExposureCombine:
      showFocusExposureIconViewAt(p);
      touchInFocusIconView_ = touch;
      break;
    case kPXCameraFocusExposureSeparate:
      // Exposure is tested first, so where the two icons overlap it takes the touch. A touch that
      // hits neither icon moves the exposure target if the exposure panel is open, and the focus
      // target otherwise.
      if (touchesTargetIcon(exposureIconView_, p)) {
        showExposureIconViewAt(p);
        touchInExposureIconView_ = touch;
      } else if (touchesTargetIcon(focusIconView_, p)) {
        showFocusIconViewAt(p);
        touchInFocusIconView_ = touch;
      } else if (exposurePanelShow) {
        setCameraExposureMode(kPXCameraExposureModePoint);
        showExposureIconViewAt(p);
        touchInExposureIconView_ = touch;
      } else {
        setCameraFocusMode(kPXCameraFocusModePoint);
        showFocusIconViewAt(p);
        touchInFocusIconView_ = touch;
      }
      break;
    default: break;
  }
}

// Shared by move and lift, so the target also follows the finger to the place where it leaves the
// screen.
void PXCameraViewController::moveOneFinger(const std::shared_ptr<ui::Touch>& touch) {
  const gfx::Point p = locationInPreview(*touch);
  switch (cameraFocusExposureMode_) {
    case kPXCameraFocusExposureAuto:
      // Reached when the first touch placed no target and left the mode at Auto, for example on a
      // device that supports neither point of interest.
      fnd::log("ERROR!!! processOneFingerTouchMoved: _cameraFocusExposureMode == kPXCameraFocusExposureAuto");
      break;
    case kPXCameraFocusExposureFocusOnly: showFocusIconViewAt(p); break;
    case kPXCameraFocusExposureExposureOnly: showExposureIconViewAt(p); break;
    case kPXCameraFocusExposureCombine: showFocusExposureIconViewAt(p); break;
    case kPXCameraFocusExposureSeparate:
      // Touches are compared by identity, not by position, so a finger keeps its target even when
      // it is dragged across the other one. A finger not recorded for exposure moves focus.
      if (touch == touchInExposureIconView_) {
        showExposureIconViewAt(p);
      } else {
        showFocusIconViewAt(p);
      }
      break;
    default: break;
  }
}

void PXCameraViewController::processOneFingerTouchMoved_withEvent(const std::shared_ptr<ui::Touch>& touch,
                                                                   const ui::Event&) {
  moveOneFinger(touch);
}

void PXCameraViewController::processOneFingerTouchEnded_withEvent(const std::shared_ptr<ui::Touch>& touch,
                                                                   const ui::Event&) {
  moveOneFinger(touch);
  // The merge test reads the icons' centres, so it has to follow the final move above.
  if (cameraFocusExposureMode_ == kPXCameraFocusExposureSeparate) closeEnoughToCombine();
  touchInFocusIconView_.reset();
  touchInExposureIconView_.reset();
}

// ---- two fingers

void PXCameraViewController::processTwoFingersTouchesBeganTouch1_touch2_withEvent(
    const std::shared_ptr<ui::Touch>& touch1, const std::shared_ptr<ui::Touch>& touch2, const ui::Event&) {
  const gfx::Point p1 = locationInPreview(*touch1), p2 = locationInPreview(*touch2);
  switch (cameraFocusExposureMode_) {
    case kPXCameraFocusExposureSeparate:
      if (cameraFocusMode_ != kPXCameraFocusModePoint) setCameraFocusMode(kPXCameraFocusModePoint);
      // The order of the two touches says nothing about which came first, so either match is
      // enough to keep the fingers on their targets. With no match, the first touch takes focus
      // and the second exposure.
      if (touch1 == touchInExposureIconView_ || touch2 == touchInFocusIconView_) {
        showExposureIconViewAt(p1);
        showFocusIconViewAt(p2);
        touchInFocusIconView_ = touch2;
        touchInExposureIconView_ = touch1;
      } else {
        showFocusIconViewAt(p1);
        showExposureIconViewAt(p2);
        touchInFocusIconView_ = touch1;
        touchInExposureIconView_ = touch2;
      }
      break;
    case kPXCameraFocusExposureCombine:
      // The combined icon gives way to two separate ones, and the finger that held it goes on with
      // focus.
      hideFocusExposureIconView();
      if (touch1 == touchInFocusIconView_) {
        showFocusIconViewAt(p1);
        showExposureIconViewAt(p2);
        touchInExposureIconView_ = touch2;
      } else {
        showFocusIconViewAt(p2);
        showExposureIconViewAt(p1);
        touchInExposureIconView_ = touch1;
      }
      setCameraFocusExposureMode(kPXCameraFocusExposureSeparate);
      break;
    case kPXCameraFocusExposureAuto:
      showFocusIconViewAt(p1);
      showExposureIconViewAt(p2);
      touchInFocusIconView_ = touch1;
      touchInExposureIconView_ = touch2;
      setCameraFocusExposureMode(kPXCameraFocusExposureSeparate);
      break;
    default: break;
  }
}

// Returns true only in Separate mode, when both targets were moved. The lift handler relies on
// this to skip merging and releasing in every other mode.
bool PXCameraViewController::moveTwoFingers(const std::shared_ptr<ui::Touch>& touch1,
                                            const std::shared_ptr<ui::Touch>& touch2) {
  switch (cameraFocusExposureMode_) {
    case kPXCameraFocusExposureSeparate: {
      const gfx::Point p1 = locationInPreview(*touch1), p2 = locationInPreview(*touch2);
      // One comparison settles both fingers: if the first does not hold exposure, it moves focus
      // and the second moves exposure.
      if (touch1 == touchInExposureIconView_) {
        showExposureIconViewAt(p1);
        showFocusIconViewAt(p2);
      } else {
        showFocusIconViewAt(p1);
        showExposureIconViewAt(p2);
      }
      return true;
    }
    case kPXCameraFocusExposureCombine:
      fnd::log("ERROR!!! processOneFingerTouchMoved: _cameraFocusExposureMode == kPXCameraFocusExposureCombine");
      return false;
    case kPXCameraFocusExposureAuto:
      fnd::log("ERROR!!! processOneFingerTouchMoved: _cameraFocusExposureMode == kPXCameraFocusExposureAuto");
      return false;
    default: return false;
  }
}

void PXCameraViewController::processTwoFingersTouchesMovedTouch1_touch2_withEvent(
    const std::shared_ptr<ui::Touch>& touch1, const std::shared_ptr<ui::Touch>& touch2, const ui::Event&) {
  moveTwoFingers(touch1, touch2);
}

void PXCameraViewController::processTwoFingersTouchesEndedTouch1_touch2_withEvent(
    const std::shared_ptr<ui::Touch>& touch1, const std::shared_ptr<ui::Touch>& touch2, const ui::Event&) {
  if (!moveTwoFingers(touch1, touch2)) return;
  auto ended = [](const std::shared_ptr<ui::Touch>& touch) {
    return touch && touch->phase() == ui::TouchPhase::Ended;
  };
  // Both fingers must have lifted in the same event for a merge here. If one lifts earlier, only
  // its own record is cleared below; the other carries on as a one-finger drag, and its lift makes
  // the merge test. The test comes before the resets because it is decided by both records.
  if (ended(touchInFocusIconView_) && ended(touchInExposureIconView_)) closeEnoughToCombine();
  if (ended(touchInExposureIconView_)) touchInExposureIconView_.reset();
  if (ended(touchInFocusIconView_)) touchInFocusIconView_.reset();
}

// ---- the targets

bool PXCameraViewController::isTargetOnScreen(const std::shared_ptr<ui::ImageView>& icon) const {
  // An icon that was hidden still exists but has no superview, so having been created is not
  // enough to count as shown.
  return icon && icon->superview().get() == cameraPreviewView_.get();
}

bool PXCameraViewController::touchesTargetIcon(const std::shared_ptr<ui::ImageView>& icon, gfx::Point p) const {
  if (!isTargetOnScreen(icon)) return false;
  // The point is converted into the icon's own coordinates, which is what pointInside expects.
  return icon->pointInside(icon->convertPointFromView(p, cameraPreviewView_.get()), nullptr);
}

// Every placement and drag step ends up here: the icon is created on first use, attached if
// needed, turned to match the device and centred on p, while the converted point is stored and
// sent to the camera.
void PXCameraViewController::showTargetAt(TouchTarget target, gfx::Point p) {
  // References to the members, so the icon created below and the new point are kept for the next
  // call.
  std::shared_ptr<ui::ImageView>& icon = target == Target::FocusExposure ? focusExposureIconView_
                                         : target == Target::Focus       ? focusIconView_
                                                                         : exposureIconView_;
  gfx::Point& stored = target == Target::FocusExposure ? focusExposurePoint_
                       : target == Target::Focus       ? focusPoint_
                                                       : exposurePoint_;
  if (!icon) {
    icon = std::make_shared<ui::ImageView>(ui::imageNamed(target == Target::FocusExposure ? "cam_touch_fe"
                                                          : target == Target::Focus       ? "cam_touch_focus"
                                                                                          : "cam_touch_exp"));
  }
  if (!isTargetOnScreen(icon)) cameraPreviewView_->addSubview(icon);
  // A new or re-attached icon may have missed earlier turns; this gives it the current one at
  // once, without animation.
  rotateUIItems();
  // Worked out here, so the device gets the point of this touch, not a later one.
  const gfx::Point point =
      cameraPreviewView_->previewLayer()->captureDevicePointOfInterestForPoint(p, cameraPreviewView_->bounds().size);
  // The stored value is the converted device point, whereas the icon's centre stays in preview
  // coordinates; the two must not be mixed.
  stored = point;
  // The block captures the target and point by value and not the controller, so later drags cannot
  // change what it sends.
  configureDevice([target, point](capture::Device& device) { sendPointOfInterest(device, target, point); });
  icon->setCenter(p);
}

void PXCameraViewController::showFocusExposureIconViewAt(gfx::Point p) { showTargetAt(Target::FocusExposure, p); }
void PXCameraViewController::showFocusIconViewAt(gfx::Point p) { showTargetAt(Target::Focus, p); }
void PXCameraViewController::showExposureIconViewAt(gfx::Point p) { showTargetAt(Target::Exposure, p); }

// The icon is detached but still held by its member, so the next show reuses it.
void PXCameraViewController::hideFocusExposureIconView() {
  if (focusExposureIconView_) focusExposureIconView_->removeFromSuperview();
}
void PXCameraViewController::hideFocusIconView() {
  if (focusIconView_) focusIconView_->removeFromSuperview();
}
void PXCameraViewController::hideExposureIconView() {
  if (exposureIconView_) exposureIconView_->removeFromSuperview();
}

void PXCameraViewController::closeEnoughToCombine() {
  if (cameraFocusExposureMode_ != kPXCameraFocusExposureSeparate) return;
  // Only targets the user sees can be dropped onto each other.
  if (!isTargetOnScreen(focusIconView_) || !isTargetOnScreen(exposureIconView_)) return;
  const gfx::Point f = focusIconView_->center(), e = exposureIconView_->center();
  const double dx = f.x - e.x, dy = f.y - e.y;
  // Squared lengths are compared, which avoids a square root. Offsets of 12 and 16 give 144 + 256
  // = 400, exactly the limit, so the targets stay apart; 12 and 15 give 369 and they merge.
  if (dx * dx + dy * dy >= kCombineDistance * kCombineDistance) return;
  setCameraFocusExposureMode(kPXCameraFocusExposureCombine);
  hideFocusIconView();
  hideExposureIconView();
  // The merged target lands on the focus target's centre, copied before the icons were detached,
  // and exposure moves to that point too.
  showFocusExposureIconViewAt(f);
}
