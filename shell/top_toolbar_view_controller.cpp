/*
 * Carries out the upper toolbar's four buttons and receives what the camera and the photo picker
 * deliver. Each button first folds the menu and then does its work, which therefore may run later
 * and looks up its objects again. cameraViewController_ is set while the camera is in use and
 * tells a camera still from a picked photo when the delegate call arrives. The photo then goes to
 * the intake, whose handler enables sharing.
 */
#include "shell/top_toolbar_view_controller.h"

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/photos/photo_album.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/photo_album.h"
#include "shell/photo_picker_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

namespace {

std::shared_ptr<PXRootViewController> root() { return PXShellControllers::shared().rootViewController(); }

// With no folding menu the work runs at once; otherwise fold() receives it. Callers must not count
// on it having run when this returns.
void foldMenuThen(std::function<void()> work) {
  if (auto menu = PXShellControllers::shared().foldingToolbarViewController()) {
    menu->fold(std::move(work));
  } else {
    work();
  }
}

}  // namespace

void PXTopToolbarViewController::loadView() {
  cameraViewController_.reset();
  auto bar = PXFoldingToolbarViewController::makeToolbarBar();
  const auto self = std::static_pointer_cast<PXTopToolbarViewController>(shared_from_this());
  using T = PXTopToolbarViewController;
  cameraButton_ = bar->addButtonItemInternalName_displayName_action_target("camera", "", &T::onCamera, self);
  photoButton_ = bar->addButtonItemInternalName_displayName_action_target("photo", "", &T::onPhoto, self);
  shareButton_ = bar->addButtonItemInternalName_displayName_action_target("share", "", &T::onShare, self);
  settingsButton_ = bar->addButtonItemInternalName_displayName_action_target("settings", "", &T::onSettings, self);
  // Tested at load time, so a camera class registered later leaves the button disabled until the
  // view is loaded again.
  if (!fnd::ClassRegistry<PXImagePickerScreen>::shared().contains(kCameraClassName)) cameraButton_->setEnabled(false);
  shareButton_->setEnabled(false);
  setView(bar);
  // This controller owns the intake, so a strong reference in the intake's handler would form a
  // cycle and keep both alive.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  intake_->setPhotoShownHandler([weak] {
    auto self = std::static_pointer_cast<PXTopToolbarViewController>(weak.lock());
    if (!self) return;
    if (self->shareButton_) self->shareButton_->setEnabled(true);
    if (self->isViewLoaded()) self->view()->setNeedsDisplay();
  });
}

// Ends the touch here: nothing is done with it and the base class is not called.
void PXTopToolbarViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {}

void PXTopToolbarViewController::prepareShow() {
  // Called for its side effect: loadView() makes the buttons, and the lines below use them without
  // a null check.
  view();
  if (PXCoreDataManager::sharedSingleton().previewResultImage()) shareButton_->setEnabled(true);
  cameraButton_->updateNewMark();
}

void PXTopToolbarViewController::onCamera(PXActionBarItem&) {
  // The work may outlive this toolbar, so it holds a weak reference and gives up if the toolbar or
  // the root is gone by then.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  foldMenuThen([weak] {
    auto self = std::static_pointer_cast<PXTopToolbarViewController>(weak.lock());
    auto r = root();
    if (!self || !r) return;
    auto camera = fnd::ClassRegistry<PXImagePickerScreen>::shared().make(kCameraClassName);
    if (!camera) {
      fnd::logf("menus: no %s yet", kCameraClassName);
      return;
    }
    camera->setDelegate(std::static_pointer_cast<PXTopToolbarViewController>(self));
    // Kept for more than ownership: a set field marks the next delivered photo as a camera still,
    // and the exit and unsaved-work checks ask it whether a still is under way.
    self->cameraViewController_ = camera;
    r->presentViewController(camera, true);
  });
}

