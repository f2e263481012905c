#include "platform/ui/text.h"

#include <cairo.h>
#include <dlfcn.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/path.h"

namespace ui {
namespace detail {

struct FontFace {
  FontFace(const char* n, const char* f, PangoWeight w) : name(n), families(f), weight(w) {}
  const std::string name;
  const char* const families;  // fontconfig's choice among them, in order
  const PangoWeight weight;
  std::once_flag once;
  bool usable = false;   // false when fontconfig found no face at all
  double ascender = 0;   // per point of size, of the face fontconfig chose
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
constexpr double kSystemFontSize = 17;
// Pango shapes every line at this size and the line is scaled to its own:
// unhinted, shaping scales in proportion, and Pango keeps the fonts it has
// looked up per size, so the many sizes of labels that shrink to fit their
// width would each cost fontconfig a search.
constexpr double kLayoutSize = 100;
constexpr const char* kEllipsis = "\xE2\x80\xA6";     // U+2026
constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// ---- Bytes to characters

// The code point of the well-formed UTF-8 sequence at `at` and its length,
// or a length of 0 for a byte that starts none (a stray continuation byte, a
// cut or over-long sequence, a surrogate, a value past U+10FFFF).
struct Decoded {
  char32_t cp = 0;
  size_t length = 0;
};

Decoded decodeAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The length of the line break at `at` ("\r\n" is one), or 0.
size_t lineBreakAt(std::string_view text, size_t at, const Decoded& d) {
  if (d.cp == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 2;
  if (d.cp == '\n' || d.cp == '\r' || d.cp == 0x85 || d.cp == 0x2028 || d.cp == 0x2029) return d.length;
  return 0;
}

// A line's text as it is laid out, with the way back to the caller's bytes.
struct ShownLine {
  std::string text;
  // Where each of the caller's byte offsets (0 to its size) lies in `text`;
  // empty when the offsets are the same.
  std::vector<size_t> shownOffset;
  // The caller's offset of each of text's offsets (0 to its size); empty
  // when the same.
  std::vector<size_t> callerOffset;

  size_t shown(size_t callerIndex) const { return shownOffset.empty() ? callerIndex : shownOffset[callerIndex]; }
  size_t caller(size_t shownIndex) const { return callerOffset.empty() ? shownIndex : callerOffset[shownIndex]; }
};

ShownLine showLine(std::string_view text, bool keepOffsets) {
  ShownLine line;
  // Most text needs no change: then it is copied as it is.
  bool clean = true;
  for (size_t i = 0; i < text.size() && clean;) {
    const Decoded d = decodeAt(text, i);
    if (d.length == 0 || isControl(d.cp) || d.cp == 0x2028 || d.cp == 0x2029) clean = false;
    i += std::max<size_t>(d.length, 1);
  }
  if (clean) {
    line.text.assign(text);
    return line;
  }
  line.text.reserve(text.size() + 8);
  if (keepOffsets) line.shownOffset.assign(text.size() + 1, 0);
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    const size_t breakLength = d.length > 0 ? lineBreakAt(text, i, d) : 0;
    const size_t length = std::max<size_t>({d.length, breakLength, 1});
    const size_t shownStart = line.text.size();
    if (d.length == 0) {
      line.text += kReplacement;
    } else if (breakLength > 0 || isControl(d.cp)) {
      line.text += ' ';
    } else {
      line.text.append(text.substr(i, d.length));
    }
    if (keepOffsets) {
      for (size_t k = 0; k < length; ++k) line.shownOffset[i + k] = shownStart;
      line.callerOffset.resize(line.text.size(), i);
    }
    i += length;
  }
  if (keepOffsets) {
    line.shownOffset[text.size()] = line.text.size();
    line.callerOffset.push_back(text.size());
  }
  return line;
}

// ---- The text engine

// Pango and the libraries beneath it are loaded on the first text laid out,
// not with the program: a start that draws no text before its first frame
// (the editor's) does not wait for them.
#define FOTAVIA_TEXT_ENGINE_CALLS(X)                                                                                  \
  X(g_object_unref) X(g_type_check_instance_is_a) X(hb_font_get_face) X(hb_ot_color_has_png)                          \
  X(pango_attr_font_features_new) X(pango_attr_list_insert) X(pango_attr_list_new) X(pango_attr_list_unref)           \
  X(pango_cairo_context_set_font_options) X(pango_cairo_context_set_resolution)                                       \
  X(pango_cairo_font_get_scaled_font) X(pango_cairo_font_get_type) X(pango_cairo_font_map_new)                        \
  X(pango_context_set_base_dir) X(pango_context_set_round_glyph_positions) X(pango_font_describe)                     \
  X(pango_font_description_free) X(pango_font_description_get_family) X(pango_font_description_new)                   \
  X(pango_font_description_set_absolute_size) X(pango_font_description_set_family_static)                             \
  X(pango_font_description_set_weight) X(pango_font_get_hb_font) X(pango_font_map_create_context)                     \
  X(pango_font_map_load_font) X(pango_get_log_attrs) X(pango_language_get_default)                                    \
  X(pango_layout_get_line_readonly) X(pango_layout_new) X(pango_layout_set_attributes)                                \
  X(pango_layout_set_auto_dir) X(pango_layout_set_font_description) X(pango_layout_set_single_paragraph_mode)         \
  X(pango_layout_set_text)

struct Api {
#define FOTAVIA_TEXT_ENGINE_FIELD(name) decltype(&::name) name = nullptr;
  FOTAVIA_TEXT_ENGINE_CALLS(FOTAVIA_TEXT_ENGINE_FIELD)
#undef FOTAVIA_TEXT_ENGINE_FIELD
  bool loaded = false;
};

const Api& loadedApi() {
  static const Api api = [] {
    Api a;
    // The libraries the calls live in, by their ABI names; never unloaded.
    const char* const libraries[] = {"libpangocairo-1.0.so.0", "libpango-1.0.so.0", "libgobject-2.0.so.0",
                                     "libharfbuzz.so.0"};
    std::vector<void*> handles;
    for (const char* library : libraries) {
      void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = dlerror();
        fnd::logf("text: cannot load %s: %s", library, why ? why : "unknown error");
        return a;
      }
      handles.push_back(handle);
    }
    const auto find = [&](const char* name) -> void* {
      for (void* handle : handles) {
        if (void* symbol = dlsym(handle, name)) return symbol;
      }
      fnd::logf("text: the text engine has no %s", name);
      return nullptr;
    };
    bool all = true;
#define FOTAVIA_TEXT_ENGINE_FIND(name)                       \
  a.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
  all = all && a.name != nullptr;
    FOTAVIA_TEXT_ENGINE_CALLS(FOTAVIA_TEXT_ENGINE_FIND)
#undef FOTAVIA_TEXT_ENGINE_FIND
    a.loaded = all;
    return a;
  }();
  return api;
}

// Only called once loadedApi().loaded is known to be true.
const Api& api() { return loadedApi(); }

// ---- The font map

struct Shaping;

// One Pango font map and context for the process, used under one lock: Pango
// objects are not to be shared between threads unguarded, and one map lets
// the fonts loaded on any thread (warmUpText's, at the start) serve every
// other. Text takes little time, so threads seldom wait for it.
class Fonts {
 public:
  Fonts() {
    map_ = api().pango_cairo_font_map_new();
    context_ = api().pango_font_map_create_context(map_);
    options_ = cairo_font_options_create();
    // Unhinted outlines and metrics: advances in proportion to the size.
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    api().pango_cairo_context_set_font_options(context_, options_);
    api().pango_cairo_context_set_resolution(context_, 72);  // a point is a unit of user space
    api().pango_context_set_round_glyph_positions(context_, FALSE);
    // Lines read left to right, as the interface does, whatever script they
    // start with: a right-to-left run keeps its own order inside them, and a
    // line cut from a longer text keeps the punctuation where the text had it.
    api().pango_context_set_base_dir(context_, PANGO_DIRECTION_LTR);
  }
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  std::mutex mutex;
  // Guarded by the mutex.
  std::unordered_map<std::string, std::shared_ptr<const Shaping>> shapings;
  PangoContext* context() const { return context_; }
  PangoFontMap* map() const { return map_; }
  const cairo_font_options_t* options() const { return options_; }

