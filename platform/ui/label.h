#pragma once
// ui::Label: text in a view, one line unless told otherwise.
//
// The line is centred vertically in the bounds and placed across them by the
// alignment. A text wider than the bounds is first drawn smaller when
// adjustsFontSizeToFitWidth() is on (never below minimumScaleFactor() of the
// font's size), and whatever still does not fit loses its end to "…".
//
// With numberOfLines() other than 1 the text breaks at "\n" and wraps at
// spaces to the width (a word wider than the width is broken, after a "/"
// where one fits, else between characters); the block of lines is centred
// vertically, and a text with more lines than allowed loses the rest, its
// last shown line ending in "…". Font fitting applies to single lines only.
//
// The text shadow (textShadowColor(), textShadowOffset()) is drawn with the
// text; it is not the view's layer shadow (View::shadowColor()...), which the
// compositor draws around the whole view.
//
// Labels take no touches (user interaction is off) and are not opaque.
// Main thread only.

#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace ui {

class Label : public View {
 public:
  Label();
  explicit Label(const gfx::Rect& frame);
  ~Label() override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  // The system font at 17 points by default.
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  // Opaque black by default.
  gfx::Color textColor() const { return textColor_; }
  void setTextColor(const gfx::Color& color);
  // Drawn instead of textColor() while the label is highlighted (a selected
  // table row, say); clear (none: the text colour stays) by default.
  gfx::Color highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(const gfx::Color& color);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // Left by default.
  TextAlignment textAlignment() const { return alignment_; }
  // 1 by default; 0 allows any number of lines.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  void setTextAlignment(TextAlignment alignment);

  // Off by default.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  // 0..1 (clamped); 0, the default, lets the text shrink as far as it takes.
  double minimumScaleFactor() const { return minimumScale_; }
  void setMinimumScaleFactor(double scale);

  // Clear (no shadow) by default.
  gfx::Color textShadowColor() const { return shadow_.color; }
  void setTextShadowColor(const gfx::Color& color);
  // Points, +y down; (0, -1) by default.
  gfx::Size textShadowOffset() const { return shadow_.offset; }
  void setTextShadowOffset(gfx::Size offset);

  // The font the text is drawn in at the current width: font() unless
  // fitting had to shrink it.
  Font fittedFont() const;

  // The lines the text is drawn in at the current width.
  std::vector<std::string> shownLines() const;

  // The measured size of the text in font(), rounded up to whole points;
  // (0, 0) for no text. Several lines: the widest line by their total
  // height, wrapped to the given width.
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  void setUp();

  std::string text_;
  Font font_;
  gfx::Color textColor_ = {0, 0, 0, 1};
  gfx::Color highlightedTextColor_ = gfx::Color::clear();
  bool highlighted_ = false;
  int numberOfLines_ = 1;
  TextAlignment alignment_ = TextAlignment::Left;
  bool adjustsFontSize_ = false;
  double minimumScale_ = 0;
  TextShadow shadow_{gfx::Color::clear(), {0, -1}, 0};
};

}  // namespace ui
