#pragma once
// What Pango makes of a paragraph of shown text: its lines, their glyphs in
// visual order and the fonts they come from. A paragraph a label or a
// measurement asks for is kept for the next time the same text is laid out
// in the same face; a view that edits text keeps its own, with the Pango
// layout itself for its caret. Internal to the text layer.

#include <cairo.h>
#include <pango/pango-layout.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui::detail {

struct FontFace;

// One paragraph shaped at `layoutSize` points; any size scales it. The
// paragraph reads in the direction of its first strong character (one with
// none reads left to right), and breaks into lines only where it holds a
// line separator (U+2028): it is never wrapped to a width here.
struct Shaping {
  struct Glyph {
    unsigned long glyph;
    int width, xOffset, yOffset;  // Pango units at layoutSize
    size_t font;                  // index into fonts
    bool unknown, real;
    size_t start;  // the first byte of its cluster
    bool rightToLeft;
  };
  struct Run {
    size_t start;  // its first byte
    size_t glyphEnd;
  };
  // Runs in visual order up to runEnd; bytes [start, end) of the text, the
  // separator that ends it included.
  struct Line {
    size_t start, end;
    size_t runEnd;
    PangoLayoutLine* pango;  // while the layout is kept, else null
  };
  struct Face {
    cairo_font_face_t* face;  // a reference of its own
    // Glyphs in colours of their own (a colour emoji font's: pictures,
    // coloured layers or SVG), which cairo draws as the font has them.
    bool colour;
    std::string family;
    int weight;  // 400 regular, 700 bold
    int width;   // per cent of the normal width: 75 condensed
  };

  Shaping() = default;
  Shaping(const Shaping&) = delete;
  Shaping& operator=(const Shaping&) = delete;
  ~Shaping();

  // The size Pango shaped at: kLayoutSize, or less for a text so long that
  // its width in Pango's units would not fit in an int.
  double layoutSize = 0;
  bool rightToLeft = false;
  std::vector<Glyph> glyphs;
  std::vector<Run> runs;
  std::vector<Line> lines;
  std::vector<Face> fonts;
  // The byte offsets where a caret may stand (Pango's cursor positions), 0
  // and the text's size included, ascending.
  std::vector<size_t> cursorPositions;
  // The layout, for the caret's questions; kept only when asked for. Used
  // under the font map's lock.
  PangoLayout* layout = nullptr;

  // About what this holds, for the cache's bound.
  size_t bytes() const;
  // The glyphs of line `line`: [first, end) of `glyphs`.
  struct GlyphRange {
    size_t first, end;
  };
  GlyphRange lineGlyphs(size_t line) const;
};

// The shaping of `shown` (valid UTF-8 without control characters: one line)
// in `face`, from the cache when the same text was shaped in it lately.
// Takes the font map's lock.
std::shared_ptr<const Shaping> shapingOf(const FontFace& face, std::string_view shown);

// A shaping of its own of `text` (valid UTF-8 whose only control characters
// are tabs, shown at tab stops every eight spaces, and whose lines are
// separated by U+2028), with its Pango layout kept when asked. Each line of
// the layout starts at its left edge, whichever way it reads. Takes the font
// map's lock.
std::shared_ptr<const Shaping> shapeAlone(const FontFace& face, std::string_view text, bool keepLayout);

// The direction of the first character of the text that has a strong one
// (Latin, Hebrew, Arabic...), as Pango takes a paragraph's: true for right
// to left; left to right when none has.
bool startsRightToLeft(std::string_view text);

// The distance between tab stops, in points at 1 point of size.
double tabStopPerPoint(const FontFace& face);

// U+2028, which ends a line inside a paragraph.
inline constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";

}  // namespace ui::detail