 private:
  PangoFontMap* map_;
  PangoContext* context_;
  cairo_font_options_t* options_;
};

// Never destroyed: text may be drawn until the process ends.
Fonts& fonts() {
  static Fonts* const shared = new Fonts;
  return *shared;
}

PangoFontDescription* describe(const FontFace& face, double size) {
  PangoFontDescription* description = api().pango_font_description_new();
  api().pango_font_description_set_family_static(description, face.families);
  api().pango_font_description_set_weight(description, face.weight);
  api().pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  return description;
}

// A font's outlines and advances at exactly `size` points, unhinted.
class ScaledFont {
 public:
  // Cairo alone: made outside the font map's lock, so that no lock of
  // cairo's is ever taken inside it but Pango's own.
  ScaledFont(cairo_font_face_t* face, double size) {
    if (!face || !(size > 0)) return;
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_init_identity(&ctm);
    font_ = cairo_scaled_font_create(face, &fontMatrix, &ctm, fonts().options());
    if (cairo_scaled_font_status(font_) != CAIRO_STATUS_SUCCESS) {
      cairo_scaled_font_destroy(font_);
      font_ = nullptr;
    }
  }
  ~ScaledFont() {
    if (font_) cairo_scaled_font_destroy(font_);
  }
  ScaledFont(const ScaledFont&) = delete;
  ScaledFont& operator=(const ScaledFont&) = delete;
  ScaledFont() = default;
  ScaledFont(ScaledFont&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
  ScaledFont& operator=(ScaledFont&& other) noexcept {
    std::swap(font_, other.font_);
    return *this;
  }

  cairo_scaled_font_t* get() const { return font_; }

  double advance(unsigned long glyph) const {
    cairo_glyph_t g{glyph, 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font_, &g, 1, &extents);
    return extents.x_advance;
  }

 private:
  cairo_scaled_font_t* font_ = nullptr;
};

// The cairo face of a font of the font map (a reference the caller drops),
// or null. Called under the font map's lock.
cairo_font_face_t* cairoFaceOf(PangoFont* font) {
  if (!font) return nullptr;
  if (!api().g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(font), api().pango_cairo_font_get_type()))
    return nullptr;
  cairo_scaled_font_t* scaled = api().pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(font));
  return scaled ? cairo_font_face_reference(cairo_scaled_font_get_font_face(scaled)) : nullptr;
}

void loadFace(FontFace& face) {
  if (!loadedApi().loaded) return;
  cairo_font_face_t* cairoFace = nullptr;
  {
    std::lock_guard<std::mutex> lock(fonts().mutex);
    PangoFontDescription* description = describe(face, 1);
    PangoFont* font = api().pango_font_map_load_font(fonts().map(), fonts().context(), description);
    api().pango_font_description_free(description);
    cairoFace = cairoFaceOf(font);
    if (font) api().g_object_unref(font);
  }
  const ScaledFont scaled(cairoFace, 1);
  if (cairoFace) cairo_font_face_destroy(cairoFace);
  if (!scaled.get()) {
    fnd::logf("text: fontconfig finds no font for %s (%s)", face.name.c_str(), face.families);
    return;
  }
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(scaled.get(), &extents);
  face.ascender = extents.ascent;
  face.descender = -extents.descent;
  face.usable = true;
}

FontFace& faceNamed(std::string_view name) {
  static FontFace condensed(kCondensedName, "Roboto Condensed,sans-serif", PANGO_WEIGHT_NORMAL);
  static FontFace medium(kMediumName, "Roboto,sans-serif", PANGO_WEIGHT_MEDIUM);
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
  fnd::logf("text: no font named \"%s\"; using %s", fnd::printableForLog(name).c_str(), kCondensedName);
}

double saneSize(double size) {
  if (std::isfinite(size) && size >= 0) return size;
  fnd::log("text: a font size must be a number of 0 or more; 0 is used");
  return 0;
}

// ---- Layout

// Latin, Greek and Cyrillic, their punctuation and symbols: laid out with no
// kerning and no ligatures, one glyph after another, which is how every
// label of the interface has always looked. Other scripts keep every feature
// their fonts have. (Joiners and marks that combine with symbols stay with
// their neighbours, so an emoji or keycap sequence is shaped whole.)
bool isPlainLatin(char32_t cp) {
  if (cp < 0x0590) return true;
  if (cp < 0x1E00 || cp >= 0x2C00) return false;
  return cp != 0x200C && cp != 0x200D && !(cp >= 0x20D0 && cp <= 0x20FF);
}

PangoAttrList* plainLatinAttributes(std::string_view text) {
  PangoAttrList* list = api().pango_attr_list_new();
  size_t start = std::string_view::npos;
  const auto close = [&](size_t end) {
    if (start == std::string_view::npos) return;
    PangoAttribute* attribute = api().pango_attr_font_features_new("kern=0,liga=0,clig=0");
    attribute->start_index = guint(start);
    attribute->end_index = guint(end);
    api().pango_attr_list_insert(list, attribute);
    start = std::string_view::npos;
  };
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    const size_t length = std::max<size_t>(d.length, 1);
    if (isPlainLatin(d.cp)) {
      if (start == std::string_view::npos) start = i;
    } else {
      close(i);
    }
    i += length;
  }
  close(text.size());
  return list;
}

