#include "shell/photo_intake.h"

#include <atomic>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <future>
#include <string_view>
#include <mutex>

#include "engine/core_data_manager.h"
#include "editor/chain_rendering.h"
#include "editor/filter_manager.h"
#include "engine/image_extensions.h"
#include "engine/image_wrapper.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gl/gl.h"
#include "platform/graphics/codec.h"
#include "platform/photos/photo_album.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/host.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/message_box.h"
#include "shell/photo_album.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/unsaved_edits.h"

namespace {

std::atomic<bool> intakePreparesRerenders = true;

// Set once a run gives up on its photo: the intake's decodes, wherever they
// run, give up at their next row, and the program's end does not wait for
// them.
std::atomic<bool> intakeAbandoned{false};

std::mutex intakeDecodeSeamMutex;
std::function<void()> intakeDecodeSeam;

// The intake's decodes on the calling thread, for as long as it lives:
// cancellable, and announced to the tests' seam first.
class IntakeDecodes {
 public:
  IntakeDecodes() : cancellable_(intakeAbandoned) {
    std::function<void()> seam;
    {
      std::lock_guard<std::mutex> lock(intakeDecodeSeamMutex);
      seam = intakeDecodeSeam;
    }
    if (seam) seam();
  }

 private:
  gfx::CancellableDecodes cancellable_;
};

std::shared_ptr<PXRootViewController> root() { return PXShellControllers::shared().rootViewController(); }

// The photo at full size in the editor, known from the file's header, and
// what the full decode makes beside it (written by the decode, read once it
// is done).
struct FullPhoto {
  gfx::Size size;
  std::shared_ptr<gfx::Image> preview;
  std::shared_ptr<gfx::Image> thumbnail;
};

// Everything a photo becomes, made before any state changes.
struct IntakeResult {
  std::shared_ptr<gfx::Image> original;  // as picked, for the album
  std::shared_ptr<gfx::Image> baked;
  std::shared_ptr<gfx::Image> preview;
  std::shared_ptr<gfx::Image> thumbnail;
  std::shared_ptr<PXImageWrapper> originalWrapper;
  std::shared_ptr<PXImageWrapper> previewWrapper;
  // Shown from a reduced decode: the full photo still to come.
  std::shared_ptr<PXPendingImage> pending;
  std::shared_ptr<FullPhoto> full;
};

bool usable(const std::shared_ptr<gfx::Image>& image) {
  return image && image->pixelWidth() > 0 && image->pixelHeight() > 0;
}

using IntakeSizes = PXIntakeScreen;

gfx::Size uprightSize(int width, int height, gfx::Orientation orientation) {
  const bool swaps = gfx::orientationSwapsSides(orientation);
  return {double(swaps ? height : width), double(swaps ? width : height)};
}

gfx::Size previewTarget(gfx::Size baked, const IntakeSizes& screen) {
  return PXPhotoIntake::previewSizeForImage(baked, screen.width, screen.height, screen.scale);
}

std::shared_ptr<gfx::Image> previewOfPhoto(const gfx::Image& baked, const IntakeSizes& screen) {
  const gfx::Size size{double(baked.pixelWidth()), double(baked.pixelHeight())};
  return imageByScalingImage_toSize_uiScale(baked, previewTarget(size, screen), screen.scale);
}

// The first look at a large JPEG needs no more than the preview's pixels:
// it is decoded at the smallest DCT scale that still covers the preview,
// and the full decode waits until that look is on the screen. The longer
// side the reduced decode must reach, 0 when no reduced decode would be
// smaller (not a JPEG, a photo under twice the preview, or one the decoder
// refuses, which the full decode then reports); `full` gets the full size,
// within the largest texture (0: no limit).
int reducedDecodeSide(const fnd::Data& file, const IntakeSizes& screen, int maxTextureSize, gfx::Size& full) {
  if (gfx::sniffImageType(file.data(), file.size()) != gfx::ImageFileType::JPEG) return 0;
  const auto header = gfx::jpegSizeInHeader(file.data(), file.size());
  if (!header || !gfx::imageSizeAllowed(header->width, header->height)) return 0;
  const auto orientation = gfx::jpegExifOrientation(file.data(), file.size()).value_or(gfx::Orientation::Up);
  full = PXPhotoIntake::fullSizeForPhoto(
      uprightSize(int(header->width), int(header->height), orientation), maxTextureSize);
  const gfx::Size preview = previewTarget(full, screen);
  const int need = int(std::max(preview.width, preview.height));
  return std::max(header->width, header->height) >= int64_t(need) * 2 ? need : 0;
}

// The first look at a large JPEG, from its reduced decode: turned upright
// and scaled to the size the full photo's preview has, with its history
// thumbnail. The full decode's own replace them when it is done.
struct FirstLook {
  std::shared_ptr<gfx::Image> preview;
  std::shared_ptr<gfx::Image> thumbnail;
};

FirstLook firstLookOf(std::shared_ptr<gfx::Image> reduced, gfx::Size fullSize, const IntakeSizes& screen) {
  const gfx::Size upright = uprightSize(reduced->pixelWidth(), reduced->pixelHeight(), reduced->orientation());
  const std::shared_ptr<gfx::Image> baked = imageByScalingAndRotatingOrientedImage_toSize(std::move(reduced), upright);
  if (!usable(baked)) return {};
  FirstLook look;
  look.preview = imageByScalingImage_toSize_uiScale(*baked, previewTarget(fullSize, screen), screen.scale);
  if (usable(look.preview)) {
    look.thumbnail = generateSquareThumbnailFromImage_dimension(*look.preview, PXHistoryThumbnailDimension);
  }
  return look;
}

// The full decode of the file, baked and wrapped as a full decode at intake
// would have made it, with the preview and the thumbnail of that photo.
std::shared_ptr<PXPendingImage> makePendingPhoto(std::shared_ptr<const fnd::Data> file, const IntakeSizes& screen,
                                                 const std::shared_ptr<FullPhoto>& full) {
  return std::make_shared<PXPendingImage>([file = std::move(file), screen, full]() -> std::shared_ptr<PXImageWrapper> {
    // A photo taken in before GL started was sized without the largest
    // texture, which is known by now (unless GL failed to start).
    full->size = PXPhotoIntake::fullSizeForPhoto(full->size, gl::Caps::knownMaxTextureSize());
    std::shared_ptr<gfx::Image> photo;
    {
      const IntakeDecodes decodes;
      photo = gfx::decodeImage(*file);
    }
    if (!usable(photo)) {
      fnd::log("intake: the photo shown from its reduced decode could not be decoded at full size");
      return nullptr;
    }
    std::shared_ptr<gfx::Image> baked = imageByScalingAndRotatingOrientedImage_toSize(std::move(photo), full->size);
    if (!usable(baked)) return nullptr;
    full->preview = previewOfPhoto(*baked, screen);
    if (usable(full->preview)) {
      full->thumbnail = generateSquareThumbnailFromImage_dimension(*full->preview, PXHistoryThumbnailDimension);
    }
    return PXImageWrapper::initWithUIImage(std::move(baked));
  });
}

// A photo decoded in full before GL has started is shown from its pixels at
// once, at the size they have: only the largest texture, known once GL has
// started, may make it smaller. That is applied here, as for a photo shown
// from its reduced decode; the preview and thumbnail shown stand when it
// changes nothing.
std::shared_ptr<PXPendingImage> makePendingWithinTexture(std::shared_ptr<gfx::Image> baked,
                                                         const IntakeSizes& screen,
                                                         const std::shared_ptr<FullPhoto>& full) {
  return std::make_shared<PXPendingImage>([baked = std::move(baked), screen, full]() -> std::shared_ptr<PXImageWrapper> {
    const gfx::Size fits = PXPhotoIntake::fullSizeForPhoto(full->size, gl::Caps::knownMaxTextureSize());
    if (fits == full->size) return PXImageWrapper::initWithUIImage(baked);
    full->size = fits;
    std::shared_ptr<gfx::Image> smaller = imageByScalingAndRotatingOrientedImage_toSize(*baked, fits);
    if (!usable(smaller)) return nullptr;
    full->preview = previewOfPhoto(*smaller, screen);
    if (usable(full->preview)) {
      full->thumbnail = generateSquareThumbnailFromImage_dimension(*full->preview, PXHistoryThumbnailDimension);
    }
    return PXImageWrapper::initWithUIImage(std::move(smaller));
  });
}

// The album's copy of a camera's still looks as the photo does in the
// editor: turned upright (a still comes in the sensor's orientation, which a
// plain JPEG does not carry), at its full size. Its path; empty, with the
// errno of the failure (0 when none is known), when it could not be saved.
std::filesystem::path saveUprightToAlbum(const gfx::Image& photo, int& error) {
  error = 0;
  std::shared_ptr<gfx::Image> turned;
  if (photo.orientation() != gfx::Orientation::Up) {
    turned = imageByScalingAndRotatingOrientedImage_toSize(
        photo, uprightSize(photo.pixelWidth(), photo.pixelHeight(), photo.orientation()));
    if (!turned) return {};
  }
  return savePhotoToAlbum(turned ? *turned : photo, &error);
}

// A camera's still goes to the album on the album's writer, which the
// process lets finish before it ends. The save is told in the message strip
// when `tellSaved` (the person did not ask for it, Save Original being off).
// `ended`, when given, hears on the main thread whether the still is in the
// album, with the errno of a failure (0 when none is known), and decides
// what becomes of a still the album refused; without it, a failure is told
// in the strip. Ready once the write has ended, with whether the still is
// in the album.
using StillSaveEnded = std::function<void(bool saved, int error)>;
std::shared_future<bool> keepStillInAlbum(std::shared_ptr<gfx::Image> photo, bool tellSaved,
                                          StillSaveEnded ended = {}) {
  auto written = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> done = written->get_future().share();
  const auto tell = [tellSaved, ended = std::move(ended)](const std::filesystem::path& saved, int error) {
    if (!saved.empty() && !tellSaved && !ended) return;
    dispatch::mainQueue()->async([tellSaved, ended, saved, error] {
      if (!saved.empty() && tellSaved) {
        PXMessageNotificationBox::sharedSingleton().showMessage(fnd::localizedString(kStillSavedToAlbumMessage) +
                                                                "\n" + pathAsShown(saved.string()));
      } else if (saved.empty() && !ended) {
        PXMessageNotificationBox::sharedSingleton().showMessage(albumSaveFailureMessage(error));
      }
      if (ended) ended(!saved.empty(), error);
    });
  };
  const bool taken = photos::writeInBackground([photo = std::move(photo), written, tell] {
    int error = 0;
    const std::filesystem::path saved = saveUprightToAlbum(*photo, error);
    // Told before whoever waits for the write goes on, so the strip comes
    // before what they show.
    tell(saved, error);
    written->set_value(!saved.empty());
  });
  if (!taken) {
    // The program is ending: the still is not in the album, and the person
    // is told so while the window is still there.
    written->set_value(false);
    tell({}, 0);
  }
  return done;
}

// How long the intake waits for a still's Save Original copy before it goes
// on without knowing whether it was made.
constexpr auto kAlbumCopyWait = std::chrono::seconds(30);

// The limits the refusal messages name.
static_assert(gfx::kMaxImageSide == 16384 && gfx::kMaxImagePixels / 1000000 == 67 &&
              gfx::kMaxImageFileBytes == size_t{256} << 20 && gfx::kMaxJpegScans == 100);

// Why the photo's file could not be read, in the words the person is told.
const char* messageForReadFailure(fnd::ReadFailure failure) {
  switch (failure) {
    case fnd::ReadFailure::NotFound: return kPhotoNotFoundMessage;
    case fnd::ReadFailure::NoAccess: return kPhotoNoAccessMessage;
    case fnd::ReadFailure::NotAFile: return kPhotoNotAFileMessage;
    case fnd::ReadFailure::TooLarge: return kPhotoFileTooLargeMessage;
    case fnd::ReadFailure::ReadError: return kPhotoReadErrorMessage;
    case fnd::ReadFailure::None: break;
  }
  return kPhotoUnreadableMessage;
}

// Why a file that was read gave no photo, as its decode found.
const char* messageForRefusal(gfx::ImageRefusal refusal) {
  switch (refusal) {
    case gfx::ImageRefusal::NotAnImage: return kPhotoUnreadableMessage;
    case gfx::ImageRefusal::Damaged: return kPhotoDamagedMessage;
    case gfx::ImageRefusal::EndsEarly: return kPhotoEndsEarlyMessage;
    case gfx::ImageRefusal::NoPixels: return kPhotoNoPixelsMessage;
    case gfx::ImageRefusal::TooLarge: return kPhotoTooLargeMessage;
    case gfx::ImageRefusal::DeepJpeg: return kPhotoDeepJpegMessage;
    case gfx::ImageRefusal::UnreadableJpeg: return kPhotoUnreadableJpegMessage;
    case gfx::ImageRefusal::TooManyScans: return kPhotoTooManyScansMessage;
  }
  return kPhotoDamagedMessage;
}

// Every re-render (undo, redo, a history change) starts from the photo as a
// texture scaled to the preview; made while the person looks at the photo,
// the first one does not pay for them under the busy indicator.
void prepareRerenders() {
  if (!intakePreparesRerenders.load()) return;
  if (auto chain = PXFilterManager::sharedSingleton().editChain()) {
    renderOnFilterQueue([chain] { chain->generatePreviewImageAfterFiltered(); }, [] {});
  }
}

// The full decode of a photo shown from its reduced decode is done: it
// becomes the original (unless another photo has come in since), and its
// own preview and thumbnail replace the reduced ones where nothing has
// replaced them yet, so the screen shows what a full decode at intake shows.
void showFullPhoto(const std::shared_ptr<PXPendingImage>& pending, const std::shared_ptr<PXImageWrapper>& shown,
                   const FullPhoto& full) {
  PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
  const std::shared_ptr<PXImageWrapper> photo = pending->wait();  // done: at once
  const auto waiting = core.pendingOriginalImage();
  const bool ours = waiting ? waiting == pending : photo && core.originalImage() == photo;
  if (!ours) return;
  if (!photo) {
    core.reset();
    PXFilterManager::sharedSingleton().reset();
    auto alert = std::make_shared<ui::AlertView>(fnd::localizedString(kPhotoUnreadableTitle),
                                                 fnd::localizedString(kPhotoUnreadableMessage),
                                                 fnd::localizedString("OK"), "", nullptr);
    alert->show();
    return;
  }
  core.originalImage();  // the full photo takes the pending one's place
  if (full.thumbnail) PXFilterManager::sharedSingleton().setOriginalImageHistoryPreviewIamge(full.thumbnail);
  if (full.preview && core.previewResultImage() == shown) {
    if (auto wrapper = PXImageWrapper::initWithUIImage(full.preview)) {
      core.setPreviewResultImage(std::move(wrapper));
      if (auto top = PXShellControllers::shared().topPanelViewController()) {
        if (auto preview = top->previewViewController()) preview->updateDataBeforeShowing();
      }
    }
  }
  prepareRerenders();
}

}  // namespace

