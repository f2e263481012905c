/*
 * Keeps an edited text with its caret, anchor and composition as byte offsets, applies keys to it
 * and paints its marks. Every change of the text runs through textChanged, which refreshes the
 * cursor positions that caret moves snap to. applyKey does the edits and answers NotEditing for
 * other keys; moveCaretByKey handles the moves that need a TextLayout. For painting,
 * findEditableMarks turns the state into rectangles and drawEditableText fills them around the
 * text. The layout given there must be of shownText(), since the marks use its offsets.
 */
#include "platform/ui/text_editing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/text.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/text_lines.h"
#include "platform/ui/utf8.h"

namespace ui {
namespace {

// In UTF-8 the bytes after a character's first have the form 10xxxxxx. setMarkedText steps back
// over them, so a cursor at byte 2 of a three-byte character goes to its start.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The selection's highlight behind the text of one line, from x0 to x1.
void addSelectionSpan(std::vector<gfx::Rect>& highlights, double x0, double x1, double top, double height) {
  // In right-to-left text the span's ends can come in falling order, so they are put in order
  // first; a span without width adds nothing.
  if (x1 < x0) std::swap(x0, x1);
  if (x1 <= x0) return;
  highlights.push_back(gfx::makeRect(x0, top, x1 - x0, height));
}

// The line under a composition, from x0 to x1, on a line of `font` whose
// box starts at `top`.
void addMarkedUnderline(std::vector<gfx::Rect>& underlines, double x0, double x1, double top, const Font& font) {
  if (x1 < x0) std::swap(x0, x1);
  if (x1 <= x0) return;
  // A sixteenth of the point size but at least one point: 32 points give 2, while 12 points would
  // give 0.75 and get 1. The same amount separates the line from the baseline.
  const double thickness = std::max(1.0, font.pointSize() / 16);
  underlines.push_back(gfx::makeRect(x0, top + font.ascender() + thickness, x1 - x0, thickness));
}

}  // namespace

// The caret goes to the end, which is a cursor position in any text, so it needs no snapping. A
// composition under way is dropped.
void EditableText::setText(std::string text) {
  text_ = std::move(text);
  textChanged();
  caret_ = anchor_ = text_.size();
  marked_.clear();
  markedCursor_ = 0;
}

// Must follow each write to text_ before positions_ is used again. The edit count lets
// moveCaretByKey see that a remembered goal belongs to an earlier text.
void EditableText::textChanged() {
  positions_ = cursorPositions(text_);
  ++edits_;
}

TextRange EditableText::selection() const { return {std::min(caret_, anchor_), std::max(caret_, anchor_)}; }

std::string_view EditableText::selectedText() const {
  const TextRange range = selection();
  return std::string_view(text_).substr(range.start, range.end - range.start);
}

bool EditableText::isPosition(size_t offset) const {
  return std::binary_search(positions_.begin(), positions_.end(), offset);
}

// The first position strictly after `offset`, or the end of the text. For an "e" with a two-byte
// combining accent and then "x", the positions are 0, 3 and 4: offsets 0 to 2 give 3, and 3 gives
// 4.
size_t EditableText::nextPosition(size_t offset) const {
  const auto it = std::upper_bound(positions_.begin(), positions_.end(), offset);
  return it == positions_.end() ? text_.size() : *it;
}

// Snaps an offset back to a place where the caret may stand: with positions 0, 3 and 4, offset 2
// gives 0 and 3 stays 3. An offset past the end gives the last position.
size_t EditableText::positionAtOrBefore(size_t offset) const {
  const auto it = std::upper_bound(positions_.begin(), positions_.end(), offset);
  return it == positions_.begin() ? 0 : *std::prev(it);
}

// Without `extend` the anchor follows the caret, which collapses the selection. The result tells
// whether caret or anchor changed, not whether the caret alone moved.
bool EditableText::moveCaret(size_t offset, bool extend) {
  const size_t caret = positionAtOrBefore(offset);
  const size_t anchor = extend ? anchor_ : caret;
  if (caret == caret_ && anchor == anchor_) return false;
  caret_ = caret;
  anchor_ = anchor;
  return true;
}

bool EditableText::select(size_t anchor, size_t caret) {
  anchor = positionAtOrBefore(anchor);
  caret = positionAtOrBefore(caret);
  if (caret == caret_ && anchor == anchor_) return false;
  caret_ = caret;
  anchor_ = anchor;
  return true;
}

// Inserts `cleaned` as it is, so the caller must have run it through its cleaning first. An empty
// string deletes the selection, and only an empty string with nothing selected changes nothing.
bool EditableText::replaceSelection(std::string_view cleaned) {
  const TextRange range = selection();
  if (range.empty() && cleaned.empty()) return false;
  text_.replace(range.start, range.end - range.start, cleaned);
  // The positions must be those of the new text before isPosition and nextPosition are asked
  // below.
  textChanged();
  // What was inserted may join the cluster after it (a combining mark that
  // followed the selection): the caret stays after what was inserted.
  const size_t after = range.start + cleaned.size();
  caret_ = anchor_ = isPosition(after) ? after : nextPosition(after);
  return true;
}

EditableText::KeyResult EditableText::applyKey(Key key,
                                               const std::function<std::string(std::string_view)>& cleanPasted) {
  const auto moved = [](bool changed) { return changed ? KeyResult::Moved : KeyResult::Unchanged; };
  const auto edited = [](bool changed) { return changed ? KeyResult::Edited : KeyResult::Unchanged; };
  const TextRange range = selection();
  switch (key) {
    case Key::Backspace:
      if (range.empty()) {
        if (caret_ == 0) return KeyResult::Unchanged;
        // Where Pango says so, the last character of the cluster alone (a
        // vowel sign): the selection's start may stand inside the cluster.
        anchor_ = backspaceOffset(text_, caret_);
      }
      // replaceSelection reads the selection anew, so it deletes from the anchor just set and not
      // the empty `range` taken above.
      return edited(replaceSelection({}));
    case Key::Delete:
      // With nothing selected, the cluster after the caret is selected and then deleted. At the
      // end of the text nextPosition returns the caret's own place, select reports no change and
      // the key does nothing.
      if (range.empty() && !select(caret_, nextPosition(caret_))) return KeyResult::Unchanged;
      return edited(replaceSelection({}));
    case Key::SelectAll: {
      // Compares the ends and not just the range: a whole text selected backwards, with its caret
      // at 0, still counts as moved because the caret goes to the end.
      const bool changed = anchor_ != 0 || caret_ != text_.size();
      anchor_ = 0;
      caret_ = text_.size();
      return moved(changed);
    }
    case Key::Copy:
      // Copying reports Unchanged even when it fills the clipboard, as neither text nor caret
      // changes.
      if (!range.empty()) clipboard().setText(selectedText());
      return KeyResult::Unchanged;
    case Key::Cut:
      if (range.empty()) return KeyResult::Unchanged;
      // selectedText is a view into text_, so it has to reach the clipboard before the deletion.
      clipboard().setText(selectedText());
      return edited(replaceSelection({}));
    case Key::Paste: {
      const std::string pasted = cleanPasted(clipboard().text());
      // When cleaning leaves nothing to paste, the selection stays; passing the empty string on
      // would delete it.
      return pasted.empty() ? KeyResult::Unchanged : edited(replaceSelection(pasted));
    }
    default: return KeyResult::NotEditing;
  }
}

// The composition is held apart from text_: neither the positions nor the edit count change, and
// the selection it stands over remains. An empty string ends the composition.
bool EditableText::setMarkedText(std::string cleaned, size_t cursor) {
  cursor = std::min(cursor, cleaned.size());
  while (cursor > 0 && cursor < cleaned.size() && isContinuationByte(cleaned[cursor])) --cursor;
  if (cleaned == marked_ && cursor == markedCursor_) return false;
  marked_ = std::move(cleaned);
  markedCursor_ = marked_.empty() ? 0 : cursor;
  return true;
}

// The composition replaces the selection in this copy only. Offsets after it therefore differ from
// those in text_ while a composition is under way.
std::string EditableText::shownText() const {
  if (marked_.empty()) return text_;
  const TextRange range = selection();
  std::string shown = text_;
  shown.replace(range.start, range.end - range.start, marked_);
  return shown;
}

// Empty when there is no composition, which findEditableMarks relies on to tell the two states
// apart.
TextRange EditableText::shownMarkedRange() const {
  const size_t start = selection().start;
  return {start, start + marked_.size()};
}

size_t EditableText::shownCaret() const { return marked_.empty() ? caret_ : selection().start + markedCursor_; }

std::string cleanedEditorText(std::string_view text, std::string_view lineBreak, std::string_view tab) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Line breaks are looked for before single characters, since a line feed is itself a control
    // character and would be dropped below. With a space for `lineBreak` and nothing for `tab`,
    // "a\nb\tc" becomes "a bc".
    if (const size_t breakLength = lineBreakLengthAt(text, i); breakLength > 0) {
      out += lineBreak;
      i += breakLength;
      continue;
    }
    const DecodedCharacter d = decodeUTF8At(text, i);
    if (d.length == 0) {
      out += "\xEF\xBF\xBD";  // a byte of no character: U+FFFD, as shown text has it
      ++i;
      continue;
    }
    // Tested ahead of the control characters, of which the tab is one; the others are left out.
    if (d.cp == '\t') {
      out += tab;
    } else if (!isControlCharacter(d.cp)) {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

// The layout's offsets are used directly as offsets into `text`, so it must be laid out from that
// same text with no composition in it. Keys that move sideways or to an end clear the goal;
// vertical keys keep it, and count only when `lines` is true.
EditableText::KeyResult moveCaretByKey(EditableText& text, const TextLayout& layout, Key key, bool lines,
                                       size_t pageLines, VerticalGoal& goal) {
  using KeyResult = EditableText::KeyResult;
  const auto moved = [](bool changed) { return changed ? KeyResult::Moved : KeyResult::Unchanged; };
  const size_t caret = text.caret();
  const TextRange range = text.selection();
  long lineStep = 0;
  bool extend = false;
  switch (key) {
    case Key::Left:
    case Key::Right: {
      goal.set = false;
      const bool left = key == Key::Left;
      if (range.empty()) return moved(text.moveCaret(layout.moveVisually(caret, left ? -1 : 1), false));
      // The selection collapses to its end on the side the key points to.
      const size_t startLine = layout.lineOf(range.start), endLine = layout.lineOf(range.end);
      // Across lines, the start lies on the earlier line and counts as left. On one line the x
      // decides, since in right-to-left text the start can be on the right: with the start at x 40
      // and the end at 10, Left goes to the end.
      const bool startIsLeft =
          startLine != endLine ? startLine < endLine : layout.caretX(range.start) <= layout.caretX(range.end);
      return moved(text.moveCaret(left == startIsLeft ? range.start : range.end, false));
    }
    case Key::SelectLeft:
    case Key::SelectRight:
      goal.set = false;
      return moved(text.moveCaret(layout.moveVisually(caret, key == Key::SelectLeft ? -1 : 1), true));
    case Key::Home:
    case Key::SelectHome:
    case Key::End:
    case Key::SelectEnd: {
      goal.set = false;
      const TextLayout::LineRange line = layout.lineRange(layout.lineOf(caret));
      const bool home = key == Key::Home || key == Key::SelectHome;
      return moved(text.moveCaret(home ? line.start : line.end, key == Key::SelectHome || key == Key::SelectEnd));
    }
    case Key::TextStart:
    case Key::SelectTextStart:
    case Key::TextEnd:
    case Key::SelectTextEnd: {
      goal.set = false;
      const bool start = key == Key::TextStart || key == Key::SelectTextStart;
      return moved(
          text.moveCaret(start ? 0 : text.text().size(), key == Key::SelectTextStart || key == Key::SelectTextEnd));
    }
    // The selecting keys set `extend` and fall through to the plain key's step, so both move
    // alike.
    case Key::SelectUp: extend = true; [[fallthrough]];
    case Key::Up: lineStep = -1; break;
    case Key::SelectDown: extend = true; [[fallthrough]];
    case Key::Down: lineStep = 1; break;
    case Key::SelectPageUp: extend = true; [[fallthrough]];
    // A page of 0 lines counts as 1, so that the key still moves. The cast comes before the minus
    // because size_t has no negative values.
    case Key::PageUp: lineStep = -long(std::max<size_t>(pageLines, 1)); break;
    case Key::SelectPageDown: extend = true; [[fallthrough]];
    case Key::PageDown: lineStep = long(std::max<size_t>(pageLines, 1)); break;
    default: return KeyResult::NotEditing;
  }
  if (!lines) return KeyResult::NotEditing;
  const bool kept = goal.set && goal.caret == caret && goal.edits == text.edits();
  const double x = kept ? goal.x : layout.caretX(caret);
  const long line = long(layout.lineOf(caret)) + lineStep;
  size_t to = 0;
  if (line >= long(layout.lineCount())) {
    to = text.text().size();
  } else if (line >= 0) {
    to = layout.offsetAt(size_t(line), x);
  }
  const bool changed = text.moveCaret(to, extend);
  // Stores the caret as moveCaret snapped it, for the comparison on the next key. It is stored
  // even when nothing moved, so Up on the first line followed by Down comes back to the same x.
  goal = {x, text.caret(), text.edits(), true};
  return moved(changed);
}

// Must list the same keys as moveCaretByKey, so that it is true just where that function answers
// something other than NotEditing.
bool movesCaret(Key key, bool lines) {
  switch (key) {
    case Key::Left:
    case Key::Right:
    case Key::SelectLeft:
    case Key::SelectRight:
    case Key::Home:
    case Key::SelectHome:
    case Key::End:
    case Key::SelectEnd:
    case Key::TextStart:
    case Key::SelectTextStart:
    case Key::TextEnd:
    case Key::SelectTextEnd: return true;
    case Key::Up:
    case Key::Down:
    case Key::SelectUp:
    case Key::SelectDown:
    case Key::PageUp:
    case Key::PageDown:
    case Key::SelectPageUp:
    case Key::SelectPageDown: return lines;
    default: return false;
  }
}

gfx::Rect caretRectOf(const TextLayout& layout, gfx::Point origin, size_t shownCaret) {
  const double lineHeight = layout.lineHeight();
  return gfx::makeRect(std::round(origin.x + layout.caretX(shownCaret)),
                       origin.y + double(layout.lineOf(shownCaret)) * lineHeight, kCaretWidth, lineHeight);
}

void drawEditableText(gfx::BitmapContext& context, const TextLayout& layout, gfx::Point origin,
                      const EditableText& text, bool focused, const gfx::Color& textColor, const gfx::Color& tint,
                      const gfx::Rect& visible, double pastEnd) {
  EditableMarks marks;
  findEditableMarks(marks, layout, origin, text, focused, visible, pastEnd);
  drawEditableText(context, layout, origin, marks, textColor, tint, visible, nullptr);
}

void drawEditableText(gfx::BitmapContext& context, const TextLayout& layout, gfx::Point origin,
                      const EditableMarks& marks, const gfx::Color& textColor, const gfx::Color& tint,
                      const gfx::Rect& visible, const gfx::Rect* area) {
  // Light enough on the white field that the text over it reads as it does
  // beside it.
  context.setFillColor(gfx::Color::rgb(tint.r, tint.g, tint.b, 0.3 * tint.a));
  // The order of painting matters: highlights lie under the text, underlines and caret over it.
  // The rectangles already include the origin, so the marks must have been found with the origin
  // given here.
  for (const gfx::Rect& highlight : marks.highlights) context.fillRect(highlight);
  layout.draw(context, origin, textColor, visible, area);
  context.setFillColor(textColor);
  for (const gfx::Rect& underline : marks.underlines) context.fillRect(underline);
  if (marks.hasCaret) {
    context.setFillColor(tint);
    context.fillRect(marks.caret);
  }
}

void findEditableMarks(EditableMarks& marks, const TextLayout& layout, gfx::Point origin, const EditableText& text,
                       bool focused, const gfx::Rect& visible, double pastEnd) {
  // The caller's marks are reused from one call to the next, so the old rectangles must go first.
  marks.highlights.clear();
  marks.underlines.clear();
  const double lineHeight = layout.lineHeight();
  const TextRange selection = text.selection();
  const TextRange marked = text.shownMarkedRange();
  // What lies outside the lines shown is not asked about.
  const auto shownPart = [&](TextRange range) {
    // Guards the divisions by the line height, and the subtraction below, which would wrap around
    // for a layout without lines.
    if (!(lineHeight > 0) || layout.lineCount() == 0) return range;
    const double first = std::floor((visible.minY() - origin.y) / lineHeight);
    const double last = std::floor((visible.maxY() - origin.y) / lineHeight);
    const double lines = double(layout.lineCount() - 1);
    const TextLayout::LineRange top = layout.lineRange(size_t(std::clamp(first, 0.0, lines)));
    const TextLayout::LineRange bottom = layout.lineRange(size_t(std::clamp(last, 0.0, lines)));
    // Both ends are held to the visible lines, so a selection wholly above or below them becomes
    // empty.
    return TextRange{std::clamp(range.start, top.start, bottom.next), std::clamp(range.end, top.start, bottom.next)};
  };
  const auto topOf = [&](size_t line) { return origin.y + double(line) * lineHeight; };
  // During a composition the layout shows the marked text in the selection's place, so the
  // selection's offsets do not fit it and no highlight is made.
  if (focused && marked.empty() && !selection.empty()) {
    const TextRange shown = shownPart(selection);
    for (const TextLayout::Span& span : layout.rangeSpans(shown.start, shown.end, pastEnd)) {
      addSelectionSpan(marks.highlights, origin.x + span.x0, origin.x + span.x1, topOf(span.line), lineHeight);
    }
  }
  if (!marked.empty()) {
    for (const TextLayout::Span& span : layout.rangeSpans(marked.start, marked.end)) {
      addMarkedUnderline(marks.underlines, origin.x + span.x0, origin.x + span.x1, topOf(span.line), layout.font());
    }
  }
  // A selection hides the caret, but a composition over it brings the caret back, at the cursor
  // within the marked text.
  marks.hasCaret = focused && (selection.empty() || !marked.empty());
  marks.caret = marks.hasCaret ? caretRectOf(layout, origin, text.shownCaret()) : gfx::Rect{};
}

// The drag begins only when the pointer reaches another offset than the anchor and `focus`
// succeeds; a refusal returns false and leaves it not begun. Once begun, coming back to the anchor
// collapses the selection instead of being ignored. `redraw` runs only when the selection changed.
bool SelectionDrag::moveTo(EditableText& text, size_t at, const std::function<bool()>& focus,
                           const std::function<void()>& redraw) {
  if (!dragging_) {
    if (at == anchor_) return true;  // not yet over another character
    if (!focus()) return false;
    dragging_ = true;
  }
  if (text.select(anchor_, at)) redraw();
  return true;
}

}  // namespace ui
