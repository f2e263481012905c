#pragma once
// ui::TextField: one line of editable text with a caret.
//
// The text is always valid UTF-8: in what is set, typed or pasted, a byte
// that is not UTF-8 becomes U+FFFD (as shown text shows it), a line break or
// a tab a space, and other control characters go. The caret stands between two
// characters as a reader sees them (grapheme clusters: a letter with its
// accents, an emoji sequence, a flag are one). A tap on an enabled field
// gives it the focus (Window::focusedView) and puts the caret at the nearest
// cluster boundary; a drag selects from where it began to where it is.
// While it has the focus it shows the caret and the selection (a highlight
// behind the text, glyph by glyph where directions mix), takes typed text at
// the caret in place of the selection, and edits with the keys: Backspace
// and Delete remove the selection or else the character before or after the
// caret (Backspace only a cluster's last vowel sign or mark where
// backspaceOffset says so), Left and Right move over one character the way
// they point as the text is drawn (or to the selection's end on that side),
// Home and End (and Ctrl with them) go to the ends, their selecting forms
// (Shift) and Select All select, Copy, Cut and Paste go through the
// clipboard (ui::clipboard()). Return and Escape are told to the delegate
// and change nothing; other keys travel on along the chain.
//
// A text that reads right to left (its first strong character Hebrew or
// Arabic, say) stands at the field's right, as a desktop entry shows it.
//
// Text an input method is composing is shown at the caret, underlined, in
// place of the selection, and is no part of the text until it is typed.
//
// Every change of the text sends the value-changed event and tells the
// delegate; setText does neither. Text wider than the field scrolls so that
// the caret stays in view.
//
// Main thread only.

#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/color.h"
#include "platform/ui/control.h"
#include "platform/ui/text.h"
#include "platform/ui/text_editing.h"
#include "platform/ui/text_layout.h"

namespace ui {

class TextField;

// Every operation is optional.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual void textFieldDidChange(TextField&) {}
  virtual void textFieldDidReturn(TextField&) {}
  virtual void textFieldDidEscape(TextField&) {}
};

class TextField : public Control, public TextInputClient {
 public:
  static constexpr double kTextInset = 6;

  TextField();
  explicit TextField(const gfx::Rect& frame);
  ~TextField() override;

  const std::string& text() const { return editing_.text(); }
  // Cleaned as typed text is; the caret goes to the end, nothing is
  // selected and a composition ends.
  void setText(std::string_view text);
  size_t caretOffset() const { return editing_.caret(); }
  // Snapped back to the cluster boundary at or before `offset`; nothing
  // stays selected.
  void setCaretOffset(size_t offset);
  // The selection (empty: none), in text order; set, its ends are snapped
  // back to cluster boundaries and the caret stands at its end.
  TextRange selectedRange() const { return editing_.selection(); }
  void setSelectedRange(TextRange range);
  std::string selectedText() const { return std::string(editing_.selectedText()); }
  // What an input method is composing (empty: nothing).
  const std::string& markedText() const { return editing_.markedText(); }

  // Held weakly.
  void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

  // The system font at 15 points unless set.
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  // Black unless set.
  gfx::Color textColor() const { return textColor_; }
  void setTextColor(const gfx::Color& color);
  // RGB (0, 0.478, 1) unless set: the caret.
  gfx::Color tintColor() const { return tint_; }
  void setTintColor(const gfx::Color& color);

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  void didBecomeFirstResponder() override { setNeedsDisplay(); }
  void didResignFirstResponder() override;
  void setEnabled(bool enabled) override;

  void keyDown(Key key) override;
  void insertText(std::string_view utf8) override;
  void setMarkedText(std::string_view utf8, size_t cursor) override;
  gfx::Rect caretRect() const override;

  // The caret offset nearest to a point of the bounds.
  size_t caretOffsetAtPoint(gfx::Point point) const;

  bool beginTracking(const Touch& touch, const Event& event) override;
  bool continueTracking(const Touch& touch, const Event& event) override;
  void endTracking(const Touch& touch, const Event& event) override;
  void cancelTracking(const Event& event) override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  void setUp();
  void changed();
  // The text as shown (a composition in its place) laid out, kept until it
  // or the field's font or width changes.
  const TextLayout& layout() const;
  // Where the layout's box stands in the bounds: moved left (or right) as
  // far as keeps the caret inside the field.
  gfx::Point textOrigin() const;

  EditableText editing_;
  mutable TextLayout layout_;
  VerticalGoal goal_;
  SelectionDrag drag_;
  std::weak_ptr<TextFieldDelegate> delegate_;
  Font font_ = Font::systemFont(15);
  gfx::Color textColor_ = {0, 0, 0, 1};
  gfx::Color tint_ = gfx::Color::rgb(0, 0.478, 1);
};

}  // namespace ui
