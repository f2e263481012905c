// PXFilterManager: the edit state (lists, slots, re-edit and shuffle
// staging), then its renders, which copy the chain into a PXEditChain and
// run it here or on filterQueue.

#include "editor/filter_manager.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "editor/edit_stack_services.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "platform/dispatch/main_loop.h"
#include "platform/gl/gl.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

namespace {

// Gives a render its own copy of one geometry slot, so the render queue does not share the live
// filter with the main thread. An empty slot stays empty, and a clone that is not a T comes back
// from the cast as null and is logged instead of used.
template <class T>
std::shared_ptr<T> cloneSlot(const std::shared_ptr<T>& slot) {
  if (!slot) return nullptr;
  auto copy = std::dynamic_pointer_cast<T>(slot->clone());
  if (!copy) {
    fnd::logf("editChain: the %s slot cannot be copied; it is left out of the render", slot->className());
    return nullptr;
  }
  copy->setCanCacheResources(false);
  return copy;
}

// The local shared_ptr holds the indicator for the length of the call, so an unregister from
// another thread cannot destroy it midway.
void showBusyIndicator(std::string_view text) {
  if (auto indicator = PXEditStackServices::shared().busyIndicator()) indicator->displayActivity(text);
}

void hideBusyIndicator() {
  if (auto indicator = PXEditStackServices::shared().busyIndicator()) indicator->hide();
}

void showInMainPreview(std::shared_ptr<PXImageWrapper> image) {
  if (auto preview = PXEditStackServices::shared().mainPreview()) preview->setImage(std::move(image));
}

// What a shuffle render hands back to the main thread. A null image means nothing gets staged,
// whatever the steps hold.
struct ShuffleRender {
  std::shared_ptr<PXImageWrapper> image;
  PXFilterManager::FilterList steps;
};

}  // namespace

// Returns a reference so that shuffle can set and clear the pointer. It is per thread: only the
// thread running a shuffle's contributors sees a list here, so their steps collect in the block's
// own storage and need no lock.
PXFilterManager::FilterList*& PXFilterManager::shuffleStage() {
  thread_local FilterList* stage = nullptr;
  return stage;
}

// The lists and slots are used here without a lock; keeping their changes on the main thread is
// what protects them. A caller must return at once on false, before touching any state.
bool PXFilterManager::onMainThread(const char* operation) {
  if (dispatch::isMainThread()) return true;
  fnd::logf("PXFilterManager: %s called off the main thread; refused", operation);
  return false;
}

PXFilterManager& PXFilterManager::sharedSingleton() {
  // Never destroyed, like the application state it works with.
  static PXFilterManager* const manager = new PXFilterManager();
  return *manager;
}

PXFilterManager::PXFilterManager() {
  // The providers read the flags each time they are asked, not now. They capture this, which stays
  // valid because the singleton is never destroyed.
  PXCoreDataManager::sharedSingleton().setReEditStateProviders([this] { return isReEditingFilter_.load(); },
                                                               [this] { return isCancellingFilter_.load(); });
}

gfx::Size PXFilterManager::imageSizeAfterEdited() const {
  const auto original = PXCoreDataManager::sharedSingleton().originalImage();
  if (!original || original->isEmpty()) {
    fnd::log("imageSizeAfterEdited: there is no photo");
    return {0, 0};
  }
  gfx::Size size = original->getSize();
  // Each slot receives the size the one before it produced, so the order crop, rotate, straighten
  // matters. The two perspective slots are not asked.
  if (slots_.crop) size = slots_.crop->imageSizeAfterProcess(size);
  if (slots_.rotate) size = slots_.rotate->imageSizeAfterProcess(size);
  if (slots_.straight) size = slots_.straight->imageSizeAfterProcess(size);
  return size;
}

void PXFilterManager::addFilter(std::shared_ptr<PXFilter> filter) {
  if (!onMainThread("addFilter")) return;
  if (!filter) {
    fnd::log("addFilter: no filter given; nothing added");
    return;
  }
  filter->setCanCacheResources(false);
  // Outside a re-edit the step goes on the end and the undone steps are dropped, since they
  // followed a chain that no longer exists. During a re-edit the step at the stored index is
  // replaced instead and the redo list stays: with A, B, C and index 1, adding X gives A, X, C.
  if (!isReEditingFilter_) {
    filterArray_.push_back(std::move(filter));
    redoFilterArray_.clear();
    chainChanged();
    return;
  }
  // A reference, not a copy: for a step inside a DIY filter the replacement lands in that filter's
  // own list, and filterArray_ keeps the same DIY step.
  FilterList& list = DIYFilter_ ? DIYFilter_->getFiltersArray() : filterArray_;
  // Also stops a confirm whose step was deleted from the history meanwhile, when the index is
  // kNotFound.
  if (currentReEditFilterIndex_ >= list.size()) {
    fnd::logf("addFilter: the re-edited step %llu is not in its list of %zu; nothing replaced",
              static_cast<unsigned long long>(currentReEditFilterIndex_), list.size());
    return;
  }
  list[currentReEditFilterIndex_] = std::move(filter);
  chainChanged();
}

