/*
 * Lays out a single line of shown text as a detail::Line, then reads its size, draws it through
 * detail::drawLine or returns its inspection. Each Line is placed by its baseline, so the drawing
 * functions add font.ascender() to the top they are given.
 */
#include "platform/ui/text.h"

#include "platform/ui/text_glyphs.h"
#include "platform/ui/text_line.h"
#include "platform/ui/text_lines.h"

namespace ui {

using detail::Line;

gfx::Size measureText(std::string_view text, const Font& font) {
  if (text.empty()) return {0, 0};
  const Line line(shownText(text), font, 0, 0);
  if (line.empty()) return {0, 0};
  return {line.width(), font.lineHeight()};
}

void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, gfx::Point origin,
              const gfx::Color& color, const TextShadow* shadow) {
  if (text.empty()) return;
  const Line line(shownText(text), font, origin.x, origin.y + font.ascender());
  detail::drawLine(context, line, color, shadow);
}

void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, const gfx::Rect& rect,
              TextAlignment alignment, const gfx::Color& color, const TextShadow* shadow) {
  if (text.empty()) return;
  Line line(shownText(text), font, rect.minX(), rect.minY() + font.ascender());
  if (line.empty()) return;
  double shift = 0;
  // The line's width is known only once it is laid out, so it starts at the left edge and is moved
  // afterwards. In a rectangle 100 wide, a line of 60 moves by 20 when centred and 40 when
  // right-aligned; a line of 120 moves by -10 or -20.
  if (alignment == TextAlignment::Center) shift = (rect.width() - line.width()) / 2;
  if (alignment == TextAlignment::Right) shift = rect.width() - line.width();
  line.shift(shift);
  detail::drawLine(context, line, color, shadow);
}

LineInspection inspectLine(std::string_view text, const Font& font) {
  const Line line(shownText(text), font, 0, 0);
  return line.inspection();
}

}  // namespace ui
