/*
 * Fills a view with one fixed translucent tint and makes a content view for its subviews on first
 * request.
 */
#include "platform/ui/blur_view.h"

#include "platform/graphics/bitmap_context.h"

namespace ui {

// Not opaque, because the tint's alpha of 0.73 must let what lies beneath show through.
BlurView::BlurView(BlurStyle style) : style_(style) { setOpaque(false); }

BlurView::BlurView(BlurStyle style, const gfx::Rect& frame) : View(frame), style_(style) { setOpaque(false); }

BlurView::~BlurView() = default;

gfx::Color BlurView::tintColor() const { return {0.11, 0.11, 0.11, 0.73}; }

std::shared_ptr<View> BlurView::contentView() {
  if (!contentView_) {
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setOpaque(false);
    contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(contentView_);
  }
  return contentView_;
}

void BlurView::draw(gfx::BitmapContext& context, const gfx::Rect& rect) {
  context.setFillColor(tintColor());
  context.fillRect(rect);
}

}  // namespace ui
