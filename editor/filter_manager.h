#pragma once
// PXFilterManager: the edit stack of the photo being edited. It holds the
// applied steps (the undo list, which is also the history and what every
// re-render runs), the redo list, the five geometry slots applied to the
// full-size photo before any step (outside undo and redo), the state of a
// history re-edit and the steps of a staged shuffle, and it renders the
// chain: the preview after undo, redo and history changes, the preview of
// the steps before a re-edited one, the export and the shuffle.
//
// Threads: the lists, the slots, the re-edit state and the staged shuffle
// belong to the main thread; every operation here is called there unless it
// says otherwise (an operation that changes them refuses, with a log line,
// anywhere else). A render takes its own copies when it is queued (a
// PXEditChain: the photo, the slots and the steps cloned) and publishes its
// result on the main queue, so the lists may change while it runs. The two
// processing flags are per thread: a render sets them on the thread it runs
// on, and the filters of that render read them there.
//
// A render whose result would be stale when it arrives (the applied list,
// the slots or the photo changed after it was queued) does not replace the
// preview result or the thumbnails: whoever changed the chain stores or
// renders the newer one.
//
// All of PXFilterManager is in filter_manager.cpp; the copy it renders,
// PXEditChain, is in chain_rendering.h and knows nothing of the manager.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/chain_rendering.h"
#include "platform/graphics/geometry.h"

class PXDIYFilter;
class PXFilter;
class PXImageWrapper;
namespace gfx {
class Image;
}

// Posted on the main thread when the applied steps' history thumbnails
// have changed after a preview render: a history sheet on the screen shows
// them again.
inline constexpr const char* PXHistoryPreviewImagesChangedNotification = "PXHistoryPreviewImagesChangedNotification";

// Posted on the main thread by markExported: an export was saved or shared,
// so hasUnsavedEdits may have become false.
inline constexpr const char* PXEditsExportedNotification = "PXEditsExportedNotification";

class PXFilterManager {
 public:
  using FilterList = std::vector<std::shared_ptr<PXFilter>>;

  // The index of no step (the re-edit index when nothing is re-edited).
  static constexpr uint64_t kNotFound = 9223372036854775807ULL;

  // The one instance, made on first use; there is no other way to make one.
  // Making it installs the re-edit state into PXCoreDataManager's preview
  // slots.
  static PXFilterManager& sharedSingleton();

  PXFilterManager(const PXFilterManager&) = delete;
  PXFilterManager& operator=(const PXFilterManager&) = delete;

  // ---------------------------------------------------------------- rendering
  // Copies of the photo (PXCoreDataManager's originalImage), the slots and
  // the applied steps, for a render on any thread; the preview size is the
  // preview area in device pixels as the screen stands now.
  // A geometry panel's confirm sets its slot, then renders editChain()'s
  // generatePreviewImageAfterFiltered in its block and stores the result as
  // the preview result on the main queue. nullptr off the main thread.
  std::shared_ptr<PXEditChain> editChain() const;

  // The PXEditChain renders (see there) on the live state, on the main
  // thread with the UI context current: the geometry panels' previews and
  // reset. Thumbnails made by generatePreviewImageAfterFiltered and process
  // go to the applied steps themselves.
  std::shared_ptr<PXImageWrapper> generateImageCrop_rotate_straight_hCorrection_vCorrection(
      bool crop, bool rotate, bool straight, bool hCorrection, bool vCorrection);
  std::shared_ptr<PXImageWrapper> generateImageAfterEdited();
  std::shared_ptr<PXImageWrapper> generatePreviewImageAfterEdited();
  std::shared_ptr<PXImageWrapper> generatePreviewImageFromOriginalImage();
  std::shared_ptr<PXImageWrapper> generatePreviewImageAfterFiltered();
  bool process(PXImageWrapper& image);

