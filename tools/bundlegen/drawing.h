#pragma once
// What the generator's drawn pictures share: each is drawn in points and
// stored at scales 2 and 3, stroked with round ends and joins.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// The names every drawing of the generator writes.
using gfx::BitmapContext;
using gfx::Color;
using gfx::makeRect;

using Painter = std::function<void(gfx::BitmapContext& c)>;

// Adds <name>@2x.png and <name>@3x.png, `points` in size, drawn by paint in
// points. A context that cannot be made logs one line and adds nothing.
void addPicture(std::vector<GeneratedFile>& files, const std::string& name, gfx::Size points, const Painter& paint);

// Starts a subpath at the first point and runs a straight line through the
// others; closed, it returns to the first.
void addPolyline(gfx::BitmapContext& c, std::initializer_list<gfx::Point> points, bool closed = false);

// Strokes the current path with round ends and joins.
void roundStroke(gfx::BitmapContext& c, const gfx::Color& color, double width);

// A new path through the points, stroked with round ends and joins.
void strokePolyline(gfx::BitmapContext& c, std::initializer_list<gfx::Point> points, const gfx::Color& color,
                    double width);

// One line of text in the controls' typeface, centred in the box both ways.
void drawCentredText(gfx::BitmapContext& c, const std::string& text, double size, const gfx::Rect& box,
                     const gfx::Color& color);

}  // namespace bundlegen
