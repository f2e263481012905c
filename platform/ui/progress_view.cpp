/*
 * Keeps a clamped fraction and two colours and paints them as flat rectangles. Each setter returns
 * early when its value is unchanged and otherwise stores it and asks for a redraw, which is when
 * draw() reads it.
 */
#include "platform/ui/progress_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"

namespace ui {

ProgressView::ProgressView(ProgressViewStyle style)
    : View(gfx::makeRect(0, 0, 0, kHeight)),
      style_(style),
      trackColor_(style == ProgressViewStyle::Bar ? gfx::Color::clear() : gfx::Color::white(0.72)) {
  setOpaque(false);
  setUserInteractionEnabled(false);
}

ProgressView::~ProgressView() = default;

void ProgressView::setProgress(double progress) {
  // NaN is caught first because std::clamp would pass it through, and as NaN never equals itself
  // the check below would then redraw every time. 1.7 becomes 1.
  progress = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  if (progress == progress_) return;
  progress_ = progress;
  setNeedsDisplay();
}

void ProgressView::setProgressTintColor(const gfx::Color& color) {
  if (color == progressColor_) return;
  progressColor_ = color;
  setNeedsDisplay();
}

void ProgressView::setTrackTintColor(const gfx::Color& color) {
  if (color == trackColor_) return;
  trackColor_ = color;
  setNeedsDisplay();
}

gfx::Size ProgressView::sizeThatFits(gfx::Size size) const { return {size.width, kHeight}; }

void ProgressView::draw(gfx::BitmapContext& context, const gfx::Rect& rect) {
  if (trackColor_.a > 0) {
    context.setFillColor(trackColor_);
    context.fillRect(rect);
  }
  if (progress_ > 0) {
    context.setFillColor(progressColor_);
    context.fillRect(gfx::makeRect(rect.minX(), rect.minY(), rect.width() * progress_, rect.height()));
  }
}

}  // namespace ui
