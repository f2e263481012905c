#include "platform/ui/text_caret.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/text.h"
#include "platform/ui/text_fonts.h"
#include "platform/ui/text_lines.h"
#include "platform/ui/utf8.h"

namespace ui {
namespace detail {
namespace {

// Pango's log attributes of shown text, one for each character and one after
// the last; empty without the text engine.
std::vector<PangoLogAttr> logAttributes(std::string_view shown) {
  const TextEngine& engine = textEngine();
  if (!engine.loaded) return {};
  size_t characters = 0;
  for (char c : shown) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  std::vector<PangoLogAttr> attributes(characters + 1);
  std::lock_guard<std::mutex> lock(fonts().mutex);
  engine.pango_get_log_attrs(shown.data(), int(shown.size()), -1, engine.pango_language_get_default(),
                             attributes.data(), int(attributes.size()));
  return attributes;
}

}  // namespace

std::vector<size_t> shownCursorPositions(std::string_view shown) {
  std::vector<size_t> positions;
  const std::vector<PangoLogAttr> attributes = logAttributes(shown);
  if (attributes.empty()) {
    for (size_t i = 0; i < shown.size(); i += std::max<size_t>(decodeUTF8At(shown, i).length, 1)) {
      positions.push_back(i);
    }
    positions.push_back(shown.size());
    return positions;
  }
  const size_t characters = attributes.size() - 1;
  size_t byte = 0;
  for (size_t c = 0; c <= characters; ++c) {
    if (c == 0 || c == characters || attributes[c].is_cursor_position) positions.push_back(byte);
    if (c < characters) byte += decodeUTF8At(shown, byte).length;
  }
  return positions;
}

size_t shownBackspaceStart(std::string_view shown, size_t offset) {
  offset = std::min(offset, shown.size());
  if (offset == 0) return 0;
  const size_t character = previousCharacterOffset(shown, offset);
  const std::vector<PangoLogAttr> attributes = logAttributes(shown);
  if (attributes.empty()) return character;
  // Walk the characters up to `offset`, noting the last cursor position
  // before it.
  size_t index = 0;
  size_t clusterStart = 0;
  for (size_t byte = 0; byte < offset; ++index) {
    if (index == 0 || attributes[index].is_cursor_position) clusterStart = byte;
    byte += std::max<size_t>(decodeUTF8At(shown, byte).length, 1);
  }
  return attributes[index].backspace_deletes_character ? character : clusterStart;
}

}  // namespace detail

using detail::showLine;
using detail::shownCursorPositions;
using detail::ShownLine;

size_t backspaceOffset(std::string_view text, size_t byteIndex) {
  byteIndex = std::min(byteIndex, text.size());
  // No cluster spans a line break: Pango sees the caret's paragraph alone
  // (with the break before it, which a Backspace at its start takes), so a
  // Backspace costs what that paragraph costs, not the whole text.
  size_t start = byteIndex;
  while (start > 0) {
    start = previousCharacterOffset(text, start);
    if (lineBreakLengthAt(text, start) > 0) {
      if (text[start] == '\n' && start > 0 && text[start - 1] == '\r') --start;
      break;
    }
  }
  size_t end = byteIndex;
  while (end < text.size() && lineBreakLengthAt(text, end) == 0) end = nextCharacterOffset(text, end);
  const ShownLine shown = showLine(text.substr(start, end - start), true);
  return start + shown.caller(detail::shownBackspaceStart(shown.text, shown.shown(byteIndex - start)));
}

std::vector<size_t> cursorPositions(std::string_view text) {
  const ShownLine shown = showLine(text, true);
  std::vector<size_t> positions = shownCursorPositions(shown.text);
  for (size_t& p : positions) p = shown.caller(p);
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

}  // namespace ui
