#pragma once
// Where text breaks into lines, and text as it is shown on one line. Every
// view that shows or edits text takes its line breaks from here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The length of the line break at `at` ("\r\n" counts as one break of two
// bytes), or 0. The breaks: "\n", "\r\n", "\r", U+0085, U+2028 and U+2029.
size_t lineBreakLengthAt(std::string_view text, size_t at);

// C0 and C1 controls and DEL.
bool isControlCharacter(char32_t cp);

// Text as it is drawn on one line: each byte that is not part of valid UTF-8
// becomes U+FFFD, each control character (line breaks included) a space.
std::string shownText(std::string_view text);

// The text's lines, split at every line break, each line as shownText gives
// it. An empty text is one empty line.
std::vector<std::string> textLines(std::string_view text);

namespace detail {

// A line's text as it is laid out, with the way back to the caller's bytes.
struct ShownLine {
  std::string text;
  // Where each of the caller's byte offsets (0 to its size) lies in `text`;
  // empty when the offsets are the same.
  std::vector<size_t> shownOffset;
  // The caller's offset of each of text's offsets (0 to its size); empty
  // when the same.
  std::vector<size_t> callerOffset;

  size_t shown(size_t callerIndex) const { return shownOffset.empty() ? callerIndex : shownOffset[callerIndex]; }
  size_t caller(size_t shownIndex) const { return callerOffset.empty() ? shownIndex : callerOffset[shownIndex]; }
};

// shownText, with the offsets both ways when `keepOffsets`; with
// `keepTabs`, tabs stay (to stand at tab stops).
ShownLine showLine(std::string_view text, bool keepOffsets, bool keepTabs = false);

}  // namespace detail
}  // namespace ui
