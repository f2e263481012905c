/*
 * Lets the user pick two values on one range with two thumbs held a minimum interval apart, and
 * labels the shadows, midtones and highlights zones between them. A move adds the finger's step
 * since the last touch point to the held thumb's value; that thumb's setter limits it and moves
 * the labels, and then the delegate hears the result. The first call of each value setter only
 * stores its number, and both are limited and shown once the two have arrived. The range, the
 * limits and the interval therefore need to be in place before the second of those calls.
 */
#include "controls/two_thumb_slider.h"

#include <algorithm>
#include <cmath>

#include "controls/control_style.h"
#include "platform/foundation/localized.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

namespace {

// The thumbs and the track stand in a band this high at the top.
constexpr double kBandHeight = 40;
// The track is this much narrower than the slider.
constexpr double kTrackInset = 40;

std::shared_ptr<ui::Label> makeLabel(const gfx::Rect& frame, const gfx::Color& background) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(controls::labelFont());
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextColor(gfx::Color::white(1));
  label->setBackgroundColor(background);
  label->setCornerRadius(5);
  return label;
}

}  // namespace

std::shared_ptr<PXTwoThumbSlider> PXTwoThumbSlider::initWithFrame(const gfx::Rect& frame) {
  auto slider = std::make_shared<PXTwoThumbSlider>(Key{}, frame);
  slider->setUp();
  return slider;
}

PXTwoThumbSlider::PXTwoThumbSlider(Key, const gfx::Rect& frame) : ui::Control(frame) {}

PXTwoThumbSlider::~PXTwoThumbSlider() = default;

void PXTwoThumbSlider::setUp() {
  setBackgroundColor(gfx::Color::clear());
  setOpaque(false);
  const gfx::Rect frame = this->frame();
  const gfx::Color valueBackground = gfx::Color::white(0.2, 0.6);
  const gfx::Color zoneBackground = gfx::Color::white(0.25, 1);
  // The x of 0 in these frames is provisional: centre() places each label when the values are set.
  // Only the heights and widths given here last.
  thumb1Label_ = makeLabel(gfx::makeRect(0, -12, 30, 15), valueBackground);
  thumb2Label_ = makeLabel(gfx::makeRect(0, -12, 30, 15), valueBackground);
  shadowsLabel_ = makeLabel(gfx::makeRect(0, frame.height() - 15, 50, 20), zoneBackground);
  midtonesLabel_ = makeLabel(gfx::makeRect(0, frame.height() - 15, 50, 20), zoneBackground);
  highlightsLabel_ = makeLabel(gfx::makeRect(0, frame.height() - 15, 50, 20), zoneBackground);
  // "Highlights" is wider than its zone label at the interface size.
  for (const auto& label : {shadowsLabel_, midtonesLabel_, highlightsLabel_}) label->setAdjustsFontSizeToFitWidth(true);
  for (const auto& label : {thumb1Label_, thumb2Label_, shadowsLabel_, midtonesLabel_, highlightsLabel_}) {
    addSubview(label);
  }
  thumbInteractionSize_ = {frame.height(), frame.height()};
  // A slider narrower than the inset still gets a track, one point wide.
  const double trackWidth = std::max(1.0, std::floor(frame.width() - kTrackInset));
  // Holding the width between 1 and 10000 keeps the conversion to unsigned in range; a negative
  // double has no defined result there. A slider 320 wide gets a track image of 280.
  trackImage_ = generateSliderTrackImage_endHue_width_height(0, 0, unsigned(std::min(trackWidth, 10000.0)), 4);
}

// The two hue arguments are ignored, and the ramp runs from black to white. Returns nullptr when
// no bitmap can be made, and draw() then leaves the track out.
std::shared_ptr<gfx::Image> PXTwoThumbSlider::generateSliderTrackImage_endHue_width_height(double, double,
                                                                                         unsigned width,
                                                                                         unsigned height) {
  const double scale = ui::mainScreen().scale;
  // Sizes are in pixels from here on: 280 by 4 points at scale 2 become 560 by 8.
  const double w = double(std::max(1u, width)) * scale;
  const double h = double(std::max(1u, height)) * scale;
  auto context = gfx::BitmapContext::create(int(std::lround(w)), int(std::lround(h)), gfx::PixelLayout::RGBX);
  if (!context) return nullptr;
  context->setStrokeColor(gfx::Color::white(1.0 / 3));
  context->setLineWidth(h);
  // A line as thick as the bitmap is high fills it with grey. The ramp is then clipped half a
  // point inside, which leaves that grey as a border.
  context->strokeLineSegments({{0, h / 2}, {w, h / 2}});
  auto ramp = gfx::Gradient::create({gfx::Color::white(0), gfx::Color::white(1)});
  context->saveGState();
  context->clipToRect(gfx::makeRect(scale / 2, scale / 2, w - scale, h - scale));
  context->drawLinearGradient(*ramp, {scale / 2, h / 2}, {w - scale / 2, h / 2},
                              gfx::kGradientDrawsBeforeStart | gfx::kGradientDrawsAfterEnd);
  context->restoreGState();
  return context->takeImage(scale);
}

