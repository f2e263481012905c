#pragma once
// What the text field and the text view share: the editing state of a text
// (the caret, the selection, what an input method is composing) with the
// keys that edit it alike in both, the keys that move its caret over its
// layout, how both draw it, and what the window and the hosts reach in any
// view that edits text.
//
// The caret and the other end of the selection only ever stand at cursor
// positions (Pango's: the boundaries of grapheme clusters), so every step
// and every deletion takes a whole character as a reader sees it: a letter
// with its combining accents, an emoji sequence, a flag, a Hangul syllable
// in jamo. Backspace alone may take less, as the desktop's does where Pango
// says so: the last vowel sign or virama of a Devanagari cluster, the vowel
// mark of an Arabic letter.
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/key.h"

namespace gfx {
class BitmapContext;
}

namespace ui {

class Font;
class TextLayout;

// Bytes [start, end) of a text.
struct TextRange {
  size_t start = 0;
  size_t end = 0;
  bool empty() const { return start == end; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A view that edits text, as the window and the hosts see it (beside the
// keys and the typed text every responder hears).
class TextInputClient {
 public:
  // Text an input method is composing, in valid UTF-8, with its own cursor
  // (a byte offset into it). It is shown where typed text would go but is
  // not part of the text: the typed text that ends the composition
  // (Responder::insertText) is. Empty ends the composition.
  virtual void setMarkedText(std::string_view utf8, size_t cursor) = 0;
  // Where the caret stands, in the view's bounds: the input method puts its
  // candidate window beside it.
  virtual gfx::Rect caretRect() const = 0;

 protected:
  ~TextInputClient() = default;
};

class EditableText {
 public:
  // What a key did to the text.
  enum class KeyResult {
    NotEditing,  // not a key EditableText handles
    Unchanged,
    Moved,   // the caret or the selection moved
    Edited,  // the text changed
  };

  const std::string& text() const { return text_; }
  // How many times the text has changed.
  size_t edits() const { return edits_; }
  // Valid UTF-8 already cleaned by the owner. The caret goes to the end,
  // nothing is selected and any composition ends.
  void setText(std::string text);

  size_t caret() const { return caret_; }
  // From the anchor to the caret, in text order; empty when nothing is
  // selected.
  TextRange selection() const;
  std::string_view selectedText() const;

  // The cursor position after `offset` (the end stays).
  size_t nextPosition(size_t offset) const;
  // The cursor position at or before `offset`.
  size_t positionAtOrBefore(size_t offset) const;

  // Each true when anything changed.
  // The caret to the position at or before `offset`; with `extend` the
  // selection's other end stays where it is, else nothing stays selected.
  bool moveCaret(size_t offset, bool extend);
  // Selects from `anchor` to `caret` (either way round), each snapped back
  // to a cursor position.
  bool select(size_t anchor, size_t caret);

  // Replaces the selection (or nothing, at the caret) with `cleaned`, valid
  // UTF-8 the owner has cleaned; the caret after it. True when the text
  // changed.
  bool replaceSelection(std::string_view cleaned);

  // Backspace and Delete (the selection, else the cluster before or after
  // the caret; Backspace only its last character where backspaceOffset
  // says so), Select All, Copy, Cut and Paste (the clipboard's text through
  // `cleanPasted`). The keys that move the caret (moveCaretByKey), Return
  // and Escape are the owner's: NotEditing.
  KeyResult applyKey(Key key, const std::function<std::string(std::string_view)>& cleanPasted);

  // The composition (see TextInputClient::setMarkedText); `cleaned` is
  // the owner's cleaning of what the input method sent, `cursor` a byte
  // offset into it. True when what is shown changed.
  const std::string& markedText() const { return marked_; }
  bool setMarkedText(std::string cleaned, size_t cursor);
  // The text as shown: the composition in place of the selection (at the
  // caret when nothing is selected), where it is also the range returned
  // by shownMarkedRange(). Without a composition, the text.
  std::string shownText() const;
  TextRange shownMarkedRange() const;
  // Where the caret is shown in shownText(): in a composition, at its
  // cursor.
  size_t shownCaret() const;

 private:
  bool isPosition(size_t offset) const;
  void textChanged();

  std::string text_;
  size_t edits_ = 0;
  std::vector<size_t> positions_{0};  // the text's cursor positions, ascending
  size_t caret_ = 0;
  size_t anchor_ = 0;
  std::string marked_;
  size_t markedCursor_ = 0;
};

// A finger dragged over an editable text. Until it leaves the character it
// went down on it is a tap (the owner places the caret where it lifts);
// from then on it selects from there to where it is, the view taking the
// focus first.
class SelectionDrag {
 public:
  void begin(size_t at) {
    anchor_ = at;
    dragging_ = false;
  }
  // The finger is over `at`: false when the view could not take the focus
  // (`focus`); `redraw` runs when the selection changed.
  bool moveTo(EditableText& text, size_t at, const std::function<bool()>& focus,
              const std::function<void()>& redraw);
  bool isDragging() const { return dragging_; }
  void end() { dragging_ = false; }

 private:
  size_t anchor_ = 0;
  bool dragging_ = false;
};

// The caret's width, in points.
inline constexpr double kCaretWidth = 2;

// Where Up and Down keep the caret across the lines: the x they started
// from, while the caret stays where the last of them put it and the text is
// unchanged.
struct VerticalGoal {
  double x = 0;
  size_t caret = 0;
  size_t edits = 0;
  bool set = false;
};

// A key that moves the caret of `text`, laid out in `layout` (of its text,
// nothing composed), with the selecting forms keeping the selection's other
// end: Left and Right one cursor position the way they point as the text is
// drawn (a selection collapses to its end on that side), Home and End to
// its line's start and end, the text's start and end; with `lines`, Up and
// Down to the line above or below at the same x (kept in `goal` across
// them; past the first or last line, to the text's start or end), Page Up
// and Page Down `pageLines` lines at a time. NotEditing for any other key.
EditableText::KeyResult moveCaretByKey(EditableText& text, const TextLayout& layout, Key key, bool lines,
                                       size_t pageLines, VerticalGoal& goal);
// Whether moveCaretByKey takes the key.
bool movesCaret(Key key, bool lines);

// What both views draw of an editable text laid out in `layout` (of its
// shown text) with the layout's box at `origin`: while focused, the
// selection's highlight (none while composing), the text, the composition's
// underline, and while focused the caret (when nothing is selected, or
// while composing). `visible` bounds the lines drawn; `pastEnd` is how far
// the highlight runs past a line's end where the selection goes on.
void drawEditableText(gfx::BitmapContext& context, const TextLayout& layout, gfx::Point origin,
                      const EditableText& text, bool focused, const gfx::Color& textColor, const gfx::Color& tint,
                      const gfx::Rect& visible, double pastEnd);

// The rectangles drawEditableText fills beside the text, in the context's
// space: what changes of them is what a move of the caret or the selection
// draws again.
struct EditableMarks {
  std::vector<gfx::Rect> highlights;  // the selection's, under the text
  std::vector<gfx::Rect> underlines;  // the composition's, over it
  bool hasCaret = false;
  gfx::Rect caret;
};
// Fills `marks` (its buffers reused) with what drawEditableText draws.
void findEditableMarks(EditableMarks& marks, const TextLayout& layout, gfx::Point origin, const EditableText& text,
                       bool focused, const gfx::Rect& visible, double pastEnd);
// drawEditableText's drawing from its marks; with `area`, of the lines only
// those whose ink reaches it (TextLayout::draw).
void drawEditableText(gfx::BitmapContext& context, const TextLayout& layout, gfx::Point origin,
                      const EditableMarks& marks, const gfx::Color& textColor, const gfx::Color& tint,
                      const gfx::Rect& visible, const gfx::Rect* area);

// The caret's rectangle, as drawEditableText draws it.
gfx::Rect caretRectOf(const TextLayout& layout, gfx::Point origin, size_t shownCaret);

// Text as an editor holds it, from whatever was set, typed or pasted:
// valid UTF-8, each byte that is not part of it a U+FFFD (as shown text
// shows it), each line break ("\r\n", "\n", "\r", U+2028, U+2029,
// U+0085) `lineBreak`, each tab `tab`, and no other control character.
std::string cleanedEditorText(std::string_view text, std::string_view lineBreak, std::string_view tab);

}  // namespace ui
