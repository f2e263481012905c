#include "platform/ui/text_wrap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/text_engine.h"
#include "platform/ui/text_fonts.h"
#include "platform/ui/text_line.h"
#include "platform/ui/text_lines.h"
#include "platform/ui/utf8.h"

namespace ui {
namespace detail {
namespace {

// The advances of a one-line shaping's glyphs at a size, cluster by cluster
// in the text's order.
class ClusterAdvances {
 public:
  ClusterAdvances(const Shaping& shaping, std::string_view text, const Font& font, double tabStop)
      : text_(text), tabStop_(tabStop) {
    const std::shared_ptr<const ScaledFonts> scaled = scaledFontsOf(shaping, font.pointSize());
    const double toPoints = font.pointSize() / shaping.layoutSize / PANGO_SCALE;
    struct RunGlyphs {
      size_t start, first, end;
      bool rightToLeft;
    };
    std::vector<RunGlyphs> runs;
    size_t glyph = 0;
    for (const Shaping::Run& run : shaping.runs) {
      if (run.glyphEnd > glyph) runs.push_back({run.start, glyph, run.glyphEnd, shaping.glyphs[glyph].rightToLeft});
      glyph = run.glyphEnd;
    }
    std::sort(runs.begin(), runs.end(), [](const RunGlyphs& a, const RunGlyphs& b) { return a.start < b.start; });
    advances_.reserve(shaping.glyphs.size());
    for (const RunGlyphs& run : runs) {
      // The run's clusters, each its glyphs in their own order; a right-to-left
      // run holds them last first.
      std::vector<std::pair<size_t, size_t>> clusters;  // glyph ranges
      for (size_t g = run.first; g < run.end;) {
        size_t end = g + 1;
        while (end < run.end && shaping.glyphs[end].start == shaping.glyphs[g].start) ++end;
        clusters.emplace_back(g, end);
        g = end;
      }
      if (run.rightToLeft) std::reverse(clusters.begin(), clusters.end());
      for (const auto& [first, end] : clusters) {
        const size_t start = shaping.glyphs[first].start;
        if (!starts_.empty() && start <= starts_.back()) {
          // Two clusters on one start cannot be told apart: one holds both.
          for (size_t g = first; g < end; ++g) {
            advances_.push_back(placedAdvance(shaping.glyphs[g], (*scaled)[shaping.glyphs[g].font], toPoints));
          }
          continue;
        }
        starts_.push_back(start);
        firstGlyph_.push_back(advances_.size());
        cuttable_.push_back(std::binary_search(shaping.cursorPositions.begin(), shaping.cursorPositions.end(), start));
        for (size_t g = first; g < end; ++g) {
          advances_.push_back(placedAdvance(shaping.glyphs[g], (*scaled)[shaping.glyphs[g].font], toPoints));
        }
      }
    }
    firstGlyph_.push_back(advances_.size());
  }

  // `sum`, the width of a line up to `from`, with the clusters that start
  // in [from, to) added one glyph at a time; once past `bound` the rest is
  // not added (a line that is too wide is too wide however much more).
  double extend(double sum, size_t from, size_t to, double bound) const {
    for (size_t c = clusterAt(from); c < starts_.size() && starts_[c] < to && !(sum > bound); ++c) sum = add(sum, c);
    return sum;
  }

  // From a line's start `from`: the last place up to `to` where the line may
  // be cut (a cluster's start that is a cursor position, or `to`) whose
  // width is not `tooWide`; `from` when none is.
  template <class TooWide>
  size_t lastFitting(size_t from, size_t to, TooWide&& tooWide) const {
    size_t fits = from;
    double sum = 0;
    for (size_t c = clusterAt(from); c < starts_.size() && starts_[c] < to; ++c) {
      sum = add(sum, c);
      if (tooWide(sum)) break;
      const size_t end = c + 1 < starts_.size() ? std::min(starts_[c + 1], to) : to;
      if (end == to || cuttable_[c + 1]) fits = end;
    }
    return fits;
  }

  // The first place after `at` where a line may be cut.
  size_t nextCut(size_t at, size_t to) const {
    for (size_t c = clusterAt(at) + 1; c < starts_.size() && starts_[c] < to; ++c) {
      if (starts_[c] > at && cuttable_[c]) return starts_[c];
    }
    return to;
  }

 private:
  size_t clusterAt(size_t byte) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), byte);
    return it == starts_.begin() ? 0 : size_t(it - starts_.begin()) - 1;
  }

  double add(double sum, size_t c) const {
    if (tabStop_ > 0 && text_[starts_[c]] == '\t') return (std::floor(sum / tabStop_) + 1) * tabStop_;
    for (size_t g = firstGlyph_[c]; g < firstGlyph_[c + 1]; ++g) sum += advances_[g];
    return sum;
  }

  std::string_view text_;
  double tabStop_;
  std::vector<size_t> starts_;
  std::vector<size_t> firstGlyph_;
  std::vector<bool> cuttable_;
  std::vector<double> advances_;
};

}  // namespace

