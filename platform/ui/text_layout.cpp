#include "platform/ui/text_layout.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/foundation/log.h"
#include "platform/ui/text_fonts.h"
#include "platform/ui/text_glyphs.h"
#include "platform/ui/text_line.h"
#include "platform/ui/text_lines.h"
#include "platform/ui/text_shaping.h"
#include "platform/ui/text_wrap.h"
#include "platform/ui/utf8.h"

namespace ui {

using detail::Line;
using detail::Shaping;

namespace {

// A line of more glyphs than this is drawn from its glyphs placed once, near
// what is shown; a shorter one is placed afresh where it is drawn, as a line
// of a label is.
constexpr size_t kGlyphsPlacedAfresh = 4096;

uint64_t newLineId() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

thread_local uint64_t linesDrawn = 0;

gfx::Rect moved(const gfx::Rect& r, double dx, double dy) {
  return gfx::isEmptyRect(r) ? gfx::Rect{} : gfx::makeRect(r.minX() + dx, r.minY() + dy, r.width(), r.height());
}

}  // namespace

// One paragraph: its text as shown, the Pango layout of its lines, and the
// way between the caller's offsets and the layout's, whose text holds a line
// separator where each line but the last ends.
struct TextLayout::Paragraph {
  std::string text;  // the caller's bytes
  size_t start = 0;  // in the whole text
  size_t next = 0;   // where the next paragraph starts, past the line break
  detail::ShownLine shown;
  std::string laidOut;  // the layout's text
  bool rightToLeft = false;
  std::shared_ptr<const Shaping> shaping;
  std::shared_ptr<const detail::ScaledFonts> scaled;
  std::vector<detail::WrappedLine> lines;  // in shown offsets
  // Where the layout's text has a separator: in place of the shown text's
  // space at `at` (`replaced`), or put in before `at`; `added` is how many
  // bytes more the layout's text holds before it.
  struct Break {
    size_t at;
    bool replaced;
    size_t added;
  };
  std::vector<Break> breaks;
  mutable std::vector<std::unique_ptr<Line>> placed;  // at x = 0, in the font
  // Per line: its id (TextLayout::lineId) and, once known, the box its
  // glyphs paint placed at x = 0 on a baseline at 0.
  std::vector<uint64_t> ids;
  mutable std::vector<std::optional<gfx::Rect>> inks;

  size_t separatorBytes() const { return detail::kLineSeparator.size(); }

  // The layout's index of a shown offset: after a separator put in there
  // (the next line's start).
  int pangoIndex(size_t shownOffset) const {
    const auto it = std::lower_bound(breaks.begin(), breaks.end(), shownOffset,
                                     [](const Break& b, size_t at) { return b.at < at; });
    size_t added = it == breaks.end() ? totalAdded() : it->added;
    if (it != breaks.end() && it->at == shownOffset && !it->replaced) added += separatorBytes();
    return int(shownOffset + added);
  }
  size_t totalAdded() const {
    if (breaks.empty()) return 0;
    const Break& last = breaks.back();
    return last.added + separatorBytes() - (last.replaced ? 1 : 0);
  }
  // The shown offset of a layout's index; on a separator, the end of its
  // line (for a separator put in, also the next line's start).
  size_t shownOffset(int index) const {
    const auto q = size_t(std::max(index, 0));
    const auto it = std::upper_bound(breaks.begin(), breaks.end(), q,
                                     [](size_t at, const Break& b) { return at < b.at + b.added; });
    if (it == breaks.begin()) return std::min(q, shown.text.size());
    const Break& b = *(it - 1);
    if (q < b.at + b.added + separatorBytes()) return b.at;
    return std::min(q - b.added - separatorBytes() + (b.replaced ? 1 : 0), shown.text.size());
  }
  // The layout's indexes of line `line`'s start and its end (before its
  // separator).
  int pangoStart(size_t line) const { return int(shaping->lines[line].start); }
  int pangoEnd(size_t line) const {
    const size_t end = shaping->lines[line].end;
    return int(line + 1 < shaping->lines.size() ? end - separatorBytes() : end);
  }

