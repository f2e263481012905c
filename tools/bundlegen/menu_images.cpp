/*
 * Draws the toolbar, menu, tool and segment icons from strokes and fills, one function to a
 * drawing, in points with y growing downward. Tables pair names with drawings, and addMenuImages
 * walks them: the fixed pictures go out under their table name, while a tool's button is found by
 * the drawing its descriptor names and saved under the tool's own name. The small helpers at the
 * top begin a path of their own, so a path under construction must be stroked or filled before one
 * is called. A drawing that changes the dash, blend mode, clip or transform puts it back itself.
 * Speckled icons use a seeded generator, so repeated runs draw the same picture.
 */
#include "tools/bundlegen/menu_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <tuple>

#include "platform/graphics/bitmap_context.h"
#include "platform/foundation/log.h"
#include "tools/bundlegen/drawing.h"

namespace bundlegen {
namespace {

constexpr double kPi = std::numbers::pi;
// The square that both MenuImage tables are drawn on; (15, 15) is its centre, and the coordinates
// below are written out for this size rather than scaled from it.
constexpr double kSide = 30;  // points

// The shared palette: near-white for main shapes, mid grey for secondary ones, and colours for
// accents or where the hue itself is the subject.
const Color kIcon = Color::white(0.92);
const Color kDim = Color::white(0.5);
const Color kAccent = Color::rgb(1.0, 0.847, 0.0);
const Color kRed = Color::rgb(0.95, 0.3, 0.3);
const Color kGreen = Color::rgb(0.35, 0.85, 0.4);
const Color kBlue = Color::rgb(0.3, 0.55, 1.0);

// In kImages the name is the one the picture is saved under; in kToolDrawings it is the key a tool
// looks up, and the saved name comes from the tool.
struct MenuImage {
  const char* name;
  Painter draw;  // in points, on a 30 x 30 square
};

// Strokes the path built so far and does not begin one, so the caller must have called beginPath
// and added its shape. The other outline helpers end here.
void stroke(BitmapContext& c, double width = 2, const Color& color = kIcon) { roundStroke(c, color, width); }
// Begins a new path, which drops an unfinished one in the context. The same goes for circle, box,
// arrowHead and arc.
void line(BitmapContext& c, double x1, double y1, double x2, double y2, double width = 2,
          const Color& color = kIcon) {
  c.beginPath();
  addPolyline(c, {{x1, y1}, {x2, y2}});
  stroke(c, width, color);
}
void circle(BitmapContext& c, double cx, double cy, double r, double width = 2, const Color& color = kIcon) {
  c.beginPath();
  c.addArc(cx, cy, r, 0, 2 * kPi, gfx::ArcDirection::Positive);
  stroke(c, width, color);
}
// Takes a centre and radius and fills the circle inscribed in the square around them. The fill
// colour stays set to the disc's colour afterwards, so a later fill has to set its own.
void disc(BitmapContext& c, double cx, double cy, double r, const Color& color = kIcon) {
  c.setFillColor(color);
  c.fillEllipseInRect(makeRect(cx - r, cy - r, 2 * r, 2 * r));
}
// The stroke is centred on the rectangle's edge, so half its width lies outside: a 22-point box at
// (4, 4) with width 2 covers 3 to 27.
void box(BitmapContext& c, double x, double y, double w, double h, double radius = 2, double width = 2,
         const Color& color = kIcon) {
  c.beginPath();
  c.addRoundedRect(makeRect(x, y, w, h), radius);
  stroke(c, width, color);
}
// The two arms run back from the tip at 0.78 pi, about 140 degrees, to either side of the angle.
// For angle 0 and size 4 they end some 3.1 points left of the tip and 2.5 above and below it.
void arrowHead(BitmapContext& c, double x, double y, double angle, double size = 4, const Color& color = kIcon) {
  // A chevron pointing along angle, its tip at (x, y).
  const double a1 = angle + kPi * 0.78, a2 = angle - kPi * 0.78;
  c.beginPath();
  addPolyline(c, {{x + size * std::cos(a1), y + size * std::sin(a1)}, {x, y},
                   {x + size * std::cos(a2), y + size * std::sin(a2)}});
  stroke(c, 2, color);
}
// Angles are in radians and grow from a0 to a1. As y grows downward, 0 points right, pi / 2 points
// down and the sweep looks clockwise.
void arc(BitmapContext& c, double cx, double cy, double r, double a0, double a1, double width = 2,
         const Color& color = kIcon) {
  c.beginPath();
  c.addArc(cx, cy, r, a0, a1, gfx::ArcDirection::Positive);
  stroke(c, width, color);
}
// A mountain-and-sun picture in a frame: a photo.
void picture(BitmapContext& c, double x, double y, double w, double h) {
  box(c, x, y, w, h, 2);
  c.beginPath();
  // The peaks are fractions of the size, while the two ends keep a fixed 2 points from the frame.
  // For a 22 x 16 picture at (4, 7) the first peak is at about (12.4, 14.2).
  addPolyline(c, {{x + 2, y + h - 2}, {x + w * 0.38, y + h * 0.45}, {x + w * 0.6, y + h * 0.7},
                   {x + w * 0.75, y + h * 0.55}, {x + w - 2, y + h - 2}});
  stroke(c, 1.6);
  disc(c, x + w * 0.72, y + h * 0.3, 1.8);
}
// Rays are spread evenly over the full turn and start 2.5 points outside the ring. With r = 5,
// eight rays and a length of 3.5, each runs from radius 7.5 to 11, one every 45 degrees.
void sun(BitmapContext& c, double cx, double cy, double r, int rays, double rayLength, const Color& color = kIcon) {
  circle(c, cx, cy, r, 2, color);
  for (int i = 0; i < rays; ++i) {
    const double a = 2 * kPi * i / rays;
    line(c, cx + (r + 2.5) * std::cos(a), cy + (r + 2.5) * std::sin(a), cx + (r + 2.5 + rayLength) * std::cos(a),
         cy + (r + 2.5 + rayLength) * std::sin(a), 1.8, color);
  }
}
// The track runs from x = 5 to 25 and the knob has radius 3, so a knobX between 8 and 22 keeps the
// whole knob over the track.
void slider(BitmapContext& c, double y, double knobX) {
  line(c, 5, y, 25, y, 1.6, kDim);
  disc(c, knobX, y, 3);
}

// ---------------------------------------------------------------- main menu bar and groups

void drawMenu(BitmapContext& c) {
  for (double y : {9.0, 15.0, 21.0}) line(c, 7, y, 23, y, 2.4);
}
void drawEditGroup(BitmapContext& c) {  // a frame with its corner handles, turned a little
  c.saveGState();
  // Moves the origin to the centre of the square, so the turn is about the frame's middle and not
  // a corner. The coordinates that follow are offsets from that centre.
  c.translateCTM(15, 15);
  c.rotateCTM(-0.2);
  box(c, -8, -8, 16, 16, 0.5, 1.8);
  for (double x : {-8.0, 8.0}) {
    for (double y : {-8.0, 8.0}) {
      c.setFillColor(kIcon);
      c.fillRect(makeRect(x - 2.5, y - 2.5, 5, 5));
    }
  }
  c.restoreGState();
}
void drawAdjustGroup(BitmapContext& c) {  // three sliders
  slider(c, 8, 19);
  slider(c, 15, 10);
  slider(c, 22, 16);
}
void drawEffectGroup(BitmapContext& c) {  // a sparkle
  // Four curves run from tip to tip. Their control points lie just 1.5 points off the centre in x
  // and y, which pulls the sides inward; moved outward, they would turn the star into a blob.
  c.beginPath();
  c.moveTo(15, 4);
  c.addQuadCurveTo(16.5, 13.5, 26, 15);
  c.addQuadCurveTo(16.5, 16.5, 15, 26);
  c.addQuadCurveTo(13.5, 16.5, 4, 15);
  c.addQuadCurveTo(13.5, 13.5, 15, 4);
  c.closePath();
  c.setFillColor(kIcon);
  c.fillPath();
  disc(c, 24, 6, 1.6);
}
void drawArtGroup(BitmapContext& c) {  // a palette
  // Five cubic curves joined end to end, leaving from and returning to (15, 4). The second and
  // third turn inward at the lower right and form the notch.
  c.beginPath();
  c.moveTo(15, 4);
  c.addCurveTo(26, 4, 28, 13, 25, 17);
  c.addCurveTo(22, 21, 18, 17, 17, 21);
  c.addCurveTo(16, 25, 19, 26, 15, 26);
  c.addCurveTo(7, 26, 3, 20, 3, 15);
  c.addCurveTo(3, 9, 8, 4, 15, 4);
  c.closePath();
  stroke(c, 2);
  disc(c, 10, 11, 2, kRed);
  disc(c, 16, 9, 2, kAccent);
  disc(c, 21, 12, 2, kGreen);
  disc(c, 9, 18, 2, kBlue);
}
void drawFilterGroup(BitmapContext& c) {  // three overlapping lenses
  circle(c, 11, 12, 6.5, 1.8);
  circle(c, 19, 12, 6.5, 1.8);
  circle(c, 15, 19, 6.5, 1.8);
}
void drawOverlayGroup(BitmapContext& c) {  // stacked layers
  // The lower layer comes first, 8 points down. The upper one is then filled with dark grey so
  // that it hides the lower outline where they overlap; in the opposite order the lower layer
  // would lie on top.
  for (double dy : {8.0, 0.0}) {
    c.beginPath();
    addPolyline(c, {{15, 6 + dy}, {26, 11.5 + dy}, {15, 17 + dy}, {4, 11.5 + dy}}, true);
    if (dy == 0) {
      c.setFillColor(Color::rgb(0.2, 0.2, 0.2, 1));
      c.fillPath();
      // The outline is built again so the stroke has a path of its own, whatever the fill did with
      // the first.
      c.beginPath();
      addPolyline(c, {{15, 6}, {26, 11.5}, {15, 17}, {4, 11.5}}, true);
    }
    stroke(c, 2);
  }
}

// ---------------------------------------------------------------- geometry tools

void drawCrop(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{9, 4}, {9, 21}, {26, 21}});
  addPolyline(c, {{4, 9}, {21, 9}, {21, 26}});
  stroke(c, 2.2);
  c.setLineDash(0, {1.5, 2});
  line(c, 9, 9, 21, 21, 1.2, kDim);
  // The dash belongs to the context and not to one line, so it is cleared as soon as the dashed
  // line is drawn. Other dashed drawings here do the same.
  c.setLineDash(0, {});
}
void drawRotate(BitmapContext& c) {
  box(c, 9, 11, 12, 14, 1.5);
  // The arc ends at -pi / 4, about (22.8, 7.2), and the arrowhead is placed there. It points along
  // pi / 4, a quarter turn on from the radius, which is the direction of the sweep; a new end
  // angle needs both changed.
  arc(c, 15, 15, 11, -kPi * 0.95, -kPi * 0.25);
  arrowHead(c, 15 + 11 * std::cos(-kPi * 0.25), 15 + 11 * std::sin(-kPi * 0.25), kPi * 0.25);
}
void drawStraighten(BitmapContext& c) {
  c.saveGState();
  c.translateCTM(15, 15);
  c.rotateCTM(-0.25);
  box(c, -9, -7, 18, 14, 1.5);
  // Ends the turn before the accent line is drawn: that line has to stay level for the box to look
  // tilted against it.
  c.restoreGState();
  line(c, 3, 15, 27, 15, 1.4, kAccent);
}
void drawHCorrection(BitmapContext& c) {
  c.beginPath();
  // The left edge is 18 points tall and the right one 12, so the picture seems to swing away to
  // the right. drawVCorrection does the same with a top edge of 18 and a bottom edge of 12.
  addPolyline(c, {{7, 6}, {23, 9}, {23, 21}, {7, 24}}, true);
  stroke(c, 2);
  line(c, 4, 27.5, 26, 27.5, 1.4, kAccent);
  arrowHead(c, 26, 27.5, 0, 3, kAccent);
  arrowHead(c, 4, 27.5, kPi, 3, kAccent);
}
void drawVCorrection(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{6, 7}, {24, 7}, {21, 23}, {9, 23}}, true);
  stroke(c, 2);
  line(c, 27.5, 4, 27.5, 26, 1.4, kAccent);
  arrowHead(c, 27.5, 4, -kPi / 2, 3, kAccent);
  arrowHead(c, 27.5, 26, kPi / 2, 3, kAccent);
}

