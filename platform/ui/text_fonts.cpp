#include "platform/ui/text_fonts.h"

#include <cmath>
#include <set>
#include <thread>

#include "platform/foundation/log.h"

namespace ui {
namespace detail {

Fonts::Fonts() {
  const TextEngine& engine = textEngine();
  map_ = engine.pango_cairo_font_map_new();
  context_ = engine.pango_font_map_create_context(map_);
  options_ = cairo_font_options_create();
  // Unhinted outlines and metrics: advances in proportion to the size.
  cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
  engine.pango_cairo_context_set_font_options(context_, options_);
  engine.pango_cairo_context_set_resolution(context_, 72);  // a point is a unit of user space
  engine.pango_context_set_round_glyph_positions(context_, FALSE);
  // Each layout takes its paragraph's direction from its first strong
  // character (auto_dir); one with none reads left to right, as the
  // interface does.
  engine.pango_context_set_base_dir(context_, PANGO_DIRECTION_LTR);
}

Fonts& fonts() {
  static Fonts* const shared = new Fonts;
  return *shared;
}

PangoFontDescription* describe(const FontFace& face, double size) {
  const TextEngine& engine = textEngine();
  PangoFontDescription* description = engine.pango_font_description_new();
  engine.pango_font_description_set_family_static(description, face.families);
  engine.pango_font_description_set_weight(description, face.weight);
  engine.pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  return description;
}

cairo_font_face_t* cairoFaceOf(PangoFont* font) {
  if (!font) return nullptr;
  const TextEngine& engine = textEngine();
  if (!engine.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(font), engine.pango_cairo_font_get_type()))
    return nullptr;
  cairo_scaled_font_t* scaled = engine.pango_cairo_font_get_scaled_font(reinterpret_cast<PangoCairoFont*>(font));
  return scaled ? cairo_font_face_reference(cairo_scaled_font_get_font_face(scaled)) : nullptr;
}

ScaledFont::ScaledFont(cairo_font_face_t* face, double size) {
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

ScaledFont::~ScaledFont() {
  if (font_) cairo_scaled_font_destroy(font_);
}

double ScaledFont::advance(unsigned long glyph) const {
  cairo_glyph_t g{glyph, 0, 0};
  cairo_text_extents_t extents;
  cairo_scaled_font_glyph_extents(font_, &g, 1, &extents);
  return extents.x_advance;
}

}  // namespace detail

namespace {

using detail::FontFace;

constexpr const char* kCondensedName = "AvenirNextCondensed-Regular";
constexpr const char* kMediumName = "Futura-Medium";
constexpr double kSystemFontSize = 17;

void loadFace(FontFace& face) {
  const detail::TextEngine& engine = detail::textEngine();
  if (!engine.loaded) return;
  cairo_font_face_t* cairoFace = nullptr;
  {
    detail::Fonts& fonts = detail::fonts();
    std::lock_guard<std::mutex> lock(fonts.mutex);
    PangoFontDescription* description = detail::describe(face, 1);
    PangoFont* font = engine.pango_font_map_load_font(fonts.map(), fonts.context(), description);
    engine.pango_font_description_free(description);
    cairoFace = detail::cairoFaceOf(font);
    if (font) engine.g_object_unref(font);
  }
  const detail::ScaledFont scaled(cairoFace, 1);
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

}  // namespace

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

}  // namespace ui
