/*
 * Decodes UTF-8 strictly, one character at a time, and builds on that the repair and the check of
 * whole strings, which both step by the decoded length and take a length of 0 as a bad byte. The
 * two offset functions decode nothing: they only skip continuation bytes, and so need valid text.
 */
#include "platform/ui/utf8.h"

#include <cstdint>

namespace ui {
namespace {

bool isContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

}  // namespace

DecodedCharacter decodeUTF8At(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;  // the smallest code point of that length: shorter forms are over-long
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if (!isContinuation(text[at + i])) return {};
    // A continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and then 0x20AC, the
    // euro sign.
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

std::string repairedUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = decodeUTF8At(text, i).length;
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is passed over, so a good character right after it is still found: C3 41
      // gives U+FFFD and then A.
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

bool isValidUTF8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = decodeUTF8At(text, i).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

size_t previousCharacterOffset(std::string_view text, size_t offset) {
  if (offset > text.size()) offset = text.size();
  if (offset == 0) return 0;
  --offset;
  while (offset > 0 && isContinuation(text[offset])) --offset;
  return offset;
}

size_t nextCharacterOffset(std::string_view text, size_t offset) {
  if (offset >= text.size()) return text.size();
  ++offset;
  while (offset < text.size() && isContinuation(text[offset])) ++offset;
  return offset;
}

}  // namespace ui