// ---------------------------------------------------------------- adjustments

void drawCurve(BitmapContext& c) {
  box(c, 4, 4, 22, 22, 2, 1.4, kDim);
  c.beginPath();
  c.moveTo(5, 25);
  c.addCurveTo(12, 24, 14, 7, 25, 5);
  stroke(c, 2.2);
  // The curve passes through (13.5, 15.4) half way along, so a dot at (13, 15) sits on it. If the
  // control points move, the dot must move too.
  disc(c, 13, 15, 2.2, kAccent);
}
void drawSelectiveColor(BitmapContext& c) {
  const Color colors[] = {kRed, kAccent, kGreen, Color::rgb(0.3, 0.85, 0.9), kBlue, Color::rgb(0.8, 0.4, 0.9)};
  // Six dots, 60 degrees apart, starting at the top because -pi / 2 points up. The first is larger
  // and is the one the ring below surrounds, so the ring repeats its angle and distance.
  for (int i = 0; i < 6; ++i) {
    const double a = kPi / 3 * i - kPi / 2;
    disc(c, 15 + 8.5 * std::cos(a), 15 + 8.5 * std::sin(a), i == 0 ? 4 : 3, colors[i]);
  }
  circle(c, 15 + 8.5 * std::cos(-kPi / 2), 15 + 8.5 * std::sin(-kPi / 2), 5.5, 1.4);
}
void drawChannelMixer(BitmapContext& c) {
  // Adds the colours of overlapping discs instead of covering one with the next. Where all three
  // meet, the channels sum to 1.15, 1.25 and 1.25, which are capped at 1 and give white.
  c.setBlendMode(gfx::BlendMode::PlusLighter);
  disc(c, 11.5, 11.5, 7, Color::rgb(0.85, 0.15, 0.15));
  disc(c, 18.5, 11.5, 7, Color::rgb(0.15, 0.75, 0.2));
  disc(c, 15, 18, 7, Color::rgb(0.15, 0.35, 0.9));
  c.setBlendMode(gfx::BlendMode::Normal);
}
void drawFilmGrain(BitmapContext& c) {
  box(c, 4, 4, 22, 22, 3, 1.6);
  // The fixed seed and the wrapping unsigned arithmetic give the same grain on each run, which
  // keeps the generated bytes stable.
  uint32_t seed = 7;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The shift drops the low bits, which repeat in short cycles in this kind of generator. The
    // remainder is 0 to 159, so the offset is 0.0 to 15.9 and x stays between 7 and 22.9, inside
    // the box.
    const double x = 7 + (seed >> 8) % 160 / 10.0;
    seed = seed * 1103515245u + 12345u;
    const double y = 7 + (seed >> 8) % 160 / 10.0;
    // The radius cycles through 0.7, 0.95 and 1.2.
    disc(c, x, y, 0.7 + (i % 3) * 0.25);
  }
}
void drawFade(BitmapContext& c) {
  // Five bars of 4.4 points fill the 22-point frame exactly, and their white falls in steps of
  // 0.17 from 0.92 to 0.24.
  for (int i = 0; i < 5; ++i) {
    c.setFillColor(Color::white(0.92 - i * 0.17));
    c.fillRect(makeRect(4 + i * 4.4, 7, 4.4, 16));
  }
  box(c, 4, 7, 22, 16, 1, 1.4);
}
void drawShadowsHighlights(BitmapContext& c) {
  circle(c, 15, 15, 10, 2);
  c.beginPath();
  // The arc goes from the top round the right side to the bottom, and closing it adds the vertical
  // chord, so the fill covers the right half of the ring.
  c.addArc(15, 15, 10, -kPi / 2, kPi / 2, gfx::ArcDirection::Positive);
  c.closePath();
  c.setFillColor(kIcon);
  c.fillPath();
}
void drawSharp(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{15, 4}, {25, 24}, {5, 24}}, true);
  stroke(c, 2);
  line(c, 15, 11, 15, 24, 1.4);
}
void drawColorBalance(BitmapContext& c) {
  line(c, 15, 5, 15, 25, 2);
  line(c, 5, 10, 25, 10, 2);
  line(c, 10, 25, 20, 25, 2);
  c.beginPath();
  addPolyline(c, {{5, 10}, {2.5, 17}, {7.5, 17}}, true);
  c.setFillColor(kRed);
  c.fillPath();
  c.beginPath();
  addPolyline(c, {{25, 10}, {22.5, 17}, {27.5, 17}}, true);
  c.setFillColor(kBlue);
  c.fillPath();
}
void drawTemperature(BitmapContext& c) {
  c.beginPath();
  // Bulb and tube are one outline. The arc leaves the top of the bulb open, with its ends at x of
  // about 12.4 and 17.6, where the 5-point-wide tube joins on.
  c.addArc(15, 21, 4.5, -kPi * 0.3, kPi * 1.3, gfx::ArcDirection::Positive);
  c.addLineTo(12.5, 6);
  // The angle grows from pi by way of 3 pi / 2 to reach 0, so the cap curves over the top of the
  // tube and not back down into it.
  c.addArc(15, 6, 2.5, kPi, 0, gfx::ArcDirection::Positive);
  c.closePath();
  stroke(c, 1.8);
  disc(c, 15, 21, 2.5, kRed);
  line(c, 15, 11, 15, 19, 2, kRed);
  line(c, 21, 8, 24, 8, 1.4);
  line(c, 21, 12, 24, 12, 1.4);
}
// A drop of colour, as a new path.
void drop(BitmapContext& c) {
  // Builds the outline without painting it. drawVibrance strokes it, while drawSaturation first
  // clips to it and then builds it once more for the stroke.
  c.beginPath();
  c.moveTo(15, 4);
  c.addCurveTo(22, 12, 24, 15, 24, 18);
  c.addCurveTo(24, 23, 20, 26, 15, 26);
  c.addCurveTo(10, 26, 6, 23, 6, 18);
  c.addCurveTo(6, 15, 8, 12, 15, 4);
  c.closePath();
}
void drawVibrance(BitmapContext& c) {
  drop(c);
  stroke(c, 2);
  line(c, 15, 14, 15, 22, 1.8, kAccent);
  line(c, 11, 18, 19, 18, 1.8, kAccent);
}
void drawSaturation(BitmapContext& c) {
  drop(c);
  // With the drop as the clip, filling the square from x = 15 rightward colours just the drop's
  // right half. A clip is undone by restoring the saved state; left in place, it would cut off the
  // outer half of the outline drawn next.
  c.saveGState();
  c.clip();
  c.setFillColor(kIcon);
  c.fillRect(makeRect(15, 0, 15, 30));
  c.restoreGState();
  drop(c);
  stroke(c, 2);
}
void drawContrast(BitmapContext& c) {
  circle(c, 15, 15, 10.5, 2);
  c.beginPath();
  // Half a turn from pi / 4 to 5 pi / 4 covers the lower left, and closing the path draws the
  // diagonal that divides the disc.
  c.addArc(15, 15, 10.5, kPi / 4, kPi * 1.25, gfx::ArcDirection::Positive);
  c.closePath();
  c.setFillColor(kIcon);
  c.fillPath();
}
void drawBrightness(BitmapContext& c) { sun(c, 15, 15, 5, 8, 3.5); }
void drawGamma(BitmapContext& c) {
  box(c, 4, 4, 22, 22, 2, 1.4, kDim);
  c.beginPath();
  c.moveTo(5, 25);
  // Both control points lie above the diagonal, so the curve reads as a lift. Half way along it is
  // at (12, 10.9), where the dim diagonal drawn below has y = 18.
  c.addCurveTo(8, 12, 14, 7, 25, 5);
  stroke(c, 2.2);
  line(c, 5, 25, 25, 5, 1, kDim);
}

