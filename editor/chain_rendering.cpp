// Rendering the edit chain: PXEditChain runs a copy of the chain on the
// thread that holds it. PXFilterManager queues it (filter_manager.cpp).

#include "editor/chain_rendering.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"

PXScopedPreviewRendering::PXScopedPreviewRendering(bool preview) : previous_(PXIsRenderingPreviewOnThisThread()) {
  PXSetRenderingPreviewOnThisThread(preview);
}

PXScopedPreviewRendering::~PXScopedPreviewRendering() { PXSetRenderingPreviewOnThisThread(previous_); }

namespace {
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
                                PXIsRenderingPreviewOnThisThread()};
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
  PXScopedPreviewRendering preview(true);
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  auto image = previewThroughKeptSteps(true);
  PXSetRenderingChainOnThisThread(wasProcessing);
  return image;
}

std::shared_ptr<PXImageWrapper> PXEditChain::generatePreviewImageOfSteps() {
  PXScopedPreviewRendering preview(true);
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
  const bool wasProcessing = PXIsRenderingChainOnThisThread();
  PXSetRenderingChainOnThisThread(true);
  const bool ok = runSteps(image, PXIsRenderingPreviewOnThisThread());
  PXSetRenderingChainOnThisThread(wasProcessing);
  return ok;
}

bool PXEditChain::processSteps(PXImageWrapper& image) { return runSteps(image, false); }

bool PXEditChain::runSteps(PXImageWrapper& image, bool makeThumbnails) {
  if (image.isEmpty()) {
    fnd::log("edit chain: the image to process is empty");
    return false;
  }
  for (size_t i = 0; i < steps_.size();) {
    PXFilter& step = *steps_[i];
    // Without thumbnails no image between two point steps is needed: a run
    // of them is one pass.
    const size_t next = makeThumbnails ? (step.processGuarded(image), i + 1) : runPointStepsFrom(steps_, i, image);
    // A filter that cannot run leaves the image as it was; one that dropped
    // it altogether must not let a blank pass for the chain's result.
    if (image.isEmpty()) {
      fnd::logf("edit chain: step %zu (%s) left no image; render abandoned", i, step.className());
      return false;
    }
    if (makeThumbnails) step.setHistoryPreviewImage(image.generateSquareThumbnailImage(PXHistoryThumbnailDimension));
    i = next;
  }
  return true;
}
