#include "platform/ui/label.h"

#include <algorithm>
#include <cmath>

namespace ui {

Label::Label() { setUp(); }

Label::Label(const gfx::Rect& frame) : View(frame) { setUp(); }

Label::~Label() = default;

void Label::setUp() {
  setOpaque(false);
  setUserInteractionEnabled(false);
}

void Label::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  setNeedsDisplay();
}

void Label::setFont(const Font& font) {
  if (font == font_) return;
  font_ = font;
  setNeedsDisplay();
}

void Label::setTextColor(const gfx::Color& color) {
  if (color == textColor_) return;
  textColor_ = color;
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
  if (adjusts == adjustsFontSize_) return;
  adjustsFontSize_ = adjusts;
  setNeedsDisplay();
}

void Label::setMinimumScaleFactor(double scale) {
  scale = std::isfinite(scale) ? std::clamp(scale, 0.0, 1.0) : 0.0;
  if (scale == minimumScale_) return;
  minimumScale_ = scale;
  setNeedsDisplay();
}

void Label::setTextShadowColor(const gfx::Color& color) {
  if (color == shadow_.color) return;
  shadow_.color = color;
  setNeedsDisplay();
}

void Label::setTextShadowOffset(gfx::Size offset) {
  if (offset == shadow_.offset) return;
  shadow_.offset = offset;
  setNeedsDisplay();
}

Font Label::fittedFont() const {
  const double available = bounds().width();
  const double needed = measureText(text_, font_).width;
  if (!adjustsFontSize_ || needed <= available || !(needed > 0)) return font_;
  const double smallest = font_.pointSize() * minimumScale_;
  double size = std::max(smallest, font_.pointSize() * std::max(0.0, available) / needed);
  // Advances grow with the size almost exactly in proportion; a few small
  // steps absorb what rounding is left.
  for (int step = 0; step < 8 && size > smallest; ++step) {
    if (measureText(text_, font_.withSize(size)).width <= available) break;
    size = std::max(smallest, size * 0.99);
  }
  return font_.withSize(size);
}

gfx::Size Label::sizeThatFits(gfx::Size) const {
  const gfx::Size size = measureText(text_, font_);
  return {std::ceil(size.width), std::ceil(size.height)};
}

void Label::draw(gfx::BitmapContext& context, const gfx::Rect& rect) {
  if (text_.empty()) return;
  const Font font = fittedFont();
  const std::string shown = truncateTextToWidth(text_, font, rect.width());
  const double lineHeight = font.lineHeight();
  const gfx::Rect line = gfx::makeRect(rect.minX(), rect.minY() + (rect.height() - lineHeight) / 2, rect.width(),
                                       lineHeight);
  drawText(context, shown, font, line, alignment_, textColor_, &shadow_);
}

}  // namespace ui