// A glyph of a laid-out line, at its place on the line.
struct PlacedGlyph {
  unsigned long glyph;
  double x, y;  // its origin
  double advance;
  size_t font;  // index into Line::fonts
  bool unknown;
};

// A run of glyphs that stand for a range of bytes, in visual order.
struct Cluster {
  size_t start, end;  // bytes of the shown text
  double x0, x1;      // left and right edge
  bool rightToLeft;
};

// What Pango makes of one line of shown text at kLayoutSize, kept for the
// next time the same text is laid out in the same face, at any size: labels
// measure and draw the same few texts again and again.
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
    bool picturesOnly;
    std::string family;
  };

  Shaping() = default;
  Shaping(const Shaping&) = delete;
  Shaping& operator=(const Shaping&) = delete;
  ~Shaping() {
    for (const Face& f : fonts) {
      if (f.face) cairo_font_face_destroy(f.face);
    }
  }

  std::vector<Glyph> glyphs;
  std::vector<Run> runs;
  std::vector<Face> fonts;
};

// Called under the font map's lock.
std::shared_ptr<Shaping> shape(const FontFace& face, std::string_view shown) {
  auto shaping = std::make_shared<Shaping>();
  PangoLayout* layout = api().pango_layout_new(fonts().context());
  PangoFontDescription* description = describe(face, kLayoutSize);
  api().pango_layout_set_font_description(layout, description);
  api().pango_font_description_free(description);
  api().pango_layout_set_single_paragraph_mode(layout, TRUE);
  api().pango_layout_set_auto_dir(layout, FALSE);
  api().pango_layout_set_text(layout, shown.data(), int(shown.size()));
  PangoAttrList* attributes = plainLatinAttributes(shown);
  api().pango_layout_set_attributes(layout, attributes);
  api().pango_attr_list_unref(attributes);

  std::vector<PangoFont*> seen;
  const auto fontIndexOf = [&](PangoFont* font) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i] == font) return i;
    hb_font_t* shaper = font ? api().pango_font_get_hb_font(font) : nullptr;
    const bool picturesOnly = shaper && api().hb_ot_color_has_png(api().hb_font_get_face(shaper));
    std::string family;
    if (font) {
      PangoFontDescription* described = api().pango_font_describe(font);
      if (const char* name = api().pango_font_description_get_family(described)) family = name;
      api().pango_font_description_free(described);
    }
    seen.push_back(font);
    shaping->fonts.push_back({cairoFaceOf(font), picturesOnly, std::move(family)});
    return seen.size() - 1;
  };
  PangoLayoutLine* line = api().pango_layout_get_line_readonly(layout, 0);
  for (GSList* r = line ? line->runs : nullptr; r; r = r->next) {
    const auto* run = static_cast<PangoGlyphItem*>(r->data);
    const PangoGlyphString* glyphs = run->glyphs;
    const PangoItem* item = run->item;
    const size_t fontIndex = fontIndexOf(item->analysis.font);
    // A glyph that is a colour picture without an outline (a colour emoji
    // font's) cannot be filled in the text's colour: it shows as the box.
    const bool pictures = shaping->fonts[fontIndex].picturesOnly;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& info = glyphs->glyphs[i];
      const bool unknown = (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0 || pictures;
      const bool real = !unknown && info.glyph != PANGO_GLYPH_EMPTY && info.glyph != PANGO_GLYPH_INVALID_INPUT;
      shaping->glyphs.push_back({real || unknown ? info.glyph : PANGO_GLYPH_EMPTY, info.geometry.width,
                                 info.geometry.x_offset, info.geometry.y_offset, fontIndex, unknown, real,
                                 size_t(item->offset) + size_t(glyphs->log_clusters[i]),
                                 i > 0 && glyphs->log_clusters[i] == glyphs->log_clusters[i - 1],
                                 item->analysis.level % 2 == 1});
    }
    shaping->runs.push_back({size_t(item->offset), size_t(item->offset + item->length), shaping->glyphs.size()});
  }
  api().g_object_unref(layout);
  return shaping;
}