  // Hands previewResultImage to the main preview.
  void updatePreview();
  // Renders the whole chain again at preview size under the busy indicator
  // ("Processing..."), stores it as the preview result, shows it, hides the
  // indicator and calls previewShown; then, on the render queue behind the
  // image, draws the thumbnails of every step, gives them to the steps and
  // calls completion, all on the main queue. Until its thumbnail arrives a
  // step whose thumbnail changes has none (never one of an older chain);
  // PXHistoryPreviewImagesChangedNotification follows each change of them.
  // When a newer preview render has been asked for meanwhile, the
  // thumbnails are left to it (completion is still called). A render that
  // yields no image (no photo, a step that left none) keeps the preview
  // result and the thumbnails it had.
  void updatePreviewImage(std::function<void()> completion, std::function<void()> previewShown = {});
  // For a re-edit of `filter` that has begun (beginReEditFilter): renders the
  // steps before it at preview size under the busy indicator, stores the
  // result (into the re-edit slot), hides the indicator and calls completion.
  // The main preview is not updated. When no re-edit of that step is in
  // force, nothing is rendered and completion is not called (one log line).
  void generatePreviewImageForReEditFilter_completionBlock(const std::shared_ptr<PXFilter>& filter,
                                                           std::function<void()> completion);
  // The export: commits a staged shuffle, then renders the chain from the
  // full-size photo, scaled before the first step to fit `size` (never
  // enlarged), and hands the image to completion on the main queue (nullptr
  // when there is no photo or a step left no image). No busy indicator, no
  // thumbnails.
  void processImageSize_completionBlock(gfx::Size size, std::function<void(std::shared_ptr<gfx::Image>)> completion);
  // Composes a random look from the registered preset and overlay
  // contributors (PXEditStackServices) on a clone of previewResultImage,
  // under the busy indicator (empty text), stages it and shows it; the
  // applied list and the preview result stay as they were until
  // finishShuffle. With no contributor registered, or no preview result,
  // nothing is staged (one log line). `done` runs on the main thread once
  // the roll has ended, staged or not (at once when nothing was rolled).
  void shuffle(std::function<void()> done = {});

  // ---------------------------------------------------------------- edit state
  // The size of the full-size photo after the crop, rotate and straighten
  // slots (perspective keeps the size); 0 x 0 (one log line) with no photo.
  gfx::Size imageSizeAfterEdited() const;

  // A confirmed step, caching switched off. While re-editing it replaces the
  // re-edited step (in the DIY filter when one is re-edited) and the redo
  // list is kept; otherwise it is appended and the redo list emptied.
  // nullptr, or a re-edit whose index no longer lies in its list, changes
  // nothing (one log line).
  void addFilter(std::shared_ptr<PXFilter> filter);
  // Begins the re-edit of that applied step (the very object). A step that is
  // not in the list begins nothing (one log line); false then.
  bool beginReEditFilter(const std::shared_ptr<PXFilter>& filter);
  // Begins the re-edit of that sub-filter of a DIY filter; false (one log
  // line, nothing begun) when it is not one of its sub-filters.
  bool beginReEditFilter_ofDIYFilter(const std::shared_ptr<PXFilter>& filter,
                                     const std::shared_ptr<PXDIYFilter>& DIYFilter);
  // Ends a re-edit; the DIY filter is kept until the next begin.
  void endReEditFilter();
  size_t count() const { return filterArray_.size(); }

  // Drops the staged shuffle.
  void startShuffle();
  // A step of the shuffle being composed, caching switched off. Called by
  // the shuffle contributors inside the shuffle's render block, where it
  // goes to that shuffle; on the main thread it goes straight to the staged
  // steps. Anywhere else, or nullptr: refused (one log line).
  void addShuffleFilter(std::shared_ptr<PXFilter> filter);
  // Commits a staged shuffle (nothing when none is staged): its steps are
  // appended to the applied list and its image becomes the preview result;
  // the redo list is kept. Any other change of the chain (undo, redo, a
  // step added, deleted or moved, a slot set, reset) drops a staged shuffle:
  // the screen then shows the changed chain without the look, and so does
  // an export.
  void finishShuffle();
  bool isShuffleStaged() const { return shuffleImage_ != nullptr; }
  const std::shared_ptr<PXImageWrapper>& shuffleImage() const { return shuffleImage_; }
  const FilterList& shuffleFilterArray() const { return shuffleFilterArray_; }