gfx::Size PXPhotoIntake::fullSizeForPhoto(gfx::Size upright, int maxTextureSize) {
  const double w = upright.width, h = upright.height;
  const double m = maxTextureSize;
  if (maxTextureSize <= 0 || std::max(w, h) <= m) return upright;
  gfx::Size target = w > h ? gfx::Size{m, std::trunc(h * m / w)} : gfx::Size{std::trunc(w * m / h), m};
  target.width = std::max(1.0, target.width);
  target.height = std::max(1.0, target.height);
  return target;
}

gfx::Size PXPhotoIntake::previewSizeForImage(gfx::Size baked, double width, double height,
                                                          double scale) {
  const double wMax = std::round(scale * width);
  const double hMax = std::round(scale * height);
  const double w = baked.width, h = baked.height;
  if (!(w > wMax || h > hMax)) return baked;
  gfx::Size target = w / h > wMax / hMax ? gfx::Size{wMax, std::floor(h * (wMax / w))}
                                         : gfx::Size{std::floor(w * (hMax / h)), hMax};
  target.width = std::max(1.0, target.width);
  target.height = std::max(1.0, target.height);
  return target;
}

void PXPhotoIntake::takePhoto(const PXImagePickerInfo& info, bool fromCamera) {
  if (takingPhoto_) {
    fnd::log("intake: a photo is still being taken in; this one is ignored");
    return;
  }
  takingPhoto_ = true;
  albumRefusedCopy_ = false;
  std::weak_ptr<PXPhotoIntake> weak = weak_from_this();
  albumCopy_ = {};
  if (fromCamera && info.originalImage && fnd::UserDefaults::shared().getBool("SaveOriginal")) {
    // Save Original: in the album as soon as it arrives, whatever becomes
    // of it in the editor.
    albumCopy_ = keepStillInAlbum(info.originalImage, false);
  }
  takingInUnkeptStill_ = fromCamera && !albumCopy_.valid();
  // A reduced decode read ahead has read all of the file's data already.
  const bool readAheadOpens = info.readAhead && usable(info.readAhead->preview);
  if (!info.originalImage && !info.filePath.empty() && !readAheadOpens) {
    // A file is read before the edit is asked about: one that gives no
    // photo is told at once, with nothing discarded and nothing asked.
    ActivityIndicator::currentIndicator()->displayActivity(kProcessingText);
    dispatch::globalQueue()->async([weak, info, fromCamera] {
      const IntakeDecodes decodes;
      // At the smallest scale a JPEG decodes to (all of its data is still
      // read), so the intake keeps its own quick first look.
      fnd::ReadFailure failure = fnd::ReadFailure::None;
      gfx::DecodeReport report;
      const auto bytes = fnd::readFile(info.filePath, gfx::kMaxImageFileBytes, &failure);
      const bool opens = bytes && usable(gfx::decodeImageForSize(bytes->data(), bytes->size(), 1, &report));
      if (intakeAbandoned.load()) return;  // nobody waits for the answer
      const char* message = opens   ? nullptr
                            : bytes ? messageForRefusal(report.refusal)
                                    : messageForReadFailure(failure);
      dispatch::mainQueue()->async([weak, read = info, fromCamera, message] {
        ActivityIndicator::currentIndicator()->hide();
        auto self = weak.lock();
        if (!self) return;
        if (message) {
          fnd::logf("intake: the photo %s cannot be used", read.filePath.c_str());
          self->refusePhoto(message);
        } else {
          self->askThenTakeInPhoto(read, fromCamera);
        }
      });
    });
    return;
  }
  if (albumCopy_.valid() && discardingEditsLosesWork()) {
    askOnceAlbumCopyIsWritten(info);
    return;
  }
  askThenTakeInPhoto(info, fromCamera);
}

