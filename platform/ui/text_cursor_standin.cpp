/*
 * Finds caret places in one line by measuring prefixes of it: cursorPositions lists the offsets,
 * caretOffset turns one into an x, and byteIndexAtOffset searches them all for the x nearest a
 * point.
 */
#include "platform/ui/text_cursor_standin.h"

#include <glib.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

double caretOffset(std::string_view text, const Font& font, size_t byteIndex) {
  return measureText(text.substr(0, std::min(byteIndex, text.size())), font).width;
}

size_t byteIndexAtOffset(std::string_view text, const Font& font, double x) {
  size_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const size_t position : cursorPositions(text)) {
    const double d = std::abs(caretOffset(text, font, position) - x);
    // The strict comparison keeps the earlier position on a tie: with carets at 0, 8 and 16, an x
    // of 12 gives the one at 8.
    if (d < bestDistance) {
      bestDistance = d;
      best = position;
    }
  }
  return best;
}

std::vector<size_t> cursorPositions(std::string_view text) {
  if (text.empty()) return {0};
  const auto length = static_cast<int>(std::min<size_t>(text.size(), std::numeric_limits<int>::max()));
  const glong characters = g_utf8_strlen(text.data(), length);
  // Pango fills one attribute per character and one more for the place after the last, hence the
  // extra element.
  std::vector<PangoLogAttr> attributes(static_cast<size_t>(characters) + 1);
  pango_get_log_attrs(text.data(), length, -1, pango_language_get_default(), attributes.data(),
                      static_cast<int>(attributes.size()));
  std::vector<size_t> positions;
  const char* at = text.data();
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i].is_cursor_position || i == 0 || i + 1 == attributes.size()) {
      positions.push_back(static_cast<size_t>(at - text.data()));
    }
    if (i + 1 < attributes.size()) at = g_utf8_next_char(at);
  }
  return positions;
}

}  // namespace ui
