#pragma once
// PXPhotoIntake: the receiver of every new photo, handed over by the top
// toolbar from the photo picker, the camera or the command line. When the
// edit holds work no export has saved, the person is asked first
// (askBeforeDiscardingEdits); a cancel keeps the edit and drops the new
// photo, unless it is a camera still kept nowhere else (Save Original off,
// or its album copy failed): that goes to the album, as the question and the
// message strip say, and when the album refuses it too, a second question
// lets the person open it in place of the edit or discard it. The photo is
// read, baked upright, limited to the GPU's largest texture and scaled to
// the preview area in device pixels on a background queue under the busy
// indicator; only once all of that has worked is the old edit state dropped
// and the new photo stored and shown. A photo that cannot be read or made
// changes nothing and says so in an alert.
//
// Main thread only, apart from the worker steps.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/binary.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "shell/screens.h"

class PXPhotoIntake : public std::enable_shared_from_this<PXPhotoIntake> {
 public:
  static constexpr const char* kProcessingText = "Processing...";

  // Runs on the main thread each time a photo has been taken in and shown.
  void setPhotoShownHandler(std::function<void()> shown) { photoShown_ = std::move(shown); }

  // A photo handed over; `fromCamera` when the camera took it.
  void takePhoto(const PXImagePickerInfo& info, bool fromCamera);

  // The full-size photo's size: within maxTextureSize on its longer side
  // (no limit when it is 0 or less), aspect kept, never enlarged, no side
  // below 1.
  static gfx::Size fullSizeForPhoto(gfx::Size upright, int maxTextureSize);
  // The preview's size in device pixels: within round(scale x width) by
  // round(scale x height), aspect kept, never enlarged, no side below 1.
  static gfx::Size previewSizeForImage(gfx::Size baked, double width, double height, double scale);

  // True from a photo's hand-over until it is shown or refused, or, kept out
  // of the editor, is in the album or discarded.
  bool isTakingPhoto() const { return takingPhoto_; }
  // Why the last photo handed over was refused, as its alert says it; empty
  // once a photo is taken in. The intake's own word, whatever else is on
  // the screen.
  const std::string& refusalMessage() const { return refusalMessage_; }
  // A camera still kept nowhere else (Save Original off, or its album copy
  // failed) is being taken in, or the person is asked what becomes of it.
  bool holdsUnkeptStill() const { return takingPhoto_ && takingInUnkeptStill_; }

 private:
  // The question about the edit the photo replaces, then the intake.
  void askThenTakeInPhoto(const PXImagePickerInfo& info, bool fromCamera);
  // askThenTakeInPhoto for a camera still once its Save Original copy is
  // written: whether it is kept elsewhere decides what a cancel must do.
  void askOnceAlbumCopyIsWritten(const PXImagePickerInfo& info);
  // A camera still kept nowhere else, left out of the editor to keep the
  // edit, goes to the album; when the album refuses it, the person chooses.
  void keepStillOutOfTheEditor(const PXImagePickerInfo& info);
  void askAboutStillNotSaved(const PXImagePickerInfo& info, int error);
  // The intake proper, once nothing is left to ask.
  void takeInPhoto(const PXImagePickerInfo& info, bool fromCamera);
  // The photo is not taken in: the alert says why.
  void refusePhoto(const char* message);
  // What becomes of the photo handed over is decided (shown, refused, in
  // the album or discarded): another can come, and a close that waited
  // for it goes on.
  void photoDecided();

  std::function<void()> photoShown_;
  // The Save Original copy of the photo being taken in, while it is written.
  // True once written.
  std::shared_future<bool> albumCopy_;
  bool takingPhoto_ = false;
  // The photo being taken in came from the camera and is known to have no
  // album copy (while a save of it is under way, that save keeps it).
  bool takingInUnkeptStill_ = false;
  // The album refused the Save Original copy of the still being taken in.
  bool albumRefusedCopy_ = false;
  std::string refusalMessage_;
};

