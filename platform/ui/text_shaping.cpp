#include "platform/ui/text_shaping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "platform/ui/text_fonts.h"
#include "platform/ui/utf8.h"

namespace ui::detail {
namespace {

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
  const TextEngine& engine = textEngine();
  PangoAttrList* list = engine.pango_attr_list_new();
  size_t start = std::string_view::npos;
  const auto close = [&](size_t end) {
    if (start == std::string_view::npos) return;
    PangoAttribute* attribute = engine.pango_attr_font_features_new("kern=0,liga=0,clig=0");
    attribute->start_index = guint(start);
    attribute->end_index = guint(end);
    engine.pango_attr_list_insert(list, attribute);
    start = std::string_view::npos;
  };
  for (size_t i = 0; i < text.size();) {
    const DecodedCharacter d = decodeUTF8At(text, i);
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

// What the interface needs to know of a font Pango chose: whether it has
// colour glyphs, and the face fontconfig found.
Shaping::Face describeFont(PangoFont* font) {
  const TextEngine& engine = textEngine();
  Shaping::Face info{cairoFaceOf(font), false, {}, 400, 100};
  if (!font) return info;
  if (hb_font_t* shaper = engine.pango_font_get_hb_font(font)) {
    hb_face_t* face = engine.hb_font_get_face(shaper);
    info.colour = engine.hb_ot_color_has_png(face) || engine.hb_ot_color_has_layers(face) ||
                  engine.hb_ot_color_has_svg(face) ||
                  (engine.hb_ot_color_has_paint && engine.hb_ot_color_has_paint(face));
  }
  PangoFontDescription* described = engine.pango_font_describe(font);
  if (const char* name = engine.pango_font_description_get_family(described)) info.family = name;
  info.weight = int(engine.pango_font_description_get_weight(described));
  info.width = widthPercent(engine.pango_font_description_get_stretch(described));
  engine.pango_font_description_free(described);
  return info;
}

// Pango measures in ints of 1/1024 point: a text so long that its width at
// kLayoutSize could pass INT_MAX is shaped smaller, by halves. No glyph is
// wider than four ems a byte (a tab's stop is two).
double layoutSizeFor(size_t bytes) {
  constexpr double kWidestPerByte = 4;
  double size = kLayoutSize;
  while (size > 0.1 && double(bytes) * kWidestPerByte * size * PANGO_SCALE > double(INT_MAX) / 2) size /= 2;
  return size;
}

// Pango's width of eight spaces of the face at 1 point; called under the
// font map's lock.
double measureTabStop(const FontFace& face) {
  const TextEngine& engine = textEngine();
  PangoLayout* layout = engine.pango_layout_new(fonts().context());
  PangoFontDescription* description = describe(face, kLayoutSize);
  engine.pango_layout_set_font_description(layout, description);
  engine.pango_font_description_free(description);
  engine.pango_layout_set_text(layout, "        ", 8);
  int width = 0;
  const GSList* lines = engine.pango_layout_get_lines_readonly(layout);
  const auto* line = lines ? static_cast<const PangoLayoutLine*>(lines->data) : nullptr;
  for (GSList* r = line ? line->runs : nullptr; r; r = r->next) {
    const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(r->data)->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) width += glyphs->glyphs[i].geometry.width;
  }
  engine.g_object_unref(layout);
  return width > 0 ? double(width) / PANGO_SCALE / kLayoutSize : 4;
}

// Guarded by the font map's lock.
double tabStopLocked(const FontFace& face) {
  static auto* const stops = new std::unordered_map<const FontFace*, double>;
  const auto found = stops->find(&face);
  if (found != stops->end()) return found->second;
  const double stop = measureTabStop(face);
  stops->emplace(&face, stop);
  return stop;
}

// Called under the font map's lock.
std::shared_ptr<Shaping> shape(const FontFace& face, std::string_view text, bool keepLayout) {
  const TextEngine& engine = textEngine();
  auto shaping = std::make_shared<Shaping>();
  shaping->layoutSize = layoutSizeFor(text.size());
  PangoLayout* layout = engine.pango_layout_new(fonts().context());
  PangoFontDescription* description = describe(face, shaping->layoutSize);
  engine.pango_layout_set_font_description(layout, description);
  engine.pango_font_description_free(description);
  // A paragraph takes the direction of its first strong character. Pango
  // aligns one that reads against the context's direction (left to right)
  // to the other side: a right-to-left one asked to stand right stands
  // left, so that every line starts at the layout's left edge and Pango's
  // places on it are the line's own.
  engine.pango_layout_set_auto_dir(layout, TRUE);
  if (startsRightToLeft(text)) engine.pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
  if (text.find('\t') != std::string_view::npos) {
    PangoTabArray* tabs = engine.pango_tab_array_new(1, FALSE);
    engine.pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT,
                                   int(std::lround(tabStopLocked(face) * shaping->layoutSize * PANGO_SCALE)));
    engine.pango_layout_set_tabs(layout, tabs);
    engine.pango_tab_array_free(tabs);
  }
  engine.pango_layout_set_text(layout, text.data(), int(text.size()));
  PangoAttrList* attributes = plainLatinAttributes(text);
  engine.pango_layout_set_attributes(layout, attributes);
  engine.pango_attr_list_unref(attributes);