  size_t callerOffset(size_t shownOffset) const { return start + shown.caller(shownOffset); }
  size_t shownOf(size_t offset) const {
    return shown.shown(std::min(offset - std::min(offset, start), text.size()));
  }

  const Line& placedLine(size_t line, const Font& font) const {
    if (placed.size() != lines.size()) placed.resize(lines.size());
    if (!placed[line]) placed[line] = std::make_unique<Line>(shaping, scaled, line, font, 0, 0);
    return *placed[line];
  }

  gfx::Rect inkOf(size_t line, const Font& font) const {
    if (!shaping) return {};
    if (!inks[line]) inks[line] = detail::lineInk(placedLine(line, font));
    return *inks[line];
  }

  // Whether line `line` of this paragraph and line `otherLine` of `other`,
  // laid out in one font and width, draw the same pixels at the same place.
  bool drawsAlike(size_t line, const Paragraph& other, size_t otherLine) const {
    if (rightToLeft != other.rightToLeft || !shaping != !other.shaping) return false;
    if (!shaping) return true;
    const Shaping& a = *shaping;
    const Shaping& b = *other.shaping;
    if (a.layoutSize != b.layoutSize) return false;
    const Shaping::GlyphRange ra = a.lineGlyphs(line);
    const Shaping::GlyphRange rb = b.lineGlyphs(otherLine);
    if (ra.end - ra.first != rb.end - rb.first) return false;
    for (size_t i = 0; i < ra.end - ra.first; ++i) {
      const Shaping::Glyph& g = a.glyphs[ra.first + i];
      const Shaping::Glyph& h = b.glyphs[rb.first + i];
      if (g.glyph != h.glyph || g.width != h.width || g.xOffset != h.xOffset || g.yOffset != h.yOffset ||
          g.unknown != h.unknown || g.real != h.real || a.fonts[g.font].face != b.fonts[h.font].face ||
          a.fonts[g.font].colour != b.fonts[h.font].colour) {
        return false;
      }
    }
    return true;
  }
};

namespace {

// Pango's layouts are used under the font map's lock.
std::unique_lock<std::mutex> lockPango() { return std::unique_lock<std::mutex>(detail::fonts().mutex); }

int advanceCharacters(std::string_view text, int index, int count) {
  size_t at = size_t(std::clamp(index, 0, int(text.size())));
  for (int i = 0; i < count && at < text.size(); ++i) at = nextCharacterOffset(text, at);
  return int(at);
}

}  // namespace

std::unique_ptr<TextLayout::Paragraph> TextLayout::layOut(std::string_view text, const Font& font, double width,
                                                          bool wraps, bool tabs) {
  auto paragraph = std::make_unique<Paragraph>();
  paragraph->text.assign(text);
  paragraph->shown = detail::showLine(text, true, tabs);
  const std::string& shown = paragraph->shown.text;
  const detail::FontFace& face = detail::FontAccess::face(font);
  // Pango counts bytes in ints.
  const bool usable = face.usable && font.pointSize() > 0 && detail::textEngine().loaded &&
                      shown.size() < size_t(INT_MAX) / 4;
  paragraph->rightToLeft = usable && detail::startsRightToLeft(shown);
  paragraph->lines = {{0, shown.size(), shown.size()}};
  paragraph->laidOut = shown;
  if (!usable) return paragraph;
  std::shared_ptr<const Shaping> whole = detail::shapeAlone(face, shown, true);
  if (wraps) {
    const double tabStop = tabs ? detail::tabStopPerPoint(face) * font.pointSize() : 0;
    std::vector<detail::WrappedLine> lines = detail::wrapParagraph(*whole, shown, font, width, tabStop, true);
    if (lines.size() > 1) {
      // The paragraph again, in its lines: a separator where each breaks.
      std::string laidOut;
      laidOut.reserve(shown.size() + lines.size() * detail::kLineSeparator.size());
      // Spaces a line broke at stay at its end, the last of them in place
      // of the separator; a word broken across lines has one put in.
      for (size_t i = 0; i < lines.size(); ++i) {
        const size_t end = i + 1 < lines.size() ? lines[i].next : shown.size();
        const bool replaced = end > lines[i].end;
        const size_t kept = replaced ? end - 1 : end;
        laidOut.append(shown, lines[i].start, kept - lines[i].start);
        if (i + 1 == lines.size()) break;
        paragraph->breaks.push_back({kept, replaced, laidOut.size() - kept});
        laidOut.append(detail::kLineSeparator);
      }
      std::shared_ptr<const Shaping> inLines = detail::shapeAlone(face, laidOut, true);
      if (inLines->lines.size() == lines.size()) {
        paragraph->laidOut = std::move(laidOut);
        paragraph->lines = std::move(lines);
        whole = std::move(inLines);
      } else {
        fnd::logf("text: a paragraph of %zu bytes came out in %zu lines, not %zu; it is shown unwrapped",
                  shown.size(), inLines->lines.size(), lines.size());
        paragraph->breaks.clear();
      }
    }
  }
  paragraph->shaping = std::move(whole);
  paragraph->scaled = detail::scaledFontsOf(*paragraph->shaping, font.pointSize());
  return paragraph;
}

TextLayout::TextLayout() : firstLines_{0} {}
TextLayout::~TextLayout() = default;

void TextLayout::setText(std::string_view text, const Font& font, double width, bool wraps, bool tabs) {
  const bool sameBox = font == font_ && width == width_ && wraps == wraps_ && tabs == tabs_ && !paragraphs_.empty();
  if (sameBox && text == text_) return;
  // The paragraphs of the new text: [start, end) and where the next starts.
  struct Span {
    size_t start, end, next;
  };
  std::vector<Span> spans;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    if (const size_t lineBreak = lineBreakLengthAt(text, i); lineBreak > 0) {
      spans.push_back({start, i, i + lineBreak});
      i += lineBreak;
      start = i;
    } else {
      i += std::max<size_t>(decodeUTF8At(text, i).length, 1);
    }
  }
  spans.push_back({start, text.size(), text.size()});
  const auto textOf = [&](const Span& s) { return text.substr(s.start, s.end - s.start); };

