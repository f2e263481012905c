/*
 * Recognizes taps and pans from touches, as state machines that share one base. deliver() updates
 * the list of touches, then calls the subclass's handler, which decides by calling setState().
 * That asks for permission to begin, takes the touches away from other recognizers and from views,
 * and runs the action. A recognizer that is over ignores its remaining touches; when the last has
 * lifted, resetIfIdle() makes it Possible again and calls reset().
 */
#include "platform/ui/gesture.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/ui/view.h"

namespace ui {
namespace {

bool isRunning(GestureState state) { return state == GestureState::Began || state == GestureState::Changed; }
bool isOver(GestureState state) {
  return state == GestureState::Ended || state == GestureState::Cancelled || state == GestureState::Failed;
}

gfx::Point minus(gfx::Point a, gfx::Point b) { return {a.x - b.x, a.y - b.y}; }
gfx::Point plus(gfx::Point a, gfx::Point b) { return {a.x + b.x, a.y + b.y}; }

// A window-space vector in `view`'s space (nullptr: unchanged).
gfx::Point vectorInView(gfx::Point v, const View* view) {
  if (!view) return v;
  // Subtracting the converted origin removes the view's offset. With the view's origin at x = 50,
  // a vector of 10 gives -40 - (-50) = 10.
  return minus(view->convertPointFromView(v, nullptr), view->convertPointFromView({0, 0}, nullptr));
}

gfx::Point vectorFromView(gfx::Point v, const View* view) {
  if (!view) return v;
  return minus(view->convertPointToView(v, nullptr), view->convertPointToView({0, 0}, nullptr));
}

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) {}
GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (enabled) return;
  // A running gesture tells its action that it was cancelled; one still Possible fails silently.
  // With fingers down the state stays over until they lift, so enabling it again halfway does not
  // pick the gesture up.
  if (isRunning(state_)) {
    setState(GestureState::Cancelled);
  } else if (state_ == GestureState::Possible) {
    setState(GestureState::Failed);
  }
}

gfx::Point GestureRecognizer::centroidInWindow() const {
  // Once the last finger has lifted, an Ended action still gets the place where it was; this also
  // avoids dividing by zero.
  if (touches_.empty()) return lastCentroid_;
  gfx::Point sum;
  for (const auto& touch : touches_) sum = plus(sum, touch->locationInWindow());
  return {sum.x / double(touches_.size()), sum.y / double(touches_.size())};
}

gfx::Point GestureRecognizer::locationInView(const View* view) const {
  const gfx::Point c = centroidInWindow();
  return view ? view->convertPointFromView(c, nullptr) : c;
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {}

void GestureRecognizer::deliver(TouchPhase phase, const TouchSet& touches, const Event& event) {
  auto self = weak_from_this().lock();  // kept alive through the call
  // A recognizer that has decided (or lost its view) only keeps count of its
  // touches, so that it starts afresh once they have all lifted.
  const bool listening = enabled_ && !view_.expired() && !isOver(state_);
  if (!touches_.empty()) lastCentroid_ = centroidInWindow();
  switch (phase) {
    case TouchPhase::Began:
      for (const auto& touch : touches) {
        if (std::find(touches_.begin(), touches_.end(), touch) == touches_.end()) touches_.push_back(touch);
      }
      if (listening) touchesBegan(touches, event);
      break;
    case TouchPhase::Moved:
      if (listening) touchesMoved(touches, event);
      break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
      // They stay known for a take-over decided in this very call.
      batch_ = touches;
      // Lifted touches go before the handler runs, so numberOfTouches() there counts the fingers
      // still down. Began adds its touches first, so there the new ones are counted.
      std::erase_if(touches_, [&](const auto& t) { return std::find(touches.begin(), touches.end(), t) != touches.end(); });
      if (listening) {
        if (phase == TouchPhase::Ended) {
          touchesEnded(touches, event);
        } else {
          touchesCancelled(touches, event);
        }
      }
      batch_.clear();
      break;
    }
    case TouchPhase::Stationary:
      break;
  }
  resetIfIdle();
}