std::shared_ptr<const Shaping> shapingOf(const FontFace& face, std::string_view shown) {
  constexpr size_t kKept = 1024;
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(&face)) + '/';
  key.append(shown);
  // Shapings let go of are released after the lock (they hold cairo faces).
  std::unordered_map<std::string, std::shared_ptr<const Shaping>> released;
  std::lock_guard<std::mutex> lock(fonts().mutex);
  auto& kept = fonts().shapings;
  if (const auto found = kept.find(key); found != kept.end()) return found->second;
  std::shared_ptr<const Shaping> shaping = shape(face, shown);
  if (kept.size() >= kKept) released.swap(kept);
  kept.emplace(std::move(key), shaping);
  return shaping;
}

// One line of shown text laid out by Pango, its glyphs placed with exact
// advances: a glyph whose advance HarfBuzz left as the font gives it keeps
// the font's own advance at the line's size (Pango's positions are whole
// 1024ths of a point at kLayoutSize), so Latin text is placed exactly as
// cairo places it; one that shaping moved keeps where shaping put it.
class Line {
 public:
  Line(std::string_view shown, const Font& font, double x, double baseline) {
    const FontFace* face = detail::FontAccess::face(font);
    if (shown.empty() || !face->usable || !(font.pointSize() > 0)) return;
    if (shown.size() > size_t(std::numeric_limits<int>::max() / 2)) {
      fnd::log("text: the text is too long to lay out");
      return;
    }
    shaping_ = shapingOf(*face, shown);
    for (const Shaping::Face& f : shaping_->fonts) scaled_.emplace_back(f.face, font.pointSize());

    const double toPoints = font.pointSize() / kLayoutSize / PANGO_SCALE;
    double pen = x;
    size_t glyph = 0;
    for (const Shaping::Run& run : shaping_->runs) {
      for (; glyph < run.glyphEnd; ++glyph) {
        const Shaping::Glyph& g = shaping_->glyphs[glyph];
        const ScaledFont& scaled = scaled_[g.font];
        double advance = g.width * toPoints;
        if (g.real && scaled.get()) {
          const double own = scaled.advance(g.glyph);
          if (std::fabs(own - advance) <= 2 * toPoints) advance = own;
        }
        glyphs_.push_back({g.glyph, pen + g.xOffset * toPoints, baseline + g.yOffset * toPoints, advance, g.font,
                           g.unknown});
        // A cluster is the glyphs with the same first byte; its bytes run
        // to the next cluster's start in logical order.
        if (g.sameCluster) {
          clusters_.back().x1 = pen + advance;
        } else {
          clusters_.push_back({g.start, 0, pen, pen + advance, g.rightToLeft});
        }
        pen += advance;
      }
      runItems_.push_back({run.start, run.end, clusters_.size()});
    }
    // Cluster ends: the smallest start above each start within its item.
    size_t first = 0;
    for (const RunItem& run : runItems_) {
      std::vector<size_t> starts;
      for (size_t c = first; c < run.clusterEnd; ++c) starts.push_back(clusters_[c].start);
      std::sort(starts.begin(), starts.end());
      for (size_t c = first; c < run.clusterEnd; ++c) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), clusters_[c].start);
        clusters_[c].end = next == starts.end() ? run.end : *next;
      }
      first = run.clusterEnd;
    }
    width_ = pen - x;
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  bool empty() const { return glyphs_.empty(); }
  double width() const { return width_; }
  const std::vector<PlacedGlyph>& glyphs() const { return glyphs_; }
  const std::vector<Cluster>& clusters() const { return clusters_; }

  void shift(double dx) {
    for (PlacedGlyph& g : glyphs_) g.x += dx;
    for (Cluster& c : clusters_) c.x0 += dx, c.x1 += dx;
  }

  gfx::Path outline() const;
  LineInspection inspection() const;

 private:
  struct RunItem {
    size_t start, end;
    size_t clusterEnd;
  };

  std::shared_ptr<const Shaping> shaping_;
  std::vector<ScaledFont> scaled_;  // the shaping's fonts at the line's size
  std::vector<PlacedGlyph> glyphs_;
  std::vector<Cluster> clusters_;
  std::vector<RunItem> runItems_;
  double width_ = 0;
};

