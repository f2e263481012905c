#include "platform/ui/text_shaping.h"

#include <algorithm>
#include <cstdint>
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

// Called under the font map's lock.
std::shared_ptr<Shaping> shape(const FontFace& face, std::string_view shown) {
  const TextEngine& engine = textEngine();
  auto shaping = std::make_shared<Shaping>();
  PangoLayout* layout = engine.pango_layout_new(fonts().context());
  PangoFontDescription* description = describe(face, kLayoutSize);
  engine.pango_layout_set_font_description(layout, description);
  engine.pango_font_description_free(description);
  engine.pango_layout_set_single_paragraph_mode(layout, TRUE);
  engine.pango_layout_set_auto_dir(layout, FALSE);
  engine.pango_layout_set_text(layout, shown.data(), int(shown.size()));
  PangoAttrList* attributes = plainLatinAttributes(shown);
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
  PangoLayoutLine* line = engine.pango_layout_get_line_readonly(layout, 0);
  for (GSList* r = line ? line->runs : nullptr; r; r = r->next) {
    const auto* run = static_cast<PangoGlyphItem*>(r->data);
    const PangoGlyphString* glyphs = run->glyphs;
    const PangoItem* item = run->item;
    const size_t fontIndex = fontIndexOf(item->analysis.font);
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& info = glyphs->glyphs[i];
      const bool unknown = (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0;
      const bool real = !unknown && info.glyph != PANGO_GLYPH_EMPTY && info.glyph != PANGO_GLYPH_INVALID_INPUT;
      shaping->glyphs.push_back(
          {real || unknown ? info.glyph : PANGO_GLYPH_EMPTY, info.geometry.width, info.geometry.x_offset,
           info.geometry.y_offset, fontIndex, unknown, real, size_t(item->offset) + size_t(glyphs->log_clusters[i]),
           i > 0 && glyphs->log_clusters[i] == glyphs->log_clusters[i - 1], item->analysis.level % 2 == 1});
    }
    shaping->runs.push_back({size_t(item->offset), size_t(item->offset + item->length), shaping->glyphs.size()});
  }
  engine.g_object_unref(layout);
  return shaping;
}

// Guarded by the font map's lock.
std::unordered_map<std::string, std::shared_ptr<const Shaping>>& keptShapings() {
  static auto* const kept = new std::unordered_map<std::string, std::shared_ptr<const Shaping>>;
  return *kept;
}

}  // namespace

Shaping::~Shaping() {
  for (const Face& f : fonts) {
    if (f.face) cairo_font_face_destroy(f.face);
  }
}

std::shared_ptr<const Shaping> shapingOf(const FontFace& face, std::string_view shown) {
  constexpr size_t kKept = 1024;
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(&face)) + '/';
  key.append(shown);
  // Shapings let go of are released after the lock (they hold cairo faces).
  std::unordered_map<std::string, std::shared_ptr<const Shaping>> released;
  std::lock_guard<std::mutex> lock(fonts().mutex);
  auto& kept = keptShapings();
  if (const auto found = kept.find(key); found != kept.end()) return found->second;
  std::shared_ptr<const Shaping> shaping = shape(face, shown);
  if (kept.size() >= kKept) released.swap(kept);
  kept.emplace(std::move(key), shaping);
  return shaping;
}

}  // namespace ui::detail