bool PXFilterManager::beginReEditFilter(const std::shared_ptr<PXFilter>& filter) {
  if (!onMainThread("beginReEditFilter")) return false;
  // Steps are matched by object, not by settings, so the caller must pass the very pointer held in
  // the list; a clone is not found.
  const auto found = std::find(filterArray_.begin(), filterArray_.end(), filter);
  if (!filter || found == filterArray_.end()) {
    fnd::log("beginReEditFilter: the step is not in the applied list; no re-edit begun");
    return false;
  }
  isReEditingFilter_ = true;
  // endReEditFilter leaves DIYFilter_ set, so an earlier target may still be here. Kept, it would
  // send the next addFilter into that DIY filter's list instead of filterArray_.
  DIYFilter_.reset();
  currentReEditFilterIndex_ = static_cast<uint64_t>(std::distance(filterArray_.begin(), found));
  // The re-edit shows the steps before this one and, confirmed or cancelled,
  // the applied chain: a rolled look is off the screen from here on, and an
  // export must not commit it unseen.
  shuffleFilterArray_.clear();
  shuffleImage_.reset();
  return true;
}

bool PXFilterManager::beginReEditFilter_ofDIYFilter(const std::shared_ptr<PXFilter>& filter,
                                                    const std::shared_ptr<PXDIYFilter>& DIYFilter) {
  if (!onMainThread("beginReEditFilter_ofDIYFilter")) return false;
  if (!DIYFilter || !filter) {
    fnd::log("beginReEditFilter_ofDIYFilter: no DIY filter or no step given; no re-edit begun");
    return false;
  }
  const auto& list = DIYFilter->getFiltersArray();
  const auto found = std::find(list.begin(), list.end(), filter);
  if (found == list.end()) {
    fnd::log("beginReEditFilter_ofDIYFilter: the step is not in the DIY filter; no re-edit begun");
    return false;
  }
  isReEditingFilter_ = true;
  // The index set next counts in the DIY filter's list, not in filterArray_; a set DIYFilter_ is
  // what tells addFilter and reEditedAppliedStep which list is meant.
  DIYFilter_ = DIYFilter;
  currentReEditFilterIndex_ = static_cast<uint64_t>(std::distance(list.begin(), found));
  return true;
}

// DIYFilter_ keeps its value here; it is consulted only while isReEditingFilter_ is set, and both
// begin methods set or clear it afresh.
void PXFilterManager::endReEditFilter() {
  if (!onMainThread("endReEditFilter")) return;
  isReEditingFilter_ = false;
  currentReEditFilterIndex_ = kNotFound;
}

// Drops the staged look and the undone one together, so redo cannot bring back a look older than
// the one about to be staged.
void PXFilterManager::startShuffle() {
  if (!onMainThread("startShuffle")) return;
  shuffleImage_.reset();
  shuffleFilterArray_.clear();
  undoneShuffleImage_.reset();
  undoneShuffleFilterArray_.clear();
}

void PXFilterManager::addShuffleFilter(std::shared_ptr<PXFilter> filter) {
  if (!filter) {
    fnd::log("addShuffleFilter: no filter given; nothing added");
    return;
  }
  // On the render queue during a shuffle the step goes to that block's list, and the main thread
  // takes the whole list over later. With no stage set, the call must come from the main thread,
  // because it writes the member list directly.
  if (FilterList* stage = shuffleStage()) {
    filter->setCanCacheResources(false);
    stage->push_back(std::move(filter));
    return;
  }
  if (!onMainThread("addShuffleFilter outside a shuffle")) return;
  filter->setCanCacheResources(false);
  shuffleFilterArray_.push_back(std::move(filter));
}

void PXFilterManager::finishShuffle() {
  if (!onMainThread("finishShuffle")) return;
  // The image marks a finished look. Without one there is nothing to commit, and the call is a
  // harmless no-op for processImageSize, which makes it before each export.
  if (!shuffleImage_) return;
  // A staged look is dropped whenever the chain changes (chainChanged), so
  // it was composed on the chain as it stands and its image is that chain
  // with the look: what the screen shows.
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(shuffleImage_);
  // The look's steps become ordinary applied steps: 3 applied and 4 staged give 7, and undo then
  // takes them back one at a time rather than as one look.
  filterArray_.insert(filterArray_.end(), shuffleFilterArray_.begin(), shuffleFilterArray_.end());
  shuffleFilterArray_.clear();
  shuffleImage_.reset();
  // A render still queued for the old chain is stale from here on.
  chainChanged();
}

// Raising the generation makes isCurrent fail for stamps taken earlier, so a render of the old
// chain that finishes late cannot replace the preview result. The undone look goes too, because
// its image was also composed on the old chain.
void PXFilterManager::chainChanged() {
  ++editGeneration_;
  // The screen follows the changed chain (its render or a reset shows it),
  // not the look composed on the old one; were the look kept, an export
  // would commit a look no longer shown.
  shuffleFilterArray_.clear();
  shuffleImage_.reset();
  undoneShuffleFilterArray_.clear();
  undoneShuffleImage_.reset();
}

