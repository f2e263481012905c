#pragma once
// The screens the menus open that other parts of the editor build: the
// history, share and settings screens (shown with show()) and the camera
// (presented like the photo picker, answering through the image-picker
// callbacks). Each registers under its class name; until one is registered,
// opening it writes one log line and does nothing.
//
// Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/image.h"
#include "platform/ui/view_controller.h"

class PXShowableScreen {
 public:
  virtual ~PXShowableScreen() = default;
  virtual void show() = 0;
};

// Makes the screen of that class name (fnd::ClassRegistry<PXShowableScreen>)
// and sends it show; false (one log line) when none is registered.
bool showScreenNamed(std::string_view className);

struct PXPhotoReadAhead;

// What a picker hands over: the photo itself, or the file it is in (read by
// the receiver, which can then tell the user when it cannot be read). A file
// may come with what was read of it ahead of the intake.
struct PXImagePickerInfo {
  std::shared_ptr<gfx::Image> originalImage;
  std::string filePath;
  std::shared_ptr<const PXPhotoReadAhead> readAhead;
  // originalImage was decoded from filePath's JPEG without its end marker.
  bool fileEndMissing = false;
};

class PXImagePickerDelegate {
 public:
  virtual ~PXImagePickerDelegate() = default;
  // `picker` is the screen that answers (nullptr for a photo handed over
  // without one, as from the command line).
  virtual void imagePickerController_didFinishPickingMediaWithInfo(ui::ViewController* picker,
                                                                   const PXImagePickerInfo& info) = 0;
  virtual void imagePickerControllerDidCancel(ui::ViewController* picker) = 0;
};

// A screen that picks a photo: the photo picker, and the camera once it is
// registered under "PXCameraViewController"
// (fnd::ClassRegistry<PXImagePickerScreen>).
class PXImagePickerScreen : public ui::ViewController {
 public:
  std::shared_ptr<PXImagePickerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXImagePickerDelegate> delegate) { delegate_ = std::move(delegate); }
  // A photo is on its way to the delegate (a camera's still being taken):
  // it arrives through the main queue.
  virtual bool isTakingPhoto() const { return false; }
  // The longest, in seconds of the clock, that a photo on its way may take
  // to arrive (0 for a screen that takes none).
  virtual double longestPhotoWaitSeconds() const { return 0; }
  // The program is ending: the screen lets its device go (on its own queue,
  // which the program's end waits for).
  virtual void stopForExit() {}

 private:
  std::weak_ptr<PXImagePickerDelegate> delegate_;
};