void appendPath(gfx::Path& result, const cairo_path_t* path) {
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
}

gfx::Path Line::outline() const {
  gfx::Path result;
  if (glyphs_.empty()) return result;
  // Glyph outlines are only handed out through a cairo context. Its surface
  // must be unbounded: cairo drops glyphs that lie far outside a bounded one.
  cairo_surface_t* scratch = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
  cairo_t* cr = cairo_create(scratch);
  std::vector<cairo_glyph_t> run;
  const auto flush = [&](size_t fontIndex) {
    if (run.empty()) return;
    if (scaled_[fontIndex].get()) {
      cairo_set_scaled_font(cr, scaled_[fontIndex].get());
      cairo_glyph_path(cr, run.data(), int(run.size()));
    }
    run.clear();
  };
  size_t current = 0;
  std::vector<const PlacedGlyph*> unknown;
  for (const PlacedGlyph& g : glyphs_) {
    if (g.font != current) flush(current), current = g.font;
    if (g.unknown) {
      unknown.push_back(&g);
    } else if (g.glyph != PANGO_GLYPH_EMPTY) {
      run.push_back({g.glyph, g.x, g.y});
    }
  }
  flush(current);
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) {
    appendPath(result, path);
  } else {
    fnd::logf("text: cannot outline the glyphs: %s", cairo_status_to_string(path->status));
  }
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);

  // A character no installed font has shows as an empty box, so that it is
  // seen to be there.
  for (const PlacedGlyph* g : unknown) {
    const double w = g->advance;
    const double h = std::max(w, 1e-3) * 1.4;
    const double stroke = std::max(w * 0.08, 1e-3);
    const gfx::Rect outer = gfx::makeRect(g->x + w * 0.1, g->y - h, w * 0.8, h);
    const gfx::Rect inner = gfx::makeRect(outer.minX() + stroke, outer.minY() + stroke, outer.width() - 2 * stroke,
                                          outer.height() - 2 * stroke);
    result.moveTo({outer.minX(), outer.minY()});
    result.lineTo({outer.maxX(), outer.minY()});
    result.lineTo({outer.maxX(), outer.maxY()});
    result.lineTo({outer.minX(), outer.maxY()});
    result.closeSubpath();
    result.moveTo({inner.minX(), inner.minY()});
    result.lineTo({inner.minX(), inner.maxY()});
    result.lineTo({inner.maxX(), inner.maxY()});
    result.lineTo({inner.maxX(), inner.minY()});
    result.closeSubpath();
  }
  return result;
}

