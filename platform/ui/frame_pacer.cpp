/*
 * Draws one frame for each tick of a display link and pauses the link once nothing is due; scene
 * changes come in through an observer that resumes it.
 */
#include "platform/ui/frame_pacer.h"

#include <utility>

#include "platform/ui/display_link.h"
#include "platform/ui/view.h"

namespace ui {

FramePacer::FramePacer(std::function<void()> draw, std::function<bool()> due)
    : draw_(std::move(draw)), due_(std::move(due)) {
  link_ = DisplayLink::create([this](DisplayLink& link) { tick(link); });
  addSceneObserver(this, [this] { wake(); });
}

FramePacer::~FramePacer() {
  removeSceneObserver(this);
  // The clock's timer can hold the link beyond this object, and its callback captures this, so
  // dropping link_ alone would not stop it.
  if (link_) link_->invalidate();
}

void FramePacer::wake() {
  if (link_ && link_->isPaused()) link_->setPaused(false);
}

bool FramePacer::isRunning() const { return link_ && link_->isValid() && !link_->isPaused(); }

void FramePacer::tick(DisplayLink& link) {
  ++ticks_;
  if (draw_) draw_();
  // A change made while the frame was drawn keeps the link running.
  if (!due_ || !due_()) link.setPaused(true);
}

}  // namespace ui
