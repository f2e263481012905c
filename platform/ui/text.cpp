#include "platform/ui/text.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/path.h"

namespace ui {
namespace detail {

struct FontFace {
  FontFace(const char* n, const char* p) : name(n), path(p) {}
  const std::string name;
  const char* const path;
  std::once_flag once;
  cairo_font_face_t* cairoFace = nullptr;  // null when the file could not be loaded
  double ascender = 0;                      // per point of size
  double descender = 0;
};

struct FontAccess {
  static const FontFace* face(const Font& font) { return font.face_; }
};

}  // namespace detail

namespace {

using detail::FontFace;

constexpr const char* kCondensedName = "AvenirNextCondensed-Regular";
constexpr const char* kMediumName = "Futura-Medium";
constexpr const char* kCondensedPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Regular.ttf";
constexpr const char* kMediumPath = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf";
constexpr double kSystemFontSize = 17;
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

// FreeType's library object is not safe for concurrent face creation.
std::mutex& freetypeMutex() {
  static std::mutex mutex;
  return mutex;
}

FT_Library freetype() {
  // Lives as long as the process: the faces made from it are never released.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
      fnd::log("text: FreeType could not be initialised");
      return FT_Library{nullptr};
    }
    return lib;
  }();
  return library;
}

void loadFace(FontFace& face) {
  std::lock_guard<std::mutex> lock(freetypeMutex());
  FT_Library library = freetype();
  if (!library) return;
  FT_Face ftFace = nullptr;
  if (FT_New_Face(library, face.path, 0, &ftFace) != 0) {
    fnd::logf("text: cannot load the font file %s (package fonts-roboto-unhinted)", face.path);
    return;
  }
  if (ftFace->units_per_EM == 0 || !FT_IS_SCALABLE(ftFace)) {
    fnd::logf("text: the font file %s has no scalable outlines", face.path);
    FT_Done_Face(ftFace);
    return;
  }
  // Unhinted outlines keep advances proportional to the size.
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(ftFace, FT_LOAD_NO_HINTING);
  if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS) {
    fnd::logf("text: cairo cannot use the font file %s", face.path);
    cairo_font_face_destroy(cairoFace);
    FT_Done_Face(ftFace);
    return;
  }
  const double em = double(ftFace->units_per_EM);
  face.ascender = double(ftFace->ascender) / em;
  face.descender = double(ftFace->descender) / em;
  face.cairoFace = cairoFace;
}

FontFace& faceNamed(std::string_view name) {
  static FontFace condensed(kCondensedName, kCondensedPath);
  static FontFace medium(kMediumName, kMediumPath);
  FontFace& face = name == kMediumName ? medium : condensed;
  std::call_once(face.once, [&face] { loadFace(face); });
  return face;
}

void noteUnknownName(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> reported;
  std::lock_guard<std::mutex> lock(mutex);
  if (reported.count(name)) return;
  reported.emplace(name);
  fnd::logf("text: no font named \"%.*s\"; using %s", int(name.size()), name.data(), kCondensedName);
}

double saneSize(double size) {
  if (std::isfinite(size) && size >= 0) return size;
  fnd::log("text: a font size must be a number of 0 or more; 0 is used");
  return 0;
}

// ---- Layout with cairo

class ScaledFont {
 public:
  explicit ScaledFont(const Font& font) {
    const FontFace* face = detail::FontAccess::face(font);
    if (!face->cairoFace || !(font.pointSize() > 0)) return;
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, font.pointSize(), font.pointSize());
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    font_ = cairo_scaled_font_create(face->cairoFace, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(font_) != CAIRO_STATUS_SUCCESS) {
      fnd::logf("text: cairo cannot scale the font to %g points", font.pointSize());
      cairo_scaled_font_destroy(font_);
      font_ = nullptr;
    }
  }
  ~ScaledFont() {
    if (font_) cairo_scaled_font_destroy(font_);
  }
  ScaledFont(const ScaledFont&) = delete;
  ScaledFont& operator=(const ScaledFont&) = delete;

  cairo_scaled_font_t* get() const { return font_; }

 private:
  cairo_scaled_font_t* font_ = nullptr;
};