void PXFilterManager::reset() {
  if (!onMainThread("reset")) return;
  slots_ = PXGeometrySlots{};
  filterArray_.clear();
  redoFilterArray_.clear();
  shuffleFilterArray_.clear();
  shuffleImage_.reset();
  undoneShuffleFilterArray_.clear();
  undoneShuffleImage_.reset();
  isReEditingFilter_ = false;
  isCancellingFilter_ = false;
  currentReEditFilterIndex_ = kNotFound;
  DIYFilter_.reset();
  chainChanged();
  // What the last photo's heaviest look kept pooled is not this photo's:
  // the render queue's pool lets it go as the next render block begins.
  PXTexturePool::forgetWorkingSet();
  PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
  // Photo intake resets before it stores the new photo: no photo is no failure here.
  core.setPreviewResultImage(core.originalImage() ? generatePreviewImageFromOriginalImage() : nullptr);
  // Runs after the state is emptied, so the preview shown is that of the bare photo. With no photo
  // the result is null and the main preview is handed null.
  updatePreview();
}

void PXFilterManager::undo() {
  if (!onMainThread("undo")) return;
  // A staged look is undone first and as a whole. Only with no look staged does undo take back an
  // applied step.
  if (isShuffleStaged()) {
    // The look was composed on the chain as it stands, whose image is still
    // the preview result: nothing to render.
    undoneShuffleFilterArray_ = std::move(shuffleFilterArray_);
    undoneShuffleImage_ = std::move(shuffleImage_);
    // A moved-from vector is valid but not promised to be empty, so it is cleared explicitly.
    shuffleFilterArray_.clear();
    shuffleImage_.reset();
    updatePreview();
    return;
  }
  if (filterArray_.empty()) return;
  // The last step undone sits at the back of the redo list. From A, B, C two undos leave A applied
  // and C, B in the redo list, so the next redo brings back B.
  redoFilterArray_.push_back(std::move(filterArray_.back()));
  filterArray_.pop_back();
  // Must come before the render is asked for: updatePreviewImage stamps its work with the current
  // generation, and raising it afterwards would make that render stale on arrival.
  chainChanged();
  updatePreviewImage([] {});
}

void PXFilterManager::redo() {
  if (!onMainThread("redo")) return;
  // Re-applying a step changes the chain, and chainChanged would then discard the look on the
  // screen.
  if (isShuffleStaged()) return;
  // The undone look returns with its saved image and needs no render. It is still here only if the
  // chain has not changed since: after undoing the look and then one step more, chainChanged has
  // dropped it and redo goes to the step list.
  if (undoneShuffleImage_) {
    shuffleFilterArray_ = std::move(undoneShuffleFilterArray_);
    shuffleImage_ = std::move(undoneShuffleImage_);
    undoneShuffleFilterArray_.clear();
    undoneShuffleImage_.reset();
    showInMainPreview(shuffleImage_);
    return;
  }
  if (redoFilterArray_.empty()) return;
  filterArray_.push_back(std::move(redoFilterArray_.back()));
  redoFilterArray_.pop_back();
  chainChanged();
  updatePreviewImage([] {});
}

std::shared_ptr<PXFilter> PXFilterManager::getUndoFilterAtIndex(size_t index) const {
  if (index >= filterArray_.size()) {
    fnd::logf("getUndoFilterAtIndex: index %zu past the %zu applied steps", index, filterArray_.size());
    return nullptr;
  }
  return filterArray_[index];
}

// Index 0 is the step redo would apply next, which is stored last. With C, B in the list, index 0
// maps to 2 - 1 - 0 = 1, which is B.
std::shared_ptr<PXFilter> PXFilterManager::getRedoFilterAtIndex(size_t index) const {
  if (index >= redoFilterArray_.size()) {
    fnd::logf("getRedoFilterAtIndex: index %zu past the %zu undone steps", index, redoFilterArray_.size());
    return nullptr;
  }
  return redoFilterArray_[redoFilterArray_.size() - 1 - index];
}

void PXFilterManager::removeUndoFilterAtIndex(size_t index) {
  if (!onMainThread("removeUndoFilterAtIndex")) return;
  if (index >= filterArray_.size()) {
    fnd::logf("removeUndoFilterAtIndex: index %zu past the %zu applied steps; nothing removed", index,
              filterArray_.size());
    return;
  }
  // Taken before the erase because indexes shift. With step 3 being re-edited, removing step 1
  // moves the index to 2, and removing step 3 itself sets it to kNotFound.
  const auto reEdited = reEditedAppliedStep();
  filterArray_.erase(filterArray_.begin() + static_cast<std::ptrdiff_t>(index));
  followReEditedAppliedStep(reEdited);
  chainChanged();
}

void PXFilterManager::removeRedoFilterAtIndex(size_t index) {
  if (!onMainThread("removeRedoFilterAtIndex")) return;
  if (index >= redoFilterArray_.size()) {
    fnd::logf("removeRedoFilterAtIndex: index %zu past the %zu undone steps; nothing removed", index,
              redoFilterArray_.size());
    return;
  }
  // Same newest-first counting as getRedoFilterAtIndex. Undone steps are not part of the rendered
  // chain, so chainChanged is not called and a staged look survives.
  redoFilterArray_.erase(redoFilterArray_.end() - 1 - static_cast<std::ptrdiff_t>(index));
}

