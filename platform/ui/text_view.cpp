#include "platform/ui/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/text.h"
#include "platform/ui/touch.h"

namespace ui {
namespace {

constexpr double kTextViewCornerRadius = 5;
constexpr double kTextViewCaretWidth = 2;

// Lines end in "\n", whichever break ended them, and tabs stay.
std::string cleanedKeepingLines(std::string_view text) { return cleanedEditorText(text, "\n", "\t"); }

}  // namespace

TextView::TextView() { setOpaque(false); }
TextView::TextView(const gfx::Rect& frame) : Control(frame) { setOpaque(false); }
TextView::~TextView() = default;

void TextView::setText(std::string_view text) {
  editing_.setText(cleanedKeepingLines(text));
  setNeedsDisplay();
}

void TextView::setCaretOffset(size_t offset) {
  if (editing_.moveCaret(offset, false)) setNeedsDisplay();
}

void TextView::setSelectedRange(TextRange range) {
  if (editing_.select(std::min(range.start, range.end), std::max(range.start, range.end))) setNeedsDisplay();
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

void TextView::didResignFirstResponder() {
  // A composition belongs to the focus it began in.
  editing_.setMarkedText({}, 0);
  setNeedsDisplay();
}

std::vector<TextView::Line> TextView::layOutLines(std::string_view text) const {
  const double room = std::max(1.0, bounds().width() - 2 * kTextInset - kTextViewCaretWidth);
  const auto width = [&](size_t start, size_t end) { return measureText(text.substr(start, end - start), font_).width; };
  const std::vector<size_t> positions = cursorPositions(text);
  const auto nextPosition = [&](size_t offset) {
    const auto it = std::upper_bound(positions.begin(), positions.end(), offset);
    return it == positions.end() ? text.size() : *it;
  };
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
      // A word wider than the line: as many clusters as fit, one at least.
      size_t end = std::min(nextPosition(start), paragraphEnd);
      for (size_t next = nextPosition(end); next <= paragraphEnd && width(start, next) <= room;
           next = nextPosition(next)) {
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
  const std::string shown = editing_.shownText();
  std::vector<std::string> lines;
  for (const Line& line : layOutLines(shown)) lines.push_back(shown.substr(line.start, line.end - line.start));
  return lines;
}

size_t TextView::lineOf(const std::vector<Line>& lines, size_t offset) {
  size_t index = 0;
  for (size_t i = 0; i < lines.size() && lines[i].start <= offset; ++i) index = i;
  return index;
}

double TextView::scrollOffset(const std::vector<Line>& lines, size_t offset) const {
  const double room = bounds().height() - 2 * kTextInset;
  const double caretBottom = double(lineOf(lines, offset) + 1) * font_.lineHeight();
  return std::max(0.0, caretBottom - room);
}

void TextView::changed() {
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::ValueChanged);
  if (auto d = delegate_.lock()) d->textViewDidChange(*this);
}

void TextView::insertText(std::string_view utf8) {
  // Typed text ends a composition: it is what the composition became.
  const bool wasComposing = editing_.setMarkedText({}, 0);
  const std::string typed = cleanedKeepingLines(utf8);
  if (!typed.empty() && editing_.replaceSelection(typed)) {
    changed();
  } else if (wasComposing) {
    setNeedsDisplay();
  }
}

void TextView::setMarkedText(std::string_view utf8, size_t cursor) {
  // A composition is part of one line.
  const auto cleaned = [](std::string_view text) { return cleanedEditorText(text, " ", "\t"); };
  std::string marked = cleaned(utf8);
  const size_t markedCursor = cleaned(utf8.substr(0, std::min(cursor, utf8.size()))).size();
  if (editing_.setMarkedText(std::move(marked), markedCursor)) setNeedsDisplay();
}

void TextView::keyDown(Key key) {
  switch (editing_.applyKey(key, cleanedKeepingLines)) {
    case EditableText::KeyResult::Edited: changed(); return;
    case EditableText::KeyResult::Moved: setNeedsDisplay(); return;
    case EditableText::KeyResult::Unchanged: return;
    case EditableText::KeyResult::NotEditing: break;
  }
  switch (key) {
    case Key::Home:
    case Key::SelectHome:
    case Key::End:
    case Key::SelectEnd: {
      const auto lines = layOutLines(text());
      const Line& line = lines[lineOf(lines, caretOffset())];
      const bool home = key == Key::Home || key == Key::SelectHome;
      const bool extend = key == Key::SelectHome || key == Key::SelectEnd;
      if (editing_.moveCaret(home ? line.start : line.end, extend)) setNeedsDisplay();
      return;
    }
    case Key::Return:
      if (editing_.replaceSelection("\n")) changed();
      return;
    case Key::Escape:
      if (auto d = delegate_.lock()) d->textViewDidEscape(*this);
      return;
    default: Control::keyDown(key); return;
  }
}

size_t TextView::caretOffsetAtPoint(gfx::Point point) const {
  const std::string_view text = this->text();
  const std::vector<Line> lines = layOutLines(text);
  const double y = point.y - bounds().minY() - kTextInset + scrollOffset(lines, caretOffset());
  const double row = std::floor(y / std::max(1.0, font_.lineHeight()));
  const Line& line = lines[static_cast<size_t>(std::clamp(row, 0.0, double(lines.size() - 1)))];
  const double x = point.x - bounds().minX() - kTextInset;
  return line.start + byteIndexAtOffset(text.substr(line.start, line.end - line.start), font_, x);
}

gfx::Rect TextView::caretRect() const {
  const std::string shown = editing_.shownText();
  return caretRectIn(shown, layOutLines(shown));
}

gfx::Rect TextView::caretRectIn(std::string_view shown, const std::vector<Line>& lines) const {
  const size_t caret = editing_.shownCaret();
  const size_t index = lineOf(lines, caret);
  const Line& line = lines[index];
  const std::string_view lineText = shown.substr(line.start, line.end - line.start);
  const double x = ui::caretOffset(lineText, font_, std::min(caret, line.end) - line.start);
  const double top = bounds().minY() + kTextInset - scrollOffset(lines, caret) + double(index) * font_.lineHeight();
  return gfx::makeRect(std::round(bounds().minX() + kTextInset + x), top, kTextViewCaretWidth, font_.lineHeight());
}

bool TextView::beginTracking(const Touch& touch, const Event&) {
  // A touch ends what is shown of a composition: its place is the caret's,
  // which the touch moves.
  if (editing_.setMarkedText({}, 0)) setNeedsDisplay();
  drag_.begin(caretOffsetAtPoint(touch.locationInView(this)));
  return true;
}

bool TextView::continueTracking(const Touch& touch, const Event&) {
  return drag_.moveTo(
      editing_, caretOffsetAtPoint(touch.locationInView(this)), [this] { return becomeFirstResponder(); },
      [this] { setNeedsDisplay(); });
}

void TextView::endTracking(const Touch& touch, const Event& event) {
  if (drag_.isDragging()) {
    continueTracking(touch, event);
    drag_.end();
    return;
  }
  if (!isTouchInside()) return;
  if (!becomeFirstResponder()) return;
  setCaretOffset(caretOffsetAtPoint(touch.locationInView(this)));
}

void TextView::cancelTracking(const Event&) { drag_.end(); }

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
  const std::string shown = editing_.shownText();
  const std::vector<Line> lines = layOutLines(shown);
  const size_t caret = editing_.shownCaret();
  const double lineHeight = font_.lineHeight();
  const double top = inside.minY() - scrollOffset(lines, caret);
  const TextRange selection = editing_.selection();
  const TextRange marked = editing_.shownMarkedRange();
  const bool focused = isFirstResponder();
  const bool showSelection = focused && marked.empty() && !selection.empty();
  for (size_t i = 0; i < lines.size(); ++i) {
    const double y = top + double(i) * lineHeight;
    if (y + lineHeight < inside.minY() || y > inside.maxY()) continue;
    const Line& line = lines[i];
    const std::string_view lineText = std::string_view(shown).substr(line.start, line.end - line.start);
    const auto xAt = [&](size_t offset) {
      return inside.minX() + ui::caretOffset(lineText, font_, std::clamp(offset, line.start, line.end) - line.start);
    };
    if (showSelection && selection.start <= line.end && selection.end >= line.start) {
      // A selection that runs on past the line's end takes its break too,
      // so that an empty line in it shows.
      const double pastEnd = selection.end > line.end ? font_.pointSize() / 3 : 0;
      drawSelectionSpan(context, xAt(selection.start), xAt(selection.end) + pastEnd, y, lineHeight, tint_);
    }
    drawText(context, lineText, font_, gfx::Point{inside.minX(), y}, textColor_);
    if (!marked.empty() && marked.start < line.end && marked.end > line.start) {
      drawMarkedUnderline(context, xAt(marked.start), xAt(marked.end), y, font_, textColor_);
    }
  }
  if (focused && (selection.empty() || !marked.empty())) {
    context.setFillColor(tint_);
    context.fillRect(caretRectIn(shown, lines));
  }
  context.restoreGState();
}

}  // namespace ui
