#pragma once
// Where a caret may stand in a line of shown text. Internal to the text
// layer; cursorPositions is declared in text.h, the caret's places and
// moves over laid-out text in text_layout.h.

#include <cstddef>
#include <string_view>
#include <vector>

namespace ui::detail {

// The cursor positions of shown text (valid UTF-8 without control
// characters), as Pango gives them, 0 and its size included, ascending.
// Without the text engine: between characters.
std::vector<size_t> shownCursorPositions(std::string_view shown);

}  // namespace ui::detail