  // What is unchanged before and after the change is kept.
  std::vector<std::unique_ptr<Paragraph>> old = sameBox ? std::move(paragraphs_) : decltype(paragraphs_){};
  size_t before = 0;
  while (before < old.size() && before < spans.size() && old[before]->text == textOf(spans[before])) ++before;
  size_t after = 0;
  while (after < old.size() - before && after < spans.size() - before &&
         old[old.size() - 1 - after]->text == textOf(spans[spans.size() - 1 - after])) {
    ++after;
  }
  knownCarets_.clear();
  text_.assign(text);
  font_ = font;
  width_ = width;
  wraps_ = wraps;
  tabs_ = tabs;
  // Where the old lines stood, for the ids of the lines laid out again.
  std::vector<const Paragraph*> oldParagraphs;
  oldParagraphs.reserve(old.size());
  for (const auto& p : old) oldParagraphs.push_back(p.get());
  const std::vector<size_t> oldFirstLines = sameBox ? std::move(firstLines_) : std::vector<size_t>{0};
  paragraphs_.clear();
  paragraphs_.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    if (i < before) {
      paragraphs_.push_back(std::move(old[i]));
    } else if (i >= spans.size() - after) {
      paragraphs_.push_back(std::move(old[old.size() - (spans.size() - i)]));
    } else {
      paragraphs_.push_back(layOut(textOf(spans[i]), font, width, wraps, tabs));
      Paragraph& fresh = *paragraphs_.back();
      fresh.ids.resize(fresh.lines.size());
      for (uint64_t& id : fresh.ids) id = newLineId();
      fresh.inks.resize(fresh.lines.size());
    }
    paragraphs_.back()->start = spans[i].start;
    paragraphs_.back()->next = spans[i].next;
  }
  firstLines_.assign(1, 0);
  for (const auto& p : paragraphs_) firstLines_.push_back(firstLines_.back() + p->lines.size());
  keepLineIds(before, spans.size() - after, oldParagraphs, oldFirstLines);
}

