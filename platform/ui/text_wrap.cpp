#include "platform/ui/text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/text_caret.h"
#include "platform/ui/text_lines.h"

namespace ui {
namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

// The start of `word` that fits in `width`: up to and with its last "/"
// that fits (a folder's path breaks between its folders), else as many
// whole clusters as fit, and never less than one cluster.
size_t fittingStartOfWord(std::string_view word, const Font& font, double width) {
  const std::vector<size_t> positions = detail::shownCursorPositions(word);
  // Widths grow with the length: the longest start that fits, found by halves.
  size_t low = 0, high = positions.size();  // positions[low] fits (or is 0),
                                            // from high on none fits
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    if (measureText(word.substr(0, positions[mid]), font).width > width) {
      high = mid;
    } else {
      low = mid;
    }
  }
  const size_t fits = positions[low];
  if (fits < word.size()) {
    const size_t slash = word.substr(0, fits).rfind('/');
    if (slash != std::string_view::npos) return slash + 1;
  }
  if (fits > 0) return fits;
  return positions.size() > 1 ? positions[1] : word.size();
}

}  // namespace

std::string truncateTextToWidth(std::string_view text, const Font& font, double width) {
  constexpr double kSlack = 1e-9;
  const std::string shown = shownText(text);
  const double full = measureText(shown, font).width;
  if (full <= width + kSlack) return std::string(text);
  const double ellipsis = measureText(kEllipsis, font).width;
  if (ellipsis > width + kSlack) return {};
  // The longest start, cut between clusters, that fits with the ellipsis.
  const std::vector<size_t> positions = detail::shownCursorPositions(shown);
  size_t low = 0, high = positions.size() - 1;  // positions[low] fits, positions[high] does not
  while (high - low > 1) {
    const size_t mid = (low + high) / 2;
    const double w = measureText(std::string_view(shown).substr(0, positions[mid]), font).width;
    if (w + ellipsis > width + kSlack) {
      high = mid;
    } else {
      low = mid;
    }
  }
  std::string result = shown.substr(0, positions[low]);
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result + kEllipsis;
}

std::vector<std::string> wrapTextToWidth(std::string_view text, const Font& font, double width) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  for (const std::string& paragraph : textLines(text)) {
    std::string line;
    size_t word = 0;
    while (word <= paragraph.size()) {
      size_t space = paragraph.find(' ', word);
      if (space == std::string::npos) space = paragraph.size();
      std::string_view piece = std::string_view(paragraph).substr(word, space - word);
      std::string candidate = line.empty() ? std::string(piece) : line + " " + std::string(piece);
      if (!line.empty() && measureText(candidate, font).width > width) {
        lines.push_back(std::move(line));
        candidate = std::string(piece);
      }
      // A word wider than a line (a long folder's path) is broken rather
      // than run over the edge, where it could not be read.
      while (candidate.size() == piece.size() && !piece.empty() && measureText(piece, font).width > width) {
        const size_t cut = fittingStartOfWord(piece, font, width);
        if (cut >= piece.size()) break;
        lines.emplace_back(piece.substr(0, cut));
        piece.remove_prefix(cut);
        candidate = std::string(piece);
      }
      line = std::move(candidate);
      word = space + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace ui
