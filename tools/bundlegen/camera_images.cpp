/*
 * Each painter here draws one icon into a bitmap context, and addCameraImages hands it to
 * addPicture, which runs it once per scale and appends the PNGs to the caller's list. The bar's
 * mode icons are layered: a face is drawn first, then autoMark or modeMark puts a yellow disc over
 * its lower right. Coordinates are points with y growing downwards, fitted to the size given in
 * addCameraImages, so a painter and its size must change together.
 */
#include "tools/bundlegen/camera_images.h"

#include <cmath>
#include <numbers>
#include <string>

#include "platform/graphics/bitmap_context.h"
#include "tools/bundlegen/drawing.h"

namespace bundlegen {
namespace {

const Color kWhite = Color::white(1);
const Color kYellow = Color::rgb(1.0, 0.84706, 0.0);

// The small "A" of an automatic mode, at the icon's lower right.
void autoMark(BitmapContext& c, double x, double y) {
  // At (24, 20) the disc ends at (35, 31), 1 point inside a 36 x 32 icon; at (27, 19) it ends at
  // (38, 30), 2 points inside a 40 x 32 one.
  c.setFillColor(kYellow);
  c.fillEllipseInRect(makeRect(x, y, 11, 11));
  drawCentredText(c, "A", 8, makeRect(x, y + 0.5, 11, 11), Color::white(0));
}

// The small padlock of a locked mode, in a box w x h at (x, y).
void padlock(BitmapContext& c, double x, double y, double w, double h, const Color& color, double width) {
  c.setStrokeColor(color);
  c.setLineWidth(width);
  c.beginPath();
  // The shackle is centred, since 0.22 + 0.56 + 0.22 = 1, and its radius is half its width, so the
  // top is a half circle.
  c.addRoundedRect(makeRect(x + w * 0.22, y, w * 0.56, h * 0.8), w * 0.28);
  c.strokePath();
  c.setFillColor(color);
  // The body starts at 0.42 h while the shackle runs down to 0.8 h, so the body, in the same
  // colour, swallows the shackle's lower end.
  c.fillRect(makeRect(x, y + h * 0.42, w, h * 0.58));
}

// The marks of the other modes, in the same place as the "A": a point
// (crosshair), a lock, and an "M" for a value set by hand.
enum class Mark { Cross, Lock, Manual };

void modeMark(BitmapContext& c, Mark mark, double x, double y) {
  c.setFillColor(kYellow);
  c.fillEllipseInRect(makeRect(x, y, 11, 11));
  const Color black = Color::white(0);
  switch (mark) {
    case Mark::Cross:
      strokePolyline(c, {{x + 5.5, y + 2}, {x + 5.5, y + 9}}, black, 1.2);
      strokePolyline(c, {{x + 2, y + 5.5}, {x + 9, y + 5.5}}, black, 1.2);
      break;
    case Mark::Lock:
      padlock(c, x + 3, y + 2.2, 5, 6.6, black, 1);
      break;
    case Mark::Manual:
      drawCentredText(c, "M", 8, makeRect(x, y + 0.5, 11, 11), black);
      break;
  }
}

// Four open corners with arms of k = 6 points, and a dot at (20, 16), the middle of both the frame
// and a 40 x 32 icon. A mark drawn afterwards covers most of the lower right corner.
void focusFrame(BitmapContext& c) {
  const double l = 9, t = 5, r = 31, b = 27, k = 6;
  strokePolyline(c, {{l, t + k}, {l, t}, {l + k, t}}, kWhite, 2);
  strokePolyline(c, {{r - k, t}, {r, t}, {r, t + k}}, kWhite, 2);
  strokePolyline(c, {{l, b - k}, {l, b}, {l + k, b}}, kWhite, 2);
  strokePolyline(c, {{r - k, b}, {r, b}, {r, b - k}}, kWhite, 2);
  c.setFillColor(kWhite);
  c.fillEllipseInRect(makeRect(18, 14, 4, 4));
}

void focusAuto(BitmapContext& c) {
  focusFrame(c);
  autoMark(c, 27, 19);
}

void shutterFace(BitmapContext& c) {
  c.setStrokeColor(kWhite);
  c.setLineWidth(2);
  c.strokeEllipseInRect(makeRect(8, 5, 20, 20));
  strokePolyline(c, {{18, 15}, {18, 8.5}}, kWhite, 2);
  strokePolyline(c, {{18, 15}, {22.5, 17.5}}, kWhite, 1.6);
}

void shutterAuto(BitmapContext& c) {
  shutterFace(c);
  autoMark(c, 24, 20);
}

void isoFace(BitmapContext& c) {
  c.setStrokeColor(kWhite);
  c.setLineWidth(1.6);
  c.beginPath();
  c.addRoundedRect(makeRect(5, 7, 26, 16), 3);
  c.strokePath();
  drawCentredText(c, "ISO", 10, makeRect(5, 7, 26, 16), kWhite);
}

void isoAuto(BitmapContext& c) {
  isoFace(c);
  autoMark(c, 24, 20);
}

void ev(BitmapContext& c) {
  c.setStrokeColor(kWhite);
  c.setLineWidth(1.6);
  c.beginPath();
  c.addRoundedRect(makeRect(9, 5, 22, 22), 3);
  c.strokePath();
  c.beginPath();
  // The triangle fills the half below the diagonal from top right to bottom left, so the plus is
  // white on the empty half and the minus black on the filled one.
  addPolyline(c, {{31, 5}, {9, 27}, {31, 27}}, true);
  c.setFillColor(kWhite);
  c.fillPath();
  strokePolyline(c, {{12, 11}, {18, 11}}, kWhite, 1.6);
  strokePolyline(c, {{15, 8}, {15, 14}}, kWhite, 1.6);
  strokePolyline(c, {{22, 22}, {28, 22}}, Color::white(0), 1.6);
}

void whiteBalanceFace(BitmapContext& c) { drawCentredText(c, "WB", 13, makeRect(6, 6, 28, 18), kWhite); }

void whiteBalanceAuto(BitmapContext& c) {
  whiteBalanceFace(c);
  autoMark(c, 27, 19);
}

// The lock button of a panel.
void lockButton(BitmapContext& c, const Color& color) {
  c.setStrokeColor(color);
  c.setLineWidth(1.6);
  c.beginPath();
  // A radius of 8, half the height of 16, makes the outline a pill. autoButton repeats the same
  // rectangle, so change both to keep the buttons alike.
  c.addRoundedRect(makeRect(3, 12, 34, 16), 8);
  c.strokePath();
  padlock(c, 16, 14.5, 8, 10, color, 1.4);
}

void zoom(BitmapContext& c) {
  c.setStrokeColor(kWhite);
  c.setLineWidth(2);
  c.strokeEllipseInRect(makeRect(10, 5, 16, 16));
  // The handle starts 5.5 points right of and below the centre (18, 13), about 7.8 away, so it
  // meets the ring of radius 8.
  strokePolyline(c, {{23.5, 18.5}, {30, 25}}, kWhite, 3);
  strokePolyline(c, {{14, 13}, {22, 13}}, kWhite, 1.6);
  strokePolyline(c, {{18, 9}, {18, 17}}, kWhite, 1.6);
}

void autoButton(BitmapContext& c, const Color& color) {
  c.setStrokeColor(color);
  c.setLineWidth(1.6);
  c.beginPath();
  c.addRoundedRect(makeRect(3, 12, 34, 16), 8);
  c.strokePath();
  drawCentredText(c, "AUTO", 9, makeRect(3, 12, 34, 16), color);
}

void changeCamera(BitmapContext& c) {
  c.setStrokeColor(kWhite);
  c.setLineWidth(2);
  c.beginPath();
  c.addRoundedRect(makeRect(7, 12, 26, 19), 3.5);
  c.strokePath();
  // Left open on purpose of shape: both ends lie on the body's top edge at y = 12, which closes
  // the hump.
  strokePolyline(c, {{15, 12}, {17, 8.5}, {23, 8.5}, {25, 12}}, kWhite, 2);
  // Two arrows chasing each other round the lens.
  strokePolyline(c, {{14, 21}, {16, 17.5}, {23, 17.5}}, kWhite, 1.6);
  strokePolyline(c, {{21, 15.5}, {23.5, 17.5}, {21, 19.5}}, kWhite, 1.6);
  strokePolyline(c, {{26, 22}, {24, 25.5}, {17, 25.5}}, kWhite, 1.6);
  strokePolyline(c, {{19, 23.5}, {16.5, 25.5}, {19, 27.5}}, kWhite, 1.6);
}

// All measures scale with side. For 150 the ring is 9 wide and, centred on its path, covers 4.5 to
// 13.5 points from the edge; the disc starts 23.4 in, leaving a gap of 9.9.
void shutter(BitmapContext& c, double side) {
  const double ring = side * 0.06;
  c.setStrokeColor(kWhite);
  c.setLineWidth(ring);
  c.strokeEllipseInRect(makeRect(ring, ring, side - 2 * ring, side - 2 * ring));
  const double inset = ring * 2.6;
  c.setFillColor(kWhite);
  c.fillEllipseInRect(makeRect(inset, inset, side - 2 * inset, side - 2 * inset));
}

// ---- the touch targets: their whole square is the area a finger grabs.

constexpr double kTargetSide = 70;
const Color kTargetBlue = Color::rgb(0.17255, 0.79608, 1.0);

// A square frame with a tick into the middle of each side.
void focusFrame(BitmapContext& c, const Color& color) {
  const double in = 8, s = kTargetSide, tick = 6;
  // Set before the first stroke and not cleared here, so the sun that targetFocusExposure draws
  // next is shaded too.
  c.setShadow({0, 0}, 2, Color::white(0, 0.6));
  c.setStrokeColor(color);
  c.setLineWidth(2);
  c.strokeRect(makeRect(in, in, s - 2 * in, s - 2 * in));
  strokePolyline(c, {{s / 2, in}, {s / 2, in + tick}}, color, 2);
  strokePolyline(c, {{s / 2, s - in}, {s / 2, s - in - tick}}, color, 2);
  strokePolyline(c, {{in, s / 2}, {in + tick, s / 2}}, color, 2);
  strokePolyline(c, {{s - in, s / 2}, {s - in - tick, s / 2}}, color, 2);
}

// A small sun: a disc and eight rays.
void sun(BitmapContext& c, double cx, double cy, double r, const Color& color) {
  c.setFillColor(color);
  c.fillEllipseInRect(makeRect(cx - r, cy - r, 2 * r, 2 * r));
  for (int i = 0; i < 8; ++i) {
    // Rays lie 45 degrees apart and run from r + 2.5 to r + 5.5: for r = 4.5, from 7 to 10 points
    // off the centre.
    const double a = i * std::numbers::pi / 4;
    strokePolyline(c, {{cx + std::cos(a) * (r + 2.5), cy + std::sin(a) * (r + 2.5)},
             {cx + std::cos(a) * (r + 5.5), cy + std::sin(a) * (r + 5.5)}},
         color, 1.6);
  }
}

// Fixes the colour; focusFrame has two overloads, so its bare name could not be passed as a
// Painter.
void targetFocus(BitmapContext& c) { focusFrame(c, kYellow); }

void targetExposure(BitmapContext& c) {
  const double s = kTargetSide;
  c.setShadow({0, 0}, 2, Color::white(0, 0.6));
  c.setStrokeColor(kTargetBlue);
  c.setLineWidth(2);
  c.strokeEllipseInRect(makeRect(8, 8, s - 16, s - 16));
  sun(c, s / 2, s / 2, 4.5, kTargetBlue);
}

void targetFocusExposure(BitmapContext& c) {
  focusFrame(c, kYellow);
  sun(c, kTargetSide / 2, kTargetSide / 2, 4.5, kYellow);
}

}  // namespace

void addCameraImages(std::vector<GeneratedFile>& files) {
  const gfx::Size item{40, 32};
  addPicture(files, "cam_focus_auto", item, focusAuto);
  addPicture(files, "cam_ed_auto", {36, 32}, shutterAuto);
  addPicture(files, "cam_iso_auto", {36, 32}, isoAuto);
  addPicture(files, "cam_ev", item, ev);
  addPicture(files, "cam_wb_auto", item, whiteBalanceAuto);
  addPicture(files, "cam_zoom", item, zoom);
  addPicture(files, "cam_auto", {40, 40}, [](BitmapContext& c) { autoButton(c, kWhite); });
  addPicture(files, "cam_auto_highlight", {40, 40}, [](BitmapContext& c) { autoButton(c, kYellow); });
  addPicture(files, "change_camera", {40, 40}, changeCamera);
  // The icons of the modes other than automatic.
  const struct {
    const char* name;
    Mark mark;
  } marks[] = {{"cross", Mark::Cross}, {"lock", Mark::Lock}, {"manual", Mark::Manual}};
  for (const auto& m : marks) {
    const std::string suffix = std::string("_") + m.name;
    const Mark mark = m.mark;
    addPicture(files, "cam_focus" + suffix, item, [mark](BitmapContext& c) {
      focusFrame(c);
      modeMark(c, mark, 27, 19);
    });
    addPicture(files, "cam_ed" + suffix, {36, 32}, [mark](BitmapContext& c) {
      shutterFace(c);
      modeMark(c, mark, 24, 20);
    });
    addPicture(files, "cam_iso" + suffix, {36, 32}, [mark](BitmapContext& c) {
      isoFace(c);
      modeMark(c, mark, 24, 20);
    });
    // Has to follow the other three pictures, because it ends the pass and the cross still needs
    // those.
    if (mark == Mark::Cross) continue;  // white balance has no point mode
    addPicture(files, "cam_wb" + suffix, item, [mark](BitmapContext& c) {
      whiteBalanceFace(c);
      modeMark(c, mark, 27, 19);
    });
  }
  addPicture(files, "cam_lock", {40, 40}, [](BitmapContext& c) { lockButton(c, kWhite); });
  addPicture(files, "cam_lock_highlight", {40, 40}, [](BitmapContext& c) { lockButton(c, kYellow); });
  addPicture(files, "cam_touch_fe", {kTargetSide, kTargetSide}, targetFocusExposure);
  addPicture(files, "cam_touch_focus", {kTargetSide, kTargetSide}, targetFocus);
  addPicture(files, "cam_touch_exp", {kTargetSide, kTargetSide}, targetExposure);
  // The number is the shutter's width in pixels at @2x.
  for (int pixels : {300, 150, 88}) {
    // Half the pixel width gives points: 300 becomes 150, stored 300 pixels wide at @2x and 450 at
    // @3x, both under the name cam_snap_300.
    const double side = pixels / 2.0;
    addPicture(files, "cam_snap_" + std::to_string(pixels), {side, side},
               [side](BitmapContext& c) { shutter(c, side); });
  }
}

}  // namespace bundlegen
