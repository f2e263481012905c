#include "platform/ui/text_caret.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/text.h"
#include "platform/ui/text_fonts.h"
#include "platform/ui/text_lines.h"
#include "platform/ui/utf8.h"

namespace ui {
namespace detail {
std::vector<size_t> shownCursorPositions(std::string_view shown) {
  std::vector<size_t> positions;
  const TextEngine& engine = textEngine();
  if (!engine.loaded) {
    for (size_t i = 0; i < shown.size(); i += std::max<size_t>(decodeUTF8At(shown, i).length, 1)) {
      positions.push_back(i);
    }
    positions.push_back(shown.size());
    return positions;
  }
  size_t characters = 0;
  for (char c : shown) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::vector<PangoLogAttr> attributes(characters + 1);
  std::lock_guard<std::mutex> lock(fonts().mutex);
  engine.pango_get_log_attrs(shown.data(), int(shown.size()), -1, engine.pango_language_get_default(),
                             attributes.data(), int(attributes.size()));
  size_t byte = 0;
  for (size_t c = 0; c <= characters; ++c) {
    if (c == 0 || c == characters || attributes[c].is_cursor_position) positions.push_back(byte);
    if (c < characters) byte += decodeUTF8At(shown, byte).length;
  }
  return positions;
}

}  // namespace detail

using detail::showLine;
using detail::shownCursorPositions;
using detail::ShownLine;

std::vector<size_t> cursorPositions(std::string_view text) {
  const ShownLine shown = showLine(text, true);
  std::vector<size_t> positions = shownCursorPositions(shown.text);
  for (size_t& p : positions) p = shown.caller(p);
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

}  // namespace ui
