// Rendering the edit chain: PXEditChain, and the render operations of
// PXFilterManager (preview, re-edit preview, export, shuffle) that queue it
// on filterQueue and publish what it made on the main queue.

#include "editor/chain_rendering.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "engine/core_data_manager.h"
#include "editor/edit_stack_services.h"
#include "engine/filter.h"
#include "editor/filter_manager.h"
#include "engine/image_wrapper.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"

namespace {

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

// Sets a processing flag of this thread for a scope, restoring what it was.
class ScopedPreviewFlag {
 public:
  explicit ScopedPreviewFlag(bool value) : previous_(PXFilterManager::sharedSingleton().isProcessingPreviewImage()) {
    PXFilterManager::sharedSingleton().setIsProcessingPreviewImage(value);
  }
  ~ScopedPreviewFlag() { PXFilterManager::sharedSingleton().setIsProcessingPreviewImage(previous_); }
  ScopedPreviewFlag(const ScopedPreviewFlag&) = delete;
  ScopedPreviewFlag& operator=(const ScopedPreviewFlag&) = delete;

 private:
  bool previous_;
};

void showBusyIndicator(std::string_view text) {
  if (auto indicator = PXEditStackServices::shared().busyIndicator()) indicator->displayActivity(text);
}

void hideBusyIndicator() {
  if (auto indicator = PXEditStackServices::shared().busyIndicator()) indicator->hide();
}

void showInMainPreview(std::shared_ptr<PXImageWrapper> image) {
  if (auto preview = PXEditStackServices::shared().mainPreview()) preview->setImage(std::move(image));
}

// What a preview render hands back to the main thread: the image, and the
// thumbnail each step clone got, in step order.
struct PreviewRender {
  std::shared_ptr<PXImageWrapper> image;
  std::vector<std::shared_ptr<gfx::Image>> thumbnails;
};

// The photo through the slots at preview size, kept for the next render:
// most re-renders (undo, redo, a step changed) leave the photo and the
// geometry alone. Keyed by the photo's resident texture, what the slots
// hold, the size and the preview flag; one entry, replaced by the next
// render that differs. The texture is only ever drawn from.
class PreviewBaseCache {
 public:
  struct Key {
    std::weak_ptr<const void> photo;
    std::string slots;
    gfx::Size size;
    bool preview = false;
  };

  static PreviewBaseCache& shared() {
    // Never destroyed: a texture must not be released after GL is gone.
    static PreviewBaseCache* const cache = new PreviewBaseCache();
    return *cache;
  }

  std::shared_ptr<PXTexture> find(const Key& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return texture_ && same(key_, key) ? texture_ : nullptr;
  }

  void store(Key key, std::shared_ptr<PXTexture> texture) {
    std::shared_ptr<PXTexture> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(texture_);  // released after the lock, on this thread's context
    key_ = std::move(key);
    texture_ = std::move(texture);
  }

 private:
  static bool same(const Key& a, const Key& b) {
    const bool samePhoto = !a.photo.expired() && !a.photo.owner_before(b.photo) && !b.photo.owner_before(a.photo);
    return samePhoto && a.slots == b.slots && a.size == b.size && a.preview == b.preview;
  }