// ---------------------------------------------------------------- effects

void drawTiltShift(BitmapContext& c) {
  // The dashed lines lie 9 points from the centre and the solid ones 4, so the solid pair encloses
  // the dot and the dashed pair encloses both.
  for (double y : {6.0, 24.0}) {
    c.setLineDash(0, {2, 2});
    line(c, 4, y, 26, y, 1.4, kDim);
  }
  c.setLineDash(0, {});
  line(c, 4, 11, 26, 11, 2);
  line(c, 4, 19, 26, 19, 2);
  disc(c, 15, 15, 2, kAccent);
}
void drawRadialBlur(BitmapContext& c) {
  // Spokes stand every 30 degrees and alternate between bright and dim. The count has to stay
  // even, or two alike would meet where the circle closes.
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * kPi * i / 12;
    line(c, 15 + 5 * std::cos(a), 15 + 5 * std::sin(a), 15 + 12 * std::cos(a), 15 + 12 * std::sin(a),
         1.6, i % 2 ? kDim : kIcon);
  }
  disc(c, 15, 15, 2.5);
}
void drawCircularBlur(BitmapContext& c) {
  // Each ring is a set of separate sweeps with gaps between them; the outer one is open from 1.9
  // to 2.3, from 4.0 to 4.4 and from 6.0 round to 0.2.
  arc(c, 15, 15, 11, 0.2, 1.9, 1.8);
  arc(c, 15, 15, 11, 2.3, 4.0, 1.8);
  arc(c, 15, 15, 11, 4.4, 6.0, 1.8);
  arc(c, 15, 15, 6.5, 1.0, 2.9, 1.6, kDim);
  arc(c, 15, 15, 6.5, 4.1, 6.0, 1.6, kDim);
  disc(c, 15, 15, 2);
}
void drawGlow(BitmapContext& c) {
  // Four discs of radius 13.4 down to 5.6 lie over each other at 0.16 opacity. The outermost band
  // has one layer, the middle has four and reaches 1 - 0.84^4, about 0.5, so the light fades
  // outward.
  for (int i = 4; i >= 1; --i) disc(c, 15, 15, 3 + i * 2.6, Color::rgb(1, 0.95, 0.7, 0.16));
  disc(c, 15, 15, 4.5, kIcon);
}

