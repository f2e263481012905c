#pragma once
// ui::TextLayout: text laid out in a font, kept while it is unchanged, and
// where its caret and selection stand: what the text field and the text view
// draw and edit by.
//
// Every line break (text_lines.h) starts a paragraph, and each paragraph
// reads in the direction of its first strong character (one with none reads
// left to right). With `wraps`, a paragraph breaks into lines of the width as
// wrapTextToWidth breaks it; without, it is one line however long. A
// left-to-right line starts at the box's left edge, a right-to-left one ends
// at its right edge (a desktop text view's natural alignment), where a line
// wider than the box starts left of the box. Lines stand
// font.lineHeight() apart, the first line's box at y = 0.
//
// Byte offsets are into the text as given, whatever it holds (a control
// character shows as a space; a tab as a tab stop when `tabs`). The caret,
// its moves and the selection's shape are Pango's: the caret stands only at
// Pango's cursor positions, moves as the text is drawn, and a selection
// across a change of direction covers its characters' glyphs, in as many
// pieces as they take.
//
// A paragraph is laid out once for each change of it (Pango shapes it whole,
// then once more in its lines when it wraps): the caret's questions ask what
// is kept, and text before and after a change is kept as it was. So that a
// view can draw again only the lines a change alters, each line carries an
// id that stays with it while it is drawn alike.
//
// Main thread only (one layout is used by one thread at a time).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/text.h"

namespace gfx {
class BitmapContext;
}

namespace ui {

class TextLayout {
 public:
  TextLayout();
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Lays out `text`, keeping whatever paragraphs are as they were.
  void setText(std::string_view text, const Font& font, double width, bool wraps, bool tabs);

  const std::string& text() const { return text_; }
  const Font& font() const { return font_; }
  double width() const { return width_; }
  double lineHeight() const { return font_.lineHeight(); }

  size_t lineCount() const;
  // Line `line`'s bytes [start, end) (without the space it broke at) and the
  // byte its next line starts at.
  struct LineRange {
    size_t start, end, next;
  };
  LineRange lineRange(size_t line) const;
  bool isRightToLeft(size_t line) const;
  // The line's left edge and width, in points of the box.
  double lineLeft(size_t line) const;
  double lineWidth(size_t line) const;
  // The line a caret before `offset` is drawn on (at a line's start when it
  // is also the end of the line before, as in a word broken across lines).
  size_t lineOf(size_t offset) const;

  // Where the caret before `offset` is drawn: its x in the box (the strong
  // caret, where text of the paragraph's direction would be typed) and its
  // line.
  double caretX(size_t offset) const;

  // The cursor position Pango puts a click at, x in the box, on `line`.
  size_t offsetAt(size_t line, double x) const;
  // The same at a point of the box (the nearest line to its y).
  size_t offsetAtPoint(gfx::Point point) const;

  // The cursor position one step from `offset` to the left (direction < 0)
  // or the right as the text is drawn, on to the line above or below past a
  // line's end; `offset` itself at either end of the text.
  size_t moveVisually(size_t offset, int direction) const;

  // The pieces of the lines that [start, end) covers: each a line and the
  // x of its left and right ends, from left to right on each line. A range
  // that goes on past a line's end (its break included) takes `pastEnd`
  // points more there, at the side the line ends on, so that an empty line
  // in it shows.
  struct Span {
    size_t line;
    double x0, x1;
  };
  std::vector<Span> rangeSpans(size_t start, size_t end, double pastEnd = 0) const;

  // What the line draws: two lines of one id, at one place, draw the same
  // pixels (the same glyphs of the same fonts at the same places from the
  // same left edge). A line keeps its id across changes of the text that
  // leave it drawn alike, whether it moved or not; a line that draws
  // otherwise takes a new one. Ids are never reused: where a line's place
  // shows the same id before and after a change, it is drawn as it was.
  uint64_t lineId(size_t line) const;
  // A box, in points of the layout's box, that holds every pixel draw()
  // paints of the line; empty for a line that paints none. Glyphs may reach
  // past the line's own box (an accent stacked high, a mark far below).
  gfx::Rect lineInk(size_t line) const;

  // The lines [first, end) whose boxes meet `visible`, the box's top-left at
  // `origin`: those draw() draws.
  struct ShownLines {
    size_t first, end;
  };
  ShownLines linesMeeting(gfx::Point origin, const gfx::Rect& visible) const;

  // Draws the lines whose boxes meet `visible` (in the context's space),
  // the box's top-left at `origin`; of a line far longer than the box, only
  // the glyphs near `visible`. With `area`, only those of them whose ink
  // (lineInk) reaches it: what draws a part of a bitmap again, cut to that
  // part.
  void draw(gfx::BitmapContext& context, gfx::Point origin, const gfx::Color& color, const gfx::Rect& visible,
            const gfx::Rect* area = nullptr) const;

  // Test hook: the lines draw() has drawn on this thread.
  static uint64_t drawnLineCount();

 private:
  struct Paragraph;
  struct Place {
    size_t paragraph;
    size_t line;  // in the paragraph
  };
  static std::unique_ptr<Paragraph> layOut(std::string_view text, const Font& font, double width, bool wraps,
                                           bool tabs);
  Place placeOfLine(size_t line) const;
  size_t paragraphOf(size_t offset) const;
  // The lines of the paragraphs laid out again from `first` to `end` take
  // the ids (and what is known of their ink) of the lines that stood at
  // their places in the layout before, `oldParagraphs` from line by line
  // `oldFirstLines`, where they are drawn alike.
  void keepLineIds(size_t first, size_t end, const std::vector<const Paragraph*>& oldParagraphs,
                   const std::vector<size_t>& oldFirstLines);

  std::string text_;
  Font font_;
  double width_ = 0;
  bool wraps_ = false;
  bool tabs_ = false;
  std::vector<std::unique_ptr<Paragraph>> paragraphs_;
  std::vector<size_t> firstLines_;  // of each paragraph, and the count after the last
  // The carets last asked for: a view asks for the same one several times
  // a frame, and Pango's answer costs the length of its line.
  struct KnownCaret {
    size_t offset;
    double x;
  };
  mutable std::vector<KnownCaret> knownCarets_;
};

}  // namespace ui
