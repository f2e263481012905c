#pragma once
// The text engine's calls: Pango, GObject and HarfBuzz are opened with
// dlopen the first time textEngine() is asked for (the first text measured or
// drawn), not when the program starts, so that a start which draws no text
// before its first frame does not load them. Only the calls named here are
// used. Internal to the text layer.

#include <hb-ot.h>
#include <pango/pangocairo.h>

namespace ui::detail {

// clang-format off
#define FOTAVIA_TEXT_ENGINE_CALLS(X)                                                                                  \
  X(g_free) X(g_object_unref) X(g_type_check_instance_is_a) X(hb_font_get_face) X(hb_ot_color_has_layers)             \
  X(hb_ot_color_has_png) X(hb_ot_color_has_svg) X(pango_attr_font_features_new) X(pango_attr_list_insert)             \
  X(pango_attr_list_new) X(pango_attr_list_unref) X(pango_cairo_context_set_font_options)                             \
  X(pango_cairo_context_set_resolution) X(pango_cairo_font_get_scaled_font) X(pango_cairo_font_get_type)              \
  X(pango_cairo_font_map_new) X(pango_context_set_base_dir) X(pango_context_set_round_glyph_positions)                \
  X(pango_font_describe) X(pango_font_description_free) X(pango_font_description_get_family)                          \
  X(pango_font_description_get_stretch) X(pango_font_description_get_weight) X(pango_font_description_new)            \
  X(pango_font_description_set_absolute_size) X(pango_font_description_set_family_static)                             \
  X(pango_font_description_set_stretch) X(pango_font_description_set_weight) X(pango_font_get_hb_font)                \
  X(pango_font_map_create_context) X(pango_font_map_load_font) X(pango_get_log_attrs) X(pango_language_get_default)   \
  X(pango_layout_get_cursor_pos) X(pango_layout_get_lines_readonly) X(pango_layout_get_log_attrs_readonly)            \
  X(pango_layout_line_get_x_ranges) X(pango_layout_line_x_to_index) X(pango_layout_move_cursor_visually)              \
  X(pango_layout_new) X(pango_layout_set_alignment) X(pango_layout_set_attributes) X(pango_layout_set_auto_dir)       \
  X(pango_layout_set_font_description) X(pango_layout_set_tabs) X(pango_layout_set_text) X(pango_tab_array_free)      \
  X(pango_tab_array_new) X(pango_tab_array_set_tab)
// clang-format on

struct TextEngine {
#define FOTAVIA_TEXT_ENGINE_FIELD(name) decltype(&::name) name = nullptr;
  FOTAVIA_TEXT_ENGINE_CALLS(FOTAVIA_TEXT_ENGINE_FIELD)
#undef FOTAVIA_TEXT_ENGINE_FIELD
  // The rule Pango takes a paragraph's direction by (its first strong
  // character's). Its headers mark it deprecated in favour of another
  // library's call; its type is spelt out here so that no deprecated
  // declaration is reached.
  PangoDirection (*pango_find_base_dir)(const gchar* text, gint length) = nullptr;
  // Colour glyphs drawn from paint graphs (COLR version 1): only
  // HarfBuzz 7 and later can tell, so null where the library is older.
  hb_bool_t (*hb_ot_color_has_paint)(hb_face_t* face) = nullptr;
  // False when a library or a call could not be found (logged): then no
  // call may be made, and text measures and draws nothing.
  bool loaded = false;
};

// Loads the libraries on the first call, from any thread; never unloaded.
const TextEngine& textEngine();

}  // namespace ui::detail