void TextLayout::keepLineIds(size_t first, size_t end, const std::vector<const Paragraph*>& oldParagraphs,
                             const std::vector<size_t>& oldFirstLines) {
  const size_t oldLineCount = oldFirstLines.back();
  for (size_t i = first; i < end; ++i) {
    Paragraph& p = *paragraphs_[i];
    for (size_t line = 0; line < p.lines.size(); ++line) {
      const size_t row = firstLines_[i] + line;
      if (row >= oldLineCount) return;
      const size_t o = size_t(std::upper_bound(oldFirstLines.begin(), oldFirstLines.end(), row) -
                              oldFirstLines.begin()) - 1;
      const Paragraph& before = *oldParagraphs[o];
      const size_t oldLine = row - oldFirstLines[o];
      if (p.drawsAlike(line, before, oldLine)) {
        p.ids[line] = before.ids[oldLine];
        p.inks[line] = before.inks[oldLine];
      }
    }
  }
}

size_t TextLayout::lineCount() const { return firstLines_.back(); }

TextLayout::Place TextLayout::placeOfLine(size_t line) const {
  line = std::min(line, lineCount() - 1);
  const size_t paragraph = size_t(std::upper_bound(firstLines_.begin(), firstLines_.end(), line) - firstLines_.begin()) - 1;
  return {paragraph, line - firstLines_[paragraph]};
}

size_t TextLayout::paragraphOf(size_t offset) const {
  const auto it = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), offset,
                                   [](size_t at, const std::unique_ptr<Paragraph>& p) { return at < p->start; });
  return it == paragraphs_.begin() ? 0 : size_t(it - paragraphs_.begin()) - 1;
}

TextLayout::LineRange TextLayout::lineRange(size_t line) const {
  const Place place = placeOfLine(line);
  const Paragraph& p = *paragraphs_[place.paragraph];
  const detail::WrappedLine& l = p.lines[place.line];
  const bool last = place.line + 1 == p.lines.size();
  return {p.callerOffset(l.start), p.callerOffset(l.end), last ? p.next : p.callerOffset(l.next)};
}

bool TextLayout::isRightToLeft(size_t line) const { return paragraphs_[placeOfLine(line).paragraph]->rightToLeft; }

double TextLayout::lineWidth(size_t line) const {
  const Place place = placeOfLine(line);
  const Paragraph& p = *paragraphs_[place.paragraph];
  if (!p.shaping) return 0;
  return p.placedLine(place.line, font_).width();
}

double TextLayout::lineLeft(size_t line) const { return isRightToLeft(line) ? width_ - lineWidth(line) : 0; }

size_t TextLayout::lineOf(size_t offset) const {
  const size_t index = paragraphOf(offset);
  const Paragraph& p = *paragraphs_[index];
  const size_t shown = p.shownOf(offset);
  const auto it = std::upper_bound(p.lines.begin(), p.lines.end(), shown,
                                   [](size_t at, const detail::WrappedLine& l) { return at < l.start; });
  return firstLines_[index] + (it == p.lines.begin() ? 0 : size_t(it - p.lines.begin()) - 1);
}

double TextLayout::caretX(size_t offset) const {
  for (const KnownCaret& known : knownCarets_) {
    if (known.offset == offset) return known.x;
  }
  const size_t line = lineOf(offset);
  const Place place = placeOfLine(line);
  const Paragraph& p = *paragraphs_[place.paragraph];
  if (!p.shaping || !p.shaping->layout) return lineLeft(line);
  const int index = std::clamp(p.pangoIndex(p.shownOf(offset)), p.pangoStart(place.line), p.pangoEnd(place.line));
  PangoRectangle strong;
  {
    const auto lock = lockPango();
    detail::textEngine().pango_layout_get_cursor_pos(p.shaping->layout, index, &strong, nullptr);
  }
  const double x = lineLeft(line) + p.placedLine(place.line, font_).pointsFromPango(strong.x);
  constexpr size_t kKnownCarets = 4;
  if (knownCarets_.size() == kKnownCarets) knownCarets_.erase(knownCarets_.begin());
  knownCarets_.push_back({offset, x});
  return x;
}

