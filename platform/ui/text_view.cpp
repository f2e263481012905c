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
  setNeedsDisplayCheck();
}

void TextView::setCaretOffset(size_t offset) {
  if (editing_.moveCaret(offset, false)) setNeedsDisplayCheck();
}

void TextView::setSelectedRange(TextRange range) {
  if (editing_.select(std::min(range.start, range.end), std::max(range.start, range.end))) setNeedsDisplayCheck();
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
  setNeedsDisplayCheck();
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
  setNeedsDisplayCheck();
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
    setNeedsDisplayCheck();
  }
}

void TextView::setMarkedText(std::string_view utf8, size_t cursor) {
  // A composition is part of one line.
  const auto cleaned = [](std::string_view text) { return cleanedEditorText(text, " ", "\t"); };
  std::string marked = cleaned(utf8);
  const size_t markedCursor = cleaned(utf8.substr(0, std::min(cursor, utf8.size()))).size();
  if (editing_.setMarkedText(std::move(marked), markedCursor)) setNeedsDisplayCheck();
}

void TextView::keyDown(Key key) {
  switch (editing_.applyKey(key, cleanedKeepingLines)) {
    case EditableText::KeyResult::Edited: changed(); return;
    case EditableText::KeyResult::Moved: setNeedsDisplayCheck(); return;
    case EditableText::KeyResult::Unchanged: return;
    case EditableText::KeyResult::NotEditing: break;
  }
  if (movesCaret(key, true)) {
    // A move ends what is shown of a composition: its place is the caret's.
    if (editing_.setMarkedText({}, 0)) setNeedsDisplayCheck();
    const double shown = std::floor((bounds().height() - 2 * kTextInset) / std::max(1.0, font_.lineHeight()));
    const size_t pageLines = size_t(std::max(1.0, shown));
    if (moveCaretByKey(editing_, layout(), key, true, pageLines, goal_) == EditableText::KeyResult::Moved) {
      setNeedsDisplayCheck();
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
  if (editing_.setMarkedText({}, 0)) setNeedsDisplayCheck();
  drag_.begin(caretOffsetAtPoint(touch.locationInView(this)));
  return true;
}

bool TextView::continueTracking(const Touch& touch, const Event&) {
  return drag_.moveTo(
      editing_, caretOffsetAtPoint(touch.locationInView(this)), [this] { return becomeFirstResponder(); },
      [this] { setNeedsDisplayCheck(); });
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

gfx::Rect TextView::inside() const {
  const gfx::Rect b = bounds();
  return gfx::makeRect(b.minX() + kTextInset, b.minY() + kTextInset, b.width() - 2 * kTextInset,
                       b.height() - 2 * kTextInset);
}

void TextView::findShown(Shown& shown) const {
  const TextLayout& laidOut = layout();
  shown.valid = true;
  shown.origin = textOrigin();
  const gfx::Rect cut = inside();
  const TextLayout::ShownLines lines = laidOut.linesMeeting(shown.origin, cut);
  shown.firstLine = lines.first;
  shown.lines.clear();
  for (size_t line = lines.first; line < lines.end; ++line) {
    const gfx::Rect ink = laidOut.lineInk(line);
    shown.lines.push_back({laidOut.lineId(line), gfx::isEmptyRect(ink) ? gfx::Rect{}
                                                                      : gfx::makeRect(ink.minX() + shown.origin.x,
                                                                                      ink.minY() + shown.origin.y,
                                                                                      ink.width(), ink.height())});
  }
  // A selection that runs on past a line's end takes its break too, so that
  // an empty line in it shows.
  findEditableMarks(shown.marks, laidOut, shown.origin, editing_, isFirstResponder(), cut, font_.pointSize() / 3);
}

void TextView::willDisplay() {
  findShown(next_);
  nextFound_ = true;
  const gfx::Rect cut = inside();
  const gfx::Rect marked = markedPart();
  const bool markedInside = gfx::isEmptyRect(marked) || (marked.minX() >= cut.minX() && marked.maxX() <= cut.maxX() &&
                                                         marked.minY() >= cut.minY() && marked.maxY() <= cut.maxY());
  if (!shown_.valid || !(next_.origin == shown_.origin) || !markedInside) {
    // Scrolled (every line moved), or marked beyond what a change of the
    // text reaches.
    setNeedsDisplay();
    return;
  }
  // What changed: a line whose place shows another id draws otherwise (its
  // old ink and its new go), and the marks that are not in both.
  gfx::Rect changed = marked;
  const size_t first = std::min(shown_.firstLine, next_.firstLine);
  const size_t end = std::max(shown_.firstLine + shown_.lines.size(), next_.firstLine + next_.lines.size());
  const auto at = [](const Shown& shown, size_t line) -> const Shown::Line* {
    if (line < shown.firstLine || line - shown.firstLine >= shown.lines.size()) return nullptr;
    return &shown.lines[line - shown.firstLine];
  };
  for (size_t line = first; line < end; ++line) {
    const Shown::Line* before = at(shown_, line);
    const Shown::Line* now = at(next_, line);
    if (before && now && before->id == now->id) continue;
    if (before) changed = gfx::unionRect(changed, before->ink);
    if (now) changed = gfx::unionRect(changed, now->ink);
  }
  const auto addChanges = [&changed](const std::vector<gfx::Rect>& a, const std::vector<gfx::Rect>& b) {
    for (const gfx::Rect& r : a) {
      if (std::find(b.begin(), b.end(), r) == b.end()) changed = gfx::unionRect(changed, r);
    }
  };
  addChanges(shown_.marks.highlights, next_.marks.highlights);
  addChanges(next_.marks.highlights, shown_.marks.highlights);
  addChanges(shown_.marks.underlines, next_.marks.underlines);
  addChanges(next_.marks.underlines, shown_.marks.underlines);
  if (shown_.marks.hasCaret != next_.marks.hasCaret || !(shown_.marks.caret == next_.marks.caret)) {
    if (shown_.marks.hasCaret) changed = gfx::unionRect(changed, shown_.marks.caret);
    if (next_.marks.hasCaret) changed = gfx::unionRect(changed, next_.marks.caret);
  }
  // Everything changed is drawn cut to the text's box. What is drawn again
  // must come out as it would drawn whole, and cairo fills the rows where a
  // glyph's outline is cut by the part's edge otherwise (it samples them
  // finer): the part spans the view's width, and takes in whole every line
  // whose ink it reaches. Nor may it cut the box's rounded corners.
  if (gfx::isEmptyRect(changed)) return;
  double top = std::max(changed.minY(), cut.minY());
  double bottom = std::min(changed.maxY(), cut.maxY());
  if (!(bottom > top)) return;
  const gfx::Rect b = bounds();
  gfx::Rect part;
  for (;;) {
    part = wholePixelsAround(gfx::makeRect(b.minX(), top, b.width(), bottom - top));
    double grownTop = top, grownBottom = bottom;
    for (const Shown::Line& line : next_.lines) {
      if (!gfx::rectsIntersect(line.ink, part)) continue;
      grownTop = std::min(grownTop, line.ink.minY());
      grownBottom = std::max(grownBottom, line.ink.maxY());
    }
    // Beyond the box the text is cut to alike, drawn whole or in part.
    grownTop = std::max(grownTop, cut.minY());
    grownBottom = std::min(grownBottom, cut.maxY());
    if (grownTop >= top && grownBottom <= bottom) break;
    top = std::min(top, grownTop);
    bottom = std::max(bottom, grownBottom);
  }
  if (part.minY() < cut.minY()) part = gfx::makeRect(part.minX(), b.minY(), part.width(), part.maxY() - b.minY());
  if (part.maxY() > cut.maxY()) part = gfx::makeRect(part.minX(), part.minY(), part.width(), b.maxY() - part.minY());
  setNeedsDisplayInRect(part);
}

void TextView::draw(gfx::BitmapContext& context, const gfx::Rect& rect) {
  if (!nextFound_) findShown(next_);
  nextFound_ = false;
  std::swap(shown_, next_);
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

  const gfx::Rect cut = inside();
  context.clipToRect(cut);
  drawEditableText(context, layout(), shown_.origin, shown_.marks, textColor_, tint_, cut, &rect);
  context.restoreGState();
}

}  // namespace ui