LineInspection Line::inspection() const {
  LineInspection result;
  size_t previousFont = std::numeric_limits<size_t>::max();
  for (const PlacedGlyph& g : glyphs_) {
    ++result.glyphs;
    if (g.unknown) ++result.unknownGlyphs;
    if (g.font == previousFont) continue;
    previousFont = g.font;
    result.families.push_back(shaping_->fonts[g.font].family);
  }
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

// The caret's x before each cursor position of a laid-out line (positions in
// the shown text), in increasing order of position.
std::vector<std::pair<size_t, double>> caretPlaces(const Line& line, std::string_view shown,
                                                   const std::vector<size_t>& positions) {
  std::vector<std::pair<size_t, double>> places;
  const std::vector<Cluster>& clusters = line.clusters();
  const auto clusterOf = [&](size_t byte) -> const Cluster* {
    for (const Cluster& c : clusters)
      if (byte >= c.start && byte < c.end) return &c;
    return nullptr;
  };
  for (size_t p : positions) {
    double x = 0;
    if (p >= shown.size()) {
      // After the last character: its trailing edge.
      const Cluster* last = nullptr;
      for (const Cluster& c : clusters)
        if (c.end == shown.size()) last = &c;
      if (last) x = last->rightToLeft ? last->x0 : last->x1;
    } else if (const Cluster* c = clusterOf(p)) {
      // A cluster holding several characters (a ligature) shares its width
      // out among the caret places inside it.
      size_t inside = 0, before = 0;
      for (size_t q : positions) {
        if (q >= c->start && q < c->end) {
          ++inside;
          if (q < p) ++before;
        }
      }
      const double fraction = inside > 0 ? double(before) / double(inside) : 0;
      x = c->rightToLeft ? c->x1 - fraction * (c->x1 - c->x0) : c->x0 + fraction * (c->x1 - c->x0);
    }
    places.emplace_back(p, x);
  }
  return places;
}

std::vector<size_t> shownCursorPositions(std::string_view shown) {
  std::vector<size_t> positions;
  if (!loadedApi().loaded) {
    // Without the text engine: between characters.
    for (size_t i = 0; i < shown.size(); i += std::max<size_t>(decodeAt(shown, i).length, 1)) positions.push_back(i);
    positions.push_back(shown.size());
    return positions;
  }
  size_t characters = 0;
  for (char c : shown) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::vector<PangoLogAttr> attributes(characters + 1);
  std::lock_guard<std::mutex> lock(fonts().mutex);
  api().pango_get_log_attrs(shown.data(), int(shown.size()), -1, api().pango_language_get_default(), attributes.data(),
                      int(attributes.size()));
  size_t byte = 0;
  for (size_t c = 0; c <= characters; ++c) {
    if (c == 0 || c == characters || attributes[c].is_cursor_position) positions.push_back(byte);
    if (c < characters) byte += decodeAt(shown, byte).length;
  }
  return positions;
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
bool Font::isUsable() const { return face_->usable; }

// ---- Text

std::string shownText(std::string_view text) { return showLine(text, false).text; }

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    const size_t breakLength = d.length > 0 ? lineBreakAt(text, i, d) : 0;
    if (breakLength > 0) {
      lines.push_back(shownText(text.substr(start, i - start)));
      i += breakLength;
      start = i;
    } else {
      i += std::max<size_t>(d.length, 1);
    }
  }
  lines.push_back(shownText(text.substr(start)));
  return lines;
}

