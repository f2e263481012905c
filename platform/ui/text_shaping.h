#pragma once
// What Pango makes of one line of shown text, kept for the next time the same
// text is laid out in the same face. Internal to the text layer.

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui::detail {

struct FontFace;

// One line of shown text shaped at kLayoutSize; any size scales it.
struct Shaping {
  struct Glyph {
    unsigned long glyph;
    int width, xOffset, yOffset;  // Pango units at kLayoutSize
    size_t font;                  // index into fonts
    bool unknown, real;
    size_t start;  // the first byte of its cluster
    bool sameCluster, rightToLeft;
  };
  struct Run {
    size_t start, end;  // bytes
    size_t glyphEnd;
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

  std::vector<Glyph> glyphs;
  std::vector<Run> runs;
  std::vector<Face> fonts;
};

// The shaping of `shown` (valid UTF-8 without control characters) in `face`,
// from the cache when the same text was shaped in it lately. Takes the font
// map's lock.
std::shared_ptr<const Shaping> shapingOf(const FontFace& face, std::string_view shown);

}  // namespace ui::detail
