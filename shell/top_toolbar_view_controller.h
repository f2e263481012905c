#pragma once
// PXTopToolbarViewController: the upper toolbar of the folding menu (camera,
// photo, share, settings). It presents the camera and the photo picker and,
// as their image-picker delegate, hands every photo they give to the photo
// intake (PXPhotoIntake), as the command line's photo is handed over too.
//
// Main thread only.

#include <memory>

#include "platform/ui/view_controller.h"
#include "shell/photo_intake.h"
#include "shell/screens.h"
#include "shell/unsaved_edits.h"

class PXActionBarButtonItem;
class PXActionBarItem;

class PXTopToolbarViewController : public ui::ViewController,
                                   public PXImagePickerDelegate,
                                   public PXUnsavedWorkHolder {
 public:
  static constexpr const char* kCameraClassName = "PXCameraViewController";

  void loadView() override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  // Each unfold: share enabled once there is a preview result; the camera
  // button's "new" mark refreshed.
  void prepareShow();

  void onCamera(PXActionBarItem& sender);
  void onPhoto(PXActionBarItem& sender);
  void onShare(PXActionBarItem& sender);
  void onSettings(PXActionBarItem& sender);

  void imagePickerController_didFinishPickingMediaWithInfo(ui::ViewController* picker,
                                                           const PXImagePickerInfo& info) override;
  void imagePickerControllerDidCancel(ui::ViewController* picker) override;

  const std::shared_ptr<PXActionBarButtonItem>& cameraButton() const { return cameraButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& photoButton() const { return photoButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& shareButton() const { return shareButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& settingsButton() const { return settingsButton_; }
  const std::shared_ptr<ui::ViewController>& cameraViewController() const { return cameraViewController_; }
  const std::shared_ptr<PXPhotoIntake>& intake() const { return intake_; }
  // The intake's (PXPhotoIntake).
  bool isTakingPhoto() const { return intake_->isTakingPhoto(); }
  const std::string& refusalMessage() const { return intake_->refusalMessage(); }

  // Before the process ends: a still the camera is taking is handed over
  // (serving the main queue for it), then the album writes it and any other
  // under way are waited for, each within a bound.
  void finishAlbumWritesBeforeExit();

  // A camera still kept nowhere else (Save Original off, or its album copy
  // failed) while the camera takes it, the intake takes it in or the person
  // is asked what becomes of it; once it is shown the edit stack holds it
  // (PXFilterManager::isPhotoUnsaved).
  const char* unsavedWorkMessage() const override;
  // While the intake takes a photo in (or a still to the album).
  bool isDecidingWork() const override { return intake_->isTakingPhoto(); }

 private:
  std::shared_ptr<PXActionBarButtonItem> cameraButton_, photoButton_, shareButton_, settingsButton_;
  std::shared_ptr<ui::ViewController> cameraViewController_;
  const std::shared_ptr<PXPhotoIntake> intake_ = std::make_shared<PXPhotoIntake>();
};