void PXTopToolbarViewController::onPhoto(PXActionBarItem&) {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  foldMenuThen([weak] {
    auto self = std::static_pointer_cast<PXTopToolbarViewController>(weak.lock());
    auto r = root();
    if (!self || !r) return;
    // Not stored in a field, so cameraViewController_ stays as it was and a picked photo is not
    // marked as the camera's.
    auto picker = std::make_shared<PXPhotoPickerViewController>(picturesFolder());
    picker->setDelegate(self);
    r->presentViewController(picker, true);
  });
}

void PXTopToolbarViewController::onShare(PXActionBarItem&) {
  foldMenuThen([] { showScreenNamed("PXShareViewController"); });
}

void PXTopToolbarViewController::onSettings(PXActionBarItem&) {
  foldMenuThen([] { showScreenNamed("PXSettingViewController"); });
}

// The camera is waited for first, because a still that arrives can start an album write of its
// own, which the last call then waits for as well.
void PXTopToolbarViewController::finishAlbumWritesBeforeExit() {
  constexpr double kWritesTimeout = 60;
  if (const auto camera = std::dynamic_pointer_cast<PXImagePickerScreen>(cameraViewController_);
      camera && camera->isTakingPhoto()) {
    // As long as the still may take, on the clock its camera runs on. Wall
    // time, far beyond that, only ends a wait on a clock no one moves.
    const double longest = camera->longestPhotoWaitSeconds();
    const dispatch::TimePoint by = dispatch::now() + dispatch::fromSeconds(longest);
    // If the camera names 10 seconds, the wait ends when the still arrives, after 10 seconds on
    // the dispatch clock, or at a limit of 40.
    dispatch::runUntil([&] { return !camera->isTakingPhoto() || dispatch::now() >= by; }, 4 * longest);
    if (camera->isTakingPhoto()) fnd::logf("exit: the camera's still did not arrive within %g s", longest);
  }
  photos::finishBackgroundWrites(kWritesTimeout);
}

// nullptr means there is nothing to ask about here. A still under way counts just while
// "SaveOriginal" is off, as read at the moment of the call.
const char* PXTopToolbarViewController::unsavedWorkMessage() const {
  if (intake_->holdsUnkeptStill()) return kDiscardPhotoMessage;
  // The album copy is decided as the still arrives.
  const auto camera = std::dynamic_pointer_cast<PXImagePickerScreen>(cameraViewController_);
  if (camera && camera->isTakingPhoto() && !fnd::UserDefaults::shared().getBool("SaveOriginal")) {
    return kDiscardPhotoMessage;
  }
  return nullptr;
}

void PXTopToolbarViewController::imagePickerControllerDidCancel(ui::ViewController*) {
  auto r = root();
  // With nothing presented there is no dismissal whose completion could clear the field, so it is
  // cleared at once. Otherwise the camera is held until the dismissal has finished.
  if (!r || !r->presentedViewController()) {
    cameraViewController_.reset();
    return;
  }
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  r->dismissViewController(true, [weak] {
    if (auto self = std::static_pointer_cast<PXTopToolbarViewController>(weak.lock())) self->cameraViewController_.reset();
  });
}

void PXTopToolbarViewController::imagePickerController_didFinishPickingMediaWithInfo(ui::ViewController*,
                                                                                   const PXImagePickerInfo& info) {
  // Returns before anything is dismissed or cleared, so the presented screen stays up and the
  // photo already being taken in is not disturbed.
  if (intake_->isTakingPhoto()) {
    fnd::log("intake: a photo is still being taken in; this one is ignored");
    return;
  }
  // Read before the dismissal, whose completion clears the field; read afterwards, a camera still
  // could pass for a picked photo.
  const bool fromCamera = cameraViewController_ != nullptr;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  if (auto r = root(); r && r->presentedViewController()) {
    r->dismissViewController(true, [weak] {
      if (auto self = std::static_pointer_cast<PXTopToolbarViewController>(weak.lock())) {
        self->cameraViewController_.reset();
      }
    });
  }
  // Starts without waiting for the dismissal to complete.
  intake_->takePhoto(info, fromCamera);
}
