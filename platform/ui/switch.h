#pragma once
// ui::Switch: an on/off control. A tap (a touch that ends on it) flips it and
// sends value changed; setOn changes it without an event. The track fills the
// bounds with round ends, in the on tint when on and grey when off; a white
// knob slides between the ends over kAnimationDuration when animated.
//
// Main thread only. Made with std::make_shared.

#include <memory>

#include "platform/graphics/color.h"
#include "platform/ui/control.h"

namespace ui {

class Switch : public Control {
 public:
  Switch();
  explicit Switch(const gfx::Rect& frame);
  ~Switch() override;

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);

  // Green by default.
  gfx::Color onTintColor() const { return onTint_; }
  void setOnTintColor(const gfx::Color& color);

  // The knob's rectangle in the switch's space as it is drawn now.
  gfx::Rect knobFrame() const;

  void endTracking(const Touch& touch, const Event& event) override;
  void setEnabled(bool enabled) override;
  void layoutSubviews() override;

  static constexpr double kAnimationDuration = 0.2;

 private:
  void setUp();
  void applyState(bool animated);
  gfx::Rect restingKnobFrame() const;

  bool on_ = false;
  gfx::Color onTint_ = gfx::Color::rgb(0.3, 0.85, 0.39);
  std::shared_ptr<View> knob_;
};

}  // namespace ui
