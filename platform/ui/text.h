#pragma once
// Fonts and single lines of text, measured and drawn with cairo and FreeType.
//
// Two typefaces are loaded, each straight from its file, so that the same
// build lays text out the same way on every machine whatever fontconfig
// would pick: Roboto Condensed Regular answers to "AvenirNextCondensed-Regular"
// (and is the system font), Roboto Medium to "Futura-Medium". Any other name
// falls back to Roboto Condensed Regular, logged once per name.
//
// Text is laid out without hinting: advances grow in proportion to the point
// size, so a measured width holds at every screen scale. There is no kerning
// and no shaping beyond one glyph per character, which is all the Latin labels
// of the editor need. Glyphs are drawn as filled outlines through the context's
// own path machinery, so the context's transform, clip, alpha, blend mode and
// shadow apply to text as to any other shape.
//
// Coordinates are points in the context's user space, y down. A line box is
// lineHeight() tall; its baseline lies ascender() below its top.
//
// Safe on any thread; a context is used by one thread at a time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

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

  // The name of the face in use ("AvenirNextCondensed-Regular" or
  // "Futura-Medium").
  const std::string& name() const;
  double pointSize() const { return size_; }
  Font withSize(double pointSize) const;

  // In points at this size; 0 when the font file could not be loaded.
  double ascender() const;   // above the baseline
  double descender() const;  // below the baseline, as a negative number
  double lineHeight() const { return ascender() - descender(); }

  // False when the face's file could not be loaded (logged once).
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
// Empty text measures (0, 0); text that is not valid UTF-8 measures (0, 0)
// with one log line.
gfx::Size measureText(std::string_view text, const Font& font);

// The text unchanged when it fits in `width`, else the longest start of it
// that fits with "…" added (just "…", or nothing, when even that is too wide).
std::string truncateTextToWidth(std::string_view text, const Font& font, double width);

// The text broken at "\n" and wrapped at spaces so that each line fits in
// `width`: a single word wider than the width is broken too, after a "/"
// where one fits (a path between its folders), else between characters.
// An empty text gives no lines.
std::vector<std::string> wrapTextToWidth(std::string_view text, const Font& font, double width);

// Draws one line with the top-left corner of its line box at `origin`.
void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, gfx::Point origin,
              const gfx::Color& color, const TextShadow* shadow = nullptr);

// Draws one line at the top of `rect`, placed across it by `alignment`. Text
// wider than the rectangle runs over its sides (centred text over both); it
// is neither wrapped nor cut here.
void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, const gfx::Rect& rect,
              TextAlignment alignment, const gfx::Color& color, const TextShadow* shadow = nullptr);

}  // namespace ui
