#pragma once
// Gesture recognizers: objects attached to a view that watch the touches of
// that view and of the views below it, and call an action when they see their
// gesture.
//
// Delivery: for each touch, the window hands the change first to the
// recognizers of the touch's view and its ancestors (those attached when the
// touch began), then to the view. A recognizer is Possible until it decides:
// a discrete one (tap) goes to Ended ("recognized") or Failed; a continuous
// one (pan) goes to Began, Changed..., then Ended or Cancelled, or Failed
// before it began. The action runs on Ended for a discrete recognizer, and on
// Began, Changed, Ended and Cancelled for a continuous one.
//
// Taking over: when a recognizer begins (or is recognized), the other
// recognizers that are still Possible on its touches fail, and, when
// cancelsTouchesInView() is on, the views of its touches get
// touchesCancelled and see nothing more of those touches. That is the hook a
// scroll view uses to take a drag away from its content: a pan recognizer on
// the scroll view with cancelsTouchesInView on, whose shouldBegin callback
// says whether the touched content view may lose its touch. Off by default:
// a recognizer cancels nothing unless asked.
//
// A recognizer returns to Possible (reset()) once it has reached Ended,
// Cancelled or Failed and none of its touches is down.
//
// Main thread only.

#include <functional>
#include <memory>

#include "platform/dispatch/timer.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/touch.h"

namespace ui {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {});
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  void setAction(Action action) { action_ = std::move(action); }
  GestureState state() const { return state_; }
  // The view it is attached to.
  std::shared_ptr<View> view() const { return view_.lock(); }

  // A disabled recognizer sees no new touches; disabling one in progress
  // cancels (or fails) it.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  // Asked when the recognizer is about to begin (or be recognized); false
  // makes it fail instead.
  void setShouldBegin(std::function<bool(GestureRecognizer&)> shouldBegin) { shouldBegin_ = std::move(shouldBegin); }

  // The touches it is following that are down.
  const TouchSet& touches() const { return touches_; }
  size_t numberOfTouches() const { return touches_.size(); }
  // The centroid of those touches (of the last ones, once they lifted), in
  // `view`'s coordinates (nullptr: the window's).
  gfx::Point locationInView(const View* view) const;

 protected:
  // Subclass hooks. When a hook runs, touches() already holds the touches
  // that began and no longer holds those that ended or were cancelled.
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
  // Back to the starting state; subclasses clear their own state.
  virtual void reset() {}

  // Moves to a new state, asking shouldBegin first, taking over the touches
  // and running the action as described above.
  void setState(GestureState state);
  gfx::Point centroidInWindow() const;

 private:
  friend class Window;
  friend class View;

  void deliver(TouchPhase phase, const TouchSet& touches, const Event& event);
  void takeOverTouches();
  void resetIfIdle();

  Action action_;
  GestureState state_ = GestureState::Possible;
  std::weak_ptr<View> view_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = false;
  std::function<bool(GestureRecognizer&)> shouldBegin_;
  TouchSet touches_;
  TouchSet batch_;  // touches lifting in the delivery under way
  gfx::Point lastCentroid_;
};

// Taps: `numberOfTapsRequired` taps (1 by default) with
// `numberOfTouchesRequired` fingers (1 by default). A tap fails when a finger
// moves more than 10 points, when more fingers land than required, or when
// the next tap does not begin within 0.35 s.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~TapGestureRecognizer() override;

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

  static constexpr double kMaximumTapInterval = 0.35;  // seconds
  static constexpr double kAllowableMovement = 10;     // points

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void stopTimer();

  int tapsRequired_ = 1;
  int touchesRequired_ = 1;
  int taps_ = 0;
  size_t fingersInTap_ = 0;
  std::shared_ptr<dispatch::Timer> timeout_;
};

// Drags with one or more fingers: begins once the centroid has moved 10
// points from where the fingers landed; translation is measured from there.
class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;

  size_t minimumNumberOfTouches() const { return minimumTouches_; }
  void setMinimumNumberOfTouches(size_t n) { minimumTouches_ = n < 1 ? 1 : n; }
  size_t maximumNumberOfTouches() const { return maximumTouches_; }
  void setMaximumNumberOfTouches(size_t n) { maximumTouches_ = n < 1 ? 1 : n; }

  // The centroid's movement since the fingers landed (or since the last
  // setTranslation), in `view`'s coordinates (nullptr: the window's). A
  // finger landing or lifting during the drag does not make it jump.
  gfx::Point translationInView(const View* view) const;
  void setTranslation(gfx::Point translation, const View* view);
  // Points per second, from the last two movements.
  gfx::Point velocityInView(const View* view) const;

  static constexpr double kHysteresis = 10;  // points

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void reset() override;

 private:
  void fingersChanged(gfx::Point centroidBefore);

  size_t minimumTouches_ = 1;
  size_t maximumTouches_ = 2;
  gfx::Point anchor_;  // window coordinates: centroid - translation
  gfx::Point centroid_;
  gfx::Point velocity_;  // window points per second
  double lastTime_ = 0;
};

}  // namespace ui
