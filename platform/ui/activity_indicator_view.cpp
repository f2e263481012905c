/*
 * Draws a wheel of fading spokes and turns it by elapsed time rather than by counting frames.
 * Starting notes the time and creates a display link whose callback runs tick(); tick() works out
 * the leading spoke and asks for a redraw only when it changed. The link exists only while
 * animating, and having a window decides whether it is paused.
 */
#include "platform/ui/activity_indicator_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dispatch/clock.h"
#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/display_link.h"

namespace ui {
namespace {

gfx::Color colorForStyle(ActivityIndicatorStyle style) {
  return style == ActivityIndicatorStyle::Gray ? gfx::Color::white(0.5) : gfx::Color::white(1);
}

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(gfx::Rect{{0, 0}, sizeForStyle(style)}), style_(style), color_(colorForStyle(style)) {
  setOpaque(false);
  setUserInteractionEnabled(false);
  // Matches the initial state, which is stopped with hidesWhenStopped_ on.
  setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
  if (link_) link_->invalidate();
}

gfx::Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorStyle style) {
  return style == ActivityIndicatorStyle::WhiteLarge ? gfx::Size{37, 37} : gfx::Size{20, 20};
}

gfx::Size ActivityIndicatorView::sizeThatFits(gfx::Size) const { return sizeForStyle(style_); }

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
  style_ = style;
  setColor(colorForStyle(style));
}

void ActivityIndicatorView::setColor(const gfx::Color& color) {
  if (color == color_) return;
  color_ = color;
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // While animating the view stays visible; stopAnimating() applies the new setting later.
  if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
  if (animating_) return;
  auto self = std::static_pointer_cast<ActivityIndicatorView>(sharedView());
  // Checked before any state changes, so a refused start leaves the view stopped and hidden or
  // shown as it was.
  if (!self) {
    fnd::log("ui: an activity indicator must be owned by a shared_ptr to animate");
    return;
  }
  animating_ = true;
  setHidden(false);
  startTime_ = dispatch::nowSeconds();
  if (leadingSpoke_ != 0) {
    leadingSpoke_ = 0;
    setNeedsDisplay();
  }
  // The view owns the link and the link owns this callback, so a strong pointer here would form a
  // cycle and keep the view alive.
  std::weak_ptr<ActivityIndicatorView> weak = self;
  link_ = DisplayLink::create([weak](DisplayLink& link) {
    if (auto view = weak.lock()) {
      view->tick(link.timestamp());
    } else {
      link.invalidate();
    }
  });
  // A start before the view is in a window is allowed: the link waits paused until
  // didMoveToWindow() lets it run.
  if (link_) link_->setPaused(window() == nullptr);
}

void ActivityIndicatorView::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  if (link_) link_->invalidate();
  link_.reset();
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::didMoveToWindow() {
  View::didMoveToWindow();
  if (link_) link_->setPaused(window() == nullptr);
}

// The lead follows from the time since the start, so skipped or paused frames cause no lag. At
// 0.25 s it is spoke 3, and at 1.25 s step 15 wraps to 3 again.
void ActivityIndicatorView::tick(double timestamp) {
  const double turns = (timestamp - startTime_) * kTurnsPerSecond;
  // Frame times are whole nanoseconds, rounded down: a little slack keeps a
  // frame that falls on a step from reading the step before.
  const int spoke = int(std::floor(turns * kSpokes + 1e-6)) % kSpokes;
  if (spoke == leadingSpoke_) return;
  leadingSpoke_ = spoke;
  setNeedsDisplay();
}

void ActivityIndicatorView::draw(gfx::BitmapContext& context, const gfx::Rect& rect) {
  const double radius = std::min(rect.width(), rect.height()) / 2;
  const gfx::Point centre = {rect.midX(), rect.midY()};
  context.setLineCap(gfx::LineCap::Round);
  context.setLineWidth(radius * 0.17);
  for (int i = 0; i < kSpokes; ++i) {
    // Spokes behind the lead fade; the rest stay faint.
    const int behind = (leadingSpoke_ - i + kSpokes) % kSpokes;
    // The lead keeps full strength, the spoke 3 behind it gets 0.7875 and the one 11 behind, just
    // ahead of the lead, about 0.22. The factor multiplies the colour's own alpha, so a
    // translucent colour stays translucent.
    const double fade = 1.0 - double(behind) / kSpokes * 0.85;
    gfx::Color c = color_;
    c.a *= fade;
    const double angle = 2 * std::numbers::pi * i / kSpokes;  // 0 straight up, clockwise
    // y grows downwards, hence the minus: spoke 0 points to (0, -1), up, and spoke 3 to (1, 0),
    // right.
    const double sx = std::sin(angle), sy = -std::cos(angle);
    context.setStrokeColor(c);
    // The round cap adds half the line width, 0.085 of the radius, so a spoke ends at 0.985 and
    // stays inside the rectangle.
    context.strokeLineSegments({{centre.x + sx * radius * 0.45, centre.y + sy * radius * 0.45},
                                {centre.x + sx * radius * 0.9, centre.y + sy * radius * 0.9}});
  }
}

}  // namespace ui
