#pragma once
// Fonts and single lines of text, laid out by Pango and drawn through a
// bitmap context (text_layout.h lays out text of several lines, with its
// caret).
//
// The two interface faces are asked of fontconfig by family and weight:
// Roboto Condensed answers to "AvenirNextCondensed-Regular" (and is the
// system font), Roboto Medium to "Futura-Medium". Where a family is not
// installed the system's sans stands in, condensed for the one (DejaVu Sans
// Condensed, say) and bold or semibold for the other, so that the two still
// differ as they should. Any other name gets the system font, logged once
// per name. A character the face lacks is drawn from whichever installed
// font has it, and HarfBuzz shapes every script: Arabic joined, Devanagari
// in its clusters, an emoji sequence (a family, a flag, a skin tone) as the
// font's one glyph. A paragraph reads in the direction of its first strong
// character (a Hebrew or Arabic name right to left, its full stop at its
// left; a message that starts in Latin left to right, a name it quotes
// keeping its order inside it), and mixed directions keep their order
// within it.
//
// Any bytes can be drawn: a byte that is not part of valid UTF-8 (a file
// name from an older system) shows as U+FFFD, a control character as a space.
//
// Text is laid out without hinting, and Latin, Greek and Cyrillic without
// kerning or ligatures, so advances grow in proportion to the point size and
// a measured width holds at every screen scale. Glyphs are drawn as filled outlines through the
// context's own path machinery, so the context's transform, clip, alpha,
// blend mode and shadow apply to text as to any other shape. A colour font's
// glyphs (an emoji font's pictures, coloured layers or SVG) are drawn by
// cairo as the font has them, in their own colours where cairo can paint
// them (pictures always; layers and SVG from cairo 1.18), in the same shape
// under the same state. A character no font has shows as an empty box
// within the line.
//
// Coordinates are points in the context's user space, y down. A line box is
// lineHeight() tall; its baseline lies ascender() below its top, whatever
// fonts the line falls back to.
//
// Behind this header, one job to a file: text_engine (the libraries, loaded
// on first use), text_fonts (the font map and the faces), text_shaping (what
// Pango makes of a paragraph, kept), text_line (glyphs placed on a line),
// text_glyphs (drawing them), text_caret (where a caret may stand),
// text_wrap (where lines break at a width, and cutting to one), text_lines
// (line breaks and shown text) and text_layout (paragraphs in their lines,
// with the caret's places and moves).
//
// Safe on any thread: Pango's fonts are shared under one lock, held while a
// line is shaped; a context is used by one thread at a time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/text_lines.h"

namespace gfx {
class BitmapContext;
}

namespace ui {

namespace detail {
struct FontFace;
struct FontAccess;
}  // namespace detail

class Font {
 public:
  // The system font at 17 points.
  Font();
  // The font of that name at `pointSize` points (an unknown name gets the
  // system face). A size that is negative or not a number counts as 0
  // (logged): such a font measures nothing and draws nothing.
  static Font named(std::string_view name, double pointSize);
  static Font systemFont(double pointSize);

  // The name the face answers to ("AvenirNextCondensed-Regular" or
  // "Futura-Medium"), whichever family fontconfig found for it.
  const std::string& name() const;
  double pointSize() const { return size_; }
  Font withSize(double pointSize) const;

  // In points at this size, from the face fontconfig found; 0 when it found
  // none.
  double ascender() const;   // above the baseline
  double descender() const;  // below the baseline, as a negative number
  double lineHeight() const { return ascender() - descender(); }

  // False when fontconfig found no face at all (logged once).
  bool isUsable() const;

  friend bool operator==(const Font& a, const Font& b) { return a.face_ == b.face_ && a.size_ == b.size_; }

 private:
  friend struct detail::FontAccess;
  Font(const detail::FontFace* face, double size) : face_(face), size_(size) {}

  const detail::FontFace* face_;  // one of the process-wide faces, never released
  double size_;
};

enum class TextAlignment { Left, Center, Right };

// A shadow under drawn text: offset in points (+y down), blur radius in
// points.
struct TextShadow {
  gfx::Color color = {0, 0, 0, 1.0 / 3.0};
  gfx::Size offset = {0, -1};
  double blur = 0;
};

// The size of one line of text: the sum of the advances by the line height.
// Empty text measures (0, 0). Line breaks in it count as spaces.
gfx::Size measureText(std::string_view text, const Font& font);

// The text unchanged when it fits in `width`, else the longest start of it
// that fits, cut between grapheme clusters, with "…" added (just "…", or
// nothing, when even that is too wide). The "…" reads in the text's
// direction: a right-to-left name ends in it at its left.
std::string truncateTextToWidth(std::string_view text, const Font& font, double width);

// The text broken at every line break (see textLines) and wrapped at spaces
// so that each line fits in `width`: a single word wider than the width is
// broken too, after a "/" where one fits (a path between its folders), else
// between grapheme clusters. The lines are shown text (see shownText),
// wrapped within their paragraph's direction: a line that would take
// another direction drawn alone (a right-to-left paragraph's line that
// starts with a Latin word) starts with a mark of its paragraph's (U+200F,
// or U+200E), so that drawn alone it reads as in its paragraph. An empty
// text gives no lines.
std::vector<std::string> wrapTextToWidth(std::string_view text, const Font& font, double width);

// Draws one line with the top-left corner of its line box at `origin`.
void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, gfx::Point origin,
              const gfx::Color& color, const TextShadow* shadow = nullptr);

// Draws one line at the top of `rect`, placed across it by `alignment`. Text
// wider than the rectangle runs over its sides (centred text over both); it
// is neither wrapped nor cut here.
void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, const gfx::Rect& rect,
              TextAlignment alignment, const gfx::Color& color, const TextShadow* shadow = nullptr);

// The byte offsets where a caret may stand: the grapheme-cluster boundaries
// (a letter with its combining marks, an emoji sequence, a Hangul syllable
// are one cluster), 0 and text.size() included, in increasing order.
std::vector<size_t> cursorPositions(std::string_view text);

// Where Backspace at the cursor position `byteIndex` deletes back to: in a
// cluster whose last character Pango lets Backspace take alone (a
// Devanagari vowel sign or virama, an Arabic vowel mark), the start of that
// character; elsewhere (a letter with its accents, an emoji sequence, a
// flag) the cluster's start.
size_t backspaceOffset(std::string_view text, size_t byteIndex);

// Starts loading the fonts and the layout machinery on a thread of its own
// and returns at once: fontconfig's first load takes tens of milliseconds,
// which the first text drawn then need not wait for. The end of the process
// does not wait for the rest of it: it stops after the step it is in (a few
// milliseconds). Later calls do nothing. Without it, the first text measured
// or drawn loads what it needs; making a font loads nothing.
void warmUpText();

// What the layout made of one line, for tests: its glyphs, how many of
// them no installed font has (drawn as a box) and how many come from a
// colour font (drawn in their own colours), and each run's font in visual
// order: its family, weight (400 regular, 700 bold) and width (per cent of
// the normal width).
struct LineInspection {
  int glyphs = 0;
  int unknownGlyphs = 0;
  int colourGlyphs = 0;
  std::vector<std::string> families;
  std::vector<int> weights;
  std::vector<int> widths;
};
LineInspection inspectLine(std::string_view text, const Font& font);

}  // namespace ui