  // Empties the slots and all three lists, drops the staged shuffle, ends a
  // re-edit (index none, no DIY filter, cancelling NO), then stores the
  // photo at preview size as the preview result (rendered on this thread,
  // UI context current) and shows it. The history thumbnail of the photo and
  // its source name are the photo intake's and are kept.
  void reset();
  // Moves the last applied step to the redo list (or the last undone one
  // back) and renders the preview again; nothing when the list is empty.
  // A staged look is the last thing done: while one is staged, undo takes
  // back the look alone (the applied steps and the redo list stay, and the
  // screen shows the preview result again), and redo waits. Redo then
  // stages that look again, as long as the chain has not changed and no
  // other look was rolled meanwhile; before the undone steps.
  void undo();
  void redo();
  bool canUndo() const { return !filterArray_.empty() || isShuffleStaged(); }
  bool canRedo() const { return !isShuffleStaged() && (undoneShuffleImage_ || !redoFilterArray_.empty()); }
  size_t undoFilterArrayCount() const { return filterArray_.size(); }
  size_t redoFilterArrayCount() const { return redoFilterArray_.size(); }
  // Applied steps oldest first; undone steps counted from the one undone
  // last. nullptr (one log line) past the end.
  std::shared_ptr<PXFilter> getUndoFilterAtIndex(size_t index) const;
  std::shared_ptr<PXFilter> getRedoFilterAtIndex(size_t index) const;
  // Deletions; nothing is rendered. An index past the end changes nothing
  // (one log line).
  void removeUndoFilterAtIndex(size_t index);
  void removeRedoFilterAtIndex(size_t index);
  // Moves an applied step; toIndex counts in the list after the removal.
  // Either index out of range changes nothing (one log line).
  void moveFilterAtIndex_toIndex(size_t fromIndex, size_t toIndex);
  const FilterList& filterArray() const { return filterArray_; }
  const FilterList& redoFilterArray() const { return redoFilterArray_; }

  // Whether the edit holds work that neither an export nor a share has
  // saved: a staged shuffle, or a chain (applied steps, the sub-filters of
  // DIY steps, filled slots) other than the one the last saved export
  // rendered, when it holds anything or the photo is kept nowhere else.
  // Undo, redo or a move that brings back the saved chain leaves nothing
  // unsaved. Closing or taking another photo asks first.
  bool hasUnsavedEdits() const;
  // The photo itself would be lost: it is kept nowhere else and no export
  // of it has been saved or shared (then hasUnsavedEdits is true too).
  bool isPhotoUnsaved() const { return !photoKeptElsewhere_ && !photoSaved_; }
  // Told by the photo intake for every photo it takes in, after reset:
  // whether the photo exists outside the editor (a file; a camera still
  // only when its album copy is made). What earlier photos' exports saved
  // is forgotten.
  void setPhotoKeptElsewhere(bool kept);
  // What an export renders, counted (read right after asking for the
  // export, which commits a staged shuffle first); handed to markExported
  // once its image has been saved or shared.
  uint64_t editGeneration() const { return editGeneration_; }
  // Records the chain that generation's export rendered as saved; posts
  // PXEditsExportedNotification.
  void markExported(uint64_t generation);

  // YES when an applied step's own flag is (a DIY step's sub-filters are
  // not asked).
  bool needLimitResolution() const;
  // Saves the applied steps as the DIY filter file of that name;
  // `writeError` as PXFilterIOManager::saveFilterArray_ToFile sets it.
  bool saveCurrentEffectToFile(std::string_view name, int* writeError = nullptr);

  // ---------------------------------------------------------------- flags
  // Per thread (see above).
  bool isProcessingPreviewImage() const;
  void setIsProcessingPreviewImage(bool v);
  bool isProcessing() const;
  void setIsProcessing(bool v);
  // Set on the main thread, read by PXCoreDataManager's preview slots on any.
  bool isReEditingFilter() const { return isReEditingFilter_.load(); }
  bool isCancellingFilter() const { return isCancellingFilter_.load(); }
  void setIsCancellingFilter(bool v) { isCancellingFilter_.store(v); }
  uint64_t currentReEditFilterIndex() const { return currentReEditFilterIndex_; }
  const std::shared_ptr<PXDIYFilter>& DIYFilter() const { return DIYFilter_; }

  // ---------------------------------------------------------------- slots
  // Setters only store (nullptr empties); main thread only. Each slot holds
  // the filter of its name (crop: a PXCropFilter, and so on).
  const std::shared_ptr<PXFilter>& cropFilter() const { return slots_.crop; }
  void setCropFilter(std::shared_ptr<PXFilter> filter);
  const std::shared_ptr<PXFilter>& rotateFilter() const { return slots_.rotate; }
  void setRotateFilter(std::shared_ptr<PXFilter> filter);
  const std::shared_ptr<PXFilter>& straightFilter() const { return slots_.straight; }
  void setStraightFilter(std::shared_ptr<PXFilter> filter);
  const std::shared_ptr<PXFilter>& horizontalPerspectiveCorrectionFilter() const {
    return slots_.horizontalPerspectiveCorrection;
  }
  void setHorizontalPerspectiveCorrectionFilter(std::shared_ptr<PXFilter> filter);
  const std::shared_ptr<PXFilter>& verticalPerspectiveCorrectionFilter() const {
    return slots_.verticalPerspectiveCorrection;
  }
  void setVerticalPerspectiveCorrectionFilter(std::shared_ptr<PXFilter> filter);

