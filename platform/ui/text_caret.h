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

// Where Backspace at the cursor position `offset` of shown text deletes
// back to: the start of the character before it where Pango says Backspace
// takes one character of that cluster (a vowel sign, a virama, an Arabic
// vowel mark: backspace_deletes_character), else the previous cursor
// position. Without the text engine: the character before it.
size_t shownBackspaceStart(std::string_view shown, size_t offset);

}  // namespace ui::detail
