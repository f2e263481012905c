#include "platform/ui/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/text.h"
#include "platform/ui/touch.h"

namespace ui {
namespace {

constexpr double kTextViewCornerRadius = 5;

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

const TextLayout& TextView::layout() const {
  const double room = std::max(1.0, bounds().width() - 2 * kTextInset - kCaretWidth);
  if (editing_.markedText().empty()) {
    layout_.setText(editing_.text(), font_, room, true, true);
  } else {
    layout_.setText(editing_.shownText(), font_, room, true, true);
  }
  return layout_;
}

std::vector<std::string> TextView::shownLines() const {
  const TextLayout& laidOut = layout();
  std::vector<std::string> lines;
  for (size_t i = 0; i < laidOut.lineCount(); ++i) {
    const TextLayout::LineRange range = laidOut.lineRange(i);
    lines.push_back(laidOut.text().substr(range.start, range.end - range.start));
  }
  return lines;
}

gfx::Point TextView::textOrigin() const {
  const TextLayout& laidOut = layout();
  const double room = bounds().height() - 2 * kTextInset;
  const double caretBottom = double(laidOut.lineOf(editing_.shownCaret()) + 1) * font_.lineHeight();
  return {bounds().minX() + kTextInset, bounds().minY() + kTextInset - std::max(0.0, caretBottom - room)};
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
  if (movesCaret(key, true)) {
    // A move ends what is shown of a composition: its place is the caret's.
    if (editing_.setMarkedText({}, 0)) setNeedsDisplay();
    const double shown = std::floor((bounds().height() - 2 * kTextInset) / std::max(1.0, font_.lineHeight()));
    const size_t pageLines = size_t(std::max(1.0, shown));
    if (moveCaretByKey(editing_, layout(), key, true, pageLines, goal_) == EditableText::KeyResult::Moved) {
      setNeedsDisplay();
    }
    return;
  }
  switch (key) {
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
  const gfx::Point origin = textOrigin();
  return layout().offsetAtPoint({point.x - origin.x, point.y - origin.y});
}

gfx::Rect TextView::caretRect() const { return caretRectOf(layout(), textOrigin(), editing_.shownCaret()); }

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
  // A selection that runs on past a line's end takes its break too, so that
  // an empty line in it shows.
  drawEditableText(context, layout(), textOrigin(), editing_, isFirstResponder(), textColor_, tint_, inside,
                   font_.pointSize() / 3);
  context.restoreGState();
}

}  // namespace ui