  std::vector<PangoFont*> seen;
  const auto fontIndexOf = [&](PangoFont* font) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i] == font) return i;
    seen.push_back(font);
    shaping->fonts.push_back(describeFont(font));
    return seen.size() - 1;
  };
  for (const GSList* l = engine.pango_layout_get_lines_readonly(layout); l; l = l->next) {
    auto* line = static_cast<PangoLayoutLine*>(l->data);
    if (shaping->lines.empty()) shaping->rightToLeft = line->resolved_dir == PANGO_DIRECTION_RTL;
    for (GSList* r = line->runs; r; r = r->next) {
      const auto* run = static_cast<PangoGlyphItem*>(r->data);
      const PangoGlyphString* glyphs = run->glyphs;
      const PangoItem* item = run->item;
      const size_t fontIndex = fontIndexOf(item->analysis.font);
      for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& info = glyphs->glyphs[i];
        const bool unknown = (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0;
        const bool real = !unknown && info.glyph != PANGO_GLYPH_EMPTY && info.glyph != PANGO_GLYPH_INVALID_INPUT;
        shaping->glyphs.push_back({real || unknown ? info.glyph : PANGO_GLYPH_EMPTY, info.geometry.width,
                                   info.geometry.x_offset, info.geometry.y_offset, fontIndex, unknown, real,
                                   size_t(item->offset) + size_t(glyphs->log_clusters[i]),
                                   item->analysis.level % 2 == 1});
      }
      shaping->runs.push_back({size_t(item->offset), shaping->glyphs.size()});
    }
    shaping->lines.push_back({size_t(line->start_index), size_t(line->start_index + line->length),
                              shaping->runs.size(), keepLayout ? line : nullptr});
  }
  int attributeCount = 0;
  const PangoLogAttr* logAttributes = engine.pango_layout_get_log_attrs_readonly(layout, &attributeCount);
  for (size_t byte = 0, c = 0; c < size_t(attributeCount); ++c) {
    if (c == 0 || byte >= text.size() || logAttributes[c].is_cursor_position) shaping->cursorPositions.push_back(byte);
    if (byte >= text.size()) break;
    byte += std::max<size_t>(decodeUTF8At(text, byte).length, 1);
  }
  if (shaping->cursorPositions.empty() || shaping->cursorPositions.back() != text.size()) {
    shaping->cursorPositions.push_back(text.size());
  }
  if (keepLayout) {
    shaping->layout = layout;
  } else {
    engine.g_object_unref(layout);
  }
  return shaping;
}

// The shapings kept, most recently used first, within a bound on their
// bytes (a long text's shaping is large) as well as their number. Guarded
// by the font map's lock.
class KeptShapings {
 public:
  static constexpr size_t kMostBytes = 4 << 20;
  static constexpr size_t kMostEntries = 1024;

  std::shared_ptr<const Shaping> find(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->shaping;
  }

  // Shapings let go of are moved into `released`, to be dropped after the
  // lock (they hold cairo faces).
  void keep(std::string key, std::shared_ptr<const Shaping> shaping,
            std::vector<std::shared_ptr<const Shaping>>& released) {
    const size_t bytes = shaping->bytes() + key.size();
    if (bytes > kMostBytes / 8) return;  // one text would push out too many others
    while (!order_.empty() && (bytes_ + bytes > kMostBytes || order_.size() >= kMostEntries)) {
      Entry& last = order_.back();
      bytes_ -= last.bytes;
      released.push_back(std::move(last.shaping));
      index_.erase(last.key);
      order_.pop_back();
    }
    order_.push_front({key, std::move(shaping), bytes});
    index_.emplace(std::move(key), order_.begin());
    bytes_ += bytes;
  }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const Shaping> shaping;
    size_t bytes;
  };
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
};

KeptShapings& keptShapings() {
  static auto* const kept = new KeptShapings;
  return *kept;
}

}  // namespace

Shaping::~Shaping() {
  if (layout) {
    // The layout's items hold the map's fonts.
    std::lock_guard<std::mutex> lock(detail::fonts().mutex);
    textEngine().g_object_unref(layout);
  }
  for (const Face& f : fonts) {
    if (f.face) cairo_font_face_destroy(f.face);
  }
}

size_t Shaping::bytes() const {
  return sizeof(Shaping) + glyphs.capacity() * sizeof(Glyph) + runs.capacity() * sizeof(Run) +
         lines.capacity() * sizeof(Line) + fonts.capacity() * sizeof(Face) +
         cursorPositions.capacity() * sizeof(size_t);
}

Shaping::GlyphRange Shaping::lineGlyphs(size_t line) const {
  const size_t firstRun = line == 0 ? 0 : lines[line - 1].runEnd;
  const size_t endRun = lines[line].runEnd;
  return {firstRun == 0 ? 0 : runs[firstRun - 1].glyphEnd, endRun == 0 ? 0 : runs[endRun - 1].glyphEnd};
}

std::shared_ptr<const Shaping> shapingOf(const FontFace& face, std::string_view shown) {
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(&face)) + '/';
  key.append(shown);
  std::vector<std::shared_ptr<const Shaping>> released;
  std::lock_guard<std::mutex> lock(fonts().mutex);
  KeptShapings& kept = keptShapings();
  if (std::shared_ptr<const Shaping> found = kept.find(key)) return found;
  std::shared_ptr<const Shaping> shaping = shape(face, shown, false);
  kept.keep(std::move(key), shaping, released);
  return shaping;
}

std::shared_ptr<const Shaping> shapeAlone(const FontFace& face, std::string_view text, bool keepLayout) {
  std::lock_guard<std::mutex> lock(fonts().mutex);
  return shape(face, text, keepLayout);
}

bool startsRightToLeft(std::string_view text) {
  const TextEngine& engine = textEngine();
  if (!engine.loaded || text.size() > size_t(INT_MAX)) return false;
  return engine.pango_find_base_dir(text.data(), int(text.size())) == PANGO_DIRECTION_RTL;
}

double tabStopPerPoint(const FontFace& face) {
  std::lock_guard<std::mutex> lock(fonts().mutex);
  return tabStopLocked(face);
}

}  // namespace ui::detail
