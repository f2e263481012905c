#include "platform/ui/text_fonts.h"

#include <strings.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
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
  engine.pango_font_description_set_weight(description, face.chosen.weight);
  // A normal width is left unsaid, as it always was.
  if (face.chosen.stretch != PANGO_STRETCH_NORMAL) {
    engine.pango_font_description_set_stretch(description, face.chosen.stretch);
  }
  engine.pango_font_description_set_absolute_size(description, size * PANGO_SCALE);
  return description;
}

int widthPercent(PangoStretch stretch) {
  static constexpr int kPercent[] = {50, 62, 75, 87, 100, 112, 125, 150, 200};
  const int index = int(stretch);
  return index >= 0 && index < int(std::size(kPercent)) ? kPercent[index] : 100;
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

bool sameFamily(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct Described {
  std::string family;
  PangoWeight weight = PANGO_WEIGHT_NORMAL;
  PangoStretch stretch = PANGO_STRETCH_NORMAL;
};

// The font fontconfig finds for the face as it stands, described, and its
// cairo face (a reference the caller drops). Takes the font map's lock.
cairo_font_face_t* findFont(const FontFace& face, Described& described) {
  const detail::TextEngine& engine = detail::textEngine();
  detail::Fonts& fonts = detail::fonts();
  std::lock_guard<std::mutex> lock(fonts.mutex);
  PangoFontDescription* description = detail::describe(face, 1);
  PangoFont* font = engine.pango_font_map_load_font(fonts.map(), fonts.context(), description);
  engine.pango_font_description_free(description);
  cairo_font_face_t* cairoFace = detail::cairoFaceOf(font);
  if (!font) return cairoFace;
  PangoFontDescription* found = engine.pango_font_describe(font);
  if (const char* family = engine.pango_font_description_get_family(found)) described.family = family;
  described.weight = engine.pango_font_description_get_weight(found);
  described.stretch = engine.pango_font_description_get_stretch(found);
  engine.pango_font_description_free(found);
  engine.g_object_unref(font);
  return cairoFace;
}

void loadFace(const FontFace& face) {
  const detail::TextEngine& engine = detail::textEngine();
  if (!engine.loaded) return;
  Described described;
  cairo_font_face_t* cairoFace = findFont(face, described);
  // fontconfig matches a family before a weight or a width, and takes the
  // nearest weight: without the face's own family, a medium weight gets the
  // system sans at its regular weight, and a condensed face its normal width.
  if (!sameFamily(described.family.c_str(), face.family) || described.weight < face.own.weight) {
    face.chosen = face.standIn;
    if (cairoFace) cairo_font_face_destroy(cairoFace);
    cairoFace = findFont(face, described);
    if (cairoFace) {
      fnd::logf("text: %s at weight %d is not installed; %s at weight %d and width %d%% stands in for %s",
                face.family, int(face.own.weight), described.family.c_str(), int(described.weight),
                detail::widthPercent(described.stretch), face.name.c_str());
    }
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

// Never destroyed: the text warm-up may be finding one as the process ends.
const FontFace& faceNamed(std::string_view name) {
  static const FontFace* const condensed =
      new FontFace(kCondensedName, "Roboto Condensed", "Roboto Condensed,sans-serif",
                   {PANGO_WEIGHT_NORMAL, PANGO_STRETCH_NORMAL}, {PANGO_WEIGHT_NORMAL, PANGO_STRETCH_CONDENSED});
  static const FontFace* const medium =
      new FontFace(kMediumName, "Roboto", "Roboto,sans-serif", {PANGO_WEIGHT_MEDIUM, PANGO_STRETCH_NORMAL},
                   {PANGO_WEIGHT_SEMIBOLD, PANGO_STRETCH_NORMAL});
  return name == kMediumName ? *medium : *condensed;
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

const detail::FontFace& detail::found(const FontFace& face) {
  std::call_once(face.once, [&face] { loadFace(face); });
  return face;
}

Font::Font() : Font(&faceNamed(kCondensedName), kSystemFontSize) {}

Font Font::named(std::string_view name, double pointSize) {
  if (name != kCondensedName && name != kMediumName) noteUnknownName(name);
  return Font(&faceNamed(name), saneSize(pointSize));
}

Font Font::systemFont(double pointSize) { return Font(&faceNamed(kCondensedName), saneSize(pointSize)); }

const std::string& Font::name() const { return face_->name; }

Font Font::withSize(double pointSize) const { return Font(face_, saneSize(pointSize)); }

double Font::ascender() const { return detail::found(*face_).ascender * size_; }
double Font::descender() const { return detail::found(*face_).descender * size_; }
bool Font::isUsable() const { return detail::found(*face_).usable; }

void warmUpText() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The end of the process stops it after the step it is in and does not
    // wait for the rest, which nothing needed. What it touches is never
    // destroyed (the libraries' calls, the font map, the faces, the kept
    // shapings), so the statics made after it that go first are none of it.
    struct Warming {
      std::atomic<bool> stop{false};
      std::thread thread;
      ~Warming() {
        stop = true;
        if (thread.joinable()) thread.join();
      }
    };
    static Warming warming;
    warming.thread = std::thread([] {
      // Each a few milliseconds; together they are what the first text
      // drawn would otherwise wait for.
      const std::function<void()> steps[] = {
          [] { detail::textEngine(); },
          // Pango starts reading fontconfig's configuration on a thread of
          // its own here; finding a face waits for it.
          [] {
            if (detail::textEngine().loaded) detail::fonts();
          },
          [] { detail::found(faceNamed(kCondensedName)); },
          [] { detail::found(faceNamed(kMediumName)); },
          [] { measureText("Ag", Font::named(kCondensedName, kSystemFontSize)); },
          [] { measureText("Ag", Font::named(kMediumName, kSystemFontSize)); },
      };
      for (const std::function<void()>& step : steps) {
        if (warming.stop) return;
        step();
      }
    });
  });
}

}  // namespace ui
