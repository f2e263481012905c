/*
 * Draws an on/off control from two things: its own background, rounded into a track, and one white
 * knob subview made by the first layout pass. A tap and setOn both store the new state and then
 * call one shared routine, which changes track colour and knob place together. Only the tap also
 * sends the value changed event.
 */
#include "platform/ui/switch.h"

#include <algorithm>

#include "platform/ui/touch.h"

namespace ui {
namespace {
const gfx::Color kOffTrack = gfx::Color::white(0.38);
constexpr double kKnobInset = 2;
}  // namespace

Switch::Switch() { setUp(); }

Switch::Switch(const gfx::Rect& frame) : Control(frame) { setUp(); }

Switch::~Switch() = default;

void Switch::setUp() {
  setClipsToBounds(false);
  setBackgroundColor(kOffTrack);
  setCornerRadius(bounds().height() / 2);
}

gfx::Rect Switch::restingKnobFrame() const {
  const double h = bounds().height();
  // A 51 x 31 switch has a knob 31 - 4 = 27 wide, resting at x = 2 when off and at 51 - 2 - 27 =
  // 22 when on. A switch lower than 4 gets an empty knob, not a negative one.
  const double side = std::max(0.0, h - 2 * kKnobInset);
  const double x = on_ ? bounds().width() - kKnobInset - side : kKnobInset;
  return gfx::makeRect(x, kKnobInset, side, side);
}

gfx::Rect Switch::knobFrame() const { return knob_ ? knob_->presentationFrame() : restingKnobFrame(); }

void Switch::layoutSubviews() {
  setCornerRadius(bounds().height() / 2);
  if (!knob_) {
    knob_ = std::make_shared<View>();
    knob_->setBackgroundColor(gfx::Color::white(1));
    knob_->setUserInteractionEnabled(false);
    knob_->setShadowOpacity(0.3);
    knob_->setShadowOffset({0, 1});
    knob_->setShadowRadius(1.5);
    addSubview(knob_);
  }
  const gfx::Rect knob = restingKnobFrame();
  knob_->setCornerRadius(knob.height() / 2);
  if (knob_->frame() != knob) performWithoutAnimation([&] { knob_->setFrame(knob); });
}

void Switch::applyState(bool animated) {
  const gfx::Color track = on_ ? onTint_ : kOffTrack;
  auto change = [this, track] {
    setBackgroundColor(track);
    if (knob_) knob_->setFrame(restingKnobFrame());
  };
  if (animated) {
    animate(kAnimationDuration, change);
  } else {
    performWithoutAnimation(change);
  }
}

void Switch::setOn(bool on, bool animated) {
  if (on == on_) return;
  // Stored before applyState, which reads it for both the colour and the knob's place.
  on_ = on;
  applyState(animated);
}

void Switch::setOnTintColor(const gfx::Color& color) {
  onTint_ = color;
  if (on_) applyState(false);
}

void Switch::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  setAlpha(enabled ? 1 : 0.5);
}

void Switch::endTracking(const Touch& touch, const Event& event) {
  if (!pointInside(touch.locationInView(this), &event)) return;
  on_ = !on_;
  applyState(true);
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

}  // namespace ui
