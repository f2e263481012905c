#pragma once
// Touches and the events that carry them.
//
// A ui::Touch is one finger on the screen, from the moment it lands to the
// moment it lifts (or the system cancels it); the same object is handed to
// every phase. Its view is the view that the window's hit test found where
// the finger landed, and it stays that view for the life of the touch,
// wherever the finger moves. Locations are kept in window coordinates and
// converted on request.

#include <memory>
#include <vector>

#include "platform/graphics/geometry.h"

namespace ui {

class View;
class GestureRecognizer;
class Touch;

enum class TouchPhase {
  Began,
  Moved,
  Stationary,  // still down, did not move in this event (another finger did)
  Ended,
  Cancelled,
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Touch {
 public:
  // Touches are made by the window (Window::handleTouches); the constructor is
  // public only for tests of code that receives touches.
  Touch(int finger, gfx::Point locationInWindow, double timestamp);

  // The host's finger number (0 for the mouse and the first finger).
  int finger() const { return finger_; }
  TouchPhase phase() const { return phase_; }
  // Clock time in seconds of the last change.
  double timestamp() const { return timestamp_; }
  // 1 for a single tap; 2, 3, ... when the finger landed again quickly near
  // where the previous tap lifted.
  int tapCount() const { return tapCount_; }

  gfx::Point locationInWindow() const { return location_; }
  gfx::Point previousLocationInWindow() const { return previous_; }
  // In `view`'s coordinates; nullptr means window coordinates.
  gfx::Point locationInView(const View* view) const;
  gfx::Point previousLocationInView(const View* view) const;

  // The hit-test view; nullptr when the touch landed on nothing or the view
  // has gone away.
  std::shared_ptr<View> view() const { return view_.lock(); }
  // The recognizers that see this touch: those of its view and of every
  // ancestor, taken when the touch began.
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

 private:
  friend class Window;
  friend class GestureRecognizer;
  friend class TapGestureRecognizer;

  int finger_;
  TouchPhase phase_ = TouchPhase::Began;
  double timestamp_;
  int tapCount_ = 1;
  gfx::Point location_;
  gfx::Point previous_;
  gfx::Point start_;
  std::weak_ptr<View> view_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  bool deliveredToView_ = false;  // the view has seen the touch begin
  bool cancelledForView_ = false;  // a recognizer took the touch over
};

// One delivery of touches: the touches that changed, handed to the
// responders, with every touch that is down at the time.
class Event {
 public:
  Event(double timestamp, TouchSet allTouches) : timestamp_(timestamp), all_(std::move(allTouches)) {}

  double timestamp() const { return timestamp_; }
  const TouchSet& allTouches() const { return all_; }
  // The touches whose hit-test view is `view`.
  TouchSet touchesForView(const View* view) const;

 private:
  double timestamp_;
  TouchSet all_;
};

}  // namespace ui
