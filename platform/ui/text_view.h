#pragma once
// ui::TextView: editable text of several lines with a caret, as a mail body
// is written.
//
// It edits as ui::TextField does (the same cleaning of what is set or typed,
// the caret between two clusters, the focus by a tap, a drag that selects,
// the selection drawn, Backspace, Delete, Left and Right, the selecting
// keys, Copy, Cut and Paste through the clipboard, a composition shown at
// the caret), except that the text keeps its line breaks and tabs: Return
// inserts a line break ("\n") at the caret, every other line break set,
// typed or pasted (a CR LF, a CR, U+2028, U+2029, U+0085) becomes one, and
// Home and End go to the ends of the caret's drawn line. Up and Down go to
// the line above or below, at the x the caret had when the first of them
// was pressed; Page Up and Page Down go as many lines as the view shows;
// Ctrl+Home and Ctrl+End go to the text's start and end; Shift with any of
// them selects. Each paragraph wraps at spaces to the width (a word wider
// than the width is broken, after a "/" where one fits, else between
// clusters) in its own direction, a right-to-left one standing at the
// right; a tab stands at a tab stop. The text scrolls up so that the
// caret's line stays in view. Escape is told to the delegate; other keys
// travel on along the chain.
//
// Every change of the text sends the value-changed event and tells the
// delegate; setText does neither.
//
// A change of the text, the caret, the selection or the composition draws
// again only the lines it alters (their ink, where it reaches past their
// boxes) and the marks that moved; a scroll, or a change of the font,
// colours, size or state, draws the whole view.
//
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/ui/control.h"
#include "platform/ui/text.h"
#include "platform/ui/text_editing.h"
#include "platform/ui/text_layout.h"

namespace ui {

class TextView;

// Every operation is optional.
class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual void textViewDidChange(TextView&) {}
  virtual void textViewDidEscape(TextView&) {}
};

class TextView : public Control, public TextInputClient {
 public:
  static constexpr double kTextInset = 6;

  TextView();
  explicit TextView(const gfx::Rect& frame);
  ~TextView() override;

  const std::string& text() const { return editing_.text(); }
  // Cleaned as typed text is; the caret goes to the end, nothing is
  // selected and a composition ends.
  void setText(std::string_view text);
  size_t caretOffset() const { return editing_.caret(); }
  // Snapped back to the cluster boundary at or before `offset`; nothing
  // stays selected.
  void setCaretOffset(size_t offset);
  // As the text field's.
  TextRange selectedRange() const { return editing_.selection(); }
  void setSelectedRange(TextRange range);
  std::string selectedText() const { return std::string(editing_.selectedText()); }
  const std::string& markedText() const { return editing_.markedText(); }

  // Held weakly.
  void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { delegate_ = delegate; }

  // The system font at 15 points unless set.
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  // Black unless set.
  void setTextColor(const gfx::Color& color);
  // RGB (0, 0.478, 1) unless set: the caret.
  void setTintColor(const gfx::Color& color);

  // The lines the text shows at the current width, as drawn (with a
  // composition in its place).
  std::vector<std::string> shownLines() const;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  void didBecomeFirstResponder() override { setNeedsDisplayCheck(); }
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

 protected:
  void willDisplay() override;

 private:
  // What the bitmap shows, to be compared with what a change would draw:
  // where the text stands, each line drawn (by its id, with the box its ink
  // takes in the bounds) and the marks beside the text.
  struct Shown {
    bool valid = false;
    gfx::Point origin;
    size_t firstLine = 0;
    struct Line {
      uint64_t id;
      gfx::Rect ink;
    };
    std::vector<Line> lines;
    EditableMarks marks;
  };
  void findShown(Shown& shown) const;
  // The bounds but the inset: what the text is cut to.
  gfx::Rect inside() const;

  // The text as shown (a composition in its place) laid out at the width,
  // kept until it or the view's font or width changes.
  const TextLayout& layout() const;
  // Where the layout's box stands in the bounds: moved up as far as keeps
  // the caret's line in view.
  gfx::Point textOrigin() const;
  void changed();

  EditableText editing_;
  mutable TextLayout layout_;
  VerticalGoal goal_;
  SelectionDrag drag_;
  std::weak_ptr<TextViewDelegate> delegate_;
  Font font_ = Font::systemFont(15);
  gfx::Color textColor_ = {0, 0, 0, 1};
  gfx::Color tint_ = gfx::Color::rgb(0, 0.478, 1);
  // What the bitmap shows, and what the redraw under way will show (found
  // in willDisplay, for draw).
  Shown shown_;
  Shown next_;
  bool nextFound_ = false;
};

}  // namespace ui
