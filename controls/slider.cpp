/*
 * Turns touches on a single thumb into a value, and draws the track, marks and thumb from that
 * value. A touch that lands in the thumb's square records a reference position and value; each
 * later move adds the finger's distance from that reference, or in values-array mode reads the
 * value from the finger's place among the entries. The handlers send their events after the value
 * is stored, so listeners read the new one. The range setters only store numbers and leave the
 * label alone, so set the range before the value.
 */
#include "controls/slider.h"

#include <algorithm>
#include <cmath>

#include "controls/control_style.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"

namespace {

// How far (points) the thumb sticks to the default after a drag crosses it.
constexpr double kAttraction = 15;

}  // namespace

// Key is a private type with an explicit constructor, so callers can neither name it nor pass {},
// and cannot end up with a slider on which setUp never ran.
std::shared_ptr<PXSlider> PXSlider::initWithFrame(const gfx::Rect& frame) {
  auto slider = std::make_shared<PXSlider>(Key{}, frame);
  slider->setUp();
  return slider;
}

PXSlider::PXSlider(Key, const gfx::Rect& frame) : ui::Control(frame) {}

PXSlider::~PXSlider() = default;

void PXSlider::setUp() {
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
  setThumbImage(ui::imageNamed("slider_thumb"));
  // Registered first, so the label is up to date before any owner hears of a
  // change. The control owns the action, so `this` outlives it.
  addAction([this](ui::Control& sender) { updateLabelAction(sender); },
            ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
  setDisplayText(true);
}

// ---- Geometry

double PXSlider::thumbWidth() const { return thumbImage_ ? thumbImage_->size().width : 0; }

// The distance the thumb's centre can travel: 200 for a slider 230 wide with a thumb of 30. It is
// 0 when the thumb is as wide as the slider or wider, which callers test before they divide.
double PXSlider::trackSpan() const { return std::max(0.0, bounds().width() - thumbWidth()); }

// With that span of 200 and a range of 0 to 100, the value 25 stands at 15 + 200 * 0.25 = 65.
// Nothing is clamped here, so a value outside the range gives a position beyond the ends of the
// track.
double PXSlider::getTrackPositionFromValue(double value) const {
  const double range = maximumValue_ - minimumValue_;
  if (range == 0) return thumbWidth() / 2;
  return thumbWidth() / 2 + trackSpan() * (value - minimumValue_) / range;
}

// The inverse of getTrackPositionFromValue: 65 gives back 25 in the same example. It does not
// clamp either.
double PXSlider::getValueFromTrackPosition(double position) const {
  const double span = trackSpan();
  if (span == 0) return minimumValue_;
  return minimumValue_ + (maximumValue_ - minimumValue_) * (position - thumbWidth() / 2) / span;
}

double PXSlider::getTrackDistanceFromDeltaValue(double deltaValue) const {
  const double range = maximumValue_ - minimumValue_;
  if (range == 0) return 0;
  return deltaValue / range * trackSpan();
}

// Works on differences, so the half thumb and the minimum drop out and the sign is kept: -40
// points on a span of 200 over 0 to 100 is -20.
double PXSlider::getDeltaValueFromTrackDistance(double distance) const {
  const double span = trackSpan();
  if (span == 0) return 0;
  return (maximumValue_ - minimumValue_) * distance / span;
}

// In values-array mode the entries are evenly spaced whatever their numbers, so the value is
// placed within its own pair. For 0, 10, 100 with segments of 100 and a thumb of 30, the value 55
// lies halfway through the second pair, at 15 + 100 * 1.5 = 165.
double PXSlider::getThumbXPos() const {
  if (!hasValuesArray_) return getTrackPositionFromValue(value_);
  const double t = thumbWidth();
  const size_t n = entryCount();
  if (n < 2) return t / 2;
  const double segment = trackSpan() / double(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    const double a = valuesArray_[i].number;
    const double b = valuesArray_[i + 1].number;
    // The search expects ascending entries. A value equal to an inner entry is found in the
    // earlier pair with fraction 1, the same place as fraction 0 of the next.
    if (a <= value_ && value_ <= b) {
      const double fraction = b == a ? 0 : (value_ - a) / (b - a);
      return t / 2 + segment * (double(i) + fraction);
    }
  }
  return value_ < valuesArray_[0].number ? t / 2 : bounds().width() - t / 2;
}

gfx::Rect PXSlider::getThumbInteractionRect() const {
  return gfx::makeRect(getThumbXPos() - thumbInteractionSize_.width / 2, 0, thumbInteractionSize_.width,
                       thumbInteractionSize_.height);
}

// ---- Range and value

void PXSlider::setMinimumValue(double value) {
  minimumValue_ = value;
  minimumValueSetted_ = true;
}

void PXSlider::setMaximumValue(double value) {
  maximumValue_ = value;
  maximumValueSetted_ = true;
}

void PXSlider::setDefaultValue(double value) {
  defaultValue_ = value;
  defaultValueSetted_ = true;
}

void PXSlider::setValuesArray(std::vector<PXSliderValueEntry> values) {
  valuesArray_ = std::move(values);
  hasValuesArray_ = true;
  // An empty array still switches the mode, but leaves the range as it was.
  if (valuesArray_.empty()) return;
  double lowest = valuesArray_.front().number;
  double highest = lowest;
  for (const PXSliderValueEntry& entry : valuesArray_) {
    lowest = std::min(lowest, double(entry.number));
    highest = std::max(highest, double(entry.number));
  }
  // The setters also mark the limits as set, so a second array does not widen the range taken from
  // the first.
  if (!minimumValueSetted_) setMinimumValue(lowest);
  if (!maximumValueSetted_) setMaximumValue(highest);
}

void PXSlider::setValue(double value) {
  value_ = value;
  updateLabelAction(*this);
  setNeedsDisplay();
}

void PXSlider::setValue_animated(float value, bool) { setValue(value); }

// ---- The label

void PXSlider::setDisplayText(bool display) {
  // The old label goes first, so a repeated call leaves one label and not two. Text on the old one
  // is not carried over.
  if (label_) {
    label_->removeFromSuperview();
    label_.reset();
  }
  displayText_ = display;
  if (!display) return;
  label_ = std::make_shared<ui::Label>(gfx::makeRect(0, -15, 40, 15));
  label_->setFont(controls::labelFont());
  label_->setTextAlignment(ui::TextAlignment::Center);
  label_->setTextColor(gfx::Color::white(1));
  label_->setBackgroundColor(gfx::Color::white(0.1, 0.8));
  label_->setCornerRadius(5);
  addSubview(label_);
}

void PXSlider::setManualSetDisplayText(bool manual) {
  manualSetDisplayText_ = manual;
  if (label_) label_->setText("");
}

// The update refits the label to the new text. Unless manual text is on, it also replaces that
// text with the computed one.
void PXSlider::setDisplayTextString(const std::string& text) {
  if (label_) label_->setText(text);
  updateLabelAction(*this);
}

void PXSlider::updateLabelAction(ui::Control&) {
  if (!label_) return;
  if (!manualSetDisplayText_) {
    // A target that was never given counts as expired too, so an action alone is not used. The
    // check keeps the action from running once its target is gone.
    if (!displayTextTarget_.expired() && displayTextAction_) {
      label_->setText(displayTextAction_(*this));
    } else {
      // The value's share of the range is carried over to the display range: 50 on -100 to 100 is
      // 0.75 of the way, shown as 0.75 on a display range of 0 to 1.
      const double range = maximumValue_ - minimumValue_;
      const double fraction = range == 0 ? 0 : (value_ - minimumValue_) / range;
      const double shown = displayMinimumValue_ + fraction * (displayMaximumValue_ - displayMinimumValue_);
      label_->setText(displayAsFloat_ ? controls::formatTwoDecimals(shown) : controls::formatRoundedInteger(shown));
    }
  }
  const double textWidth = ui::measureText(label_->text(), label_->font()).width;
  // Text up to 35 wide keeps the label at 40; wider text gets 5 points of room, so 50 gives 55.
  // Both rules meet at 35.
  const double width = textWidth > 35 ? textWidth + 5 : 40;
  gfx::Rect frame = label_->frame();
  frame.origin.x = getThumbXPos() - width / 2;
  frame.size.width = width;
  label_->setFrame(frame);
  bringSubviewToFront(label_.get());
  setNeedsDisplay();
}

// ---- Look

void PXSlider::setThumbImage(std::shared_ptr<gfx::Image> image) {
  thumbImage_ = std::move(image);
  // Read once, here: a later change of the frame's height does not resize the touch square until a
  // thumb image is set again.
  const double side = frame().height();
  thumbInteractionSize_ = {side, side};
}

void PXSlider::setEnabled(bool enabled) {
  setAlpha(enabled ? 1.0 : 0.5);
  ui::Control::setEnabled(enabled);
}

// ---- Dragging

void PXSlider::updateValuesArrayThumbPos(gfx::Point point) {
  if (!touchInThumb_) return;
  const size_t n = entryCount();
  if (n == 0) return;
  if (n == 1 || trackSpan() == 0) {
    // One entry, or no room to move: nothing to choose between.
    setNeedsDisplay();
    return;
  }
  const double segment = trackSpan() / double(n - 1);
  // The finger's place counted in segments: with five entries, a span of 200 and a thumb of 30, x
  // = 140 gives 2.5, halfway between entries 2 and 3.
  const double p = (point.x - thumbWidth() / 2) / segment;
  if (p < 0) {
    value_ = valuesArray_.front().number;
  } else if (std::trunc(p) >= double(n - 1)) {
    value_ = valuesArray_.back().number;
  } else {
    // The two tests above leave p at 0 or more and below n - 1, so k + 1 is still a valid index.
    const size_t k = size_t(p);
    const double a = valuesArray_[k].number;
    const double b = valuesArray_[k + 1].number;
    const double f = p - double(k);
    // Snapping needs both neighbours to be discrete; a mixed pair runs linearly. The exact middle
    // goes to the lower entry.
    if (valuesArray_[k].marker == kPXSliderDiscreteValue && valuesArray_[k + 1].marker == kPXSliderDiscreteValue) {
      value_ = f <= 0.5 ? a : b;
    } else {
      value_ = a + f * (b - a);
    }
  }
  setNeedsDisplay();
}

// The value is the reference value plus the distance dragged, not the value under the finger, so
// the thumb does not jump when it is grabbed off centre. The reference is where the drag began,
// until the thumb breaks away from the default and the default becomes the reference.
void PXSlider::updateNormalThumbPos(gfx::Point point) {
  const double diff = point.x - referencePosition_;
  bool held = false;
  double distance = diff;
  if (referencePositionIsAttractPoint_) {
    if (std::fabs(diff) <= kAttraction) {
      held = true;
      distance = 0;
    } else {
      // The 15 points of hold are taken off the distance so that the value leaves the default
      // without a jump: 20 points to the right count as 5.
      distance = point.x > referencePosition_ ? diff - kAttraction : diff + kAttraction;
    }
  }
  const double delta = getDeltaValueFromTrackDistance(distance);
  // No change normally means nothing to do, but inside the hold the value must still be put back
  // to the default.
  if (!touchInThumb_ || (delta == 0 && !held)) return;

  const double v = referenceValue_ + delta;
  if (v < minimumValue_) {
    value_ = minimumValue_;
  } else if (v > maximumValue_) {
    value_ = maximumValue_;
  } else if (!defaultValueSetted_ || referencePositionIsAttractPoint_) {
    // Once the default is the reference, the hold above does the sticking, so the crossing test
    // below is skipped.
    value_ = v;
  } else {
    const double h = getTrackDistanceFromDeltaValue(std::fabs(v - defaultValue_));
    // The comparison with the last value is strict, so a drag that starts on the default is no
    // crossing and leaves it freely. A single move that lands 15 points or more beyond the default
    // passes without sticking.
    const bool crossed = (lastValue_ < defaultValue_ && v >= defaultValue_) ||
                         (lastValue_ > defaultValue_ && v <= defaultValue_);
    if (crossed && h < kAttraction) {
      value_ = defaultValue_;
      thumbBeAttracted_ = true;
    } else if (thumbBeAttracted_ && h < kAttraction) {
      value_ = defaultValue_;
    } else if (thumbBeAttracted_) {
      // The finger is now 15 points or more past the default. The value stays there for this move,
      // and later moves are measured from the default's own position.
      thumbBeAttracted_ = false;
      value_ = defaultValue_;
      referencePosition_ = getTrackPositionFromValue(defaultValue_);
      referenceValue_ = defaultValue_;
      referencePositionIsAttractPoint_ = true;
    } else {
      value_ = v;
    }
  }
  lastValue_ = value_;
  setNeedsDisplay();
}

void PXSlider::updateThumbPos(gfx::Point point) {
  if (hasValuesArray_) {
    updateValuesArrayThumbPos(point);
  } else {
    updateNormalThumbPos(point);
  }
}

void PXSlider::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  const gfx::Point point = touches.front()->locationInView(this);
  const gfx::Rect thumb = getThumbInteractionRect();
  if (point.x < thumb.minX() || point.x >= thumb.maxX() || point.y < thumb.minY() || point.y >= thumb.maxY()) {
    return;
  }
  touchInThumb_ = true;
  thumbBeAttracted_ = false;
  referencePosition_ = point.x;
  referenceValue_ = value_;
  referencePositionIsAttractPoint_ = false;
  lastValue_ = value_;
  sendActionsForControlEvents(ui::ControlEvent::TouchDown);
}