// ---------------------------------------------------------------- art

void drawToon(BitmapContext& c) {
  circle(c, 15, 15, 10.5, 2.4);
  disc(c, 11.5, 12.5, 1.8);
  disc(c, 18.5, 12.5, 1.8);
  // The sweep passes through pi / 2, which points down, so the mouth is a smile.
  arc(c, 15, 15, 6, kPi * 0.2, kPi * 0.8, 2.2);
}
void drawInkDrawing(BitmapContext& c) {
  c.saveGState();
  c.beginPath();
  c.addArc(15, 15, 11, 0, 2 * kPi, gfx::ArcDirection::Positive);
  c.clip();
  // Thirteen parallel lines, rising to the right, 3.6 points apart. They run past the circle on
  // purpose and the clip trims them; the ring is drawn after the clip is lifted so that it keeps
  // its full width.
  for (double d = -22; d <= 22; d += 3.6) line(c, 4 + d, 26, 26 + d, 4, 1.1);
  c.restoreGState();
  circle(c, 15, 15, 11, 1.8);
}
void drawWoodcut(BitmapContext& c) {
  box(c, 4, 4, 22, 22, 2, 1.8);
  for (int i = 0; i < 4; ++i) {
    c.beginPath();
    const double y = 9 + i * 4;
    // Control points 3 above and 3 below the line's own y make each grain line rise and then dip.
    // The lines sit at y = 9, 13, 17 and 21.
    c.moveTo(7, y);
    c.addCurveTo(12, y - 3, 17, y + 3, 23, y);
    stroke(c, 1.5);
  }
}
void drawPopArt(BitmapContext& c) {
  const Color colors[] = {kRed, kAccent, kBlue, kGreen};
  for (int i = 0; i < 4; ++i) {
    // i % 2 is the column and i / 2, an integer division, the row. i = 3 gives a tile at (15.5,
    // 15.5) that ends at 26, and the step of 11.5 leaves a 1-point gap between tiles of 10.5.
    const double x = 4 + (i % 2) * 11.5, y = 4 + (i / 2) * 11.5;
    c.setFillColor(colors[i]);
    c.fillRect(makeRect(x, y, 10.5, 10.5));
    disc(c, x + 5.25, y + 5.25, 2.8, Color::white(0.95));
  }
}
void drawHalftone(BitmapContext& c) {
  for (int row = 0; row < 5; ++row) {
    // Dots grow by 0.22 for each step right or down, from 0.6 at the top left to 2.36 at the
    // bottom right. That is below 2.5, half the spacing, so neighbours do not touch.
    for (int col = 0; col < 5; ++col) disc(c, 5 + col * 5, 5 + row * 5, 0.6 + (col + row) * 0.22);
  }
}

// ---------------------------------------------------------------- preset looks

void drawAnalogFilm(BitmapContext& c) {
  box(c, 4, 7, 22, 16, 1.5, 1.8);
  // Gives five holes a side, at x = 7, 11, 15, 19 and 23. These are whole numbers, which a double
  // holds exactly, so the last one is reached.
  for (double x = 7; x <= 23; x += 4) {
    c.setFillColor(kIcon);
    c.fillRect(makeRect(x - 1, 8.8, 2, 2));
    c.fillRect(makeRect(x - 1, 19.2, 2, 2));
  }
  box(c, 9, 12.5, 12, 5, 1, 1.2, kAccent);
}
void drawColorLook(BitmapContext& c) {
  c.saveGState();
  c.beginPath();
  c.addArc(15, 15, 11, 0, 2 * kPi, gfx::ArcDirection::Positive);
  c.clip();
  const Color colors[] = {kRed, kAccent, kGreen, kBlue};
  // Four stripes of 5.5 points span the circle's 22-point width, and the clip cuts them to its
  // shape.
  for (int i = 0; i < 4; ++i) {
    c.setFillColor(colors[i]);
    c.fillRect(makeRect(4 + i * 5.5, 4, 5.5, 22));
  }
  c.restoreGState();
  circle(c, 15, 15, 11, 1.6);
}
void drawMonochrome(BitmapContext& c) {
  circle(c, 15, 15, 11, 1.8);
  c.beginPath();
  c.addArc(15, 15, 11, -kPi / 2, kPi / 2, gfx::ArcDirection::Positive);
  c.closePath();
  c.setFillColor(Color::white(0.6));
  c.fillPath();
  disc(c, 15, 15, 4, kIcon);
}
void drawDIY(BitmapContext& c) {
  // A wrench over a small square: the user's own filter.
  box(c, 4, 13, 13, 13, 2, 1.6, kDim);
  c.beginPath();
  // The ring is open over the quarter turn that faces right, which forms the jaw. The handle
  // begins at (16.5, 13.5), the ring's lower left at 135 degrees; drawWrench and drawSaveAsDIY
  // join theirs in the same way.
  c.addArc(20, 10, 5, kPi * 0.25, kPi * 1.75, gfx::ArcDirection::Positive);
  stroke(c, 2.2);
  line(c, 16.5, 13.5, 9, 21, 2.6);
}

// ---------------------------------------------------------------- overlays

void drawPaper(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{7, 4}, {19, 4}, {24, 9}, {24, 26}, {7, 26}}, true);
  stroke(c, 1.8);
  c.beginPath();
  addPolyline(c, {{19, 4}, {19, 9}, {24, 9}});
  stroke(c, 1.4);
  for (double y : {14.0, 18.0, 22.0}) line(c, 10, y, 21, y, 1.2, kDim);
}
void drawGrunge(BitmapContext& c) {
  box(c, 4, 4, 22, 22, 2, 1.6);
  uint32_t seed = 3;
  // Each scratch takes three numbers in a fixed order, x, y and then length, so a further draw in
  // the loop would move the scratches that follow. x is at most 21.9 and the length at most 5.9,
  // so the furthest end is 27.8, inside the square.
  for (int i = 0; i < 9; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double x = 8 + (seed >> 8) % 140 / 10.0;
    seed = seed * 1103515245u + 12345u;
    const double y = 8 + (seed >> 8) % 140 / 10.0;
    seed = seed * 1103515245u + 12345u;
    const double len = 2 + (seed >> 8) % 40 / 10.0;
    line(c, x, y, x + len, y + len * 0.4, 1.3, i % 2 ? kIcon : kDim);
  }
}
void drawBokeh(BitmapContext& c) {
  // The discs are translucent, so their colours mix where they overlap. The rims come afterwards
  // and stay crisp over the mixture.
  disc(c, 10, 11, 6, Color::rgb(1, 0.85, 0.4, 0.55));
  disc(c, 20, 10, 4.5, Color::rgb(0.5, 0.8, 1, 0.55));
  disc(c, 17, 20, 6.5, Color::rgb(1, 0.5, 0.6, 0.5));
  circle(c, 10, 11, 6, 1.2);
  circle(c, 20, 10, 4.5, 1.2);
  circle(c, 17, 20, 6.5, 1.2);
}
void drawLightLeak(BitmapContext& c) {
  box(c, 4, 4, 22, 22, 2, 1.6);
  c.saveGState();
  // Both discs reach beyond the frame; the larger spans -5 to 19. The clip holds the glow to the
  // inside of the box.
  c.clipToRect(makeRect(5, 5, 20, 20));
  disc(c, 7, 7, 12, Color::rgb(1, 0.45, 0.2, 0.45));
  disc(c, 6, 6, 7, Color::rgb(1, 0.8, 0.3, 0.7));
  c.restoreGState();
}
void drawVignette(BitmapContext& c) {
  // Painted from back to front: a dim field, a lighter disc and then the bright centre. A smaller
  // disc drawn earlier would be covered by the larger one.
  c.setFillColor(Color::white(0.35));
  c.fillRect(makeRect(4, 4, 22, 22));
  disc(c, 15, 15, 9, Color::white(0.6));
  disc(c, 15, 15, 6, kIcon);
  box(c, 4, 4, 22, 22, 1, 1.6);
}
void drawFrame(BitmapContext& c) {
  box(c, 3, 3, 24, 24, 1, 2.2);
  box(c, 8, 8, 14, 14, 0.5, 1.4, kDim);
}

