#pragma once
// The history thumbnails of a preview render's steps, drawn when first asked
// for (PXEditChain, chain_rendering.h, makes them).

#include <functional>
#include <memory>
#include <vector>

namespace gfx {
class Image;
}

// The history thumbnails of one preview render's steps, in step order,
// drawn when first asked for rather than while the steps run: a render
// that leaves them for later holds what they are drawn from (the pictures
// before and after each run of steps, and the run's steps) and hands this
// over, so its image can be shown first. Whoever asks first draws them (on
// a thread with a context of the share group current); a kept result
// shares them with the renders that start from it, so a render that is
// never asked for its thumbnails costs none. Safe to share between threads.
class PXStepThumbnails {
 public:
  // The thumbnails of one run of steps (or of one step), drawn together.
  struct Piece;
  struct Step {
    std::shared_ptr<Piece> piece;
    size_t index = 0;  // within the piece
  };

  PXStepThumbnails() = default;
  explicit PXStepThumbnails(std::vector<Step> steps) : steps_(std::move(steps)) {}

  size_t count() const { return steps_.size(); }
  // Whether every one is drawn already.
  bool isDrawn() const;
  // Draws those not drawn yet, piece by piece, and returns one per step (nullptr where a draw failed). When
  // `stop` answers true before a piece, nothing more is drawn and nothing is returned.
  std::vector<std::shared_ptr<gfx::Image>> images(const std::function<bool()>& stop = {}) const;
  // Those drawn already, nullptr for the rest; draws nothing.
  std::vector<std::shared_ptr<gfx::Image>> drawnImages() const;
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};