double PXTwoThumbSlider::thumbWidth() const { return thumbImage_ ? thumbImage_->size().width : 0; }

// For a slider 230 wide, a thumb of 30 and a range of 0 to 1, the value 0.25 stands at 15 + 200 *
// 0.25 = 65. A range of zero width puts both thumbs at the left end.
double PXTwoThumbSlider::xForValue(double value) const {
  const double t = thumbWidth();
  const double range = maximumValue_ - minimumValue_;
  if (range == 0) return t / 2;
  return t / 2 + std::max(0.0, bounds().width() - t) * (value - minimumValue_) / range;
}

double PXTwoThumbSlider::getThumb1XPos() const { return xForValue(thumb1Value_); }
double PXTwoThumbSlider::getThumb2XPos() const { return xForValue(thumb2Value_); }

gfx::Rect PXTwoThumbSlider::getThumb1InteractionRect() const {
  return gfx::makeRect(getThumb1XPos() - thumbInteractionSize_.width / 2, 0, thumbInteractionSize_.width,
                       thumbInteractionSize_.height);
}

gfx::Rect PXTwoThumbSlider::getThumb2InteractionRect() const {
  return gfx::makeRect(getThumb2XPos() - thumbInteractionSize_.width / 2, 0, thumbInteractionSize_.width,
                       thumbInteractionSize_.height);
}

std::string PXTwoThumbSlider::displayText(double value) const {
  const double range = maximumValue_ - minimumValue_;
  const double fraction = range == 0 ? 0 : (value - minimumValue_) / range;
  const double shown = displayMinimumValue_ + fraction * (displayMaximumValue_ - displayMinimumValue_);
  return displayAsFloat_ ? controls::formatTwoDecimals(shown) : controls::formatRoundedInteger(shown);
}

void PXTwoThumbSlider::centre(ui::Label& label, double x) const {
  gfx::Rect frame = label.frame();
  // Adding 0.5 before cutting off the fraction rounds to a whole point: a label 30 wide centred on
  // 65.5 starts at 51 and not at 50.5.
  frame.origin.x = std::trunc(x - frame.width() / 2 + 0.5);
  label.setFrame(frame);
}

void PXTwoThumbSlider::setThumb1Value(double value) {
  // Until both values are known, neither can be held against the other, so the first call returns
  // without limiting anything.
  if (!thumb1ValueUpdated_) {
    thumb1Value_ = value;
    thumb1ValueUpdated_ = true;
    if (thumb2ValueUpdated_) {
      // Both flags are set now, so these calls go on to the limiting below and do not come back
      // here. Thumb 1 gives way first: 0.5 and 0.55 with an interval of 0.1 become 0.45 and 0.55,
      // if the thumbs' own limits allow it.
      setThumb1Value(thumb1Value_);
      setThumb2Value(thumb2Value_);
    }
    return;
  }
  // Thumb 1 stops at its own maximum or one interval below thumb 2, whichever comes first; it
  // never pushes thumb 2 along.
  const double upper = std::min(thumb1MaximumValue_, thumb2Value_ - thumbMinimumInterval_);
  thumb1Value_ = value < thumb1MinimumValue_ ? thumb1MinimumValue_ : value > upper ? upper : value;
  const double x1 = getThumb1XPos();
  thumb1Label_->setText(displayText(thumb1Value_));
  centre(*thumb1Label_, x1);
  shadowsLabel_->setText(fnd::localizedString("Shadows"));
  centre(*shadowsLabel_, x1 / 2);
  midtonesLabel_->setText(fnd::localizedString("Midtones"));
  // This zone lies between the thumbs, so both setters have to move its label.
  centre(*midtonesLabel_, (x1 + getThumb2XPos()) / 2);
  setNeedsDisplay();
}

