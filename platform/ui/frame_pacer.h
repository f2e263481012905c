#pragma once
// ui::FramePacer: a host's frames, drawn from a display link that runs only
// while there is something to draw. While frames are due (the scene changed
// since the last one, an animation runs, or the host asked: a window
// exposed or resized) the link ticks on the clock's 60 Hz grid and each tick
// draws; a tick that leaves nothing due pauses it, and the next change of
// the scene (ui::addSceneObserver) or wake() resumes it. A screen at rest
// thus keeps no timer armed, and a change is drawn at the next frame of the
// grid. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {

class DisplayLink;

class FramePacer {
 public:
  // `draw` shows a frame when one is due; `due` tells whether one is (it is
  // asked after each tick). The link starts running.
  FramePacer(std::function<void()> draw, std::function<bool()> due);
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Resumes the link for a frame the scene does not know is due.
  void wake();
  // Whether the link runs (it is paused at rest).
  bool isRunning() const;
  // Ticks delivered so far.
  uint64_t tickCount() const { return ticks_; }

 private:
  void tick(DisplayLink& link);

  std::function<void()> draw_;
  std::function<bool()> due_;
  std::shared_ptr<DisplayLink> link_;
  uint64_t ticks_ = 0;
};

}  // namespace ui