void PXFilterManager::moveFilterAtIndex_toIndex(size_t fromIndex, size_t toIndex) {
  if (!onMainThread("moveFilterAtIndex_toIndex")) return;
  // toIndex counts in the list without the moved step, so it may be at most count - 1.
  if (fromIndex >= filterArray_.size() || toIndex >= filterArray_.size()) {
    fnd::logf("moveFilterAtIndex_toIndex: %zu to %zu is out of range for %zu applied steps; nothing moved",
              fromIndex, toIndex, filterArray_.size());
    return;
  }
  const auto reEdited = reEditedAppliedStep();
  auto step = std::move(filterArray_[fromIndex]);
  filterArray_.erase(filterArray_.begin() + static_cast<std::ptrdiff_t>(fromIndex));
  // The step is already out of the list here. Moving 0 to 2 in A, B, C, D first leaves B, C, D,
  // then inserts A at 2 to give B, C, A, D.
  filterArray_.insert(filterArray_.begin() + static_cast<std::ptrdiff_t>(toIndex), std::move(step));
  followReEditedAppliedStep(reEdited);
  chainChanged();
}

// Null during a DIY re-edit, because the index then counts in the DIY filter's list and must not
// be adjusted when the history changes.
std::shared_ptr<PXFilter> PXFilterManager::reEditedAppliedStep() const {
  if (!isReEditingFilter_ || DIYFilter_ || currentReEditFilterIndex_ >= filterArray_.size()) return nullptr;
  return filterArray_[currentReEditFilterIndex_];
}

// A step deleted or moved in the history while another is re-edited must not
// make the confirm replace a different step: the index follows the step, and
// a deleted step leaves no index (its confirm then replaces nothing).
void PXFilterManager::followReEditedAppliedStep(const std::shared_ptr<PXFilter>& reEdited) {
  if (!reEdited) return;
  const auto found = std::find(filterArray_.begin(), filterArray_.end(), reEdited);
  currentReEditFilterIndex_ =
      found == filterArray_.end() ? kNotFound : static_cast<uint64_t>(std::distance(filterArray_.begin(), found));
}

namespace {

// A DIY step's sub-filters are replaced in its own list when re-edited, so
// they count as parts of the chain; an empty entry closes each list.
void appendParts(const PXFilterManager::FilterList& steps, std::vector<std::weak_ptr<PXFilter>>& parts, int depth) {
  for (const auto& step : steps) {
    parts.emplace_back(step);
    const auto diy = std::dynamic_pointer_cast<PXDIYFilter>(step);
    // The outermost call passes depth 1 and descent stops at kMaxNestingLevels. A DIY step at the
    // limit is still recorded itself, but its sub-filters are not.
    if (diy && depth < PXDIYFilter::kMaxNestingLevels) appendParts(diy->getFiltersArray(), parts, depth + 1);
  }
  // Without the closing entry, a DIY step D holding a, followed by b, would read the same as D
  // holding both a and b. With it they differ: D, a, empty, b, empty against D, a, b, empty,
  // empty.
  parts.emplace_back();
}

}  // namespace

PXFilterManager::ChainState PXFilterManager::chainState() const {
  ChainState state;
  // Empty slots are recorded as well, so each slot keeps a fixed position and the same filter in
  // another slot counts as a different chain.
  for (const auto* slot : {&slots_.crop, &slots_.rotate, &slots_.straight, &slots_.horizontalPerspectiveCorrection,
                           &slots_.verticalPerspectiveCorrection}) {
    state.parts.emplace_back(*slot);
  }
  appendParts(filterArray_, state.parts, 1);
  return state;
}

// Compares which objects the chains hold, not their settings. owner_before still works after a
// filter has been destroyed, where lock() would make two dead filters look equal, and two empty
// entries match. The four-iterator form of std::equal makes chains of different length unequal.
bool PXFilterManager::sameChain(const ChainState& a, const ChainState& b) {
  return std::equal(a.parts.begin(), a.parts.end(), b.parts.begin(), b.parts.end(),
                    [](const std::weak_ptr<PXFilter>& x, const std::weak_ptr<PXFilter>& y) {
                      return !x.owner_before(y) && !y.owner_before(x);
                    });
}

// Compares with the chain last marked as exported. After exporting A, B, an undo makes the edits
// unsaved, and a redo makes them saved again because the same object returns. An unedited photo
// counts as unsaved too, unless it is kept elsewhere or was exported as it stands.
bool PXFilterManager::hasUnsavedEdits() const {
  if (isShuffleStaged()) return true;
  const bool edited = !filterArray_.empty() || slots_.crop || slots_.rotate || slots_.straight ||
                      slots_.horizontalPerspectiveCorrection || slots_.verticalPerspectiveCorrection;
  if (!edited && photoKeptElsewhere_) return false;
  return !savedChain_ || !sameChain(*savedChain_, chainState());
}