void PXTwoThumbSlider::setThumb2Value(double value) {
  if (!thumb2ValueUpdated_) {
    thumb2Value_ = value;
    thumb2ValueUpdated_ = true;
    if (thumb1ValueUpdated_) {
      setThumb1Value(thumb1Value_);
      setThumb2Value(thumb2Value_);
    }
    return;
  }
  // The mirror of thumb 1's rule: the lower limit is thumb 2's own minimum or one interval above
  // thumb 1, whichever is higher.
  const double lower = std::max(thumb2MinimumValue_, thumb1Value_ + thumbMinimumInterval_);
  thumb2Value_ = value < lower ? lower : value > thumb2MaximumValue_ ? thumb2MaximumValue_ : value;
  const double x2 = getThumb2XPos();
  thumb2Label_->setText(displayText(thumb2Value_));
  centre(*thumb2Label_, x2);
  midtonesLabel_->setText(fnd::localizedString("Midtones"));
  centre(*midtonesLabel_, (getThumb1XPos() + x2) / 2);
  highlightsLabel_->setText(fnd::localizedString("Highlights"));
  // The highlights zone reaches from thumb 2 to the right edge of the slider, just as the shadows
  // zone starts at the left edge.
  centre(*highlightsLabel_, (x2 + bounds().width()) / 2);
  setNeedsDisplay();
}

void PXTwoThumbSlider::updateThumbPos(gfx::Point point) {
  const double span = bounds().width() - thumbWidth();
  // A step of 10 points on a span of 200 over a range of 0 to 1 adds 0.05. With no room to move
  // the step counts as 0, which avoids a division by zero.
  const double delta = span > 0 ? (point.x - lastTouchPoint_.x) / span * (maximumValue_ - minimumValue_) : 0;
  if (touchInThumb1_) {
    setThumb1Value(thumb1Value_ + delta);
  } else if (touchInThumb2_) {
    setThumb2Value(thumb2Value_ + delta);
  }
  setNeedsDisplay();
}

void PXTwoThumbSlider::tellDelegate() {
  // The locked pointer keeps the delegate alive during the call; if it is already gone, nobody is
  // told.
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (touchInThumb1_) {
    delegate->thumb1ValueChanged(thumb1Value_);
  } else if (touchInThumb2_) {
    delegate->thumb2ValueChanged(thumb2Value_);
  }
}

void PXTwoThumbSlider::touchesBegan(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  const gfx::Point point = touches.front()->locationInView(this);
  lastTouchPoint_ = point;
  auto inside = [&](const gfx::Rect& r) {
    return point.x >= r.minX() && point.x < r.maxX() && point.y >= r.minY() && point.y < r.maxY();
  };
  touchInThumb1_ = inside(getThumb1InteractionRect());
  // At most one thumb is held: where the two touch squares overlap, thumb 1 takes the touch.
  touchInThumb2_ = !touchInThumb1_ && inside(getThumb2InteractionRect());
}

void PXTwoThumbSlider::touchesMoved(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  const gfx::Point point = touches.front()->locationInView(this);
  updateThumbPos(point);
  tellDelegate();
  // Stored last, because updateThumbPos measures from the previous point. It advances even when a
  // limit stopped the thumb, so the thumb follows again as soon as the finger turns back.
  lastTouchPoint_ = point;
}

void PXTwoThumbSlider::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
  if (touches.empty()) return;
  updateThumbPos(touches.front()->locationInView(this));
  tellDelegate();
  // The flags tell both calls above which thumb is meant, so they are cleared only afterwards.
  touchInThumb1_ = touchInThumb2_ = false;
}

void PXTwoThumbSlider::touchesCancelled(const ui::TouchSet&, const ui::Event&) {
  // The values stay where the last move left them, and the delegate is not told again.
  touchInThumb1_ = touchInThumb2_ = false;
}

void PXTwoThumbSlider::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  const double w = bounds().width();
  const double t = thumbWidth();
  if (trackImage_ && w > t && trackImage_->size().width > 0) {
    const gfx::Size size = trackImage_->size();
    // The height follows the width so that the image keeps its proportions: 280 by 4 stretched to
    // 290 wide is about 4.14 high.
    const double k = (w - t) / size.width * size.height;
    context.drawImage(gfx::makeRect(t / 2, (kBandHeight - k) / 2, w - t, k), *trackImage_);
  }
  if (thumbImage_) {
    const gfx::Size size = thumbImage_->size();
    const double y = (kBandHeight - size.height) / 2;
    context.drawImage(gfx::makeRect(getThumb1XPos() - t / 2, y, size.width, size.height), *thumbImage_);
    // Drawn second, so thumb 2 lies on top where the two overlap.
    context.drawImage(gfx::makeRect(getThumb2XPos() - t / 2, y, size.width, size.height), *thumbImage_);
  }
}
