/*
 * Measures, shortens and draws text in one of two ways. A single line goes through fittedFont(),
 * which may shrink it, and is then cut to the width; any other line count goes through
 * shownLines(), which wraps in the unshrunk font. Wrapping and fitting are worked out anew at each
 * call from the current bounds, so nothing has to be invalidated but the drawing itself.
 */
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

void Label::setHighlightedTextColor(const gfx::Color& color) {
  if (color == highlightedTextColor_) return;
  highlightedTextColor_ = color;
  // The colour shows only while highlighted, so otherwise no redraw is needed.
  if (highlighted_) setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  // With a clear highlight colour draw() uses the text colour in both states, so the switch
  // changes nothing on screen.
  if (highlightedTextColor_.a > 0) setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
  // Negative counts become 0, which means no limit.
  lines = std::max(0, lines);
  if (lines == numberOfLines_) return;
  numberOfLines_ = lines;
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
  // NaN and infinities become 0; std::clamp alone would let NaN through, and NaN never equals
  // itself in the test below.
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
  // The last test keeps a zero width out of the division below.
  if (!adjustsFontSize_ || needed <= available || !(needed > 0)) return font_;
  const double smallest = font_.pointSize() * minimumScale_;
  // At 17 points, text needing 200 in a width of 100 starts at 8.5; with a minimum factor of 0.8
  // it stops at 13.6 and draw() cuts the rest.
  double size = std::max(smallest, font_.pointSize() * std::max(0.0, available) / needed);
  // Advances grow with the size almost exactly in proportion; a few small
  // steps absorb what rounding is left.
  for (int step = 0; step < 8 && size > smallest; ++step) {
    if (measureText(text_, font_.withSize(size)).width <= available) break;
    // Eight steps of one percent take off about 8 percent at most, and never go below the smallest
    // size.
    size = std::max(smallest, size * 0.99);
  }
  return font_.withSize(size);
}

std::vector<std::string> Label::shownLines() const {
  // The raw text, neither shrunk nor cut; draw() does both for a single line.
  if (numberOfLines_ == 1) return {text_};
  std::vector<std::string> lines = wrapTextToWidth(text_, font_, bounds().width());
  if (numberOfLines_ > 0 && lines.size() > size_t(numberOfLines_)) {
    lines.resize(size_t(numberOfLines_));
    // The ellipsis is added before cutting, so even a last line with room to spare shows that text
    // was dropped.
    lines.back() = truncateTextToWidth(lines.back() + "\xE2\x80\xA6", font_, bounds().width());
  }
  return lines;
}

gfx::Size Label::sizeThatFits(gfx::Size size) const {
  if (numberOfLines_ == 1) {
    // The given size plays no part here, and the measure uses font_, not the fitted font, so a
    // label that has shrunk still asks for its full width.
    const gfx::Size measured = measureText(text_, font_);
    return {std::ceil(measured.width), std::ceil(measured.height)};
  }
  // A width of zero or less means unlimited: 1e9 points leaves in practice only the breaks at
  // "\n".
  std::vector<std::string> lines = wrapTextToWidth(text_, font_, size.width > 0 ? size.width : 1e9);
  if (numberOfLines_ > 0 && lines.size() > size_t(numberOfLines_)) lines.resize(size_t(numberOfLines_));
  double width = 0;
  for (const std::string& line : lines) width = std::max(width, measureText(line, font_).width);
  // Rounds the total, not each line: three lines of 20.4 give 62, not 63.
  return {std::ceil(width), std::ceil(lines.size() * font_.lineHeight())};
}

void Label::draw(gfx::BitmapContext& context, const gfx::Rect& rect) {
  if (text_.empty()) return;
  // Alpha 0 stands for no highlight colour set.
  const gfx::Color color = highlighted_ && highlightedTextColor_.a > 0 ? highlightedTextColor_ : textColor_;
  if (numberOfLines_ != 1) {
    const std::vector<std::string> lines = shownLines();
    const double lineHeight = font_.lineHeight();
    // A block taller than the rectangle overhangs equally above and below: three lines of 20 in a
    // height of 40 start 10 above the top.
    double y = rect.minY() + (rect.height() - lineHeight * lines.size()) / 2;
    for (const std::string& text : lines) {
      const std::string shown = truncateTextToWidth(text, font_, rect.width());
      drawText(context, shown, font_, gfx::makeRect(rect.minX(), y, rect.width(), lineHeight), alignment_, color,
               &shadow_);
      y += lineHeight;
    }
    return;
  }
  const Font font = fittedFont();
  const std::string shown = truncateTextToWidth(text_, font, rect.width());
  const double lineHeight = font.lineHeight();
  const gfx::Rect line = gfx::makeRect(rect.minX(), rect.minY() + (rect.height() - lineHeight) / 2, rect.width(),
                                       lineHeight);
  drawText(context, shown, font, line, alignment_, color, &shadow_);
}

}  // namespace ui