// ---------------------------------------------------------------- top toolbar

void drawCamera(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{4, 10}, {10, 10}, {12, 7}, {18, 7}, {20, 10}, {26, 10}, {26, 24}, {4, 24}}, true);
  stroke(c, 2);
  circle(c, 15, 17, 4.5, 2);
}
void drawPhoto(BitmapContext& c) {
  box(c, 7, 4, 19, 15, 2, 1.4, kDim);
  // Blanks the area of the front picture, so that the outline of the one behind does not show
  // through it.
  c.setFillColor(Color::rgb(0.2, 0.2, 0.2, 1));
  c.fillRect(makeRect(4, 9, 19, 16));
  picture(c, 4, 9, 19, 16);
}
void drawShare(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{10, 12}, {6, 12}, {6, 26}, {24, 26}, {24, 12}, {20, 12}});
  stroke(c, 2);
  line(c, 15, 4, 15, 18, 2);
  arrowHead(c, 15, 4, -kPi / 2, 4.5);
}
void drawSettings(BitmapContext& c) {
  // A gear of eight teeth.
  constexpr int kTeeth = 8;
  c.beginPath();
  for (int i = 0; i < kTeeth; ++i) {
    const double a = 2 * kPi * i / kTeeth;
    const double step = 2 * kPi / kTeeth;
    // A tooth is four points, given as angle and radius: up from 8.5 to 11.5, across, and down
    // again. One step is 45 degrees, of which the flat top takes 0.34, about 15 degrees.
    const double pts[4][2] = {{a - step * 0.32, 8.5}, {a - step * 0.17, 11.5}, {a + step * 0.17, 11.5},
                              {a + step * 0.32, 8.5}};
    for (int k = 0; k < 4; ++k) {
      const double x = 15 + pts[k][1] * std::cos(pts[k][0]), y = 15 + pts[k][1] * std::sin(pts[k][0]);
      // Just the first of the 32 points starts the outline. The rest extend it, which also draws
      // the edges between teeth, and closePath joins the last to the first.
      i == 0 && k == 0 ? c.moveTo(x, y) : c.addLineTo(x, y);
    }
  }
  c.closePath();
  stroke(c, 1.8);
  circle(c, 15, 15, 3.5, 1.8);
}

// ---------------------------------------------------------------- bottom toolbar

void drawDice(BitmapContext& c) {
  box(c, 5, 5, 20, 20, 4, 2);
  // The first pip spells out std::pair so that the list's element type can be deduced; the bare
  // braces after it convert to that type.
  for (auto [x, y] : {std::pair{10.0, 10.0}, {20.0, 10.0}, {15.0, 15.0}, {10.0, 20.0}, {20.0, 20.0}}) disc(c, x, y, 1.8);
}
void drawUndo(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{8, 11}, {18, 11}});
  // The curve continues from the end of the polyline, (18, 11), so the two calls must stay in this
  // order. It bulges right to x = 25.5 and comes back along the bottom.
  c.addCurveTo(28, 11, 28, 24, 18, 24);
  c.addLineTo(11, 24);
  stroke(c, 2.2);
  arrowHead(c, 6, 11, kPi, 5);
}
// The mirror image of drawUndo: each x is 30 minus the one there, so the two have to be changed
// together.
void drawRedo(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{22, 11}, {12, 11}});
  c.addCurveTo(2, 11, 2, 24, 12, 24);
  c.addLineTo(19, 24);
  stroke(c, 2.2);
  arrowHead(c, 24, 11, 0, 5);
}
void drawHistory(BitmapContext& c) {
  arc(c, 15, 15, 10, -kPi * 0.75, kPi * 0.95, 2);
  // The head sits at the start of the arc, not its end, and therefore points against the sweep. -5
  // pi / 4 is the same direction as 3 pi / 4, down and to the left.
  arrowHead(c, 15 + 10 * std::cos(-kPi * 0.75), 15 + 10 * std::sin(-kPi * 0.75), -kPi * 0.25 - kPi, 4);
  line(c, 15, 9, 15, 15, 2);
  line(c, 15, 15, 19.5, 18, 2);
}

// ---------------------------------------------------------------- confirm/cancel bar extras

