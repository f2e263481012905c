#pragma once
// Where a paragraph's lines break at a width. Internal to the text layer;
// wrapTextToWidth and truncateTextToWidth are declared in text.h.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/ui/text.h"
#include "platform/ui/text_shaping.h"

namespace ui::detail {

// A line of a wrapped paragraph: bytes [start, end) of its text. The next
// line starts at `next`: after the spaces where the line broke at spaces
// (which neither line shows), at the end where a word too wide for a line
// was broken.
struct WrappedLine {
  size_t start, end, next;
};

// The lines of `text`, shaped in one line by `shaping`, in `font` at
// `width`: broken at spaces so that each line fits (each space between two
// words counts, the one broken at does not), a word wider than a line broken
// after its last "/" that fits (a folder's path), else between cursor
// positions, one at least. A line's width is its glyphs' advances summed in
// the text's order one after another, as the line is drawn, so that a line
// of Latin breaks where it did when each line was laid out alone. Tabs stand
// at stops every `tabStop` points from the line's start. Spaces a line
// breaks at go with the break, as do those a paragraph starts with unless
// `keepLeadingSpaces` (where they are typed, as in a mail). Empty text is
// one empty line.
std::vector<WrappedLine> wrapParagraph(const Shaping& shaping, std::string_view text, const Font& font, double width,
                                       double tabStop, bool keepLeadingSpaces);

}  // namespace ui::detail