void GestureRecognizer::setState(GestureState next) {
  auto self = weak_from_this().lock();  // kept alive through the call
  const GestureState previous = state_;
  const bool starting =
      previous == GestureState::Possible && (next == GestureState::Began || next == GestureState::Ended);
  // A refusal turns the start into a failure: no touches are taken over and the action is not
  // called.
  if (starting && shouldBegin_ && !shouldBegin_(*this)) next = GestureState::Failed;
  state_ = next;
  if (starting && next != GestureState::Failed) takeOverTouches();
  const bool acts = next == GestureState::Began || next == GestureState::Changed || next == GestureState::Ended ||
                    (next == GestureState::Cancelled && isRunning(previous));
  if (acts && action_) {
    // Called through a copy, so the function stays alive even if the action replaces action_.
    Action action = action_;
    action(*this);
  }
  // Comes after the action, which can thus still read the final state and values that reset()
  // clears.
  resetIfIdle();
}

void GestureRecognizer::takeOverTouches() {
  TouchSet mine = touches_;
  mine.insert(mine.end(), batch_.begin(), batch_.end());
  // The other recognizers of these touches lose them.
  for (const auto& touch : mine) {
    for (const auto& other : touch->recognizers_) {
      // Only recognizers still undecided fail; one already running keeps going.
      if (other.get() != this && other->state_ == GestureState::Possible) other->setState(GestureState::Failed);
    }
  }
  if (!cancelsTouchesInView_) return;
  TouchSet cancelled;
  for (const auto& touch : mine) {
    if (touch->cancelledForView_) continue;
    // Marked even if the view never got the touch, so a later take-over does not cancel it twice.
    touch->cancelledForView_ = true;
    if (touch->deliveredToView_) cancelled.push_back(touch);
  }
  // Each view hears once, with its own touches.
  while (!cancelled.empty()) {
    std::shared_ptr<View> view = cancelled.front()->view();
    TouchSet forView;
    std::erase_if(cancelled, [&](const auto& t) {
      if (t->view() != view) return false;
      forView.push_back(t);
      return true;
    });
    // The touches of a view that is gone have already left the list, so the loop still ends.
    if (!view) continue;
    std::vector<TouchPhase> phases;
    for (const auto& t : forView) {
      // The touches read as Cancelled only during this call; their real phases are put back for
      // whoever handles them next.
      phases.push_back(t->phase_);
      t->phase_ = TouchPhase::Cancelled;
    }
    view->touchesCancelled(forView, Event(dispatch::nowSeconds(), forView));
    for (size_t i = 0; i < forView.size(); ++i) forView[i]->phase_ = phases[i];
  }
}

void GestureRecognizer::resetIfIdle() {
  // Between the taps of a double tap no finger is down, but the state is still Possible, so the
  // count survives.
  if (!touches_.empty() || !isOver(state_)) return;
  state_ = GestureState::Possible;
  reset();
}

// ---- Tap

TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer() {
  if (timeout_) timeout_->invalidate();
  timeout_.reset();
}

void TapGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
  // The next finger landed in time; the wait starts again only when all have lifted.
  stopTimer();
  if (numberOfTouches() > size_t(touchesRequired_)) {
    setState(GestureState::Failed);
    return;
  }
  // Fingers may land and lift one by one, so the highest count is kept: for a two-finger tap it
  // goes 1, 2 and stays 2 as they lift.
  fingersInTap_ = std::max(fingersInTap_, numberOfTouches());
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
  for (const auto& touch : touches) {
    const gfx::Point moved = minus(touch->locationInWindow(), touch->start_);
    // Measured in a straight line from where each finger landed, not along its path.
    if (std::hypot(moved.x, moved.y) > kAllowableMovement) {
      setState(GestureState::Failed);
      return;
    }
  }
}

void TapGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (numberOfTouches() > 0) return;  // a tap ends when every finger has lifted
  if (fingersInTap_ != size_t(touchesRequired_)) {
    setState(GestureState::Failed);
    return;
  }
  fingersInTap_ = 0;
  // With two taps required, the first lift makes taps_ 1 and starts the timer; the second makes it
  // 2 and ends the gesture.
  if (++taps_ >= tapsRequired_) {
    setState(GestureState::Ended);
    return;
  }
  // The timer must not keep the recognizer alive. If it fires, the failure resets the count at
  // once, as no finger is down.
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  timeout_ = dispatch::Timer::schedule(dispatch::mainQueue(), kMaximumTapInterval, 0, [weak] {
    auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
    if (self && self->state() == GestureState::Possible) self->setState(GestureState::Failed);
  });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { setState(GestureState::Failed); }

void TapGestureRecognizer::reset() {
  stopTimer();
  taps_ = 0;
  fingersInTap_ = 0;
}

// ---- Pan

gfx::Point PanGestureRecognizer::translationInView(const View* view) const {
  return vectorInView(minus(centroid_, anchor_), view);
}

void PanGestureRecognizer::setTranslation(gfx::Point translation, const View* view) {
  // Moves the anchor so that translationInView() returns the given value. Setting zero at centroid
  // 130 puts the anchor at 130, and a move to 142 then reads 12.
  anchor_ = minus(centroid_, vectorFromView(translation, view));
}

gfx::Point PanGestureRecognizer::velocityInView(const View* view) const { return vectorInView(velocity_, view); }

void PanGestureRecognizer::fingersChanged(gfx::Point centroidBefore) {
  const gfx::Point now = centroidInWindow();
  // Shifts the anchor by the same jump as the centroid, so the translation doesn't change. With
  // anchor 100 and centroid 110, a second finger that moves the centroid to 160 moves the anchor
  // to 150: still 10.
  anchor_ = plus(anchor_, minus(now, centroidBefore));
  centroid_ = now;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  // The maximum holds only before the pan begins; fingers added to a running pan just shift the
  // anchor.
  if (state() == GestureState::Possible && numberOfTouches() > maximumTouches_) {
    setState(GestureState::Failed);
    return;
  }
  // The new touches are already counted, so equal numbers mean that none was down before.
  if (numberOfTouches() == touches.size()) {  // the first fingers
    centroid_ = centroidInWindow();
    anchor_ = centroid_;
    velocity_ = {};
    lastTime_ = event.timestamp();
    return;
  }
  fingersChanged(centroid_);
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
  const gfx::Point c = centroidInWindow();
  const double dt = event.timestamp() - lastTime_;
  // Two events with the same time keep the old velocity instead of dividing by zero. A move of 8
  // in 0.016 s gives 500 a second.
  if (dt > 0) velocity_ = {(c.x - centroid_.x) / dt, (c.y - centroid_.y) / dt};
  centroid_ = c;
  lastTime_ = event.timestamp();
  if (state() == GestureState::Possible) {
    const gfx::Point moved = minus(c, anchor_);
    // The anchor stays where the fingers landed, so the translation at Began already includes this
    // first stretch.
    if (numberOfTouches() >= minimumTouches_ && std::hypot(moved.x, moved.y) >= kHysteresis) {
      setState(GestureState::Began);
    }
  } else if (isRunning(state())) {
    setState(GestureState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (numberOfTouches() > 0) {
    fingersChanged(centroid_);
    return;
  }
  // Fingers that lift before the pan began make it fail, with no call to the action.
  setState(isRunning(state()) ? GestureState::Ended : GestureState::Failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  setState(isRunning(state()) ? GestureState::Cancelled : GestureState::Failed);
}

void PanGestureRecognizer::reset() {
  velocity_ = {};
  // Makes the translation zero until the next touch sets both points.
  anchor_ = centroid_;
}

}  // namespace ui