void PXSlider::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  updateThumbPos(touches.front()->locationInView(this));
  // Sent for each move of a drag, even one that leaves the value unchanged.
  if (touchInThumb_) sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void PXSlider::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  updateThumbPos(touches.front()->locationInView(this));
  if (touchInThumb_) sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  // Cleared last, because both the final update and the event depend on it.
  touchInThumb_ = false;
}

// The value reached so far stays, and no closing event is sent.
void PXSlider::touchesCancelled(const ui::TouchSet&, const ui::Event&) { touchInThumb_ = false; }

// ---- Drawing

void PXSlider::drawNormalSlider(gfx::BitmapContext& context) {
  const double w = bounds().width();
  const double h = bounds().height();
  const double t = thumbWidth();
  const double y = h / 2;
  auto line = [&](double x0, double x1, double width, const gfx::Color& color) {
    context.setStrokeColor(color);
    context.setLineWidth(width);
    context.strokeLineSegments({{x0, y}, {x1, y}});
  };
  if (trackImage_) {
    const gfx::Size size = trackImage_->size();
    context.drawImage(gfx::makeRect((w - size.width) / 2, (h - size.height) / 2, size.width, size.height),
                      *trackImage_);
  } else {
    // A darker line, wider and longer than the one drawn over it, leaves a rim of half a point
    // around the track.
    line(t / 2 - 0.5, w - t / 2 + 0.5, 4, gfx::Color::white(1.0 / 3));
    line(t / 2, w - t / 2, 3, trackColor_);
  }
  if (defaultValueSetted_) {
    const double defaultX = getTrackPositionFromValue(defaultValue_);
    // The highlight runs from the default to the value on either side. The thumb is drawn after it
    // and covers its end.
    if (!trackImage_) line(defaultX, getTrackPositionFromValue(value_), 3, highlightTrackColor_);
    context.setFillColor(highlightTrackColor_);
    context.fillEllipseInRect(gfx::makeRect(defaultX - 3.5, y - 3.5, 7, 7));
  }
  if (thumbImage_) {
    const gfx::Size size = thumbImage_->size();
    context.drawImage(gfx::makeRect(getThumbXPos() - t / 2, (h - size.height) / 2, size.width, size.height),
                      *thumbImage_);
  }
}

