#pragma once
// Shared by the files of the UI layer only: the running animations that a
// view keeps, and the state of the animate() calls in progress.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/timer.h"
#include "platform/ui/animation.h"

namespace ui {
class View;
}

namespace ui::detail {

// The animations made by one animate() call; the completion runs when the
// last of them ends.
struct AnimationGroup {
  std::function<void(bool)> completion;
  int pending = 0;
  bool finished = true;
  bool sealed = false;  // the animate() call has returned: no more members
  bool completed = false;
};

struct RunningAnimation {
  std::string key;  // empty: anonymous
  AnimatableProperty property = AnimatableProperty::Position;
  AnimationValue from;
  AnimationValue to;
  dispatch::TimePoint begin{0};  // when the first pass starts
  dispatch::TimePoint end{0};    // when the last pass ends
  dispatch::Nanoseconds pass{0};
  double passes = 1;  // forward (and back) passes, fractions allowed
  TimingFunction timing;
  bool autoreverses = false;
  bool fillsBackwards = false;  // shows `from` before it begins
  bool removedOnCompletion = true;
  bool isViewAnimation = false;  // made by animate(), not addAnimation()
  std::shared_ptr<AnimationGroup> group;  // view animations
  std::function<void(bool)> didStop;      // layer animations
  // Weak: the clock's timer list holds the timer, whose block holds the
  // animation until it ends.
  std::weak_ptr<dispatch::Timer> endTimer;
  bool reachedEnd = false;
  bool notified = false;

  // The value at `now`; nothing when the animation has no effect then.
  std::optional<AnimationValue> valueAt(dispatch::TimePoint now) const;
};

// The innermost animate() / performWithoutAnimation() call, if any.
struct AnimationContext {
  double duration = 0;
  double delay = 0;
  TimingFunction timing;
  std::shared_ptr<AnimationGroup> group;
  bool disabled = false;
};
const AnimationContext* currentAnimationContext();

// The key under which view animations of a property run.
const char* viewAnimationKey(AnimatableProperty property);

// Tells the animation's group or didStop that it ended (once). Deferred
// notices run on the main queue, so that no caller's code runs in the middle
// of a property change.
void noteAnimationEnded(RunningAnimation& animation, bool finished, bool deferred);
// Counts an animation that starts running.
void noteAnimationStarted();

// Adds an animation to a view, replacing the one with its key, and schedules
// its end.
struct AnimationAccess {
  static void attach(View& view, std::shared_ptr<RunningAnimation> animation);
  static void detach(View& view, const std::string& key, bool viewAnimationsOnly);
  static void reachEnd(View& view, const std::shared_ptr<RunningAnimation>& animation);
};

}  // namespace ui::detail
