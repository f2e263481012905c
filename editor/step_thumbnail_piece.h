#pragma once
// What PXStepThumbnails (step_thumbnails.h) holds for one run of steps, or
// one step: what its thumbnails are drawn from until they are drawn, and
// then the thumbnails. The chain (chain_rendering.cpp) fills it in.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "editor/chain_rendering.h"
#include "editor/run_thumbnails.h"
#include "editor/step_thumbnails.h"
#include "engine/image_wrapper.h"
#include "engine/point_fusion.h"
#include "engine/texture.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"

struct PXStepThumbnails::Piece {
  std::mutex mutex;
  // Signalled when a draw ends, drawn or stopped.
  std::condition_variable drawEnded;
  bool drawing = false;
  bool drawn = false;
  size_t count = 0;
  std::vector<std::shared_ptr<gfx::Image>> images;
  // What they are drawn from, let go once drawn: for a fused run the
  // picture before it and its steps but the last (with the step copies
  // whose point steps they are), and for every piece the picture after its
  // last step, with the chain's source size that the steps saw.
  std::shared_ptr<PXTexture> before;
  std::vector<PXPointStep> steps;
  std::vector<std::shared_ptr<PXFilter>> owners;
  std::shared_ptr<PXImageWrapper> after;
  gfx::Size source;

  // Nothing, and nothing drawn, when `stop` answers true between two draws.
  // The mutex is never held while drawing: the GL driver takes locks of its
  // own inside every call, and holding ours across them orders the two
  // against each other's other uses. Whoever asks first draws; another
  // asking meanwhile waits for that draw rather than drawing it twice.
  std::optional<std::vector<std::shared_ptr<gfx::Image>>> draw(const std::function<bool()>& stop = {}) {
    std::unique_lock<std::mutex> lock(mutex);
    drawEnded.wait(lock, [this] { return !drawing; });
    if (drawn) return images;
    drawing = true;
    const std::shared_ptr<PXTexture> from = before;
    const std::vector<PXPointStep> run = steps;
    const std::shared_ptr<PXImageWrapper> last = after;
    const gfx::Size chainSource = source;
    lock.unlock();

    auto made = drawFrom(from, run, last, chainSource, stop);

    lock.lock();
    drawing = false;
    if (made) {
      images = std::move(*made);
      drawn = true;
      before.reset();
      steps.clear();
      owners.clear();
      after.reset();
      made = images;
    }
    lock.unlock();
    drawEnded.notify_all();
    return made;
  }

  // The thumbnail of its last step as a piece of its own, drawn from the
  // picture after it (or the one drawn already).
  std::shared_ptr<Piece> lastStepAlone() {
    auto alone = std::make_shared<Piece>();
    alone->count = 1;
    std::lock_guard<std::mutex> lock(mutex);
    if (drawn) {
      alone->drawn = true;
      alone->images.push_back(images.empty() ? nullptr : images.back());
    } else {
      alone->after = after;
      alone->source = source;
    }
    return alone;
  }

  std::shared_ptr<gfx::Image> drawnImage(size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return drawn && index < images.size() ? images[index] : nullptr;
  }

  bool isDrawn() {
    std::lock_guard<std::mutex> lock(mutex);
    return drawn;
  }

 private:
  std::optional<std::vector<std::shared_ptr<gfx::Image>>> drawFrom(const std::shared_ptr<PXTexture>& from,
                                                                   const std::vector<PXPointStep>& run,
                                                                   const std::shared_ptr<PXImageWrapper>& last,
                                                                   gfx::Size chainSource,
                                                                   const std::function<bool()>& stop) const {
    const auto stopped = [&] { return stop && stop(); };
    if (stopped()) return std::nullopt;
    PXScopedPreviewRendering preview(true);
    const PXScopedChainSource scopedSource(chainSource);
    std::vector<std::shared_ptr<gfx::Image>> made;
    if (from) {
      if (auto small = RunThumbnails::of(*from)) {
        for (const PXPointStep& step : run) {
          if (stopped()) return std::nullopt;
          small->addStep(step);
        }
        made = small->images();
      } else {
        fnd::log("edit chain: the thumbnails of a run of steps cannot be drawn");
      }
      made.resize(count - 1);
    }
    made.push_back(last ? last->generateSquareThumbnailImage(PXHistoryThumbnailDimension) : nullptr);
    return made;
  }
};