// Starts the saved state afresh. The recorded exports go as well, so that a late markExported does
// not find a chain recorded before this call.
void PXFilterManager::setPhotoKeptElsewhere(bool kept) {
  if (!onMainThread("setPhotoKeptElsewhere")) return;
  photoKeptElsewhere_ = kept;
  photoSaved_ = false;
  savedChain_.reset();
  exportRenders_.clear();
}

void PXFilterManager::markExported(uint64_t generation) {
  if (!onMainThread("markExported")) return;
  const auto rendered = std::find_if(exportRenders_.rbegin(), exportRenders_.rend(),
                                     [generation](const auto& render) { return render.first == generation; });
  if (rendered != exportRenders_.rend()) {
    // Marks the chain as it was when the export was asked for, not as it is now. If generation 12
    // is exported and an edit raises it to 13 meanwhile, chain 12 is marked and the newer edit
    // still counts as unsaved.
    savedChain_ = rendered->second;
    photoSaved_ = true;
  } else if (generation == editGeneration_) {
    // No record is left, but the generation has not moved, so the present chain is the one that
    // was exported.
    savedChain_ = chainState();
    photoSaved_ = true;
  } else {
    // An export of an earlier photo, or one asked for before the last few.
    fnd::log("markExported: the chain that export rendered is not known; nothing is marked saved");
  }
  // Posted even when no chain could be marked, so observers should ask hasUnsavedEdits rather than
  // take the notification as proof of a save.
  fnd::NotificationCenter::defaultCenter().post(PXEditsExportedNotification, this);
}

// Asks the applied steps only, not the geometry slots or a staged look; false for an empty list.
bool PXFilterManager::needLimitResolution() const {
  return std::any_of(filterArray_.begin(), filterArray_.end(),
                     [](const std::shared_ptr<PXFilter>& step) { return step->needLimitResolution(); });
}

bool PXFilterManager::saveCurrentEffectToFile(std::string_view name, int* writeError) {
  return PXFilterIOManager::sharedSingleton().saveFilterArray_ToFile(filterArray_, name, writeError);
}

bool PXFilterManager::isProcessingPreviewImage() const { return PXIsRenderingPreviewOnThisThread(); }
void PXFilterManager::setIsProcessingPreviewImage(bool v) { PXSetRenderingPreviewOnThisThread(v); }
bool PXFilterManager::isProcessing() const { return PXIsRenderingChainOnThisThread(); }
void PXFilterManager::setIsProcessing(bool v) { PXSetRenderingChainOnThisThread(v); }

// A null filter empties the slot. Slots are outside the undo list, so undo does not take this
// back, and no render is started: the caller asks for one. The four setters after this one work
// the same way.
void PXFilterManager::setCropFilter(std::shared_ptr<PXFilter> filter) {
  if (!onMainThread("setCropFilter")) return;
  slots_.crop = std::move(filter);
  chainChanged();
}

void PXFilterManager::setRotateFilter(std::shared_ptr<PXFilter> filter) {
  if (!onMainThread("setRotateFilter")) return;
  slots_.rotate = std::move(filter);
  chainChanged();
}

void PXFilterManager::setStraightFilter(std::shared_ptr<PXFilter> filter) {
  if (!onMainThread("setStraightFilter")) return;
  slots_.straight = std::move(filter);
  chainChanged();
}

void PXFilterManager::setHorizontalPerspectiveCorrectionFilter(std::shared_ptr<PXFilter> filter) {
  if (!onMainThread("setHorizontalPerspectiveCorrectionFilter")) return;
  slots_.horizontalPerspectiveCorrection = std::move(filter);
  chainChanged();
}

void PXFilterManager::setVerticalPerspectiveCorrectionFilter(std::shared_ptr<PXFilter> filter) {
  if (!onMainThread("setVerticalPerspectiveCorrectionFilter")) return;
  slots_.verticalPerspectiveCorrection = std::move(filter);
  chainChanged();
}

// ---------------------------------------------------------------- PXFilterManager: copies

std::shared_ptr<PXEditChain> PXFilterManager::editChain() const {
  if (!onMainThread("editChain")) return nullptr;
  return makeChain(filterArray_.size(), nullptr);
}

// Copies the photo, the slots and the first stepCount steps into a chain that can be rendered on
// another thread while the live state goes on changing. Counts past the end are clamped. If
// originals is given, it receives the live step behind each copy, for handing thumbnails back.
std::shared_ptr<PXEditChain> PXFilterManager::makeChain(size_t stepCount, FilterList* originals) const {
  const auto photo = PXCoreDataManager::sharedSingleton().originalImage();
  PXGeometrySlots slots{cloneSlot(slots_.crop), cloneSlot(slots_.rotate), cloneSlot(slots_.straight),
                        cloneSlot(slots_.horizontalPerspectiveCorrection),
                        cloneSlot(slots_.verticalPerspectiveCorrection)};
  FilterList steps;
  const size_t n = std::min(stepCount, filterArray_.size());
  steps.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& step = filterArray_[i];
    auto copy = step->clone();
    if (!copy) {
      fnd::logf("editChain: step %zu (%s) cannot be copied; it is left out of the render", i, step->className());
      continue;
    }
    // Render copies are thrown away after one render: nothing to cache for.
    copy->setCanCacheResources(false);
    steps.push_back(std::move(copy));
    // Reached only for steps that were copied, so both lists share their indexes. If B of A, B, C
    // cannot be copied, the chain holds copies of A and C and originals holds A and C.
    if (originals) originals->push_back(step);
  }
  return std::make_shared<PXEditChain>(photo ? photo->clone() : nullptr, std::move(slots), std::move(steps),
                                       previewAreaPixelSize());
}

