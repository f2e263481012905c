#pragma once
// The process's one Pango font map and the interface faces found in it.
// Internal to the text layer.

#include <cairo.h>

#include <mutex>
#include <string>

#include "platform/ui/text.h"
#include "platform/ui/text_engine.h"

namespace ui::detail {

// Pango shapes every line at this size and the line is scaled to its own:
// unhinted, shaping scales in proportion, and Pango keeps the fonts it has
// looked up per size, so the many sizes of labels that shrink to fit their
// width would each cost fontconfig a search.
inline constexpr double kLayoutSize = 100;

// One of the interface faces: its own family at its own weight where that is
// installed, else the system's sans at the weight and width that look most
// like it (bold for a medium face, condensed for a condensed one). What
// fontconfig found for it is looked up the first time a text in it is
// measured or drawn (found()), not when a font of it is made: a start that
// draws no text before its first frame loads no text machinery.
struct FontFace {
  struct Request {
    PangoWeight weight;
    PangoStretch stretch;
  };
  FontFace(const char* n, const char* f, const char* fs, Request o, Request s)
      : name(n), family(f), families(fs), own(o), standIn(s), chosen(o) {}
  const std::string name;
  const char* const family;    // the face's own
  const char* const families;  // fontconfig's choice among them, in order
  const Request own;
  const Request standIn;
  mutable std::once_flag once;
  mutable Request chosen;       // own or standIn, once loaded
  mutable bool usable = false;  // false when fontconfig found no face at all
  mutable double ascender = 0;  // per point of size, of the face fontconfig chose
  mutable double descender = 0;
};

// The face with what fontconfig found for it, looked up on the first call.
const FontFace& found(const FontFace& face);

// A Pango width as a share of the normal width, in per cent.
int widthPercent(PangoStretch stretch);

struct FontAccess {
  static const FontFace& face(const Font& font) { return found(*font.face_); }
};

// One Pango font map and context for the process, used under one lock: Pango
// objects are not to be shared between threads unguarded, and one map lets
// the fonts loaded on any thread serve every other. Text takes little time,
// so threads seldom wait for it. Made on first use, once textEngine() has
// loaded; never destroyed, since text may be drawn until the process ends.
class Fonts {
 public:
  Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  std::mutex mutex;
  PangoContext* context() const { return context_; }
  PangoFontMap* map() const { return map_; }
  const cairo_font_options_t* options() const { return options_; }

 private:
  PangoFontMap* map_;
  PangoContext* context_;
  cairo_font_options_t* options_;
};
Fonts& fonts();

// A new description of the face at `size` points; the caller frees it.
PangoFontDescription* describe(const FontFace& face, double size);

// The cairo face of a font of the font map (a reference the caller drops),
// or null. Called under the font map's lock.
cairo_font_face_t* cairoFaceOf(PangoFont* font);

// A font's outlines and advances at exactly `size` points, unhinted.
class ScaledFont {
 public:
  // Cairo alone: made outside the font map's lock, so that no lock of
  // cairo's is ever taken inside it but Pango's own.
  ScaledFont(cairo_font_face_t* face, double size);
  ~ScaledFont();
  ScaledFont(const ScaledFont&) = delete;
  ScaledFont& operator=(const ScaledFont&) = delete;
  ScaledFont() = default;
  ScaledFont(ScaledFont&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
  ScaledFont& operator=(ScaledFont&& other) noexcept {
    std::swap(font_, other.font_);
    return *this;
  }

  cairo_scaled_font_t* get() const { return font_; }
  double advance(unsigned long glyph) const;

 private:
  cairo_scaled_font_t* font_ = nullptr;
};

}  // namespace ui::detail