gfx::Size measureText(std::string_view text, const Font& font) {
  if (text.empty()) return {0, 0};
  const Line line(showLine(text, false).text, font, 0, 0);
  if (line.empty()) return {0, 0};
  return {line.width(), font.lineHeight()};
}

std::string truncateTextToWidth(std::string_view text, const Font& font, double width) {
  constexpr double kSlack = 1e-9;
  const std::string shown = showLine(text, false).text;
  const double full = measureText(shown, font).width;
  if (full <= width + kSlack) return std::string(text);
  const double ellipsis = measureText(kEllipsis, font).width;
  if (ellipsis > width + kSlack) return {};
  // The longest start, cut between clusters, that fits with the ellipsis.
  const std::vector<size_t> positions = shownCursorPositions(shown);
  size_t low = 0, high = positions.size() - 1;  // positions[low] fits, positions[high] does not
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    const double w = measureText(std::string_view(shown).substr(0, positions[mid]), font).width;
    if (w + ellipsis > width + kSlack) {
      high = mid;
    } else {
      low = mid;
    }
  }
  std::string result = shown.substr(0, positions[low]);
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result + kEllipsis;
}

namespace {

// The start of `word` that fits in `width`: up to and with its last "/"
// that fits (a folder's path breaks between its folders), else as many
// whole clusters as fit, and never less than one cluster.
size_t fittingStartOfWord(std::string_view word, const Font& font, double width) {
  const std::vector<size_t> positions = shownCursorPositions(word);
  // Widths grow with the length: the longest start that fits, found by halves.
  size_t low = 0, high = positions.size();  // positions[low] fits (or is 0), from high on none fits
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    if (measureText(word.substr(0, positions[mid]), font).width > width) {
      high = mid;
    } else {
      low = mid;
    }
  }
  const size_t fits = positions[low];
  if (fits < word.size()) {
    const size_t slash = word.substr(0, fits).rfind('/');
    if (slash != std::string_view::npos && slash + 1 > 0) return slash + 1;
  }
  if (fits > 0) return fits;
  return positions.size() > 1 ? positions[1] : word.size();
}

}  // namespace

