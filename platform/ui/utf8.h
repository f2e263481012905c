#pragma once
// UTF-8 as the text input sees it: cleaning what arrives from outside, and
// stepping over whole characters (code points) inside a valid string.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// The text with every byte that does not belong to a well-formed sequence
// left out (stray continuation bytes, cut or over-long sequences,
// surrogates, values past U+10FFFF).
std::string sanitizedUTF8(std::string_view text);
bool isValidUTF8(std::string_view text);

// In valid UTF-8: the offset of the character before `offset` (0 stays 0)
// and of the one after it (the end stays the end).
size_t previousCharacterOffset(std::string_view text, size_t offset);
size_t nextCharacterOffset(std::string_view text, size_t offset);

}  // namespace ui