std::vector<WrappedLine> wrapParagraph(const Shaping& shaping, std::string_view text, const Font& font, double width,
                                       double tabStop, bool keepLeadingSpaces) {
  const ClusterAdvances advances(shaping, text, font, tabStop);
  std::vector<WrappedLine> lines;
  const size_t n = text.size();
  // The line so far: bytes [start, end), `sum` wide; it holds words once
  // `hasWords` (before, at most the spaces the paragraph starts with).
  size_t start = 0, end = 0;
  double sum = 0;
  bool hasWords = false;
  for (size_t word = 0; word <= n;) {
    size_t space = text.find(' ', word);
    if (space == std::string_view::npos) space = n;
    // The line with the space before the word and the word.
    double candidate = advances.extend(sum, end, space, width);
    if (hasWords && candidate > width) {
      lines.push_back({start, end, 0});
      start = word;
      hasWords = false;
      candidate = advances.extend(0, word, space, width);
    }
    if (!hasWords && space == word && (!lines.empty() || !keepLeadingSpaces)) {
      // Spaces after a break stay with it: no line starts with them.
      start = end = std::min(space + 1, n);
      sum = 0;
      word = space + 1;
      continue;
    }
    // A word wider than a line (a long folder's path) is broken rather
    // than run over the edge, where it could not be read.
    while (!hasWords && space > word && candidate > width) {
      const size_t fits = advances.lastFitting(start, space, [&](double w) { return w > width; });
      size_t cut = fits;
      if (fits < space) {
        const size_t slash = text.substr(start, fits - start).rfind('/');
        if (slash != std::string_view::npos) cut = start + slash + 1;
      }
      if (cut <= start) cut = advances.nextCut(std::max(start, word), space);
      if (cut >= space) break;
      lines.push_back({start, cut, 0});
      start = cut;
      word = std::max(word, cut);
      candidate = advances.extend(0, cut, space, width);
    }
    end = space;
    sum = candidate;
    hasWords = hasWords || space > word;
    word = space + 1;
  }
  lines.push_back({start, n, n});
  for (size_t i = 0; i + 1 < lines.size(); ++i) lines[i].next = lines[i + 1].start;
  return lines;
}

}  // namespace detail

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr const char* kLeftToRightMark = "\xE2\x80\x8E";
constexpr const char* kRightToLeftMark = "\xE2\x80\x8F";

}  // namespace

std::string truncateTextToWidth(std::string_view text, const Font& font, double width) {
  constexpr double kSlack = 1e-9;
  const std::string shown = shownText(text);
  const double full = measureText(shown, font).width;
  if (full <= width + kSlack) return std::string(text);
  const double ellipsis = measureText(kEllipsis, font).width;
  if (ellipsis > width + kSlack) return {};
  const detail::FontFace* face = &detail::FontAccess::face(font);
  const std::shared_ptr<const detail::Shaping> shaping = detail::shapingOf(*face, shown);
  // The longest start, cut at a cursor position, that fits with the
  // ellipsis; the ellipsis reads in the text's direction, so it stands at a
  // right-to-left text's left.
  size_t cut = detail::ClusterAdvances(*shaping, shown, font, 0).lastFitting(0, shown.size(), [&](double w) {
    return w + ellipsis > width + kSlack;
  });
  std::string result;
  for (;;) {
    result = std::string_view(shown).substr(0, cut);
    while (!result.empty() && result.back() == ' ') result.pop_back();
    result += kEllipsis;
    // A cut through a word of joined letters shapes its last letter anew.
    if (cut == 0 || measureText(result, font).width <= width + kSlack) break;
    const auto before = std::lower_bound(shaping->cursorPositions.begin(), shaping->cursorPositions.end(), cut);
    cut = before == shaping->cursorPositions.begin() ? 0 : *(before - 1);
  }
  return result;
}

std::vector<std::string> wrapTextToWidth(std::string_view text, const Font& font, double width) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  const detail::FontFace* face = &detail::FontAccess::face(font);
  for (const std::string& paragraph : textLines(text)) {
    if (paragraph.empty() || !face->usable || !(font.pointSize() > 0)) {
      lines.push_back(paragraph);
      continue;
    }
    const std::shared_ptr<const detail::Shaping> shaping = detail::shapingOf(*face, paragraph);
    const bool rightToLeft = shaping->rightToLeft;
    bool mixed = rightToLeft;
    for (const detail::Shaping::Glyph& g : shaping->glyphs) mixed = mixed || g.rightToLeft;
    for (const detail::WrappedLine& line : detail::wrapParagraph(*shaping, paragraph, font, width, 0, false)) {
      std::string shown = paragraph.substr(line.start, line.end - line.start);
      // A line drawn alone keeps its paragraph's direction: one that would
      // take another from its own first strong character starts with a mark
      // of the paragraph's.
      if (mixed && !shown.empty() && detail::startsRightToLeft(shown) != rightToLeft) {
        shown.insert(0, rightToLeft ? kRightToLeftMark : kLeftToRightMark);
      }
      lines.push_back(std::move(shown));
    }
  }
  return lines;
}

}  // namespace ui
