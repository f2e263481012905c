#pragma once
// The results of a chain's leading steps at preview size, kept between
// renders (PXEditChain, chain_rendering.h, starts from the longest).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "editor/chain_rendering.h"
#include "editor/step_thumbnails.h"
#include "engine/image_wrapper.h"
#include "platform/graphics/geometry.h"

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
    std::vector<PXStepThumbnails::Step> thumbnails;
    uint64_t used = 0;
    gfx::Size source;  // of the picture the steps started from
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
    size_t held = bytesOf(entry);
    for (const Entry& kept : entries_) held += bytesOf(kept);
    while (!entries_.empty() && (entries_.size() >= PXEditChain::kKeptStepResultCapacity ||
                                 held > PXEditChain::kKeptStepResultMaxBytes)) {
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const Entry& a, const Entry& b) { return a.used < b.used; });
      held -= bytesOf(*oldest);
      dropped.push_back(std::move(*oldest));
      entries_.erase(oldest);
    }
    entries_.push_back(std::move(entry));
  }

  // Gives the entry of those steps other thumbnails (of the same pictures).
  void replaceThumbnails(const std::weak_ptr<const void>& photo, const std::string& base, const std::string& steps,
                         std::vector<PXStepThumbnails::Step> thumbnails) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
      if (samePhoto(entry.photo, photo) && entry.base == base && entry.steps == steps) {
        // The pieces let go here hold textures: released after the lock.
        thumbnails.swap(entry.thumbnails);
        break;
      }
    }
  }

  void clear() {
    std::vector<Entry> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(entries_);
    lastPrefixes_.clear();
  }

  size_t bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t held = 0;
    for (const Entry& entry : entries_) held += bytesOf(entry);
    return held;
  }

  // The first step whose records differ from the last render of this photo
  // and base (the step being edited), or prefixes.size() when none does or
  // the last render was of another photo or base.
  size_t firstChangedStep(const std::weak_ptr<const void>& photo, const std::string& base,
                          const std::vector<std::string>& prefixes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!samePhoto(lastPhoto_, photo) || lastBase_ != base) return prefixes.size();
    for (size_t i = 0; i < prefixes.size(); ++i) {
      if (i >= lastPrefixes_.size() || prefixes[i] != lastPrefixes_[i]) return i;
    }
    return prefixes.size();
  }

  void rendered(const std::weak_ptr<const void>& photo, const std::string& base, std::vector<std::string> prefixes) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastPhoto_ = photo;
    lastBase_ = base;
    lastPrefixes_ = std::move(prefixes);
  }

 private:
  static bool samePhoto(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
  }

  // The pixels an entry holds (a texture two entries share counted twice).
  static size_t bytesOf(const Entry& entry) {
    if (!entry.image) return 0;
    return size_t(std::max(entry.image->getWidth(), 0)) * size_t(std::max(entry.image->getHeight(), 0)) * 4;
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
  std::weak_ptr<const void> lastPhoto_;
  std::string lastBase_;
  std::vector<std::string> lastPrefixes_;
};