// The render draws thumbnails on the copies; this puts them on the live steps the history shows.
// Both arguments must come from the same makeChain call, since they are paired by index.
void PXFilterManager::takeThumbnails(const FilterList& originals, const PXEditChain& chain) {
  const auto& copies = chain.steps();
  for (size_t i = 0; i < originals.size() && i < copies.size(); ++i) {
    originals[i]->setHistoryPreviewImage(copies[i]->historyPreviewImage());
  }
}

PXFilterManager::RenderStamp PXFilterManager::renderStamp() const {
  return {editGeneration_, PXCoreDataManager::sharedSingleton().originalImage()};
}

// The generation catches edits, and the photo check catches a new photo stored without a further
// edit, as after a reset. The stamp holds the photo weakly, so a queued render does not keep a
// replaced one alive through it.
bool PXFilterManager::isCurrent(const RenderStamp& stamp) const {
  return stamp.generation == editGeneration_ &&
         stamp.originalImage.lock() == PXCoreDataManager::sharedSingleton().originalImage();
}

// ---------------------------------------------------------------- PXFilterManager: on this thread

std::shared_ptr<PXImageWrapper> PXFilterManager::generateImageCrop_rotate_straight_hCorrection_vCorrection(
    bool crop, bool rotate, bool straight, bool hCorrection, bool vCorrection) {
  if (!onMainThread("generateImageCrop_rotate_straight_hCorrection_vCorrection")) return nullptr;
  // A count of 0 leaves the applied steps out, so only the photo and the geometry slots are
  // copied.
  return makeChain(0, nullptr)->generateImageCrop_rotate_straight_hCorrection_vCorrection(crop, rotate, straight,
                                                                                         hCorrection, vCorrection);
}

std::shared_ptr<PXImageWrapper> PXFilterManager::generateImageAfterEdited() {
  if (!onMainThread("generateImageAfterEdited")) return nullptr;
  return makeChain(0, nullptr)->generateImageAfterEdited();
}

std::shared_ptr<PXImageWrapper> PXFilterManager::generatePreviewImageAfterEdited() {
  if (!onMainThread("generatePreviewImageAfterEdited")) return nullptr;
  return makeChain(0, nullptr)->generatePreviewImageAfterEdited();
}

std::shared_ptr<PXImageWrapper> PXFilterManager::generatePreviewImageFromOriginalImage() {
  if (!onMainThread("generatePreviewImageFromOriginalImage")) return nullptr;
  return makeChain(0, nullptr)->generatePreviewImageFromOriginalImage();
}

std::shared_ptr<PXImageWrapper> PXFilterManager::generatePreviewImageAfterFiltered() {
  if (!onMainThread("generatePreviewImageAfterFiltered")) return nullptr;
  FilterList originals;
  auto chain = makeChain(filterArray_.size(), &originals);
  auto image = chain->generatePreviewImageAfterFiltered();
  if (image) takeThumbnails(originals, *chain);
  return image;
}

bool PXFilterManager::process(PXImageWrapper& image) {
  if (!onMainThread("process")) return false;
  FilterList originals;
  auto chain = makeChain(filterArray_.size(), &originals);
  const bool ok = chain->process(image);
  // Only a preview pass updates the history thumbnails; a run at another size leaves them as they
  // are.
  if (ok && isProcessingPreviewImage()) takeThumbnails(originals, *chain);
  return ok;
}

// ---------------------------------------------------------------- PXFilterManager: on the render queue

void PXFilterManager::updatePreview() {
  if (!onMainThread("updatePreview")) return;
  showInMainPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
}

void PXFilterManager::handThumbnails(const FilterList& originals,
                                     const std::vector<std::shared_ptr<gfx::Image>>& images) {
  bool changed = false;
  for (size_t i = 0; i < originals.size() && i < images.size(); ++i) {
    // Compared by pointer. Steps whose picture is unchanged are skipped, and one notification at
    // the end covers them all, so an identical set posts nothing.
    if (originals[i]->historyPreviewImage() == images[i]) continue;
    originals[i]->setHistoryPreviewImage(images[i]);
    changed = true;
  }
  if (changed) fnd::NotificationCenter::defaultCenter().post(PXHistoryPreviewImagesChangedNotification, this);
}

