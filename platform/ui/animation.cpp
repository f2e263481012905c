/*
 * Runs blocks of changes under a timing context, tracks when the animations they start have ended,
 * and computes the value an animation has at a given time. An animate call puts its context on a
 * stack while its changes run, so nested calls see the innermost one; animations that join its
 * group are counted until the last one ends and the group's completion runs. The sampling half
 * turns a time into a pass and a fraction, bends the fraction through a cubic curve and blends the
 * two end values. The stack, the enabled flag and the running count are process-wide and unlocked,
 * so callers have to keep to one thread.
 */
#include "platform/ui/animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation_internal.h"
#include "platform/ui/view.h"

namespace ui {
namespace {

std::vector<detail::AnimationContext>& contextStack() {
  static std::vector<detail::AnimationContext> stack;
  return stack;
}

bool& animationsEnabled() {
  static bool enabled = true;
  return enabled;
}

size_t& runningCount() {
  static size_t count = 0;
  return count;
}

// Runs the group's completion at most once, and only when the group is sealed and nothing is
// pending. Sealing matters because an animation that ends while the changes still run could bring
// pending to zero before the next one joins. The completed flag is set before the callback, so a
// call made from inside it returns at once.
void completeGroup(const std::shared_ptr<detail::AnimationGroup>& group, bool deferred) {
  if (group->completed || !group->sealed || group->pending > 0) return;
  group->completed = true;
  if (!group->completion) return;
  auto completion = std::move(group->completion);
  const bool finished = group->finished;
  if (deferred) {
    dispatch::mainQueue()->async([completion = std::move(completion), finished] { completion(finished); });
  } else {
    completion(finished);
  }
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// A 2D affine transform as translation, rotation, scale and shear:
// M = T(tx, ty) R(angle) [sx shear; 0 sy].
struct Decomposed {
  double tx, ty, angle, sx, sy, shear;
};

// Takes the first column's length and direction as scale and angle, then splits the second column
// into its part along that direction (shear) and across it (sy). For a=0, b=2, c=-3, d=0 this
// gives sx 2, a quarter turn, shear 0 and sy 3. A mirrored matrix has a negative determinant and
// so a negative sy.
Decomposed decompose(const gfx::AffineTransform& m) {
  Decomposed d{m.tx, m.ty, 0, 0, 0, 0};
  d.sx = std::hypot(m.a, m.b);
  if (d.sx == 0) return d;  // degenerate: treat as a scale to nothing
  d.angle = std::atan2(m.b, m.a);
  const double ux = m.a / d.sx, uy = m.b / d.sx;
  d.shear = ux * m.c + uy * m.d;
  d.sy = (m.a * m.d - m.b * m.c) / d.sx;
  return d;
}

gfx::AffineTransform recompose(const Decomposed& d) {
  const double co = std::cos(d.angle), si = std::sin(d.angle);
  // R * [sx shear; 0 sy]
  return {co * d.sx, si * d.sx, co * d.shear - si * d.sy, si * d.shear + co * d.sy, d.tx, d.ty};
}

gfx::AffineTransform interpolateTransform(const gfx::AffineTransform& a, const gfx::AffineTransform& b, double t) {
  // Equal ends skip the trip through sines and cosines, which could alter the matrix by rounding.
  if (a == b) return a;
  const Decomposed da = decompose(a), db = decompose(b);
  // Turns the shorter way round: from 170 to -170 degrees the difference is -340, which becomes
  // +20.
  double turn = db.angle - da.angle;
  if (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
  if (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
  return recompose({lerp(da.tx, db.tx, t), lerp(da.ty, db.ty, t), da.angle + turn * t, lerp(da.sx, db.sx, t),
                    lerp(da.sy, db.sy, t), lerp(da.shear, db.shear, t)});
}

}  // namespace

double TimingFunction::evaluate(double t) const {
  // Written as a negation so that NaN also gives 0.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  if (x1 == y1 && x2 == y2) return t;  // a straight line
  auto bezier = [](double p1, double p2, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  auto slope = [](double p1, double p2, double s) {
    const double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
  };
  // Newton steps from a good guess, then bisection when they stall.
  double s = t;
  // Looks for the curve parameter s whose x is t, then returns y there. A nearly flat slope would
  // make the step huge, and a step outside 0 to 1 leaves the curve, so both hand over to the
  // bisection.
  for (int i = 0; i < 8; ++i) {
    const double error = bezier(x1, x2, s) - t;
    if (std::fabs(error) < 1e-9) return bezier(y1, y2, s);
    const double d = slope(x1, x2, s);
    if (std::fabs(d) < 1e-9) break;
    s -= error / d;
    if (s < 0 || s > 1) break;
  }
  // Starts afresh from t, since the Newton steps may have left s out of range. Halving works
  // because x grows with s: too small an x raises the lower bound, otherwise the upper one drops.
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(x1, x2, s);
    if (std::fabs(x - t) < 1e-12) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2;
  }
  return bezier(y1, y2, s);
}

TimingFunction timingFunctionFor(AnimationCurve curve) {
  switch (curve) {
    case AnimationCurve::EaseInOut: return TimingFunction::easeInOut();
    case AnimationCurve::EaseIn: return TimingFunction::easeIn();
    case AnimationCurve::EaseOut: return TimingFunction::easeOut();
    case AnimationCurve::Linear: return TimingFunction::linear();
  }
  return TimingFunction::easeInOut();
}

void animate(double duration, double delay, AnimationCurve curve, const std::function<void()>& changes,
             std::function<void(bool finished)> completion) {
  // A NaN or infinite duration would give no usable end time, so it counts as immediate.
  if (!std::isfinite(duration) || !animationsEnabled()) duration = 0;
  if (!std::isfinite(delay) || delay < 0 || !animationsEnabled()) delay = 0;
  auto group = std::make_shared<detail::AnimationGroup>();
  group->completion = std::move(completion);
  contextStack().push_back({duration, delay, timingFunctionFor(curve), group, false});
  if (changes) changes();
  contextStack().pop_back();
  // Only now can the group complete; no further animation can join through the popped context.
  group->sealed = true;
  if (duration <= 0) {
    // Applied at once; the completion still keeps its time.
    group->completed = true;
    if (group->completion) {
      dispatch::after(delay, dispatch::mainQueue(),
                      [completion = std::move(group->completion)] { completion(true); });
    }
    return;
  }
  // Covers changes that started no animation: nothing is pending, so the completion is queued
  // here, and it never runs before animate returns.
  completeGroup(group, true);
}

void animate(double duration, const std::function<void()>& changes, std::function<void(bool finished)> completion) {
  animate(duration, 0, AnimationCurve::EaseInOut, changes, std::move(completion));
}

void performWithoutAnimation(const std::function<void()>& changes) {
  // Lies on top of any enclosing animate context, which applies again once this one is popped.
  contextStack().push_back({0, 0, TimingFunction::linear(), nullptr, true});
  if (changes) changes();
  contextStack().pop_back();
}

void setAnimationsEnabled(bool enabled) { animationsEnabled() = enabled; }

bool areAnimationsEnabled() { return animationsEnabled(); }

bool valueFits(AnimatableProperty property, const AnimationValue& value) {
  switch (property) {
    case AnimatableProperty::Position: return std::holds_alternative<gfx::Point>(value);
    case AnimatableProperty::Bounds: return std::holds_alternative<gfx::Rect>(value);
    case AnimatableProperty::Transform: return std::holds_alternative<gfx::AffineTransform>(value);
    case AnimatableProperty::Alpha: return std::holds_alternative<double>(value);
    case AnimatableProperty::BackgroundColor: return std::holds_alternative<gfx::Color>(value);
  }
  return false;
}

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
  // Values of different types cannot be blended, so the result jumps to the end value at t = 1.
  if (from.index() != to.index()) return t < 1 ? from : to;
  if (auto* a = std::get_if<gfx::Point>(&from)) {
    const auto& b = std::get<gfx::Point>(to);
    return gfx::Point{lerp(a->x, b.x, t), lerp(a->y, b.y, t)};
  }
  if (auto* a = std::get_if<gfx::Rect>(&from)) {
    const auto& b = std::get<gfx::Rect>(to);
    return gfx::makeRect(lerp(a->minX(), b.minX(), t), lerp(a->minY(), b.minY(), t), lerp(a->width(), b.width(), t),
                         lerp(a->height(), b.height(), t));
  }
  if (auto* a = std::get_if<gfx::AffineTransform>(&from)) {
    return interpolateTransform(*a, std::get<gfx::AffineTransform>(to), t);
  }
  if (auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to), t);
  const auto& a = std::get<gfx::Color>(from);
  const auto& b = std::get<gfx::Color>(to);
  return gfx::Color{lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}

BasicAnimation BasicAnimation::position(gfx::Point from, gfx::Point to) {
  BasicAnimation animation;
  animation.property = AnimatableProperty::Position;
  animation.fromValue = from;
  animation.toValue = to;
  return animation;
}

size_t runningAnimationCount() { return runningCount(); }

namespace detail {

// The pointer goes into the stack's vector, so it must not be kept across a push or pop.
const AnimationContext* currentAnimationContext() {
  const auto& stack = contextStack();
  return stack.empty() ? nullptr : &stack.back();
}

const char* viewAnimationKey(AnimatableProperty property) {
  switch (property) {
    case AnimatableProperty::Position: return "position";
    case AnimatableProperty::Bounds: return "bounds";
    case AnimatableProperty::Transform: return "transform";
    case AnimatableProperty::Alpha: return "opacity";
    case AnimatableProperty::BackgroundColor: return "backgroundColor";
  }
  return "";
}

// No value means the animation has no effect at that time: before its start unless it fills
// backwards, and from its end on if it is removed then.
std::optional<AnimationValue> RunningAnimation::valueAt(dispatch::TimePoint now) const {
  if (now < begin) {
    if (fillsBackwards) return from;
    return std::nullopt;
  }
  double elapsedPasses;
  if (now >= end) {
    if (removedOnCompletion) return std::nullopt;
    elapsedPasses = passes;
  } else {
    elapsedPasses = double((now - begin).count()) / double(pass.count());
  }
  double whole = std::floor(elapsedPasses);
  double fraction = elapsedPasses - whole;
  // With 2 passes, the end gives whole 2 and fraction 0, which would read as the start of a third
  // pass; it becomes pass 1 at fraction 1. If that pass runs in reverse, the next step turns it
  // into fraction 0, the from value.
  if (fraction == 0 && whole > 0 && now >= end) {
    // Exactly at the end of a pass: that pass's final value.
    whole -= 1;
    fraction = 1;
  }
  // Reversed before the timing curve is applied, so the way back retraces the way out.
  if (autoreverses && std::fmod(whole, 2) == 1) fraction = 1 - fraction;
  return interpolate(from, to, timing.evaluate(fraction));
}

void noteAnimationStarted() { ++runningCount(); }

// The notified flag lets each animation lower the unsigned count and its group's pending only
// once. One unfinished animation marks the whole group unfinished, and the group's completion is
// run or queued ahead of the animation's own didStop.
void noteAnimationEnded(RunningAnimation& animation, bool finished, bool deferred) {
  if (animation.notified) return;
  animation.notified = true;
  --runningCount();
  if (auto timer = animation.endTimer.lock()) timer->invalidate();
  animation.endTimer.reset();
  if (auto group = std::move(animation.group)) {
    --group->pending;
    if (!finished) group->finished = false;
    completeGroup(group, deferred);
  }
  if (auto didStop = std::move(animation.didStop)) {
    if (deferred) {
      dispatch::mainQueue()->async([didStop = std::move(didStop), finished] { didStop(finished); });
    } else {
      didStop(finished);
    }
  }
}

}  // namespace detail
}  // namespace ui