void drawColorButton(BitmapContext& c) {
  const Color colors[] = {kRed, kAccent, kGreen, kBlue};
  for (int i = 0; i < 4; ++i) {
    c.beginPath();
    // Starting at the centre makes each path a pie slice, since the arc is joined to that point.
    // Without it the fill would cover just the sliver between the arc and its chord.
    c.moveTo(15, 15);
    c.addArc(15, 15, 10, i * kPi / 2, (i + 1) * kPi / 2, gfx::ArcDirection::Positive);
    c.closePath();
    c.setFillColor(colors[i]);
    c.fillPath();
  }
  circle(c, 15, 15, 10, 1.4);
}
// A disc of one colour in a ring: the tint and solid colour choices.
void drawSolidColorButton(BitmapContext& c) {
  c.beginPath();
  c.addArc(15, 15, 8, 0, kPi * 2, gfx::ArcDirection::Positive);
  c.setFillColor(kAccent);
  c.fillPath();
  circle(c, 15, 15, 11, 1.6);
}
void drawRename(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{6, 24}, {7.5, 19}, {20, 6.5}, {23.5, 10}, {11, 22.5}}, true);
  stroke(c, 1.8);
  line(c, 5, 27, 25, 27, 1.4, kDim);
}
void drawDelete(BitmapContext& c) {
  line(c, 6, 8, 24, 8, 2);
  c.beginPath();
  addPolyline(c, {{12, 8}, {12, 5}, {18, 5}, {18, 8}});
  stroke(c, 1.6);
  c.beginPath();
  addPolyline(c, {{8, 8}, {9.5, 26}, {20.5, 26}, {22, 8}});
  stroke(c, 2);
  line(c, 13, 12, 13, 22, 1.4);
  line(c, 17, 12, 17, 22, 1.4);
}
void drawTurn(BitmapContext& c, bool right) {
  c.saveGState();
  if (right) {
    // Together the two calls send x to 30 - x, which mirrors the drawing in place: the arrow's tip
    // at x = 12 lands at 18. Scaling before the move would throw the drawing off the square.
    c.translateCTM(30, 0);
    c.scaleCTM(-1, 1);
  }
  box(c, 11, 13, 14, 12, 1.5);
  arc(c, 12, 12, 7, kPi, kPi * 1.5, 2);
  arrowHead(c, 12, 5, 0, 3.5);
  c.restoreGState();
}
void drawFlip(BitmapContext& c, bool vertical) {
  c.saveGState();
  if (vertical) {
    // A quarter turn about the centre: move it to the origin, turn, and move back. A point (x, y)
    // goes to (30 - y, x), so the upright dashed line becomes a level one.
    c.translateCTM(15, 15);
    c.rotateCTM(kPi / 2);
    c.translateCTM(-15, -15);
  }
  c.setLineDash(0, {2, 2});
  line(c, 15, 3, 15, 27, 1.4, kDim);
  c.setLineDash(0, {});
  c.beginPath();
  addPolyline(c, {{12, 8}, {4, 22}, {12, 22}}, true);
  c.setFillColor(kIcon);
  c.fillPath();
  c.beginPath();
  addPolyline(c, {{18, 8}, {26, 22}, {18, 22}}, true);
  stroke(c, 1.6);
  c.restoreGState();
}
void drawWrench(BitmapContext& c) {
  c.beginPath();
  c.addArc(20, 10, 6, kPi * 0.25, kPi * 1.75, gfx::ArcDirection::Positive);
  stroke(c, 2.4);
  line(c, 16, 14, 6, 24, 3);
}
void drawUIMode(BitmapContext& c) {
  box(c, 4, 6, 22, 18, 2, 1.8);
  line(c, 4, 18, 26, 18, 1.6);
  disc(c, 9, 21, 1.2);
  disc(c, 15, 21, 1.2);
  disc(c, 21, 21, 1.2);
}
// The tone ranges of the colour and tone panels: a disc filled to the tone's
// level (dark shadows, half-lit midtones, bright highlights).
void drawTone(BitmapContext& c, double level) {
  disc(c, 15, 15, 10, Color::white(level));
  // The ring is the same at each level, so the shadow, midtone and highlight icons differ in their
  // filling alone.
  circle(c, 15, 15, 10, 1.6);
}
void drawToneRange(BitmapContext& c) {
  // A ramp split by two thumbs into three zones.
  c.beginPath();
  addPolyline(c, {{4, 22}, {26, 22}, {26, 10}}, true);
  c.setFillColor(kDim);
  c.fillPath();
  // The thumbs at 11 and 19 divide the ramp, which runs from 4 to 26, into zones 7, 8 and 7 points
  // wide.
  for (double x : {11.0, 19.0}) {
    line(c, x, 6, x, 25, 1.6);
    disc(c, x, 6, 2.2);
  }
}
// The two-mode panels' mode button: the mode it switches to.
void drawUIAdvance(BitmapContext& c) {
  for (double y : {8.0, 15.0, 22.0}) line(c, 5, y, 25, y, 1.4, kDim);
  disc(c, 10, 8, 2.4);
  disc(c, 20, 15, 2.4);
  disc(c, 13, 22, 2.4);
}
void drawUISimple(BitmapContext& c) {
  line(c, 5, 15, 25, 15, 1.4, kDim);
  disc(c, 15, 15, 3);
}
// The one-tap corrections: a contrast disc and a levels histogram, each
// with the spark of "auto".
void drawAutoSpark(BitmapContext& c) {
  // The spark takes up the top right corner, x from 20.5 to 27.5 and y from 2 to 9. A drawing that
  // adds it has to leave that room, which is why drawAutoContrast centres its disc at (14, 16).
  line(c, 24, 2, 24, 9, 1.4, kAccent);
  line(c, 20.5, 5.5, 27.5, 5.5, 1.4, kAccent);
}
void drawAutoContrast(BitmapContext& c) {
  circle(c, 14, 16, 9, 2);
  c.beginPath();
  c.addArc(14, 16, 9, kPi / 4, kPi * 1.25, gfx::ArcDirection::Positive);
  c.closePath();
  c.setFillColor(kIcon);
  c.fillPath();
  drawAutoSpark(c);
}
void drawAutoLevel(BitmapContext& c) {
  // Heights are measured upward from y = 25 and so are subtracted. Seven bars 2.6 apart run from x
  // = 5 to 20.6; the loop count has to match the array's length.
  const double heights[] = {4, 9, 14, 11, 7, 12, 5};
  for (int i = 0; i < 7; ++i) line(c, 5 + 2.6 * i, 25, 5 + 2.6 * i, 25 - heights[i], 1.8);
  line(c, 3, 26, 23, 26, 1.2, kDim);
  drawAutoSpark(c);
}
void drawSave(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{5, 5}, {21, 5}, {25, 9}, {25, 25}, {5, 25}}, true);
  stroke(c, 2);
  box(c, 10, 5, 9, 6, 0.5, 1.4);
  box(c, 9, 16, 12, 9, 0.5, 1.4);
}

void drawClose(BitmapContext& c) {
  arc(c, 15, 15, 11, 0, kPi * 2, 1.6, kDim);
  line(c, 10, 10, 20, 20, 2.2);
  line(c, 20, 10, 10, 20, 2.2);
}
void drawSaveAsDIY(BitmapContext& c) {
  // The DIY wrench going down into a tray: the edit kept as a filter.
  c.beginPath();
  c.addArc(19, 8, 4, kPi * 0.25, kPi * 1.75, gfx::ArcDirection::Positive);
  stroke(c, 1.8);
  line(c, 16.2, 10.8, 11, 16, 2.2);
  line(c, 8, 8, 8, 17, 1.8, kDim);
  arrowHead(c, 8, 18, kPi / 2, 3.5, kDim);
  c.beginPath();
  addPolyline(c, {{4, 20}, {4, 26}, {26, 26}, {26, 20}}, false);
  stroke(c, 2);
}