void PXPhotoIntake::askOnceAlbumCopyIsWritten(const PXImagePickerInfo& info) {
  ActivityIndicator::currentIndicator()->displayActivity(kProcessingText);
  std::weak_ptr<PXPhotoIntake> weak = weak_from_this();
  const auto goOn = [weak, info, copy = albumCopy_] {
    ActivityIndicator::currentIndicator()->hide();
    auto self = weak.lock();
    if (!self) return;
    // Decided here, as the intake decides it: a copy not known to be made
    // leaves the still kept nowhere else.
    if (copy.wait_for(std::chrono::seconds(0)) != std::future_status::ready || !copy.get()) {
      fnd::log("intake: the camera's still has no album copy; it is kept nowhere else");
      self->takingInUnkeptStill_ = true;
      self->albumRefusedCopy_ = copy.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    self->askThenTakeInPhoto(info, true);
  };
  const bool waits = dispatch::globalQueue()->async([copy = albumCopy_, goOn] {
    if (copy.wait_for(kAlbumCopyWait) != std::future_status::ready) {
      fnd::log("intake: the photo's album copy is still being written; the edit is asked about meanwhile");
    }
    dispatch::mainQueue()->async(goOn);
  });
  if (!waits) goOn();
}

void PXPhotoIntake::photoDecided() {
  takingPhoto_ = false;
  takingInUnkeptStill_ = false;
  goOnWithPendingClose();
}

void PXPhotoIntake::refusePhoto(const char* message) {
  photoDecided();
  refusalMessage_ = fnd::localizedString(message);
  auto alert = std::make_shared<ui::AlertView>(fnd::localizedString(kPhotoUnreadableTitle), refusalMessage_,
                                               fnd::localizedString("OK"), "", nullptr);
  alert->show();
}

void PXPhotoIntake::askThenTakeInPhoto(const PXImagePickerInfo& info, bool fromCamera) {
  std::weak_ptr<PXPhotoIntake> weak = weak_from_this();
  // A still kept nowhere else is not dropped to keep the edit: a cancel
  // sends it to the album instead, and the question says so.
  const bool unkeptStill = fromCamera && takingInUnkeptStill_ && info.originalImage;
  // Where the album has just refused the still's copy, a cancel promises
  // only to try it again.
  const char* keepNote = !unkeptStill       ? nullptr
                         : albumRefusedCopy_ ? kCancelTriesAlbumAgainMessage
                                             : kCancelKeepsStillMessage;
  // The new photo replaces the edit: work not yet saved is asked about.
  const bool nothingToAsk = askBeforeDiscardingEdits(
      [weak, info, fromCamera] {
        if (auto self = weak.lock()) {
          self->takeInPhoto(info, fromCamera);
        }
      },
      [weak, info, unkeptStill] {
        auto self = weak.lock();
        if (!unkeptStill) {
          if (self) self->photoDecided();
          return;
        }
        fnd::log("intake: the edit is kept; the camera's still goes to the album");
        if (self) {
          self->keepStillOutOfTheEditor(info);
        } else {
          keepStillInAlbum(info.originalImage, true);
        }
      },
      keepNote);
  if (nothingToAsk) takeInPhoto(info, fromCamera);
}

void PXPhotoIntake::keepStillOutOfTheEditor(const PXImagePickerInfo& info) {
  // On the album's writer the still is as safe as a Save Original copy:
  // the program's end waits for it, and closing the window asks nothing
  // more. Until its save has ended, no other photo is taken in.
  takingInUnkeptStill_ = false;
  std::weak_ptr<PXPhotoIntake> weak = weak_from_this();
  keepStillInAlbum(info.originalImage, true, [weak, info](bool saved, int error) {
    auto self = weak.lock();
    if (!self) return;
    if (saved) {
      self->photoDecided();
    } else {
      self->askAboutStillNotSaved(info, error);
    }
  });
}

// What opening the still in place of the edit would throw away, as the
// question over the still named it, and what the other answers do, with
// what discarding the still keeps.
struct StillChoices {
  const char* opening;
  const char* others;
};

StillChoices stillChoices() {
  const char* lost = whatDiscardingEditsLoses();
  if (!lost) return {kOpenStillLosesNothingMessage, kStillNotSavedChoicesMessage};
  if (std::string_view(lost) == kDiscardPhotoMessage) {
    return {kOpenStillLosesEarlierStillMessage, kStillNotSavedChoicesKeepEarlierStillMessage};
  }
  if (std::string_view(lost) == kDiscardToolMessage) {
    return {kOpenStillLosesToolMessage, kStillNotSavedChoicesKeepToolMessage};
  }
  return {kOpenStillLosesEditsMessage, kStillNotSavedChoicesMessage};
}

void PXPhotoIntake::askAboutStillNotSaved(const PXImagePickerInfo& info, int error) {
  fnd::log("intake: the album refused the camera's still; the person chooses between it and the edit");
  // Kept nowhere else again: closing the window asks about it.
  takingInUnkeptStill_ = true;
  std::weak_ptr<PXPhotoIntake> weak = weak_from_this();
  // Return and Escape both try the album again (the cancel button): no key
  // throws away the only copy of the still, nor the edit.
  const StillChoices choices = stillChoices();
  auto question = std::make_shared<ui::AlertView>(
      fnd::localizedString(kStillNotSavedTitle),
      albumSaveFailureMessage(error) + "\n" + fnd::localizedString(choices.opening) + " " +
          fnd::localizedString(choices.others),
      fnd::localizedString(kTryStillAgainButton), fnd::localizedString(kOpenStillButton),
      [weak, info](ui::AlertView&, int index) {
        auto self = weak.lock();
        if (!self) return;
        if (index == 1) {
          fnd::log("intake: the camera's still is opened in place of the edit");
          self->takeInPhoto(info, true);
        } else if (index == 2) {
          fnd::log("intake: the camera's still is discarded; the edit stays");
          self->photoDecided();
        } else {
          fnd::log("intake: the album is tried again for the camera's still");
          self->keepStillOutOfTheEditor(info);
        }
      });
  question->addButtonWithTitle(fnd::localizedString(kDiscardStillButton));
  question->setReturnButtonIndex(0);
  if (!question->show()) {
    // Logged; with no window there is no one to ask, nor a still to show.
    photoDecided();
  }
}

void PXPhotoIntake::takeInPhoto(const PXImagePickerInfo& info, bool fromCamera) {
  ActivityIndicator::currentIndicator()->displayActivity(kProcessingText);
  std::weak_ptr<PXPhotoIntake> weak = weak_from_this();

  // What the worker needs, read here: the screen belongs to the main thread.
  const double scale = screenScale();
  const double width = ui::mainScreen().size.width;
  const double height = previewAreaHeight();
  std::shared_ptr<gfx::Image> picked = info.originalImage;
  std::string path = info.filePath;
  std::shared_ptr<const PXPhotoReadAhead> ahead = info.readAhead;
  const bool pickedEndMissing = info.fileEndMissing;
  std::shared_future<bool> albumCopy = std::move(albumCopy_);
  albumCopy_ = {};

  const bool glUnknown = PXCoreDataManager::sharedSingleton().glStartsLater();

  dispatch::globalQueue()->async([weak, picked, path, ahead, pickedEndMissing, scale, width, height, fromCamera,
                                  albumCopy, glUnknown] {
    const IntakeDecodes decodes;
    const IntakeSizes screen{scale, width, height};
    auto result = std::make_shared<IntakeResult>();
    std::shared_ptr<const fnd::Data> file;
    fnd::ReadFailure failure = fnd::ReadFailure::None;
    if (!picked && !path.empty()) {
      if (ahead && ahead->file) {
        file = ahead->file;
      } else if (auto bytes = fnd::readFile(path, gfx::kMaxImageFileBytes, &failure)) {
        file = std::make_shared<const fnd::Data>(std::move(*bytes));
      }
    }
    // What the decode of the file found: why it gave no photo, or that the
    // photo may be incomplete.
    gfx::DecodeReport report;
    bool decoded = picked != nullptr;
    bool endMissing = pickedEndMissing;
    gfx::Size fullSize;
    // Before GL has started the largest texture is not known: the pending
    // photo (the full decode, or the photo decoded here) applies it.
    const int maxTextureSize = glUnknown ? 0 : gl::Caps::knownMaxTextureSize();
    const int reducedSide = file ? reducedDecodeSide(*file, screen, maxTextureSize, fullSize) : 0;
    if (reducedSide > 0) {
      FirstLook look;
      if (ahead && ahead->file == file && usable(ahead->preview) && ahead->screen == screen &&
          ahead->fullSize == fullSize && ahead->reducedSide == reducedSide) {
        look = {ahead->preview, ahead->thumbnail};
        decoded = true;
        endMissing = ahead->endMissing;
      } else if (auto reduced = gfx::decodeImageForSize(file->data(), file->size(), reducedSide, &report);
                 usable(reduced)) {
        look = firstLookOf(std::move(reduced), fullSize, screen);
        decoded = true;
        endMissing = report.endMissing;
      }
      if (usable(look.preview)) {
        result->preview = std::move(look.preview);
        result->thumbnail = std::move(look.thumbnail);
        result->full = std::make_shared<FullPhoto>();
        result->full->size = fullSize;
        result->pending = makePendingPhoto(file, screen, result->full);
      }
    } else {
      result->original = picked ? picked : (file ? gfx::decodeImage(*file, &report) : nullptr);
      if (!picked && usable(result->original)) {
        decoded = true;
        endMissing = report.endMissing;
      }
    }
    bool ok = usable(result->original) || result->pending;
    if (ok && !result->pending) {
      // prepareImages: bake the orientation into the pixels within the
      // largest texture (read once, with a context current, and cached).
      const gfx::Image& photo = *result->original;
      const bool swaps = gfx::orientationSwapsSides(photo.orientation());
      const gfx::Size upright{double(swaps ? photo.pixelHeight() : photo.pixelWidth()),
                              double(swaps ? photo.pixelWidth() : photo.pixelHeight())};
      const gfx::Size target = fullSizeForPhoto(upright, maxTextureSize);
      // Handed over, so that a photo with alpha is made opaque in its own
      // pixels (unless the album's writer still holds it).
      result->baked = imageByScalingAndRotatingOrientedImage_toSize(std::move(result->original), target);
      ok = usable(result->baked);
      if (ok && glUnknown) {
        result->preview = previewOfPhoto(*result->baked, screen);
        ok = usable(result->preview);
        if (ok) {
          result->thumbnail =
              generateSquareThumbnailFromImage_dimension(*result->preview, PXHistoryThumbnailDimension);
          result->full = std::make_shared<FullPhoto>();
          result->full->size = {double(result->baked->pixelWidth()), double(result->baked->pixelHeight())};
          result->pending = makePendingWithinTexture(std::move(result->baked), screen, result->full);
        }
      }
    }
    if (ok && result->pending) {
      result->previewWrapper = PXImageWrapper::initWithUIImage(result->preview);
      ok = result->previewWrapper != nullptr;
    } else {
        if (ok) {
        result->preview = previewOfPhoto(*result->baked, screen);
        ok = usable(result->preview);
      }
      if (ok) {
        result->thumbnail = generateSquareThumbnailFromImage_dimension(*result->preview, PXHistoryThumbnailDimension);
        result->originalWrapper = PXImageWrapper::initWithUIImage(result->baked);
        result->previewWrapper = PXImageWrapper::initWithUIImage(result->preview);
        ok = result->originalWrapper && result->previewWrapper;
      }
    }
    // The photo shows once its album copy is made, as the busy indicator
    // has promised both; they are made side by side.
    bool inAlbum = false;
    if (albumCopy.valid()) {
      if (albumCopy.wait_for(kAlbumCopyWait) == std::future_status::ready) {
        inAlbum = albumCopy.get();
      } else {
        fnd::log("intake: the photo's album copy is still being written; the photo shows meanwhile");
      }
    }
    if (intakeAbandoned.load()) return;  // nothing is shown any more
    // A still whose album copy is not known to be made exists only here.
    const bool keptElsewhere = !fromCamera || inAlbum;
    const char* message = nullptr;
    if (!ok) {
      fnd::logf("intake: the photo %s cannot be used", path.empty() ? "handed over" : path.c_str());
      message = decoded ? kPhotoUnreadableMessage
                : file  ? messageForRefusal(report.refusal)
                        : messageForReadFailure(failure);
    }

    dispatch::mainQueue()->sync([&] {
      // The wrappers may hold textures by now: they are let go here, where
      // the UI context is current.
      const std::shared_ptr<IntakeResult> done = std::move(result);
      auto self = weak.lock();
      ActivityIndicator::currentIndicator()->hide();
      if (self) {
        // The close that waited for this photo is asked about once the
        // photo is in (this block runs first).
        self->photoDecided();
        self->refusalMessage_.clear();
      }
      if (!ok) {
        if (self) {
          self->refusePhoto(message);
        } else {
          auto alert = std::make_shared<ui::AlertView>(fnd::localizedString(kPhotoUnreadableTitle),
                                                       fnd::localizedString(message),
                                                       fnd::localizedString("OK"), "", nullptr);
          alert->show();
        }
        return;
      }
      if (auto r = root()) r->hideLogo();
      PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
      PXFilterManager& edits = PXFilterManager::sharedSingleton();
      core.reset();
      edits.reset();
      edits.setPhotoKeptElsewhere(keptElsewhere);
      if (done->pending) {
        core.setPendingOriginalImage(done->pending);
      } else {
        core.setOriginalImage(done->originalWrapper);
      }
      edits.setOriginalImageHistoryPreviewIamge(done->thumbnail);
      core.setPreviewResultImage(done->previewWrapper);
      if (auto top = PXShellControllers::shared().topPanelViewController()) {
        if (auto preview = top->previewViewController()) preview->updateDataBeforeShowing();
        top->enableAction();
      }
      if (self && self->photoShown_) self->photoShown_();
      edits.setOriginalImageSourceInternalName(fromCamera ? "camera" : "photo");
      // Opened, and nothing to decide: the person is told in passing.
      if (endMissing) {
        PXMessageNotificationBox::sharedSingleton().showMessage(fnd::localizedString(kPhotoEndMissingMessage));
      }
      // Every re-render (undo, redo, a history change) starts from the photo
      // as a texture scaled to the preview; made now, while the person looks
      // at the photo, the first one does not pay for them under the busy
      // indicator.
      if (done->pending) {
        // The full decode begins once the reduced one is on the screen; until
        // it is done, whatever asks for the photo waits for it (or makes it).
        ui::afterNextFrame([pending = done->pending, shown = done->previewWrapper, full = done->full] {
          pending->start();
          dispatch::globalQueue()->async([pending, shown, full] {
            pending->wait();
            dispatch::mainQueue()->async([pending, shown, full] { showFullPhoto(pending, shown, *full); });
          });
        });
      } else {
        prepareRerenders();
      }
    });
  });
}

void setIntakePreparesRerenders(bool prepare) { intakePreparesRerenders.store(prepare); }

void abandonPhotoIntake() { intakeAbandoned.store(true); }

void setIntakeDecodeSeam(std::function<void()> seam) {
  std::lock_guard<std::mutex> lock(intakeDecodeSeamMutex);
  intakeDecodeSeam = std::move(seam);
}

PXIntakeScreen currentIntakeScreen() { return {screenScale(), ui::mainScreen().size.width, previewAreaHeight()}; }

std::shared_ptr<PXPhotoReadAhead> readPhotoAhead(const std::string& path, const PXIntakeScreen& screen) {
  auto ahead = std::make_shared<PXPhotoReadAhead>();
  auto bytes = fnd::readFile(path, gfx::kMaxImageFileBytes);
  if (!bytes) return ahead;
  ahead->file = std::make_shared<const fnd::Data>(std::move(*bytes));
  const fnd::Data& file = *ahead->file;
  if (gfx::sniffImageType(file.data(), file.size()) != gfx::ImageFileType::JPEG) {
    ahead->decoded = gfx::decodeImage(file);
    return ahead;
  }
  gfx::DecodeReport report;
  // No GL yet: the size in the file's header stands for the largest
  // texture, which the intake checks again.
  ahead->screen = screen;
  ahead->reducedSide = reducedDecodeSide(file, screen, 0, ahead->fullSize);
  if (ahead->reducedSide <= 0) {
    // Shown at its full size, as a PNG is.
    ahead->decoded = gfx::decodeImage(file, &report);
    ahead->endMissing = report.endMissing;
    return ahead;
  }
  if (auto reduced = gfx::decodeImageForSize(file.data(), file.size(), ahead->reducedSide, &report);
      usable(reduced)) {
    ahead->endMissing = report.endMissing;
    FirstLook look = firstLookOf(std::move(reduced), ahead->fullSize, screen);
    if (usable(look.preview)) {
      ahead->preview = std::move(look.preview);
      ahead->thumbnail = std::move(look.thumbnail);
    }
  }
  return ahead;
}

PXPhotoReadAheadTask::PXPhotoReadAheadTask(std::string path, PXIntakeScreen screen, Reader read)
    : thread_([this, path = std::move(path), screen, read = std::move(read)] {
        const gfx::CancellableDecodes cancellable(cancelled_);
        result_ = read(path, screen);
      }) {}

PXPhotoReadAheadTask::~PXPhotoReadAheadTask() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<PXPhotoReadAhead> PXPhotoReadAheadTask::take() {
  if (thread_.joinable()) thread_.join();
  return std::move(result_);
}

bool openPhotoFile(const std::string& path, std::shared_ptr<const PXPhotoReadAhead> readAhead) {
  auto menu = PXShellControllers::shared().foldingToolbarViewController();
  if (!menu) {
    fnd::logf("intake: no main menu bar to hand %s to", path.c_str());
    return false;
  }
  menu->view();  // makes the top toolbar
  const auto toolbar = menu->topToolbarViewController();
  std::shared_ptr<gfx::Image> decoded = readAhead ? readAhead->decoded : nullptr;
  const bool endMissing = decoded && readAhead->endMissing;
  if (decoded) readAhead.reset();  // nothing more of the file is needed
  toolbar->imagePickerController_didFinishPickingMediaWithInfo(
      nullptr, PXImagePickerInfo{std::move(decoded), path, std::move(readAhead), endMissing});
  return true;
}
