/*
 * Gathers one thumbnail per step by asking the step's piece, which does its own locking and keeps
 * what it drew.
 */
#include "editor/step_thumbnails.h"

#include <algorithm>

#include "editor/step_thumbnail_piece.h"

bool PXStepThumbnails::isDrawn() const {
  // A step without a piece has nothing left to draw, so it counts as drawn.
  return std::all_of(steps_.begin(), steps_.end(), [](const Step& step) { return !step.piece || step.piece->isDrawn(); });
}

std::vector<std::shared_ptr<gfx::Image>> PXStepThumbnails::images(const std::function<bool()>& stop) const {
  std::vector<std::shared_ptr<gfx::Image>> images;
  images.reserve(steps_.size());
  const Piece* last = nullptr;
  std::vector<std::shared_ptr<gfx::Image>> drawn;
  for (const Step& step : steps_) {
    if (!step.piece) {
      images.push_back(nullptr);
      continue;
    }
    // Neighbouring steps of one run share a piece: (A,0), (A,1), (B,0) call draw twice, not three
    // times.
    if (step.piece.get() != last) {
      auto piece = step.piece->draw(stop);
      // Pieces finished before the stop keep their images, so a later call resumes there.
      if (!piece) return {};
      drawn = std::move(*piece);
      last = step.piece.get();
    }
    images.push_back(step.index < drawn.size() ? drawn[step.index] : nullptr);
  }
  return images;
}

std::vector<std::shared_ptr<gfx::Image>> PXStepThumbnails::drawnImages() const {
  std::vector<std::shared_ptr<gfx::Image>> images;
  images.reserve(steps_.size());
  // Doesn't wait for a draw under way, since the piece's mutex is free meanwhile.
  for (const Step& step : steps_) images.push_back(step.piece ? step.piece->drawnImage(step.index) : nullptr);
  return images;
}
