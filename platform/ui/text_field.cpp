/*
 * Turns keys, typed text, compositions and touches into calls on one editing state, and redraws
 * when it reports a change. Where things stand is worked out on demand: layout() lays out the
 * shown text, textOrigin() scrolls it by the caret, and hit testing, the caret's rectangle and
 * drawing all use both, so they agree. Caret keys and touches end a composition before they
 * measure, because their offsets must be into the plain text.
 */
#include "platform/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/text.h"
#include "platform/ui/touch.h"

namespace ui {
namespace {

constexpr double kFieldCornerRadius = 5;

// A field holds one line: line breaks and tabs become spaces, so that the
// words of two lines, or of two columns, stay apart on it.
std::string cleaned(std::string_view text) { return cleanedEditorText(text, " ", " "); }

}  // namespace

TextField::TextField() { setUp(); }
TextField::TextField(const gfx::Rect& frame) : Control(frame) { setUp(); }
TextField::~TextField() = default;

void TextField::setUp() { setOpaque(false); }

void TextField::setText(std::string_view text) {
  editing_.setText(cleaned(text));
  setNeedsDisplay();
}

void TextField::setCaretOffset(size_t offset) {
  if (editing_.moveCaret(offset, false)) setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange range) {
  // The ends are put in order first, so {5, 2} selects from 2 to 5 and leaves the caret at 5.
  if (editing_.select(std::min(range.start, range.end), std::max(range.start, range.end))) setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

void TextField::setTextColor(const gfx::Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTintColor(const gfx::Color& color) {
  tint_ = color;
  setNeedsDisplay();
}

void TextField::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  Control::setEnabled(enabled);
  // Comes after the state has changed, so canBecomeFirstResponder() already refuses while the
  // focus is given up.
  if (!enabled) resignFirstResponder();
  setNeedsDisplay();
}

void TextField::didResignFirstResponder() {
  // A composition belongs to the focus it began in.
  editing_.setMarkedText({}, 0);
  setNeedsDisplay();
}

// Runs once the edit is in place, so listeners read the new text; one that calls setText does not
// come back here. The locked pointer keeps the delegate alive during its call.
void TextField::changed() {
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::ValueChanged);
  if (auto d = delegate()) d->textFieldDidChange(*this);
}

void TextField::insertText(std::string_view utf8) {
  // Typed text ends a composition: it is what the composition became.
  const bool wasComposing = editing_.setMarkedText({}, 0);
  const std::string typed = cleaned(utf8);
  // Text that cleans to nothing, such as a lone control character, leaves the selection in place
  // instead of deleting it.
  if (!typed.empty() && editing_.replaceSelection(typed)) {
    changed();
  } else if (wasComposing) {
    setNeedsDisplay();
  }
}

void TextField::setMarkedText(std::string_view utf8, size_t cursor) {
  std::string marked = cleaned(utf8);
  // Cleaning can change the byte count, so the part before the cursor is cleaned alone and
  // measured: for "a\r\nb" with cursor 3 it becomes "a " and the cursor 2. A cursor past the end
  // counts as the end.
  const size_t markedCursor = cleaned(utf8.substr(0, std::min(cursor, utf8.size()))).size();
  if (editing_.setMarkedText(std::move(marked), markedCursor)) setNeedsDisplay();
}

void TextField::keyDown(Key key) {
  switch (editing_.applyKey(key, cleaned)) {
    case EditableText::KeyResult::Edited: changed(); return;
    case EditableText::KeyResult::Moved: setNeedsDisplay(); return;
    case EditableText::KeyResult::Unchanged: return;
    case EditableText::KeyResult::NotEditing: break;
  }
  if (movesCaret(key, false)) {
    // A move ends what is shown of a composition: its place is the caret's.
    if (editing_.setMarkedText({}, 0)) setNeedsDisplay();
    // layout() is called after the composition has ended, so it is laid out again from the plain
    // text.
    if (moveCaretByKey(editing_, layout(), key, false, 0, goal_) == EditableText::KeyResult::Moved) setNeedsDisplay();
    return;
  }
  switch (key) {
    // Return and Escape stop here even without a delegate.
    case Key::Return:
      if (auto d = delegate()) d->textFieldDidReturn(*this);
      return;
    case Key::Escape:
      if (auto d = delegate()) d->textFieldDidEscape(*this);
      return;
    default: Control::keyDown(key); return;
  }
}

const TextLayout& TextField::layout() const {
  // Leaves space for a caret after the last character: a field 200 wide gives 200 - 12 - 2 = 186.
  const double room = bounds().width() - 2 * kTextInset - kCaretWidth;
  if (editing_.markedText().empty()) {
    layout_.setText(editing_.text(), font_, room, false, false);
  } else {
    layout_.setText(editing_.shownText(), font_, room, false, false);
  }
  return layout_;
}

// No scroll is stored; it follows from the caret each time, just far enough to bring it to the
// edge. With a layout width of 186 and the caret at 230, the scroll is 44 and the box starts at 6
// - 44 = -38; a negative caret x moves the box right instead.
gfx::Point TextField::textOrigin() const {
  const TextLayout& laidOut = layout();
  const double caretX = laidOut.caretX(editing_.shownCaret());
  double scroll = 0;
  if (caretX > laidOut.width()) scroll = caretX - laidOut.width();
  if (caretX < 0) scroll = caretX;
  return {bounds().minX() + kTextInset - scroll, bounds().midY() - font_.lineHeight() / 2};
}

size_t TextField::caretOffsetAtPoint(gfx::Point point) const {
  const gfx::Point origin = textOrigin();
  return layout().offsetAt(0, point.x - origin.x);
}

gfx::Rect TextField::caretRect() const { return caretRectOf(layout(), textOrigin(), editing_.shownCaret()); }

bool TextField::beginTracking(const Touch& touch, const Event&) {
  // A touch ends what is shown of a composition: its place is the caret's,
  // which the touch moves.
  if (editing_.setMarkedText({}, 0)) setNeedsDisplay();
  // Only notes where the touch began: focus and caret wait for a drag or a lift.
  drag_.begin(caretOffsetAtPoint(touch.locationInView(this)));
  return true;
}

bool TextField::continueTracking(const Touch& touch, const Event&) {
  return drag_.moveTo(
      editing_, caretOffsetAtPoint(touch.locationInView(this)), [this] { return becomeFirstResponder(); },
      [this] { setNeedsDisplay(); });
}

void TextField::endTracking(const Touch& touch, const Event& event) {
  // Checked before isTouchInside(), so a drag that lifts outside the field still selects up to its
  // last point.
  if (drag_.isDragging()) {
    continueTracking(touch, event);
    drag_.end();
    return;
  }
  if (!isTouchInside()) return;
  if (!becomeFirstResponder()) return;
  setCaretOffset(caretOffsetAtPoint(touch.locationInView(this)));
}

// What the drag has selected so far stays selected.
void TextField::cancelTracking(const Event&) { drag_.end(); }

void TextField::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  const gfx::Rect b = bounds();
  context.saveGState();
  if (!isEnabled()) context.setAlpha(0.5);
  // Half a unit in, so that the stroke, 1 wide and centred on the path, stays within the bounds.
  const gfx::Rect box = gfx::makeRect(b.minX() + 0.5, b.minY() + 0.5, b.width() - 1, b.height() - 1);
  context.beginPath();
  context.addRoundedRect(box, kFieldCornerRadius);
  context.setFillColor(gfx::Color::white(1));
  context.fillPath();
  context.beginPath();
  context.addRoundedRect(box, kFieldCornerRadius);
  context.setStrokeColor(gfx::Color::white(0.75));
  context.setLineWidth(1);
  context.strokePath();

  const gfx::Rect inside = gfx::makeRect(b.minX() + kTextInset, b.minY(), b.width() - 2 * kTextInset, b.height());
  // Keeps scrolled text off the border; restoring the state lifts both this clip and the dimming.
  context.clipToRect(inside);
  drawEditableText(context, layout(), textOrigin(), editing_, isFirstResponder(), textColor_, tint_, inside, 0);
  context.restoreGState();
}

}  // namespace ui
