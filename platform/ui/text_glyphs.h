#pragma once
// Drawing a laid-out line: its glyphs as filled outlines through the bitmap
// context's own path machinery, so the context's transform, clip, alpha,
// blend mode and shadow apply to text as to any other shape. A colour font's
// glyphs (emoji) are drawn by cairo as the font has them, in their own
// colours, in the same shape. Internal to the text layer.

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/path.h"

namespace gfx {
class BitmapContext;
}

namespace ui {
struct TextShadow;
}

namespace ui::detail {

class Line;

// The outlines of the line's glyphs but a colour font's, and an empty box,
// within the line, for each character no installed font has.
gfx::Path glyphOutline(const Line& line);

// A box that holds every pixel drawLine paints of the line without a
// shadow (glyphs may reach past the line's box: an accent stacked high, a
// mark far below); empty when it paints none.
gfx::Rect lineInk(const Line& line);

// With `ink`, also the line's lineInk(), found on the way.
void drawLine(gfx::BitmapContext& context, const Line& line, const gfx::Color& color, const TextShadow* shadow,
              gfx::Rect* ink = nullptr);

}  // namespace ui::detail