// The title of the alert a photo that cannot be used shows, and its
// message for each cause the intake finds: a file that is not there, one it
// may not open, a folder, device or pipe in place of a file, one whose
// reading failed, one that is read but holds no photo the editor can use,
// one that starts as a photo but is damaged (its data ending early, or
// broken otherwise), one that holds a photo beyond the editor's limits (in
// pixels, or the file in bytes), one whose photo has no pixels, and one
// stored in a form of JPEG the editor does not open.
inline constexpr const char* kPhotoUnreadableTitle = "Cannot Open Photo";
inline constexpr const char* kPhotoNotFoundMessage = "This photo was not found. It may have been moved or deleted.";
inline constexpr const char* kPhotoNoAccessMessage = "This file cannot be read. Check that you may open it.";
inline constexpr const char* kPhotoNotAFileMessage =
    "This is not a regular file but a folder, a device or a pipe, so it holds no photo to open.";
inline constexpr const char* kPhotoReadErrorMessage =
    "This file could not be read to its end. The disk or the connection to it may have failed.";
inline constexpr const char* kPhotoUnreadableMessage = "This file is not a photo the editor can read.";
inline constexpr const char* kPhotoDamagedMessage = "This photo is damaged and cannot be opened.";
inline constexpr const char* kPhotoEndsEarlyMessage =
    "This photo is damaged: its data ends before the picture does, so part of it is missing.";
inline constexpr const char* kPhotoTooLargeMessage =
    "This photo is too large. The editor opens photos of up to 67 megapixels and 16384 pixels on a side.";
inline constexpr const char* kPhotoFileTooLargeMessage =
    "This file is too large. The editor opens photo files of up to 256 MB.";
inline constexpr const char* kPhotoNoPixelsMessage =
    "This photo has no pixels. Its file gives it a width or height of 0.";
inline constexpr const char* kPhotoDeepJpegMessage =
    "This photo has more than 8 bits per channel. The editor opens JPEG photos of 8 bits per channel.";
inline constexpr const char* kPhotoUnreadableJpegMessage =
    "This photo is a lossless or hierarchical JPEG, which the editor cannot open.";
inline constexpr const char* kPhotoTooManyScansMessage =
    "This photo is stored in more than 100 scans. The editor opens progressive JPEGs of up to 100 scans.";

// Told in the message strip when a photo opens from a JPEG whose end is
// missing: every pixel came from the file, but it may hold less of the photo
// than was written.
inline constexpr const char* kPhotoEndMissingMessage =
    "The file's end is missing: the photo may be incomplete.";

// Told in the message strip, over the path of the album's file, when a
// camera still kept nowhere else went to the album because the edit it
// came over was kept.
inline constexpr const char* kStillSavedToAlbumMessage = "The photo just taken was saved to the album";
// Said after what would be lost when a still comes in over the edit and
// the album has just refused its Save Original copy: a cancel keeps the
// edit and tries the album again, which may fail again.
inline constexpr const char* kCancelTriesAlbumAgainMessage =
    "If you cancel, the edit stays and the album is tried again for the photo just taken.";
// The question asked when the album refuses a still left out of the editor:
// its message follows the album's failure (albumSaveFailureMessage), then
// tells what opening the still throws away, as the question before it did,
// and what the other answers do. Its cancel button (Return and Escape) tries
// the album again; opening or discarding the still is a touch of its own.
inline constexpr const char* kStillNotSavedTitle = "Photo Not Saved";
inline constexpr const char* kOpenStillLosesEditsMessage =
    "Open Photo puts the photo just taken in place of the edited one, whose unsaved edits are then lost.";
inline constexpr const char* kOpenStillLosesEarlierStillMessage =
    "Open Photo puts the photo just taken in place of the earlier camera photo, which is kept nowhere else and is "
    "then lost.";
inline constexpr const char* kOpenStillLosesToolMessage =
    "Open Photo puts the photo just taken in place of the edited one, and the open tool's changes are then lost.";
inline constexpr const char* kOpenStillLosesNothingMessage =
    "Open Photo puts the photo just taken in place of the edited one, which is saved: nothing is lost.";
// What the other answers do, Discard Photo naming what it keeps: the edit,
// the earlier camera photo (kept nowhere else), or the edit with the open
// tool's changes.
inline constexpr const char* kStillNotSavedChoicesMessage =
    "Try Again tries the album again. Discard Photo throws the photo just taken away and keeps the edit.";