// Answers in two trips to the main thread: first the picture, then previewShown; later the
// remaining thumbnails, then completion. Both callbacks run even when the render failed or went
// stale, so neither is a sign of success.
void PXFilterManager::updatePreviewImage(std::function<void()> completion, std::function<void()> previewShown) {
  if (!onMainThread("updatePreviewImage")) return;
  FilterList originals;
  auto chain = makeChain(filterArray_.size(), &originals);
  // Taken in the same main-thread turn as the copy, so it describes exactly the chain that was
  // copied.
  const RenderStamp stamp = renderStamp();
  // Counts requests, not edits: a second request for an unchanged chain also overtakes the first,
  // which the generation would not show.
  const uint64_t request = ++previewRenderRequests_;
  showBusyIndicator("Processing...");
  // Not renderOnFilterQueue: the image goes to the main thread as soon as it
  // is complete, and the thumbnails, which the preview does not show, are
  // drawn after it in the same block, so nothing else waits between the two.
  filterQueue()->async([this, chain = std::move(chain), originals = std::move(originals), stamp, request,
                        completion = std::move(completion), previewShown = std::move(previewShown)]() mutable {
    // On false nothing is rendered, but both main-thread blocks are still posted, so the busy
    // indicator is hidden and the callbacks run.
    const bool current = pxdetail::beginRenderBlock();
    std::vector<std::shared_ptr<gfx::Image>> thumbnails;
    {
      // The inner scope ends before endRenderBlock, so what pending and image still hold is
      // released while the render block is open.
      PXStepThumbnails pending;
      std::shared_ptr<PXImageWrapper> image;
      if (current) {
        image = chain->generatePreviewImageLeavingThumbnails(pending);
        // The main thread's context samples it next.
        glFinish();
      }
      const bool rendered = image != nullptr;
      // originals is copied here because the second block needs it too; only that last use may
      // move it.
      dispatch::mainQueue()->async([this, originals, stamp, image = std::move(image),
                                    drawn = rendered ? pending.drawnImages() : std::vector<std::shared_ptr<gfx::Image>>{},
                                    previewShown = std::move(previewShown)]() mutable {
        if (image && isCurrent(stamp)) {
          PXCoreDataManager::sharedSingleton().setPreviewResultImage(std::move(image));
          handThumbnails(originals, drawn);
        }
        // Outside the check above: after a stale or failed render this shows the result still in
        // force. The indicator must be hidden in every case too, since it swallows touches until
        // then.
        updatePreview();
        hideBusyIndicator();
        if (previewShown) previewShown();
      });
      // A newer render makes its own thumbnails and keeps its own results:
      // these, made now, would only be dropped, and would hold it up.
      const auto overtaken = [this, request] { return previewRenderRequests_.load() != request; };
      if (rendered && !overtaken()) chain->keepResultBeforeLastStep(pending);
      // Thumbnails already drawn with the picture went out in the first block, so this covers only
      // those still to be made.
      if (rendered && !pending.isDrawn()) thumbnails = pending.images(overtaken);
      // The chain's GL objects go while the context is current.
      chain.reset();
    }
    pxdetail::endRenderBlock();
    dispatch::mainQueue()->async([this, originals = std::move(originals), stamp, thumbnails = std::move(thumbnails),
                                  completion = std::move(completion)] {
      if (!thumbnails.empty() && isCurrent(stamp)) handThumbnails(originals, thumbnails);
      if (completion) completion();
    });
  });
}

void PXFilterManager::generatePreviewImageForReEditFilter_completionBlock(const std::shared_ptr<PXFilter>& filter,
                                                                          std::function<void()> completion) {
  if (!onMainThread("generatePreviewImageForReEditFilter_completionBlock")) return;
  const auto found = std::find(filterArray_.begin(), filterArray_.end(), filter);
  if (!filter || found == filterArray_.end()) {
    fnd::log("generatePreviewImageForReEditFilter: the step is not in the applied list; nothing rendered");
    return;
  }
  // Its result goes into the re-edit slot, which only a begun re-edit
  // selects; without one it would replace the preview of the whole chain.
  if (!isReEditingFilter_ || DIYFilter_) {
    fnd::log("generatePreviewImageForReEditFilter: no re-edit of an applied step has begun; nothing rendered");
    return;
  }
  // The index of the step equals the number of steps before it: for index 2, steps 0 and 1 are
  // rendered and the re-edited step is left out.
  auto chain = makeChain(static_cast<size_t>(found - filterArray_.begin()), nullptr);
  const RenderStamp stamp = renderStamp();
  showBusyIndicator("Processing...");
  renderOnFilterQueue(
      [chain = std::move(chain)]() { return chain->generatePreviewImageOfSteps(); },
      [this, stamp, completion = std::move(completion)](std::shared_ptr<PXImageWrapper> image) {
        // The re-edit may have ended while this was rendering. endReEditFilter does not raise the
        // generation, so the stamp alone would let the image through.
        if (image && isReEditingFilter_ && isCurrent(stamp)) {
          PXCoreDataManager::sharedSingleton().setPreviewResultImage(std::move(image));
        }
        hideBusyIndicator();
        if (completion) completion();
      });
}