size_t TextLayout::offsetAt(size_t line, double x) const {
  const Place place = placeOfLine(line);
  const Paragraph& p = *paragraphs_[place.paragraph];
  if (!p.shaping || !p.shaping->layout) return p.callerOffset(0);
  PangoLayoutLine* pangoLine = p.shaping->lines[place.line].pango;
  const int pangoX = p.placedLine(place.line, font_).pangoFromPoints(x - lineLeft(line));
  int index = 0, trailing = 0;
  {
    const auto lock = lockPango();
    detail::textEngine().pango_layout_line_x_to_index(pangoLine, pangoX, &index, &trailing);
  }
  index = advanceCharacters(p.laidOut, index, trailing);
  // Past a line's end the click stays on the line, before its separator.
  index = std::clamp(index, p.pangoStart(place.line), p.pangoEnd(place.line));
  return p.callerOffset(p.shownOffset(index));
}

size_t TextLayout::offsetAtPoint(gfx::Point point) const {
  const double row = std::floor(point.y / std::max(1e-6, lineHeight()));
  return offsetAt(size_t(std::clamp(row, 0.0, double(lineCount() - 1))), point.x);
}

size_t TextLayout::moveVisually(size_t offset, int direction) const {
  const int step = direction < 0 ? -1 : 1;
  size_t index = paragraphOf(offset);
  int pangoIndex = paragraphs_[index]->pangoIndex(paragraphs_[index]->shownOf(offset));
  // A step that lands where it began (across a separator that stands
  // between a broken word's two lines) steps again.
  for (int tries = 0; tries < 4; ++tries) {
    const Paragraph& p = *paragraphs_[index];
    if (!p.shaping || !p.shaping->layout) {
      // Nothing laid out (no text engine): a character in the text's order.
      offset = std::min(offset, text_.size());
      return step < 0 ? previousCharacterOffset(text_, offset) : nextCharacterOffset(text_, offset);
    }
    int next = 0, trailing = 0;
    {
      const auto lock = lockPango();
      detail::textEngine().pango_layout_move_cursor_visually(p.shaping->layout, TRUE, pangoIndex, 0, step, &next,
                                                             &trailing);
    }
    size_t moved = 0;
    if (next < 0 || next == INT_MAX) {
      // Off the paragraph's start: on to the end of the one before; off its
      // end, to the start of the next.
      const bool before = next < 0;
      if (before ? index == 0 : index + 1 == paragraphs_.size()) return offset;
      index = before ? index - 1 : index + 1;
      const Paragraph& to = *paragraphs_[index];
      moved = before ? to.callerOffset(to.shown.text.size()) : to.start;
      pangoIndex = to.pangoIndex(to.shownOf(moved));
    } else {
      pangoIndex = advanceCharacters(p.laidOut, next, trailing);
      moved = p.callerOffset(p.shownOffset(pangoIndex));
    }
    if (moved != offset) return moved;
  }
  return offset;
}