// The crop tool's ratio items: the frame the crop keeps, w wide by h high,
// as large as the icon square allows.
void drawRatioFrame(BitmapContext& c, double w, double h) {
  // The longer side gets the full 22 points and the other is scaled from it: 16 by 9 gives 22 x
  // 12.375, 9 by 16 gives 12.375 x 22. Both arguments must be above zero, as the larger one is the
  // divisor.
  const double side = 22;
  const double fw = w >= h ? side : side * w / h;
  const double fh = w >= h ? side * h / w : side;
  box(c, 15 - fw / 2, 15 - fh / 2, fw, fh, 1.5);
}
void drawCropNone(BitmapContext& c) {
  box(c, 5, 7, 20, 16, 1.5, 2, kDim);
  line(c, 7, 25, 23, 5, 2.2);
}
void drawCropFree(BitmapContext& c) {
  // A dashed frame with solid corners: any shape at all.
  c.setLineDash(0, {2, 2.5});
  box(c, 5, 7, 20, 16, 0.5, 1.4, kDim);
  // The dash is cleared here so that the corner marks come out solid.
  c.setLineDash(0, {});
  c.beginPath();
  addPolyline(c, {{5, 12}, {5, 7}, {10, 7}});
  addPolyline(c, {{20, 7}, {25, 7}, {25, 12}});
  addPolyline(c, {{25, 18}, {25, 23}, {20, 23}});
  addPolyline(c, {{10, 23}, {5, 23}, {5, 18}});
  stroke(c, 2.2);
}
void drawCropOriginal(BitmapContext& c) { picture(c, 4, 7, 22, 16); }
// The share targets: pictograms of what each does, none a service's mark.
void drawMail(BitmapContext& c) {  // an envelope
  box(c, 4, 8, 22, 15, 1.5, 1.8);
  c.beginPath();
  addPolyline(c, {{5, 9}, {15, 17}, {25, 9}});
  stroke(c, 1.6);
}
void drawSquarePhoto(BitmapContext& c) {  // a square picture with corner ticks
  picture(c, 8, 8, 14, 14);
  // Each entry is a corner and the signs that lead inward from it. The corner (26, 4) with -1 and
  // 1 gives a tick from (26, 7) through the corner to (23, 4). The first std::array also sets the
  // element type of the list.
  for (const auto& [x, y, dx, dy] : {std::array{4.0, 4.0, 1.0, 1.0}, std::array{26.0, 4.0, -1.0, 1.0},
                                     std::array{4.0, 26.0, 1.0, -1.0}, std::array{26.0, 26.0, -1.0, -1.0}}) {
    c.beginPath();
    addPolyline(c, {{x, y + 3 * dy}, {x, y}, {x + 3 * dx, y}});
    stroke(c, 1.4, kDim);
  }
}
void drawShortPost(BitmapContext& c) {  // a speech bubble with two short lines
  c.beginPath();
  addPolyline(c, {{5, 6}, {25, 6}, {25, 20}, {13, 20}, {8, 25}, {8, 20}, {5, 20}}, true);
  stroke(c, 1.8);
  line(c, 9, 11, 21, 11, 1.6);
  line(c, 9, 15, 17, 15, 1.6, kDim);
}
void drawFriends(BitmapContext& c) {  // two people side by side
  circle(c, 11, 10, 3.5, 1.8);
  arc(c, 11, 25, 7, kPi, 2 * kPi, 1.8);
  circle(c, 20, 11, 3, 1.6, kDim);
  // This shoulder line begins at 1.25 pi instead of pi, leaving out its left part, where the
  // nearer person stands in front.
  arc(c, 20, 25, 6, kPi * 1.25, 2 * kPi, 1.6, kDim);
}
void drawPhotoUpload(BitmapContext& c) {  // a stack of pictures going up
  box(c, 8, 13, 16, 12, 1.5, 1.4, kDim);
  picture(c, 5, 16, 16, 11);
  line(c, 24, 11, 24, 3, 1.8);
  arrowHead(c, 24, 3, -kPi / 2, 3.5);
}
void drawCircles(BitmapContext& c) {  // three people around a circle
  circle(c, 15, 15, 6, 1.4, kDim);
  for (int i = 0; i < 3; ++i) {
    // The dots are 120 degrees apart with the first at the top.
    const double a = -kPi / 2 + i * 2 * kPi / 3;
    disc(c, 15 + 10 * std::cos(a), 15 + 10 * std::sin(a), 3);
  }
}
void drawRoundPost(BitmapContext& c) {  // a round speech bubble with an open ellipsis
  c.beginPath();
  // The sweep stops 0.15 pi short of a full turn, which leaves a gap at the lower left. The tail
  // fills it, going from the arc's end to (7, 27) and back to its start, so the polyline has to
  // repeat the same two angles.
  c.addArc(15, 14, 10, kPi * 0.7, kPi * 2.55, gfx::ArcDirection::Positive);
  addPolyline(c, {{15 + 10 * std::cos(kPi * 2.55), 14 + 10 * std::sin(kPi * 2.55)}, {7, 27},
                   {15 + 10 * std::cos(kPi * 0.7), 14 + 10 * std::sin(kPi * 0.7)}});
  stroke(c, 1.8);
  for (double x : {10.0, 15.0, 20.0}) disc(c, x, 14, 1.6);
}
void drawMore(BitmapContext& c) {  // an ellipsis in a circle
  circle(c, 15, 15, 11, 1.6, kDim);
  for (double x : {9.0, 15.0, 21.0}) disc(c, x, 15, 2.2);
}

// The tilt-shift panel's segment pictograms, drawn as templates (only their
// coverage shows, in the control's tint): the blur kinds for its 60-point
// segments, the sharp zone's shapes for its 40-point ones.
constexpr gfx::Size kBlurKindSize{36, 26};
// The segment drawings are laid out on these sizes and not on kSide: the centre is (18, 13) for a
// blur kind and (13, 13) for a zone.
constexpr gfx::Size kZoneSize{26, 26};

void drawLensBlurKind(BitmapContext& c) {
  // Out-of-focus highlights: discs with bright rims.
  for (const auto& [x, y, r] : {std::tuple{11.0, 12.0, 7.0}, {24.0, 9.0, 5.0}, {23.0, 19.5, 5.5}}) {
    // Opacity is what counts in a template, so the body of the disc shows a third of the tint and
    // its rim the full tint.
    disc(c, x, y, r, Color::white(1, 0.35));
    circle(c, x, y, r, 1.4, Color::white(1));
  }
}
// Six discs with radii from 11.8 down to 2.8 are laid over each other at 0.2 opacity. Coverage
// grows from 0.2 at the edge to 1 - 0.8^6, about 0.74, in the middle.
void drawGaussianBlurKind(BitmapContext& c) {
  // One soft blob fading out evenly.
  for (int i = 6; i >= 1; --i) disc(c, 18, 13, 1.8 * i + 1, Color::white(1, 0.2));
}
void drawZoneNone(BitmapContext& c) {
  circle(c, 13, 13, 9, 1.8);
  // The ends lie 6.4 points from the centre in both x and y, a distance of about 9.05, so the
  // strike meets the ring of radius 9.
  line(c, 6.6, 19.4, 19.4, 6.6, 2);
}
void drawZoneLinear(BitmapContext& c) {
  c.setLineDash(0, {2, 2});
  line(c, 2, 4, 24, 4, 1.4);
  line(c, 2, 22, 24, 22, 1.4);
  c.setLineDash(0, {});
  line(c, 2, 10, 24, 10, 2);
  line(c, 2, 16, 24, 16, 2);
}
void drawZoneCircle(BitmapContext& c) {
  c.setLineDash(0, {2, 2});
  circle(c, 13, 13, 11, 1.4);
  // Clearing the dash between the two rings keeps the outer one dashed and the inner one solid,
  // the same convention as in drawZoneLinear.
  c.setLineDash(0, {});
  circle(c, 13, 13, 5.5, 2);
}

// A MenuImage with its own size, for drawings that do not use the 30-point square.
struct SizedImage {
  const char* name;
  gfx::Size points;
  Painter draw;
};
// A drawing's coordinates are fixed for the size in its row, so a changed size needs a changed
// drawing.
const SizedImage kSegmentImages[] = {
    {"lens_blur", kBlurKindSize, drawLensBlurKind},
    {"gaussian_blur", kBlurKindSize, drawGaussianBlurKind},
    {"tiltshift_none", kZoneSize, drawZoneNone},
    {"tiltshift_linear", kZoneSize, drawZoneLinear},
    {"tiltshift_circle", kZoneSize, drawZoneCircle},
};

