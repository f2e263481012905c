/*
 * Finds line breaks in raw text and turns text into a form that can be shown, with control
 * characters and separators as spaces and undecodable bytes as U+FFFD. The scans step by the
 * decoded length, or by one byte where decoding gives zero, so they reach the end on malformed
 * input.
 */
#include "platform/ui/text_lines.h"

#include <algorithm>

#include "platform/ui/utf8.h"

namespace ui {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool isControlCharacter(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Returns bytes, not characters, and zero where no break starts. In "a\r\nb" offset 1 gives 2 but
// offset 2 gives 1, so a scan must skip the whole length or it counts the pair twice.
size_t lineBreakLengthAt(std::string_view text, size_t at) {
  const DecodedCharacter d = decodeUTF8At(text, at);
  if (d.length == 0) return 0;
  if (d.cp == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return 2;
  if (d.cp == '\n' || d.cp == '\r' || d.cp == 0x85 || d.cp == 0x2028 || d.cp == 0x2029) return d.length;
  return 0;
}

namespace detail {

ShownLine showLine(std::string_view text, bool keepOffsets, bool keepTabs) {
  ShownLine line;
  const auto shownAsSpace = [keepTabs](char32_t cp) {
    return (isControlCharacter(cp) && !(keepTabs && cp == '\t')) || cp == 0x2028 || cp == 0x2029;
  };
  // Most text needs no change: then it is copied as it is.
  bool clean = true;
  for (size_t i = 0; i < text.size() && clean;) {
    const DecodedCharacter d = decodeUTF8At(text, i);
    if (d.length == 0 || shownAsSpace(d.cp)) clean = false;
    i += std::max<size_t>(d.length, 1);
  }
  // Both offset maps stay empty here even with keepOffsets, as shown and given offsets are the
  // same.
  if (clean) {
    line.text.assign(text);
    return line;
  }
  line.text.reserve(text.size() + 8);
  if (keepOffsets) line.shownOffset.assign(text.size() + 1, 0);
  for (size_t i = 0; i < text.size();) {
    const DecodedCharacter d = decodeUTF8At(text, i);
    const size_t breakLength = lineBreakLengthAt(text, i);
    const size_t length = std::max<size_t>({d.length, breakLength, 1});
    const size_t shownStart = line.text.size();
    if (d.length == 0) {
      line.text += kReplacement;
    } else if (breakLength > 0 || shownAsSpace(d.cp)) {
      line.text += ' ';
    } else {
      line.text.append(text.substr(i, d.length));
    }
    // The maps cover bytes inside a character too. "a\r\nb" shows as "a b", with shownOffset 0, 1,
    // 1, 2, 3 and callerOffset 0, 1, 3, 4 once the end entries are added below.
    if (keepOffsets) {
      for (size_t k = 0; k < length; ++k) line.shownOffset[i + k] = shownStart;
      line.callerOffset.resize(line.text.size(), i);
    }
    i += length;
  }
  if (keepOffsets) {
    line.shownOffset[text.size()] = line.text.size();
    line.callerOffset.push_back(text.size());
  }
  return line;
}

}  // namespace detail

std::string shownText(std::string_view text) { return detail::showLine(text, false).text; }

std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t breakLength = lineBreakLengthAt(text, i);
    if (breakLength > 0) {
      lines.push_back(shownText(text.substr(start, i - start)));
      i += breakLength;
      start = i;
    } else {
      i += std::max<size_t>(decodeUTF8At(text, i).length, 1);
    }
  }
  // Added even when empty, so "a\n" gives two lines and empty text gives one.
  lines.push_back(shownText(text.substr(start)));
  return lines;
}

}  // namespace ui
