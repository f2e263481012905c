#include "platform/ui/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/touch.h"
#include "platform/ui/utf8.h"

namespace ui {
namespace {

constexpr double kTextViewCornerRadius = 5;
constexpr double kTextViewCaretWidth = 2;

// Valid UTF-8 whose only control character is the line break ("\n"; a CR
// LF or a lone CR becomes one).
std::string cleanedKeepingLines(std::string_view text) {
  const std::string valid = sanitizedUTF8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto b = static_cast<unsigned char>(valid[i]);
    if (b == '\r') {
      out += '\n';
      if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
    } else if (b == '\n' || (b >= 0x20 && b != 0x7F)) {
      out += valid[i];
    }
  }
  return out;
}

}  // namespace

TextView::TextView() { setOpaque(false); }
TextView::TextView(const gfx::Rect& frame) : Control(frame) { setOpaque(false); }
TextView::~TextView() = default;

void TextView::setText(std::string_view text) {
  text_ = cleanedKeepingLines(text);
  caret_ = text_.size();
  setNeedsDisplay();
}

void TextView::setCaretOffset(size_t offset) {
  offset = std::min(offset, text_.size());
  while (offset > 0 && offset < text_.size() && (static_cast<unsigned char>(text_[offset]) & 0xC0) == 0x80) --offset;
  if (offset == caret_) return;
  caret_ = offset;
  setNeedsDisplay();
}

void TextView::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void TextView::setTextColor(const gfx::Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextView::setTintColor(const gfx::Color& color) {
  tint_ = color;
  setNeedsDisplay();
}

void TextView::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  Control::setEnabled(enabled);
  if (!enabled) resignFirstResponder();
  setNeedsDisplay();
}

std::vector<TextView::Line> TextView::layOutLines() const {
  const double room = std::max(1.0, bounds().width() - 2 * kTextInset - kTextViewCaretWidth);
  const std::string_view text = text_;
  const auto width = [&](size_t start, size_t end) { return measureText(text.substr(start, end - start), font_).width; };
  std::vector<Line> lines;
  size_t paragraph = 0;
  for (;;) {
    size_t paragraphEnd = text.find('\n', paragraph);
    if (paragraphEnd == std::string_view::npos) paragraphEnd = text.size();
    size_t start = paragraph;
    if (start == paragraphEnd) lines.push_back({start, start});
    while (start < paragraphEnd) {
      if (width(start, paragraphEnd) <= room) {
        lines.push_back({start, paragraphEnd});
        break;
      }
      // After the last word that fits; the space the line breaks at is
      // shown by neither line.
      size_t space = std::string_view::npos;
      for (size_t at = text.find(' ', start); at < paragraphEnd && width(start, at) <= room;
           at = text.find(' ', at + 1)) {
        space = at;
      }
      if (space != std::string_view::npos && space > start) {
        lines.push_back({start, space});
        start = space + 1;
        continue;
      }
      // A word wider than the line: as many characters as fit, one at least.
      size_t end = nextCharacterOffset(text, start);
      for (size_t next = nextCharacterOffset(text, end); next <= paragraphEnd && width(start, next) <= room;
           next = nextCharacterOffset(text, next)) {
        end = next;
        if (next == paragraphEnd) break;
      }
      lines.push_back({start, end});
      start = end;
    }
    if (paragraphEnd == text.size()) break;
    paragraph = paragraphEnd + 1;
  }
  return lines;
}

std::vector<std::string> TextView::shownLines() const {
  std::vector<std::string> shown;
  for (const Line& line : layOutLines()) shown.push_back(text_.substr(line.start, line.end - line.start));
  return shown;
}

size_t TextView::caretLine(const std::vector<Line>& lines) const {
  size_t index = 0;
  for (size_t i = 0; i < lines.size() && lines[i].start <= caret_; ++i) index = i;
  return index;
}

double TextView::scrollOffset(const std::vector<Line>& lines) const {
  const double room = bounds().height() - 2 * kTextInset;
  const double caretBottom = (caretLine(lines) + 1) * font_.lineHeight();
  return std::max(0.0, caretBottom - room);
}

void TextView::edit(size_t start, size_t end, std::string_view replacement) {
  text_.replace(start, end - start, replacement);
  caret_ = start + replacement.size();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::ValueChanged);
  if (auto d = delegate_.lock()) d->textViewDidChange(*this);
}