// The glyphs of one line with its baseline origin at (x, y).
struct Line {
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() {
    if (glyphs) cairo_glyph_free(glyphs);
    if (clusters) cairo_text_cluster_free(clusters);
  }

  cairo_glyph_t* glyphs = nullptr;
  int glyphCount = 0;
  cairo_text_cluster_t* clusters = nullptr;
  int clusterCount = 0;
  double originX = 0;
  double width = 0;
};

// False for nothing to lay out: an empty text, an unusable font, or a text
// that is not UTF-8 (logged).
bool layOut(const ScaledFont& font, std::string_view text, double x, double y, Line& line) {
  if (text.empty() || !font.get()) return false;
  if (text.size() > size_t(INT32_MAX)) {
    fnd::log("text: the text is too long to lay out");
    return false;
  }
  cairo_text_cluster_flags_t flags{};
  const cairo_status_t status =
      cairo_scaled_font_text_to_glyphs(font.get(), x, y, text.data(), int(text.size()), &line.glyphs,
                                       &line.glyphCount, &line.clusters, &line.clusterCount, &flags);
  if (status != CAIRO_STATUS_SUCCESS) {
    fnd::logf("text: cannot lay out the text: %s", cairo_status_to_string(status));
    return false;
  }
  line.originX = x;
  if (line.glyphCount > 0) {
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font.get(), line.glyphs, line.glyphCount, &extents);
    line.width = extents.x_advance;
  }
  return line.glyphCount > 0;
}

gfx::Path outlineOf(const ScaledFont& font, const Line& line) {
  gfx::Path result;
  // Glyph outlines are only handed out through a cairo context. Its surface
  // must be unbounded: cairo drops glyphs that lie far outside a bounded one.
  cairo_surface_t* scratch = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
  cairo_t* cr = cairo_create(scratch);
  cairo_set_scaled_font(cr, font.get());
  cairo_glyph_path(cr, line.glyphs, line.glyphCount);
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t* d = &path->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: result.moveTo({d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_LINE_TO: result.lineTo({d[1].point.x, d[1].point.y}); break;
        case CAIRO_PATH_CURVE_TO:
          result.curveTo({d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, {d[3].point.x, d[3].point.y});
          break;
        case CAIRO_PATH_CLOSE_PATH: result.closeSubpath(); break;
      }
    }
  } else {
    fnd::logf("text: cannot outline the glyphs: %s", cairo_status_to_string(path->status));
  }
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return result;
}

void fillOutline(gfx::BitmapContext& context, const gfx::Path& outline, const gfx::Color& color,
                 const TextShadow* shadow) {
  if (outline.isEmpty()) return;
  context.saveGState();
  context.setFillColor(color);
  if (shadow && shadow->color.a > 0) {
    // The context takes shadow geometry in device pixels.
    const gfx::AffineTransform ctm = context.ctm();
    const double scale = std::sqrt(std::fabs(ctm.determinant()));
    context.setShadow(ctm.apply(shadow->offset), std::max(0.0, shadow->blur) * scale, shadow->color);
  }
  context.beginPath();
  context.addPath(outline);
  context.fillPath(gfx::FillRule::NonZero);
  context.restoreGState();
}

}  // namespace

// ---- Font

Font::Font() : Font(&faceNamed(kCondensedName), kSystemFontSize) {}

Font Font::named(std::string_view name, double pointSize) {
  if (name != kCondensedName && name != kMediumName) noteUnknownName(name);
  return Font(&faceNamed(name), saneSize(pointSize));
}

Font Font::systemFont(double pointSize) { return Font(&faceNamed(kCondensedName), saneSize(pointSize)); }

const std::string& Font::name() const { return face_->name; }

Font Font::withSize(double pointSize) const { return Font(face_, saneSize(pointSize)); }

double Font::ascender() const { return face_->ascender * size_; }
double Font::descender() const { return face_->descender * size_; }
bool Font::isUsable() const { return face_->cairoFace != nullptr; }

// ---- Text