void PXSlider::drawValuesArraySlider(gfx::BitmapContext& context) {
  const double w = bounds().width();
  const double h = bounds().height();
  const double t = thumbWidth();
  const double y = h / 2;
  context.setStrokeColor(trackColor_);
  context.setLineWidth(2);
  context.strokeLineSegments({{t / 2, y}, {w - t / 2, y}});
  const size_t n = entryCount();
  // With fewer than two entries there is no segment to divide the span into, so only the track and
  // the thumb are drawn.
  if (n >= 2) {
    context.setLineWidth(1);
    const double segment = trackSpan() / double(n - 1);
    for (size_t i = 0; i < n; ++i) {
      // The same even spacing as in getThumbXPos, so the thumb stands exactly on the mark of an
      // entry it has reached.
      const double x = t / 2 + segment * double(i);
      context.setStrokeColor(valuesArray_[i].marker == kPXSliderDiscreteValue ? discretePointColor_
                                                                               : normalPointColor_);
      context.strokeLineSegments({{x, y - 3}, {x, y + 3}});
    }
  }
  if (thumbImage_) {
    const gfx::Size size = thumbImage_->size();
    context.drawImage(gfx::makeRect(getThumbXPos() - t / 2, (h - size.height) / 2, size.width, size.height),
                      *thumbImage_);
  }
}

void PXSlider::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  if (hasValuesArray_) {
    drawValuesArraySlider(context);
  } else {
    drawNormalSlider(context);
  }
}