void TextView::insertText(std::string_view utf8) {
  const std::string typed = cleanedKeepingLines(utf8);
  if (!typed.empty()) edit(caret_, caret_, typed);
}

void TextView::keyDown(Key key) {
  switch (key) {
    case Key::Backspace:
      if (caret_ > 0) edit(previousCharacterOffset(text_, caret_), caret_, {});
      return;
    case Key::Delete:
      if (caret_ < text_.size()) edit(caret_, nextCharacterOffset(text_, caret_), {});
      return;
    case Key::Left: setCaretOffset(previousCharacterOffset(text_, caret_)); return;
    case Key::Right: setCaretOffset(nextCharacterOffset(text_, caret_)); return;
    case Key::Home: {
      const auto lines = layOutLines();
      setCaretOffset(lines[caretLine(lines)].start);
      return;
    }
    case Key::End: {
      const auto lines = layOutLines();
      setCaretOffset(lines[caretLine(lines)].end);
      return;
    }
    case Key::Return: edit(caret_, caret_, "\n"); return;
    case Key::Escape:
      if (auto d = delegate_.lock()) d->textViewDidEscape(*this);
      return;
    default: Control::keyDown(key); return;
  }
}

size_t TextView::caretOffsetAtPoint(gfx::Point point) const {
  const std::vector<Line> lines = layOutLines();
  const double y = point.y - bounds().minY() - kTextInset + scrollOffset(lines);
  const double row = std::floor(y / std::max(1.0, font_.lineHeight()));
  const Line& line = lines[static_cast<size_t>(std::clamp(row, 0.0, double(lines.size() - 1)))];
  const double x = point.x - bounds().minX() - kTextInset;
  size_t best = line.start;
  double bestDistance = std::abs(x);
  for (size_t offset = line.start; offset < line.end;) {
    offset = nextCharacterOffset(text_, offset);
    const double d =
        std::abs(measureText(std::string_view(text_).substr(line.start, offset - line.start), font_).width - x);
    if (d < bestDistance) {
      bestDistance = d;
      best = offset;
    }
  }
  return best;
}

void TextView::endTracking(const Touch& touch, const Event&) {
  if (!isTouchInside()) return;
  if (!becomeFirstResponder()) return;
  setCaretOffset(caretOffsetAtPoint(touch.locationInView(this)));
}

void TextView::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  const gfx::Rect b = bounds();
  context.saveGState();
  if (!isEnabled()) context.setAlpha(0.5);
  const gfx::Rect box = gfx::makeRect(b.minX() + 0.5, b.minY() + 0.5, b.width() - 1, b.height() - 1);
  context.beginPath();
  context.addRoundedRect(box, kTextViewCornerRadius);
  context.setFillColor(gfx::Color::white(1));
  context.fillPath();
  context.beginPath();
  context.addRoundedRect(box, kTextViewCornerRadius);
  context.setStrokeColor(gfx::Color::white(0.75));
  context.setLineWidth(1);
  context.strokePath();

  const gfx::Rect inside =
      gfx::makeRect(b.minX() + kTextInset, b.minY() + kTextInset, b.width() - 2 * kTextInset, b.height() - 2 * kTextInset);
  context.clipToRect(inside);
  const std::vector<Line> lines = layOutLines();
  const double lineHeight = font_.lineHeight();
  const double top = inside.minY() - scrollOffset(lines);
  const std::string_view text = text_;
  for (size_t i = 0; i < lines.size(); ++i) {
    const double y = top + i * lineHeight;
    if (y + lineHeight < inside.minY() || y > inside.maxY()) continue;
    drawText(context, text.substr(lines[i].start, lines[i].end - lines[i].start), font_,
             gfx::Point{inside.minX(), y}, textColor_);
  }
  if (isFirstResponder()) {
    const size_t index = caretLine(lines);
    const Line& line = lines[index];
    const size_t at = std::min(caret_, line.end);
    const double x = inside.minX() + measureText(text.substr(line.start, at - line.start), font_).width;
    context.setFillColor(tint_);
    context.fillRect(gfx::makeRect(std::round(x), top + index * lineHeight, kTextViewCaretWidth, lineHeight));
  }
  context.restoreGState();
}

}  // namespace ui