gfx::Size measureText(std::string_view text, const Font& font) {
  ScaledFont scaled(font);
  Line line;
  if (!layOut(scaled, text, 0, 0, line)) return {0, 0};
  return {line.width, font.lineHeight()};
}

std::string truncateTextToWidth(std::string_view text, const Font& font, double width) {
  constexpr double kSlack = 1e-9;
  ScaledFont scaled(font);
  Line line;
  if (!layOut(scaled, text, 0, 0, line)) return std::string(text);
  if (line.width <= width + kSlack) return std::string(text);
  const double ellipsis = measureText(kEllipsis, font).width;
  if (ellipsis > width + kSlack) return {};
  // Walk the clusters while the start, with the ellipsis, still fits.
  size_t bytes = 0;
  int glyph = 0;
  for (int c = 0; c < line.clusterCount; ++c) {
    const int next = glyph + line.clusters[c].num_glyphs;
    const double end = next < line.glyphCount ? line.glyphs[next].x - line.originX : line.width;
    if (end + ellipsis > width + kSlack) break;
    bytes += size_t(line.clusters[c].num_bytes);
    glyph = next;
  }
  std::string result(text.substr(0, bytes));
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result + kEllipsis;
}

namespace {

// The start of `word` that fits in `width`: up to and with its last "/"
// that fits (a folder's path breaks between its folders), else as many
// whole characters as fit, and never less than one character.
size_t fittingStartOfWord(std::string_view word, const Font& font, double width) {
  size_t fits = 0;
  size_t slash = 0;
  for (size_t end = 1; end <= word.size(); ++end) {
    // Whole UTF-8 characters only: a continuation byte never ends a piece.
    if (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) continue;
    if (measureText(word.substr(0, end), font).width > width) break;
    fits = end;
    if (word[end - 1] == '/') slash = end;
  }
  if (slash > 0 && fits < word.size()) return slash;
  if (fits > 0) return fits;
  size_t one = 1;
  while (one < word.size() && (static_cast<unsigned char>(word[one]) & 0xC0) == 0x80) ++one;
  return one;
}

}  // namespace

std::vector<std::string> wrapTextToWidth(std::string_view text, const Font& font, double width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view paragraph = text.substr(start, end - start);
    std::string line;
    size_t word = 0;
    while (word <= paragraph.size()) {
      size_t space = paragraph.find(' ', word);
      if (space == std::string_view::npos) space = paragraph.size();
      std::string_view piece = paragraph.substr(word, space - word);
      std::string candidate = line.empty() ? std::string(piece) : line + " " + std::string(piece);
      if (!line.empty() && measureText(candidate, font).width > width) {
        lines.push_back(std::move(line));
        candidate = std::string(piece);
      }
      // A word wider than a line (a long folder's path) is broken rather
      // than run over the edge, where it could not be read.
      while (candidate.size() == piece.size() && !piece.empty() && measureText(piece, font).width > width) {
        const size_t cut = fittingStartOfWord(piece, font, width);
        if (cut >= piece.size()) break;
        lines.emplace_back(piece.substr(0, cut));
        piece.remove_prefix(cut);
        candidate = std::string(piece);
      }
      line = std::move(candidate);
      word = space + 1;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, gfx::Point origin,
              const gfx::Color& color, const TextShadow* shadow) {
  ScaledFont scaled(font);
  Line line;
  if (!layOut(scaled, text, origin.x, origin.y + font.ascender(), line)) return;
  fillOutline(context, outlineOf(scaled, line), color, shadow);
}

void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, const gfx::Rect& rect,
              TextAlignment alignment, const gfx::Color& color, const TextShadow* shadow) {
  ScaledFont scaled(font);
  Line line;
  if (!layOut(scaled, text, rect.minX(), rect.minY() + font.ascender(), line)) return;
  double shift = 0;
  if (alignment == TextAlignment::Center) shift = (rect.width() - line.width) / 2;
  if (alignment == TextAlignment::Right) shift = rect.width() - line.width;
  for (int i = 0; i < line.glyphCount; ++i) line.glyphs[i].x += shift;
  fillOutline(context, outlineOf(scaled, line), color, shadow);
}

}  // namespace ui