  // The history's first row: the unedited photo's thumbnail and where it
  // came from ("camera" or "photo"); set by the photo intake.
  const std::shared_ptr<gfx::Image>& originalImageHistoryPreviewIamge() const {
    return originalImageHistoryPreviewIamge_;
  }
  void setOriginalImageHistoryPreviewIamge(std::shared_ptr<gfx::Image> image) {
    originalImageHistoryPreviewIamge_ = std::move(image);
  }
  const std::string& originalImageSourceInternalName() const { return originalImageSourceInternalName_; }
  void setOriginalImageSourceInternalName(std::string_view name) { originalImageSourceInternalName_ = name; }

 private:
  PXFilterManager();  // initSingleton

  // The edit state is the main thread's; a use from anywhere else would race
  // with it, so it is refused (one log line).
  static bool onMainThread(const char* operation);

  // What tells a render whether its result is still current when it arrives.
  struct RenderStamp {
    uint64_t generation = 0;
    // Weak, not a raw address: a new photo could be given the freed one's
    // memory, and the weak reference keeps that memory from being reused.
    std::weak_ptr<PXImageWrapper> originalImage;
  };
  RenderStamp renderStamp() const;
  bool isCurrent(const RenderStamp& stamp) const;

  // Counts changes of what a render reads (applied list, slots, photo via
  // reset), so a render can tell whether its result is still current, and
  // drops a staged shuffle.
  void chainChanged();
  // The chain of the first stepCount applied steps; `originals` gets the
  // steps whose clones it holds, in the same order.
  std::shared_ptr<PXEditChain> makeChain(size_t stepCount, FilterList* originals) const;
  // Gives the thumbnails the chain's step clones got to the steps they were
  // cloned from.
  static void takeThumbnails(const FilterList& originals, const PXEditChain& chain);

  // Counts the preview renders asked for: a render's thumbnails are left to
  // a newer one (read on the render queue).
  std::atomic<uint64_t> previewRenderRequests_{0};
  // Gives the steps of a current render the thumbnails it has (nullptr for
  // those still to draw) and tells the history.
  void handThumbnails(const FilterList& originals, const std::vector<std::shared_ptr<gfx::Image>>& images);

  FilterList filterArray_;
  FilterList redoFilterArray_;
  FilterList shuffleFilterArray_;
  std::shared_ptr<PXImageWrapper> shuffleImage_;
  // The look undo took back, for redo; dropped with any change of the chain.
  FilterList undoneShuffleFilterArray_;
  std::shared_ptr<PXImageWrapper> undoneShuffleImage_;
  uint64_t currentReEditFilterIndex_ = kNotFound;
  std::shared_ptr<PXDIYFilter> DIYFilter_;
  std::atomic<bool> isReEditingFilter_{false};
  std::atomic<bool> isCancellingFilter_{false};
  PXGeometrySlots slots_;
  std::shared_ptr<gfx::Image> originalImageHistoryPreviewIamge_;
  std::string originalImageSourceInternalName_;
  uint64_t editGeneration_ = 0;

  // The chain by the identity of its parts: a confirm, a re-edit or a slot
  // set puts in a new object, so equal states render the same. Weak: an
  // object that has gone keeps its control block, and no new object can
  // pass for it.
  struct ChainState {
    std::vector<std::weak_ptr<PXFilter>> parts;
  };
  ChainState chainState() const;
  static bool sameChain(const ChainState& a, const ChainState& b);
  // The chains exports were asked to render, newest last, by generation: an
  // export saved after the chain changed again still marks its own chain.
  std::vector<std::pair<uint64_t, ChainState>> exportRenders_;
  // The chain the last saved export rendered (none yet for this photo).
  std::optional<ChainState> savedChain_;
  bool photoKeptElsewhere_ = true;
  bool photoSaved_ = false;
  // The steps given to addShuffleFilter by the shuffle running on this thread
  // (a function-local thread_local: the sanitizers misread a static member one).
  static FilterList*& shuffleStage();
  std::shared_ptr<PXFilter> reEditedAppliedStep() const;
  void followReEditedAppliedStep(const std::shared_ptr<PXFilter>& reEdited);
};
