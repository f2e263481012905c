#pragma once
// Caret geometry for one line of text, until the text layer lays lines out
// with their clusters and directions itself: then these three move into
// text.h and this file goes.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/ui/text.h"

namespace ui {

// The x, in points from the left of the line as drawText lays it out, of
// the caret standing before the byte at `byteIndex` (text.size(): the end).
double caretOffset(std::string_view text, const Font& font, size_t byteIndex);
// The cursor position nearest to x.
size_t byteIndexAtOffset(std::string_view text, const Font& font, double x);
// The byte offsets where a caret may stand: the boundaries of the text's
// grapheme clusters, 0 and text.size() included. The text must be valid
// UTF-8.
std::vector<size_t> cursorPositions(std::string_view text);

}  // namespace ui
