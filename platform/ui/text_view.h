#pragma once
// ui::TextView: editable text of several lines with a caret, as a mail body
// is written.
//
// It edits as ui::TextField does (the same cleaning of what is set or typed,
// the caret between two characters, the focus by a tap, Backspace, Delete,
// Left and Right), except that the text keeps its line breaks: Return
// inserts one at the caret, a pasted CR LF or CR becomes one, and Home and
// End go to the ends of the caret's line. The text wraps at spaces to the
// width (a word wider than the width is broken between characters) and
// scrolls up so that the caret's line stays in view. Escape is told to the
// delegate; other keys travel on along the chain.
//
// Every change of the text sends the value-changed event and tells the
// delegate; setText does neither.
//
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/ui/control.h"
#include "platform/ui/text.h"

namespace ui {

class TextView;

// Every operation is optional.
class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual void textViewDidChange(TextView&) {}
  virtual void textViewDidEscape(TextView&) {}
};

class TextView : public Control {
 public:
  static constexpr double kTextInset = 6;

  TextView();
  explicit TextView(const gfx::Rect& frame);
  ~TextView() override;

  const std::string& text() const { return text_; }
  // Cleaned as typed text is; the caret goes to the end.
  void setText(std::string_view text);
  size_t caretOffset() const { return caret_; }
  // Snapped back to the character boundary at or before `offset`.
  void setCaretOffset(size_t offset);

  // Held weakly.
  void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { delegate_ = delegate; }

  // The system font at 15 points unless set.
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  // Black unless set.
  void setTextColor(const gfx::Color& color);
  // RGB (0, 0.478, 1) unless set: the caret.
  void setTintColor(const gfx::Color& color);

  // The lines the text shows at the current width, as drawn.
  std::vector<std::string> shownLines() const;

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
  // One shown line: the bytes [start, end) of the text.
  struct Line {
    size_t start;
    size_t end;
  };
  std::vector<Line> layOutLines() const;
  // The line the caret stands on.
  size_t caretLine(const std::vector<Line>& lines) const;
  // How far the text is moved up to keep the caret's line inside the view.
  double scrollOffset(const std::vector<Line>& lines) const;
  void edit(size_t start, size_t end, std::string_view replacement);

  std::string text_;
  size_t caret_ = 0;
  std::weak_ptr<TextViewDelegate> delegate_;
  Font font_ = Font::systemFont(15);
  gfx::Color textColor_ = {0, 0, 0, 1};
  gfx::Color tint_ = gfx::Color::rgb(0, 0.478, 1);
};

}  // namespace ui
