#pragma once
// Animations of view properties, on the one clock (platform/dispatch).
//
// Two kinds, as on the platform this layer stands in for:
//
// - View animations: ui::animate(duration, delay, curve, changes, completion).
//   The animatable properties set inside `changes` (frame, bounds, center,
//   transform, alpha, background colour) take their new MODEL value at once:
//   view->alpha() reads the final value immediately, and hit-testing and
//   layout use it. What moves over time is the PRESENTATION value
//   (view->presentationAlpha(), ...), which the compositor draws: it starts
//   from the presentation value at the moment of the change and reaches the
//   model value after delay + duration. Animating a property that is already
//   animating supersedes the running animation: the new one starts from where
//   the old one was, and the old one counts as not finished. The completion
//   runs on the main queue with finished = true when every animation of the
//   call has run to its end, false when any of them was superseded or
//   removed; a call that animates nothing completes on the next turn of the
//   main queue with true. A change made outside any animate() call (or inside
//   performWithoutAnimation) takes effect at once and removes a running view
//   animation of that property.
//
// - Layer animations (ui::BasicAnimation, added with View::addAnimation):
//   they change only the presentation value, never the model, can
//   autoreverse and repeat, and are removed when they end (unless told to
//   stay). The position of a view is its center.
//
// Presentation values are computed from the clock when they are read; a
// running animation needs no per-frame work. ui::runningAnimationCount()
// tells a compositor whether frames must keep coming.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <variant>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/transform.h"

namespace ui {

// A cubic Bezier timing curve from (0, 0) to (1, 1) through the control points
// (x1, y1) and (x2, y2): maps the fraction of time elapsed to the fraction of
// the change made.
struct TimingFunction {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

  static TimingFunction linear() { return {0, 0, 1, 1}; }
  static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
  static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
  static TimingFunction easeInOut() { return {0.42, 0, 0.58, 1}; }
  // The curve of a layer animation that names none.
  static TimingFunction standard() { return {0.25, 0.1, 0.25, 1}; }

  // t is clamped to 0..1.
  double evaluate(double t) const;
};

// The curves of view animations; EaseInOut is the default curve.
enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
TimingFunction timingFunctionFor(AnimationCurve curve);

// Animates the changes made by `changes` (run at once, synchronously).
// A duration of 0 or less applies the changes without animation; the
// completion then runs after `delay` with finished = true. Calls may nest;
// each change belongs to the innermost call.
void animate(double duration, double delay, AnimationCurve curve, const std::function<void()>& changes,
             std::function<void(bool finished)> completion = {});
// No delay, the default curve.
void animate(double duration, const std::function<void()>& changes,
             std::function<void(bool finished)> completion = {});
// Runs `changes` with animation off, even inside an animate() call.
void performWithoutAnimation(const std::function<void()>& changes);
// View animations are on unless turned off here. While off, animate() works
// as with a duration and a delay of 0: the changes take effect at once and
// the completion runs on the next turn of the main queue with true. For a
// program that shows one frame only (the headless screenshot), where motion
// would only postpone that frame. Layer animations are not affected.
void setAnimationsEnabled(bool enabled);
bool areAnimationsEnabled();

enum class AnimatableProperty {
  Position,         // the center, in the superview's coordinates (gfx::Point)
  Bounds,           // gfx::Rect
  Transform,        // gfx::AffineTransform
  Alpha,            // double
  BackgroundColor,  // gfx::Color
};

using AnimationValue = std::variant<gfx::Point, gfx::Rect, gfx::AffineTransform, double, gfx::Color>;

// True when `value` holds the alternative that `property` takes.
bool valueFits(AnimatableProperty property, const AnimationValue& value);
// The value `progress` of the way from `from` to `to` (both of one
// alternative; `progress` may leave 0..1 for overshooting curves).
// Transforms are interpolated as translation, rotation (the short way round),
// scale and shear, so a turn stays a turn.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double progress);

// A layer animation: from -> to over `duration` seconds (a duration of 0 or
// less means 0.25), then back again when it autoreverses, the whole played
// `repeatCount` times (0 counts as 1, a fraction plays part of a round,
// infinity repeats until the animation is removed). It starts when it is
// added. Transforms turn the short way: a spinner that turns for ever steps
// its transform from a display link instead.
struct BasicAnimation {
  AnimatableProperty property = AnimatableProperty::Position;
  AnimationValue fromValue = gfx::Point{};
  AnimationValue toValue = gfx::Point{};
  double duration = 0.25;
  TimingFunction timingFunction = TimingFunction::standard();
  bool autoreverses = false;
  double repeatCount = 0;
  // false: after its end the animation stays, holding its final value,
  // until it is removed.
  bool removedOnCompletion = true;
  // Runs on the main queue when the animation ends (true) or is removed or
  // replaced before its end (false).
  std::function<void(bool finished)> didStop;

  static BasicAnimation position(gfx::Point from, gfx::Point to);
};

// Animations (view and layer) that have not reached their end.
size_t runningAnimationCount();

}  // namespace ui
