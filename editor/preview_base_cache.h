#pragma once
// The photo through the geometry slots at preview size, kept for the next
// render of the chain (chain_rendering.h).

#include <memory>
#include <mutex>
#include <string>

#include "engine/texture.h"
#include "platform/graphics/geometry.h"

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