void PXFilterManager::processImageSize_completionBlock(gfx::Size size,
                                                       std::function<void(std::shared_ptr<gfx::Image>)> completion) {
  if (!onMainThread("processImageSize_completionBlock")) return;
  // Must come before the chain is recorded and copied: it turns the look on the screen into
  // applied steps and raises the generation recorded below.
  finishShuffle();
  // The share sheet keeps an export for several targets, and the chain may
  // change while one is written: a few recent ones are enough.
  constexpr size_t kExportRendersKept = 4;
  if (exportRenders_.size() >= kExportRendersKept) exportRenders_.erase(exportRenders_.begin());
  // Lets markExported find the chain that belongs to this generation after further edits. A fifth
  // export pushes out the oldest of the four kept.
  exportRenders_.emplace_back(editGeneration_, chainState());
  auto chain = makeChain(filterArray_.size(), nullptr);
  renderOnFilterQueue(
      [chain = std::move(chain), size]() -> std::shared_ptr<gfx::Image> {
        // Thumbnails belong to the preview: an export leaves them alone.
        PXScopedPreviewRendering preview(false);
        auto image = chain->generateImageAfterEdited();
        if (!image) return nullptr;
        // Scaled after the geometry and before the applied steps, so the steps run at the size of
        // the export.
        image->scaleToFitMaxSize(size);
        return chain->processToImage(*image);
      },
      [completion = std::move(completion)](std::shared_ptr<gfx::Image> image) {
        // No stamp is checked: an export is delivered even if the chain has changed since it was
        // asked for. A null image means the render failed.
        if (completion) completion(std::move(image));
      });
}

void PXFilterManager::shuffle(std::function<void()> done) {
  if (!onMainThread("shuffle")) return;
  auto base = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!base || base->isEmpty()) {
    fnd::log("shuffle: there is no preview image to shuffle; nothing staged");
    if (done) done();
    return;
  }
  // One preset contributor goes first and the overlays follow. The order counts, because each
  // works on the image the one before it left.
  std::vector<std::string_view> names{shufflePresetPanelClassNameForDraw(randomIntInRange(0, 100))};
  names.insert(names.end(), PXShuffleOverlayPanelClassNames.begin(), PXShuffleOverlayPanelClassNames.end());
  std::vector<PXEditStackServices::ShuffleProviderFactory> factories;
  std::string missing;
  for (std::string_view name : names) {
    // Factories are fetched now, on the main thread, so registering or unregistering a panel later
    // does not affect this shuffle.
    if (auto factory = PXEditStackServices::shared().shuffleProviderFactory(name)) {
      factories.push_back(std::move(factory));
    } else {
      missing += missing.empty() ? "" : ", ";
      missing += name;
    }
  }
  if (factories.empty()) {
    fnd::log("shuffle: no preset or overlay panel is registered; nothing staged");
    if (done) done();
    return;
  }
  if (!missing.empty()) fnd::logf("shuffle: left out, not registered: %s", missing.c_str());

  // Contributors draw into the image in place. The clone keeps the current preview result intact
  // for undo, and for the case where the look is dropped as stale.
  auto image = base->clone();
  const RenderStamp stamp = renderStamp();
  showBusyIndicator("");
  renderOnFilterQueue(
      [image = std::move(image), factories = std::move(factories)]() {
        ShuffleRender render;
        {
          PXScopedPreviewRendering preview(true);
          shuffleStage() = &render.steps;
          for (const auto& factory : factories) {
            // Marks where this contributor's steps begin. If 2 steps exist and it adds 3, steps 2,
            // 3 and 4 share the picture taken after it; a contributor that adds none gets no
            // picture.
            const size_t before = render.steps.size();
            if (auto provider = factory()) {
              provider->shuffle(*image);
            } else {
              fnd::log("shuffle: a registered contributor could not be made; left out");
            }
            // Applied, the look's steps show in the history as confirmed
            // ones do: with the picture right after them. Nothing renders
            // the chain again when the look is applied, so it is taken here.
            if (render.steps.size() > before && !image->isEmpty()) {
              const auto thumbnail = image->generateSquareThumbnailImage(PXHistoryThumbnailDimension);
              for (size_t i = before; i < render.steps.size(); ++i) render.steps[i]->setHistoryPreviewImage(thumbnail);
            }
          }
          // The pointer refers to a local of this block. Left set, it would dangle on the render
          // thread once render is returned.
          shuffleStage() = nullptr;
        }
        if (image->isEmpty()) {
          fnd::log("shuffle: a contributor left no image; nothing staged");
          render.steps.clear();
        } else {
          render.image = image;
        }
        return render;
      },
      [this, stamp, done = std::move(done)](ShuffleRender render) {
        // An edit or a new photo during the render makes the look stale, and it is dropped; the
        // previously staged state is then left alone.
        if (render.image && isCurrent(stamp)) {
          startShuffle();
          shuffleFilterArray_ = std::move(render.steps);
          shuffleImage_ = std::move(render.image);
          // The look is shown but not stored as the preview result. That happens in finishShuffle,
          // which is why undo can go back simply by showing the stored result.
          showInMainPreview(shuffleImage_);
        }
        hideBusyIndicator();
        if (done) done();
      });
}
