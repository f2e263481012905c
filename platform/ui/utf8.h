#pragma once
// UTF-8 as text arrives from outside: decoding one character at a time,
// cleaning, and stepping over whole characters (code points) inside a valid
// string.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// The code point of the well-formed UTF-8 sequence at `at` and its length,
// or a length of 0 for a byte that starts none (a stray continuation byte, a
// cut or over-long sequence, a surrogate, a value past U+10FFFF).
struct DecodedCharacter {
  char32_t cp = 0;
  size_t length = 0;
};
DecodedCharacter decodeUTF8At(std::string_view text, size_t at);

// The text with every byte that does not belong to a well-formed sequence
// replaced by U+FFFD, one for each such byte, as shown text shows it.
std::string repairedUTF8(std::string_view text);
bool isValidUTF8(std::string_view text);

// In valid UTF-8: the offset of the character before `offset` (0 stays 0)
// and of the one after it (the end stays the end).
size_t previousCharacterOffset(std::string_view text, size_t offset);
size_t nextCharacterOffset(std::string_view text, size_t offset);

}  // namespace ui