std::vector<std::string> wrapTextToWidth(std::string_view text, const Font& font, double width) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (const std::string& paragraph : textLines(text)) {
    std::string line;
    size_t word = 0;
    while (word <= paragraph.size()) {
      size_t space = paragraph.find(' ', word);
      if (space == std::string::npos) space = paragraph.size();
      std::string_view piece = std::string_view(paragraph).substr(word, space - word);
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
  }
  return lines;
}

void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, gfx::Point origin,
              const gfx::Color& color, const TextShadow* shadow) {
  if (text.empty()) return;
  const Line line(showLine(text, false).text, font, origin.x, origin.y + font.ascender());
  fillOutline(context, line.outline(), color, shadow);
}

void drawText(gfx::BitmapContext& context, std::string_view text, const Font& font, const gfx::Rect& rect,
              TextAlignment alignment, const gfx::Color& color, const TextShadow* shadow) {
  if (text.empty()) return;
  Line line(showLine(text, false).text, font, rect.minX(), rect.minY() + font.ascender());
  if (line.empty()) return;
  double shift = 0;
  if (alignment == TextAlignment::Center) shift = (rect.width() - line.width()) / 2;
  if (alignment == TextAlignment::Right) shift = rect.width() - line.width();
  line.shift(shift);
  fillOutline(context, line.outline(), color, shadow);
}

double caretOffset(std::string_view text, const Font& font, size_t byteIndex) {
  byteIndex = std::min(byteIndex, text.size());
  const ShownLine shown = showLine(text, true);
  const Line line(shown.text, font, 0, 0);
  const std::vector<size_t> positions = shownCursorPositions(shown.text);
  // A caret inside a cluster stands at its start.
  const size_t target = shown.shown(byteIndex);
  const auto at = std::upper_bound(positions.begin(), positions.end(), target);
  const size_t position = at == positions.begin() ? 0 : *(at - 1);
  return caretPlaces(line, shown.text, {position}).front().second;
}

size_t byteIndexAtOffset(std::string_view text, const Font& font, double x) {
  const ShownLine shown = showLine(text, true);
  const Line line(shown.text, font, 0, 0);
  const std::vector<size_t> positions = shownCursorPositions(shown.text);
  size_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const auto& [position, caret] : caretPlaces(line, shown.text, positions)) {
    const double distance = std::fabs(caret - x);
    if (distance < bestDistance) best = position, bestDistance = distance;
  }
  return shown.caller(best);
}

std::vector<size_t> cursorPositions(std::string_view text) {
  const ShownLine shown = showLine(text, true);
  std::vector<size_t> positions = shownCursorPositions(shown.text);
  for (size_t& p : positions) p = shown.caller(p);
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

void warmUpText() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Joined when the process ends, before anything it uses is gone.
    struct Warming {
      std::thread thread;
      ~Warming() {
        if (thread.joinable()) thread.join();
      }
    };
    static Warming warming;
    warming.thread = std::thread([] {
      for (const char* name : {kCondensedName, kMediumName}) measureText("Ag", Font::named(name, kSystemFontSize));
    });
  });
}

LineInspection inspectLine(std::string_view text, const Font& font) {
  const Line line(showLine(text, false).text, font, 0, 0);
  return line.inspection();
}

}  // namespace ui