// Pictures that are added whatever tools exist. One drawing may serve several names, as with color
// and icon_color, and the small lambdas fill in the extra argument of drawings that take one.
const MenuImage kImages[] = {
    {"menu", drawMenu},
    {"icon_edit2", drawEditGroup},
    {"icon_adjust", drawAdjustGroup},
    {"icon_effect", drawEffectGroup},
    {"icon_art", drawArtGroup},
    {"icon_filter", drawFilterGroup},
    {"icon_overlay", drawOverlayGroup},
    {"camera", drawCamera},
    {"photo", drawPhoto},
    {"share", drawShare},
    {"settings", drawSettings},
    {"dice", drawDice},
    {"undo", drawUndo},
    {"redo", drawRedo},
    {"history", drawHistory},
    {"color", drawColorButton},
    {"icon_color", drawColorButton},
    {"icon_framesolidcolor", drawSolidColorButton},
    {"rename", drawRename},
    {"delete", drawDelete},
    {"left90", [](BitmapContext& c) { drawTurn(c, false); }},
    {"right90", [](BitmapContext& c) { drawTurn(c, true); }},
    {"fliph", [](BitmapContext& c) { drawFlip(c, false); }},
    {"flipv", [](BitmapContext& c) { drawFlip(c, true); }},
    {"wrench", drawWrench},
    {"ui_mode", drawUIMode},
    {"ui_advance", drawUIAdvance},
    {"ui_simple", drawUISimple},
    {"shadows", [](BitmapContext& c) { drawTone(c, 0.15); }},
    {"midtones", [](BitmapContext& c) { drawTone(c, 0.5); }},
    {"highlights", [](BitmapContext& c) { drawTone(c, 0.92); }},
    {"shadowshighlightsrange", drawToneRange},
    {"autocontrast", drawAutoContrast},
    {"autolevel", drawAutoLevel},
    {"save", drawSave},
    // The names the filter classes themselves carry, for a step's history
    // row where it differs from its menu item's name.
    {"crop", drawCrop},
    {"rotate", drawRotate},
    {"absurd", drawArtGroup},
    {"colormap", drawColorLook},
    {"monochromefilter", drawMonochrome},
    {"redblue", drawColorBalance},
    {"dilation", drawBokeh},
    {"lensblur", drawBokeh},
    {"lensblur2", drawBokeh},
    {"overlay", drawOverlayGroup},
    {"frame", drawFrame},
    {"pxoriginalfilter", drawPhoto},
    {"close", drawClose},
    {"save_as_diyfilter", drawSaveAsDIY},
    // The crop tool's ratio items: choose-list items, which ask for
    // "icon_<name>" first. The plain "none_mini" is the rotate tool's
    // button; the crop tool's "None" finds the frame tools' "icon_none_mini".
    {"none_mini", drawCropNone},
    {"icon_free", drawCropFree},
    {"icon_original", drawCropOriginal},
    {"icon_square", [](BitmapContext& c) { drawRatioFrame(c, 1, 1); }},
    {"icon_5x4", [](BitmapContext& c) { drawRatioFrame(c, 5, 4); }},
    {"icon_4x3", [](BitmapContext& c) { drawRatioFrame(c, 4, 3); }},
    {"icon_3x2", [](BitmapContext& c) { drawRatioFrame(c, 3, 2); }},
    {"icon_16x10", [](BitmapContext& c) { drawRatioFrame(c, 16, 10); }},
    {"icon_5x3", [](BitmapContext& c) { drawRatioFrame(c, 5, 3); }},
    {"icon_16x9", [](BitmapContext& c) { drawRatioFrame(c, 16, 9); }},
    {"icon_4x5", [](BitmapContext& c) { drawRatioFrame(c, 4, 5); }},
    {"icon_3x4", [](BitmapContext& c) { drawRatioFrame(c, 3, 4); }},
    {"icon_2x3", [](BitmapContext& c) { drawRatioFrame(c, 2, 3); }},
    {"icon_10x16", [](BitmapContext& c) { drawRatioFrame(c, 10, 16); }},
    {"icon_3x5", [](BitmapContext& c) { drawRatioFrame(c, 3, 5); }},
    {"icon_9x16", [](BitmapContext& c) { drawRatioFrame(c, 9, 16); }},
    {"mail", drawMail},
    {"instagram", drawSquarePhoto},
    {"twitter", drawShortPost},
    {"facebook", drawFriends},
    {"flickr", drawPhotoUpload},
    {"googleplus", drawCircles},
    {"sinaweibo", drawRoundPost},
    {"others", drawMore},
};

// The drawings a tool's descriptor row may name for its button.
const MenuImage kToolDrawings[] = {
    {"crop2", drawCrop},
    {"rotate2", drawRotate},
    {"straight", drawStraighten},
    {"horizontalperspectivecorrection", drawHCorrection},
    {"verticalperspectivecorrection", drawVCorrection},
    {"curve", drawCurve},
    {"selectivecolor", drawSelectiveColor},
    {"channelmixer", drawChannelMixer},
    {"filmgrain", drawFilmGrain},
    {"fade", drawFade},
    {"shadowshighlights", drawShadowsHighlights},
    {"unsharpmask", drawSharp},
    {"colorbalance", drawColorBalance},
    {"temperature", drawTemperature},
    {"vibrance", drawVibrance},
    {"saturation", drawSaturation},
    {"contrast", drawContrast},
    {"brightness", drawBrightness},
    {"gamma", drawGamma},
    {"tiltshift", drawTiltShift},
    {"radialblur", drawRadialBlur},
    {"circularblur", drawCircularBlur},
    {"glow", drawGlow},
    {"cartoon", drawToon},
    {"hatching", drawInkDrawing},
    {"woodcut", drawWoodcut},
    {"popart", drawPopArt},
    {"halftone", drawHalftone},
    {"analogfilmfilter", drawAnalogFilm},
    {"colorfilter", drawColorLook},
    {"monochromefilter2", drawMonochrome},
    {"diyfilter", drawDIY},
    {"paper", drawPaper},
    {"noise", drawGrunge},
    {"bokeh2", drawBokeh},
    {"lightleak", drawLightLeak},
    {"vignette", drawVignette},
    {"frame2", drawFrame},
};

}  // namespace

// Adds the fixed pictures, the segment pictograms and then one button for each tool. Returns false
// if a tool asked for a drawing that is not in kToolDrawings; the files added up to then and after
// stay in the list, so the caller has to check the result.
bool addMenuImages(std::vector<GeneratedFile>& files, const std::vector<ToolIcon>& tools) {
  for (const MenuImage& image : kImages) addPicture(files, image.name, {kSide, kSide}, image.draw);
  for (const SizedImage& image : kSegmentImages) addPicture(files, image.name, image.points, image.draw);
  bool allDrawn = true;
  for (const ToolIcon& tool : tools) {
    const auto drawing = std::find_if(std::begin(kToolDrawings), std::end(kToolDrawings),
                                      [&](const MenuImage& image) { return tool.drawing == image.name; });
    // The end check comes before drawing is used, since there is no entry behind the end iterator.
    // The loop carries on after a miss, so one run logs all the unknown names.
    if (drawing == std::end(kToolDrawings)) {
      fnd::logf("bundlegen: the tool %s names the drawing \"%s\", which there is none of", tool.name.c_str(),
                tool.drawing.c_str());
      allDrawn = false;
      continue;
    }
    // Saved under the tool's name, not the drawing's, so two tools can share a drawing and still
    // get a file each.
    addPicture(files, tool.name, {kSide, kSide}, drawing->draw);
  }
  return allDrawn;
}

}  // namespace bundlegen