  std::mutex mutex_;
  Key key_;
  std::shared_ptr<PXTexture> texture_;
};

// What the slots hold, as their stored records: equal for equal geometry.
std::string slotsSignature(const PXGeometrySlots& slots) {
  std::string signature;
  for (PXFilter* slot : {slots.crop.get(), slots.rotate.get(), slots.straight.get(),
                         slots.horizontalPerspectiveCorrection.get(), slots.verticalPerspectiveCorrection.get()}) {
    if (!slot) {
      signature += '-';
      continue;
    }
    const fnd::Data record = slot->saveToData();
    signature += slot->className();
    signature += ':' + std::to_string(record.size()) + ':';
    signature.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return signature;
}

// Results of the steps at preview size, kept between renders. Each entry is
// the image after the first n steps of a chain, with the thumbnails those
// steps got, keyed by the photo, the geometry and size it was rendered
// from and the records of those n steps. The least recently used entry
// makes room; an entry of a photo that is gone never matches again. Images
// are held as clones: a texture is shared (nothing draws into a held
// texture), pixels are copied.
class KeptStepResults {
 public:
  struct Entry {
    std::weak_ptr<const void> photo;
    std::string base;
    std::string steps;
    size_t stepCount = 0;
    std::shared_ptr<PXImageWrapper> image;
    std::vector<std::shared_ptr<gfx::Image>> thumbnails;
    uint64_t used = 0;
  };

  static KeptStepResults& shared() {
    // Never destroyed: a texture must not be released after GL is gone.
    static KeptStepResults* const kept = new KeptStepResults();
    return *kept;
  }

  // The entry of the most leading steps among `prefixes` (prefixes[i] the
  // records of steps 0..i), or nothing.
  std::optional<Entry> longest(const std::weak_ptr<const void>& photo, const std::string& base,
                               const std::vector<std::string>& prefixes) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* best = nullptr;
    for (Entry& entry : entries_) {
      if (!samePhoto(entry.photo, photo) || entry.base != base || entry.stepCount == 0 ||
          entry.stepCount > prefixes.size() || entry.steps != prefixes[entry.stepCount - 1]) {
        continue;
      }
      if (!best || entry.stepCount > best->stepCount) best = &entry;
    }
    if (!best) return std::nullopt;
    best->used = ++clock_;
    return *best;
  }

  void store(Entry entry) {
    std::vector<Entry> dropped;  // released after the lock, on this thread's context
    std::lock_guard<std::mutex> lock(mutex_);
    entry.used = ++clock_;
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool stale = it->photo.expired();
      const bool same = samePhoto(it->photo, entry.photo) && it->base == entry.base && it->steps == entry.steps;
      if (stale || same) {
        dropped.push_back(std::move(*it));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    if (entries_.size() >= PXEditChain::kKeptStepResultCapacity) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
      dropped.push_back(std::move(*oldest));
      entries_.erase(oldest);
    }
    entries_.push_back(std::move(entry));
  }

  void clear() {
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(entries_);
  }

 private:
  static bool samePhoto(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
};

std::string stepRecord(PXFilter& step) {
  const fnd::Data record = step.saveToData();
  std::string signature = step.className();
  signature += ':' + std::to_string(record.size()) + ':';
  signature.append(reinterpret_cast<const char*>(record.data()), record.size());
  return signature;
}

std::shared_ptr<PXImageWrapper> keptCopy(const PXImageWrapper& image) {
  auto copy = image.clone();
  if (copy->form() == PXImageWrapper::Form::Texture) {
    // The kept result may be what the main thread shows while a render draws from it.
    copy->getTexture()->setSharedBetweenThreads();
  }
  return copy;
}

struct ShuffleRender {
  std::shared_ptr<PXImageWrapper> image;
  PXFilterManager::FilterList steps;
};

}  // namespace

// ---------------------------------------------------------------- PXEditChain

PXEditChain::PXEditChain(std::shared_ptr<PXImageWrapper> originalImage, PXGeometrySlots slots,
                         std::vector<std::shared_ptr<PXFilter>> steps, gfx::Size previewSize)
    : originalImage_(std::move(originalImage)),
      slots_(std::move(slots)),
      steps_(std::move(steps)),
      previewSize_(previewSize) {}

std::shared_ptr<PXImageWrapper> PXEditChain::generateImageCrop_rotate_straight_hCorrection_vCorrection(
    bool crop, bool rotate, bool straight, bool hCorrection, bool vCorrection) const {
  if (!originalImage_ || originalImage_->isEmpty()) {
    fnd::log("edit chain: there is no photo to render");
    return nullptr;
  }
  auto image = originalImage_->clone();
  const std::pair<bool, PXFilter*> passes[] = {
      {crop, slots_.crop.get()},
      {rotate, slots_.rotate.get()},
      {straight, slots_.straight.get()},
      {hCorrection, slots_.horizontalPerspectiveCorrection.get()},
      {vCorrection, slots_.verticalPerspectiveCorrection.get()},
  };
  for (const auto& [wanted, slot] : passes) {
    if (!wanted || !slot) continue;
    slot->processGuarded(*image);
    if (image->isEmpty()) {
      fnd::logf("edit chain: the %s slot left no image; render abandoned", slot->className());
      return nullptr;
    }
  }
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generateImageAfterEdited() const {
  return generateImageCrop_rotate_straight_hCorrection_vCorrection(true, true, true, true, true);
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageAfterEdited() const {
  std::optional<PreviewBaseCache::Key> key;
  if (originalImage_ && originalImage_->residentTextureKey()) {
    key = PreviewBaseCache::Key{originalImage_->residentTextureKey(), slotsSignature(slots_), previewSize_,
                                PXFilterManager::sharedSingleton().isProcessingPreviewImage()};
    if (auto texture = PreviewBaseCache::shared().find(*key)) return PXImageWrapper::initWithTexture(texture);
  }
  auto image = generateImageAfterEdited();
  if (!image) return nullptr;
  image->scaleToFitMaxSize(previewSize_);
  if (key && image->form() == PXImageWrapper::Form::Texture) {
    auto texture = image->getTexture();
    // The preview of a chain without steps is this texture: the main thread
    // shows it while the next render draws from it.
    texture->setSharedBetweenThreads();
    PreviewBaseCache::shared().store(std::move(*key), std::move(texture));
  }
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageFromOriginalImage() const {
  if (!originalImage_ || originalImage_->isEmpty()) {
    fnd::log("edit chain: there is no photo to render");
    return nullptr;
  }
  auto image = originalImage_->clone();
  image->scaleToFitMaxSize(previewSize_);
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageAfterFiltered() {
  ScopedPreviewFlag preview(true);
  PXFilterManager& manager = PXFilterManager::sharedSingleton();
  const bool wasProcessing = manager.isProcessing();
  manager.setIsProcessing(true);
  auto image = previewThroughKeptSteps(true);
  manager.setIsProcessing(wasProcessing);
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageOfSteps() {
  ScopedPreviewFlag preview(true);
  return previewThroughKeptSteps(false);
}

void PXEditChain::dropKeptStepResults() { KeptStepResults::shared().clear(); }

std::shared_ptr<PXImageWrapper> PXEditChain::previewThroughKeptSteps(bool handThumbnails) {
  const auto photo = originalImage_ ? originalImage_->residentTextureKey() : nullptr;
  if (!photo || steps_.empty()) {
    auto image = generatePreviewImageAfterEdited();
    if (!image || !runSteps(*image, handThumbnails)) return nullptr;
    return image;
  }
  std::string base = slotsSignature(slots_);
  base += ':' + std::to_string(previewSize_.width) + 'x' + std::to_string(previewSize_.height);
  std::vector<std::string> prefixes;
  prefixes.reserve(steps_.size());
  for (const auto& step : steps_) prefixes.push_back((prefixes.empty() ? std::string() : prefixes.back()) + stepRecord(*step));

  KeptStepResults& kept = KeptStepResults::shared();
  std::shared_ptr<PXImageWrapper> image;
  std::vector<std::shared_ptr<gfx::Image>> thumbnails;
  size_t first = 0;
  if (auto entry = kept.longest(photo, base, prefixes)) {
    image = entry->image->clone();
    thumbnails = std::move(entry->thumbnails);
    first = entry->stepCount;
  } else {
    image = generatePreviewImageAfterEdited();
    if (!image) return nullptr;
  }
  if (image->isEmpty()) {
    fnd::log("edit chain: the image to process is empty");
    return nullptr;
  }
  thumbnails.resize(first);
  for (size_t i = first; i < steps_.size(); ++i) {
    PXFilter& step = *steps_[i];
    step.process(*image);
    if (image->isEmpty()) {
      fnd::logf("edit chain: step %zu (%s) left no image; render abandoned", i, step.className());
      return nullptr;
    }
    thumbnails.push_back(image->generateSquareThumbnailImage(PXHistoryThumbnailDimension));
    // The result before the last step is what a change of the last step
    // starts from; the final one is what a step added after it starts from.
    if (i + 2 >= steps_.size()) {
      kept.store({photo, base, prefixes[i], i + 1, keptCopy(*image), thumbnails, 0});
    }
  }
  if (handThumbnails) {
    for (size_t i = 0; i < steps_.size(); ++i) steps_[i]->setHistoryPreviewImage(thumbnails[i]);
  }
  return image;
}

bool PXEditChain::process(PXImageWrapper& image) {
  PXFilterManager& manager = PXFilterManager::sharedSingleton();
  const bool wasProcessing = manager.isProcessing();
  manager.setIsProcessing(true);
  const bool ok = runSteps(image, manager.isProcessingPreviewImage());
  manager.setIsProcessing(wasProcessing);
  return ok;
}

bool PXEditChain::processSteps(PXImageWrapper& image) { return runSteps(image, false); }

bool PXEditChain::runSteps(PXImageWrapper& image, bool makeThumbnails) {
  if (image.isEmpty()) {
    fnd::log("edit chain: the image to process is empty");
    return false;
  }
  for (size_t i = 0; i < steps_.size(); ++i) {
    PXFilter& step = *steps_[i];
    step.processGuarded(image);
    // A filter that cannot run leaves the image as it was; one that dropped
    // it altogether must not let a blank pass for the chain's result.
    if (image.isEmpty()) {
      fnd::logf("edit chain: step %zu (%s) left no image; render abandoned", i, step.className());
      return false;
    }
    if (makeThumbnails) step.setHistoryPreviewImage(image.generateSquareThumbnailImage(PXHistoryThumbnailDimension));
  }
  return true;
}

// ---------------------------------------------------------------- PXFilterManager: copies

std::shared_ptr<PXEditChain> PXFilterManager::editChain() const {
  if (!onMainThread("editChain")) return nullptr;
  return makeChain(filterArray_.size(), nullptr);
}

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
    if (originals) originals->push_back(step);
  }
  return std::make_shared<PXEditChain>(photo ? photo->clone() : nullptr, std::move(slots), std::move(steps),
                                       previewAreaPixelSize());
}

void PXFilterManager::takeThumbnails(const FilterList& originals, const PXEditChain& chain) {
  const auto& copies = chain.steps();
  for (size_t i = 0; i < originals.size() && i < copies.size(); ++i) {
    originals[i]->setHistoryPreviewImage(copies[i]->historyPreviewImage());
  }
}

PXFilterManager::RenderStamp PXFilterManager::renderStamp() const {
  return {editGeneration_, PXCoreDataManager::sharedSingleton().originalImage()};
}

bool PXFilterManager::isCurrent(const RenderStamp& stamp) const {
  return stamp.generation == editGeneration_ &&
         stamp.originalImage.lock() == PXCoreDataManager::sharedSingleton().originalImage();
}

// ---------------------------------------------------------------- PXFilterManager: on this thread

std::shared_ptr<PXImageWrapper> PXFilterManager::generateImageCrop_rotate_straight_hCorrection_vCorrection(
    bool crop, bool rotate, bool straight, bool hCorrection, bool vCorrection) {
  if (!onMainThread("generateImageCrop_rotate_straight_hCorrection_vCorrection")) return nullptr;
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
  if (ok && isProcessingPreviewImage()) takeThumbnails(originals, *chain);
  return ok;
}

// ---------------------------------------------------------------- PXFilterManager: on the render queue

void PXFilterManager::updatePreview() {
  if (!onMainThread("updatePreview")) return;
  showInMainPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
}

void PXFilterManager::updatePreviewImage(std::function<void()> completion) {
  if (!onMainThread("updatePreviewImage")) return;
  FilterList originals;
  auto chain = makeChain(filterArray_.size(), &originals);
  const RenderStamp stamp = renderStamp();
  showBusyIndicator("Processing...");
  renderOnFilterQueue(
      [chain = std::move(chain)]() {
        PreviewRender render;
        render.image = chain->generatePreviewImageAfterFiltered();
        if (render.image) {
          for (const auto& step : chain->steps()) render.thumbnails.push_back(step->historyPreviewImage());
        }
        return render;
      },
      [this, originals = std::move(originals), stamp, completion = std::move(completion)](PreviewRender render) {
        if (render.image && isCurrent(stamp)) {
          PXCoreDataManager::sharedSingleton().setPreviewResultImage(std::move(render.image));
          for (size_t i = 0; i < originals.size() && i < render.thumbnails.size(); ++i) {
            originals[i]->setHistoryPreviewImage(std::move(render.thumbnails[i]));
          }
        }
        updatePreview();
        hideBusyIndicator();
        if (completion) completion();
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
  auto chain = makeChain(static_cast<size_t>(found - filterArray_.begin()), nullptr);
  const RenderStamp stamp = renderStamp();
  showBusyIndicator("Processing...");
  renderOnFilterQueue(
      [chain = std::move(chain)]() { return chain->generatePreviewImageOfSteps(); },
      [this, stamp, completion = std::move(completion)](std::shared_ptr<PXImageWrapper> image) {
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
  finishShuffle();
  auto chain = makeChain(filterArray_.size(), nullptr);
  renderOnFilterQueue(
      [chain = std::move(chain), size]() -> std::shared_ptr<gfx::Image> {
        // Thumbnails belong to the preview: an export leaves them alone.
        ScopedPreviewFlag preview(false);
        auto image = chain->generateImageAfterEdited();
        if (!image) return nullptr;
        image->scaleToFitMaxSize(size);
        if (!chain->process(*image)) return nullptr;
        return image->getCGImage();
      },
      [completion = std::move(completion)](std::shared_ptr<gfx::Image> image) {
        if (completion) completion(std::move(image));
      });
}

void PXFilterManager::shuffle() {
  if (!onMainThread("shuffle")) return;
  auto base = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!base || base->isEmpty()) {
    fnd::log("shuffle: there is no preview image to shuffle; nothing staged");
    return;
  }
  std::vector<std::string_view> names{shufflePresetPanelClassNameForDraw(randomIntInRange(0, 100))};
  names.insert(names.end(), PXShuffleOverlayPanelClassNames.begin(), PXShuffleOverlayPanelClassNames.end());
  std::vector<PXEditStackServices::ShuffleProviderFactory> factories;
  std::string missing;
  for (std::string_view name : names) {
    if (auto factory = PXEditStackServices::shared().shuffleProviderFactory(name)) {
      factories.push_back(std::move(factory));
    } else {
      missing += missing.empty() ? "" : ", ";
      missing += name;
    }
  }
  if (factories.empty()) {
    fnd::log("shuffle: no preset or overlay panel is registered; nothing staged");
    return;
  }
  if (!missing.empty()) fnd::logf("shuffle: left out, not registered: %s", missing.c_str());

  auto image = base->clone();
  const RenderStamp stamp = renderStamp();
  showBusyIndicator("");
  renderOnFilterQueue(
      [image = std::move(image), factories = std::move(factories)]() {
        ShuffleRender render;
        {
          ScopedPreviewFlag preview(true);
          shuffleStage() = &render.steps;
          for (const auto& factory : factories) {
            if (auto provider = factory()) {
              provider->shuffle(*image);
            } else {
              fnd::log("shuffle: a registered contributor could not be made; left out");
            }
          }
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
      [this, stamp](ShuffleRender render) {
        if (render.image && isCurrent(stamp)) {
          startShuffle();
          shuffleFilterArray_ = std::move(render.steps);
          shuffleImage_ = std::move(render.image);
          shuffleGeneration_ = stamp.generation;
          showInMainPreview(shuffleImage_);
        }
        hideBusyIndicator();
      });
}
