// The edit state of PXFilterManager: lists, slots, re-edit and shuffle
// staging. Its renders are in chain_rendering.cpp.

#include "editor/filter_manager.h"

#include <algorithm>
#include <iterator>

#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/log.h"

PXFilterManager::FilterList*& PXFilterManager::shuffleStage() {
  thread_local FilterList* stage = nullptr;
  return stage;
}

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
  if (!isReEditingFilter_) {
    filterArray_.push_back(std::move(filter));
    redoFilterArray_.clear();
    chainChanged();
    return;
  }
  FilterList& list = DIYFilter_ ? DIYFilter_->getFiltersArray() : filterArray_;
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
  const auto found = std::find(filterArray_.begin(), filterArray_.end(), filter);
  if (!filter || found == filterArray_.end()) {
    fnd::log("beginReEditFilter: the step is not in the applied list; no re-edit begun");
    return false;
  }
  isReEditingFilter_ = true;
  DIYFilter_.reset();
  currentReEditFilterIndex_ = static_cast<uint64_t>(std::distance(filterArray_.begin(), found));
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
  DIYFilter_ = DIYFilter;
  currentReEditFilterIndex_ = static_cast<uint64_t>(std::distance(list.begin(), found));
  return true;
}

void PXFilterManager::endReEditFilter() {
  if (!onMainThread("endReEditFilter")) return;
  isReEditingFilter_ = false;
  currentReEditFilterIndex_ = kNotFound;
}

void PXFilterManager::startShuffle() {
  if (!onMainThread("startShuffle")) return;
  shuffleImage_.reset();
  shuffleFilterArray_.clear();
}

void PXFilterManager::addShuffleFilter(std::shared_ptr<PXFilter> filter) {
  if (!filter) {
    fnd::log("addShuffleFilter: no filter given; nothing added");
    return;
  }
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
  if (!shuffleImage_) return;
  PXCoreDataManager& core = PXCoreDataManager::sharedSingleton();
  std::shared_ptr<PXImageWrapper> image = shuffleImage_;
  const bool chainMoved = editGeneration_ != shuffleGeneration_;
  if (chainMoved) {
    // The staged image shows the chain as it stood when the shuffle was
    // composed; the steps are what is committed. The preview result cannot
    // stand in for the chain now: an undo's render may still be queued, so
    // it can be the very image the shuffle was composed on. The current
    // chain is rendered afresh here and the steps applied to it.
    image = generatePreviewImageAfterFiltered();
    if (image) {
      const bool wasPreview = isProcessingPreviewImage();
      setIsProcessingPreviewImage(true);
      for (const auto& step : shuffleFilterArray_) step->processGuarded(*image);
      setIsProcessingPreviewImage(wasPreview);
      if (image->isEmpty()) image = nullptr;
    }
    if (!image) {
      fnd::log("finishShuffle: the chain with the shuffle steps left no image; the preview result is kept");
      image = core.previewResultImage();
    }
  }
  core.setPreviewResultImage(image);
  filterArray_.insert(filterArray_.end(), shuffleFilterArray_.begin(), shuffleFilterArray_.end());
  shuffleFilterArray_.clear();
  shuffleImage_.reset();
  // A render still queued for the old chain is stale from here on.
  chainChanged();
  if (chainMoved) updatePreview();
}

void PXFilterManager::reset() {
  if (!onMainThread("reset")) return;
  slots_ = PXGeometrySlots{};
  filterArray_.clear();
  redoFilterArray_.clear();
  shuffleFilterArray_.clear();
  shuffleImage_.reset();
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
  updatePreview();
}

void PXFilterManager::undo() {
  if (!onMainThread("undo")) return;
  if (filterArray_.empty()) return;
  redoFilterArray_.push_back(std::move(filterArray_.back()));
  filterArray_.pop_back();
  chainChanged();
  updatePreviewImage([] {});
}

void PXFilterManager::redo() {
  if (!onMainThread("redo")) return;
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
  filterArray_.insert(filterArray_.begin() + static_cast<std::ptrdiff_t>(toIndex), std::move(step));
  followReEditedAppliedStep(reEdited);
  chainChanged();
}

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

bool PXFilterManager::needLimitResolution() const {
  return std::any_of(filterArray_.begin(), filterArray_.end(),
                     [](const std::shared_ptr<PXFilter>& step) { return step->needLimitResolution(); });
}

bool PXFilterManager::saveCurrentEffectToFile(std::string_view name) {
  return PXFilterIOManager::sharedSingleton().saveFilterArray_ToFile(filterArray_, name);
}

bool PXFilterManager::isProcessingPreviewImage() const { return PXIsRenderingPreviewOnThisThread(); }
void PXFilterManager::setIsProcessingPreviewImage(bool v) { PXSetRenderingPreviewOnThisThread(v); }
bool PXFilterManager::isProcessing() const { return PXIsRenderingChainOnThisThread(); }
void PXFilterManager::setIsProcessing(bool v) { PXSetRenderingChainOnThisThread(v); }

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
