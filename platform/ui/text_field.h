#pragma once
// ui::TextField: one line of editable text with a caret.
//
// The text is always valid UTF-8: what is set or typed loses its broken
// bytes and its control characters. The caret is a byte offset that always
// stands between two characters (code points). A tap on an enabled field
// gives it the focus (Window::focusedView) and puts the caret at the nearest
// character boundary; while it has the focus it shows the caret, takes typed
// text at the caret, and edits with the keys: Backspace and Delete remove
// the character before and after the caret, Left and Right move over one
// character, Home and End go to the ends. Return and Escape are told to the
// delegate and change nothing; other keys travel on along the chain.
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

class TextField : public Control {
 public:
  static constexpr double kTextInset = 6;

  TextField();
  explicit TextField(const gfx::Rect& frame);
  ~TextField() override;

  const std::string& text() const { return text_; }
  // Cleaned as typed text is; the caret goes to the end.
  void setText(std::string_view text);
  size_t caretOffset() const { return caret_; }
  // Snapped back to the character boundary at or before `offset`.
  void setCaretOffset(size_t offset);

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
  void didResignFirstResponder() override { setNeedsDisplay(); }
  void setEnabled(bool enabled) override;

  void keyDown(Key key) override;
  void insertText(std::string_view utf8) override;

  // The caret offset nearest to a point of the bounds.
  size_t caretOffsetAtPoint(gfx::Point point) const;

  void endTracking(const Touch& touch, const Event& event) override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  void setUp();
  void changed();
  // How far the text is moved left to keep the caret inside the field.
  double scrollOffset() const;

  std::string text_;
  size_t caret_ = 0;
  std::weak_ptr<TextFieldDelegate> delegate_;
  Font font_ = Font::systemFont(15);
  gfx::Color textColor_ = {0, 0, 0, 1};
  gfx::Color tint_ = gfx::Color::rgb(0, 0.478, 1);
};

}  // namespace ui