inline constexpr const char* kStillNotSavedChoicesKeepEarlierStillMessage =
    "Try Again tries the album again. Discard Photo throws the photo just taken away and keeps the earlier camera "
    "photo.";
inline constexpr const char* kStillNotSavedChoicesKeepToolMessage =
    "Try Again tries the album again. Discard Photo throws the photo just taken away and keeps the edit and the "
    "open tool's changes.";
inline constexpr const char* kTryStillAgainButton = "Try Again";
inline constexpr const char* kDiscardStillButton = "Discard Photo";
inline constexpr const char* kOpenStillButton = "Open Photo";

// The screen a photo's preview is made for: its scale, and the preview
// area's size in points. Read on the main thread.
struct PXIntakeScreen {
  double scale = 1;
  double width = 0;
  double height = 0;
  bool operator==(const PXIntakeScreen&) const = default;
};
PXIntakeScreen currentIntakeScreen();

// A photo file read before the editor is there to take it in (the command
// line's photo is read while GL starts): its bytes and, for a JPEG large
// enough, the first look the intake shows (the preview and the history
// thumbnail made from a decode at the size the screen shows); any other
// photo decoded in full. Neither GL nor the editor is needed, so it runs on
// any thread. The intake takes the first look only where it would make the
// same one itself, and decodes again otherwise (a smaller texture limit,
// another screen). Whatever could not be read is left to the intake, which
// reads the file again and says why it cannot be used.
struct PXPhotoReadAhead {
  std::shared_ptr<const fnd::Data> file;
  // A large JPEG's first look, and what it was made for.
  std::shared_ptr<gfx::Image> preview;
  std::shared_ptr<gfx::Image> thumbnail;
  PXIntakeScreen screen;
  gfx::Size fullSize;
  int reducedSide = 0;
  std::shared_ptr<gfx::Image> decoded;  // any other photo, in full
  // The JPEG opened without its end marker (gfx::DecodeReport).
  bool endMissing = false;
};
std::shared_ptr<PXPhotoReadAhead> readPhotoAhead(const std::string& path, const PXIntakeScreen& screen);

// readPhotoAhead on a thread of its own, begun at once. A program that ends
// before it takes the photo in (no window could be opened) does not wait for
// the decode: cancel(), or the destructor, makes it give up at its next row.
class PXPhotoReadAheadTask {
 public:
  using Reader = std::function<std::shared_ptr<PXPhotoReadAhead>(const std::string& path, const PXIntakeScreen&)>;
  // `read` is readPhotoAhead but in tests.
  PXPhotoReadAheadTask(std::string path, PXIntakeScreen screen, Reader read = readPhotoAhead);
  ~PXPhotoReadAheadTask();
  PXPhotoReadAheadTask(const PXPhotoReadAheadTask&) = delete;
  PXPhotoReadAheadTask& operator=(const PXPhotoReadAheadTask&) = delete;

  // What was read, once it is; nothing after the first call. After cancel()
  // whatever it had not decoded yet is left to the intake.
  std::shared_ptr<PXPhotoReadAhead> take();
  void cancel() { cancelled_.store(true); }

 private:
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<PXPhotoReadAhead> result_;
  std::thread thread_;
};

// Hands the photo file to the top toolbar's image-picker callback, as the
// photo picker does (the command line's "fotavia PHOTO"). The root screen and
// its main menu bar must exist; false (one log line) otherwise. `readAhead`,
// when given, is what was read of the file already.
bool openPhotoFile(const std::string& path, std::shared_ptr<const PXPhotoReadAhead> readAhead = nullptr);

// Whether a photo taken in also has its texture and preview-sized base made
// at once, for the re-renders to come (on unless turned off). A program that
// shows the photo once and ends (the headless screenshot) turns it off: that
// work would only hold up its one frame.
void setIntakePreparesRerenders(bool prepare);

// A run that gives up on the photo it was given (it took too long to open)
// calls this before it ends: from then on the intake's decodes give up at
// their next row and nothing more of the photo is shown, so the program's
// end does not wait for them. For good: there is no taking it back.
void abandonPhotoIntake();
// For tests: runs on the intake's worker as each of its decodes is about to
// begin (nullptr removes it).
void setIntakeDecodeSeam(std::function<void()> seam);