std::vector<TextLayout::Span> TextLayout::rangeSpans(size_t start, size_t end, double pastEnd) const {
  std::vector<Span> result;
  if (end < start) std::swap(start, end);
  for (size_t line = lineOf(start); line < lineCount(); ++line) {
    const LineRange range = lineRange(line);
    if (range.start > end || (range.start == end && line > lineOf(start))) break;
    const Place place = placeOfLine(line);
    const Paragraph& p = *paragraphs_[place.paragraph];
    const double left = lineLeft(line);
    std::vector<std::pair<double, double>> spans;
    if (p.shaping && p.shaping->layout) {
      const int from = std::clamp(p.pangoIndex(p.shownOf(std::max(start, range.start))), p.pangoStart(place.line),
                                  p.pangoEnd(place.line));
      const int to = std::clamp(p.pangoIndex(p.shownOf(std::min(end, range.end))), p.pangoStart(place.line),
                                p.pangoEnd(place.line));
      if (from < to) {
        int* ranges = nullptr;
        int count = 0;
        {
          const auto lock = lockPango();
          detail::textEngine().pango_layout_line_get_x_ranges(p.shaping->lines[place.line].pango, from, to, &ranges,
                                                              &count);
        }
        const Line& placed = p.placedLine(place.line, font_);
        for (int i = 0; i < count; ++i) {
          spans.emplace_back(left + placed.pointsFromPango(ranges[2 * i]), left + placed.pointsFromPango(ranges[2 * i + 1]));
        }
        detail::textEngine().g_free(ranges);
      }
    }
    if (pastEnd > 0 && end > range.end) {
      // The line's end is at its right, or a right-to-left line's left.
      const double edge = p.rightToLeft ? left : left + lineWidth(line);
      spans.emplace_back(p.rightToLeft ? edge - pastEnd : edge, p.rightToLeft ? edge : edge + pastEnd);
    }
    std::sort(spans.begin(), spans.end());
    // Pieces that touch are one, so that no seam shows between them.
    std::vector<std::pair<double, double>> merged;
    for (const auto& span : spans) {
      if (span.second <= span.first) continue;
      if (!merged.empty() && span.first <= merged.back().second + 1e-9) {
        merged.back().second = std::max(merged.back().second, span.second);
      } else {
        merged.push_back(span);
      }
    }
    for (const auto& [x0, x1] : merged) result.push_back({line, x0, x1});
  }
  return result;
}

uint64_t TextLayout::lineId(size_t line) const {
  const Place place = placeOfLine(line);
  return paragraphs_[place.paragraph]->ids[place.line];
}

gfx::Rect TextLayout::lineInk(size_t line) const {
  const Place place = placeOfLine(line);
  const gfx::Rect ink = paragraphs_[place.paragraph]->inkOf(place.line, font_);
  return moved(ink, lineLeft(line), double(line) * lineHeight() + font_.ascender());
}

uint64_t TextLayout::drawnLineCount() { return linesDrawn; }

TextLayout::ShownLines TextLayout::linesMeeting(gfx::Point origin, const gfx::Rect& visible) const {
  const double height = lineHeight();
  if (!(height > 0)) return {0, 0};
  const double firstRow = std::floor((visible.minY() - origin.y) / height);
  const double lastRow = std::ceil((visible.maxY() - origin.y) / height);
  return {size_t(std::clamp(firstRow, 0.0, double(lineCount()))),
          size_t(std::clamp(lastRow, 0.0, double(lineCount())))};
}

void TextLayout::draw(gfx::BitmapContext& context, gfx::Point origin, const gfx::Color& color,
                      const gfx::Rect& visible, const gfx::Rect* area) const {
  const double height = lineHeight();
  const auto [first, last] = linesMeeting(origin, visible);
  for (size_t line = first; line < last; ++line) {
    const Place place = placeOfLine(line);
    const Paragraph& p = *paragraphs_[place.paragraph];
    if (!p.shaping) continue;
    const double y = origin.y + double(line) * height;
    const double baseline = y + font_.ascender();
    const Line& placed = p.placedLine(place.line, font_);
    const double x = origin.x + lineLeft(line);
    std::optional<gfx::Rect>& ink = p.inks[place.line];
    if (area && ink && !gfx::rectsIntersect(moved(*ink, x, baseline), *area)) continue;
    ++linesDrawn;
    if (placed.glyphs().size() <= kGlyphsPlacedAfresh) {
      const Line fresh(p.shaping, p.scaled, place.line, font_, x, baseline);
      gfx::Rect drawn;
      detail::drawLine(context, fresh, color, nullptr, ink ? nullptr : &drawn);
      if (!ink) ink = moved(drawn, -x, -baseline);
    } else {
      // Glyphs reach past their advances by little more than the font's size.
      const double margin = 2 * font_.pointSize();
      std::unique_ptr<Line> part = placed.slice(visible.minX() - x - margin, visible.maxX() - x + margin);
      part->shift(x, baseline);
      detail::drawLine(context, *part, color, nullptr);
    }
  }
}

}  // namespace ui
