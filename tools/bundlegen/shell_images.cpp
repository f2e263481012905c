#include "tools/bundlegen/shell_images.h"

#include <cmath>
#include <numbers>

#include "platform/graphics/bitmap_context.h"
#include "tools/bundlegen/drawing.h"

namespace bundlegen {
namespace {

constexpr double kPi = std::numbers::pi;

// The accent colour of the interface.
const Color kAccent = Color::rgb(1.0, 0.847, 0.0);
const Color kIcon = Color::white(0.92);

struct ShellImage {
  const char* name;
  double width, height;  // points
  Painter draw;  // in points
};

// An aperture of six blades inside a ring: the mark shown until a photo is
// loaded. Each blade edge runs along one side of the opening and on to the
// ring.
void drawLogo(BitmapContext& c) {
  const double cx = 60, cy = 60, ring = 52, inner = 18, outer = 49;
  c.beginPath();
  c.addArc(cx, cy, ring, 0, 2 * kPi, gfx::ArcDirection::Positive);
  roundStroke(c, kAccent, 6);
  double vx[6], vy[6];
  for (int i = 0; i < 6; ++i) {
    const double a = kPi / 3 * i - kPi / 2;
    vx[i] = inner * std::cos(a);
    vy[i] = inner * std::sin(a);
  }
  c.beginPath();
  for (int i = 0; i < 6; ++i) {
    i == 0 ? c.moveTo(cx + vx[i], cy + vy[i]) : c.addLineTo(cx + vx[i], cy + vy[i]);
  }
  c.closePath();
  c.setFillColor(Color::rgb(kAccent.r, kAccent.g, kAccent.b, 0.35));
  c.fillPath();
  for (int i = 0; i < 6; ++i) {
    const int j = (i + 1) % 6;
    const double len = std::hypot(vx[j] - vx[i], vy[j] - vy[i]);
    const double dx = (vx[j] - vx[i]) / len, dy = (vy[j] - vy[i]) / len;
    // Where the side's line, from vertex i on, meets the circle of radius outer.
    const double b = vx[i] * dx + vy[i] * dy;
    const double t = -b + std::sqrt(b * b - (inner * inner - outer * outer));
    c.beginPath();
    addPolyline(c, {{cx + vx[i], cy + vy[i]}, {cx + vx[i] + t * dx, cy + vy[i] + t * dy}});
    roundStroke(c, kAccent, 3.5);
  }
}

void drawCheck(BitmapContext& c, double size, const Color& color, double width) {
  c.beginPath();
  addPolyline(c, {{size * 0.18, size * 0.52}, {size * 0.42, size * 0.76}, {size * 0.84, size * 0.26}});
  roundStroke(c, color, width);
}

void drawBusyCheckMark(BitmapContext& c) {
  c.setShadow({1, 1}, 0, Color::white(0.33));
  drawCheck(c, 32, Color::white(1), 4);
}

void drawCancel(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{8, 8}, {22, 22}});
  addPolyline(c, {{22, 8}, {8, 22}});
  roundStroke(c, kIcon, 2.5);
}

// An open circle whose end carries an arrow head: start over.
void drawReset(BitmapContext& c) {
  c.beginPath();
  c.addArc(15, 15, 9, -kPi / 2 + 0.5, 1.5 * kPi - 0.2, gfx::ArcDirection::Positive);
  roundStroke(c, kIcon, 2.5);
  c.beginPath();
  addPolyline(c, {{13.5, 1.5}, {18.5, 6}, {13.5, 10.5}});
  roundStroke(c, kIcon, 2.5);
}

// A square split down the middle: before and after.
void drawCompare(BitmapContext& c) {
  c.beginPath();
  c.addRoundedRect(gfx::makeRect(5, 6, 20, 18), 3);
  roundStroke(c, kIcon, 2);
  c.setFillColor(kIcon);
  c.fillRect(gfx::makeRect(15, 6, 10, 18));
  c.beginPath();
  addPolyline(c, {{15, 3}, {15, 27}});
  roundStroke(c, kIcon, 2);
}

// A chevron over a bar: lower the panel, or bring it back.
void drawShowHide(BitmapContext& c) {
  c.beginPath();
  addPolyline(c, {{7, 9}, {15, 17}, {23, 9}});
  addPolyline(c, {{7, 22}, {23, 22}});
  roundStroke(c, kIcon, 2.5);
}

// A question mark in a ring.
void drawHelp(BitmapContext& c) {
  c.beginPath();
  c.addArc(15, 15, 11, 0, 2 * kPi, gfx::ArcDirection::Positive);
  roundStroke(c, kIcon, 2);
  c.beginPath();
  c.addArc(15, 12, 4, kPi, 2.3 * kPi, gfx::ArcDirection::Positive);
  c.addLineTo(15, 17.5);
  roundStroke(c, kIcon, 2.2);
  c.setFillColor(kIcon);
  c.fillEllipseInRect(gfx::makeRect(13.6, 20, 2.8, 2.8));
}

// The program's icon for the desktop's menus and file managers: the logo on a
// dark rounded square.
void drawAppIcon(BitmapContext& c) {
  c.beginPath();
  c.addRoundedRect(gfx::makeRect(4, 4, 120, 120), 26);
  c.setFillColor(Color::rgb(0.13, 0.13, 0.14));
  c.fillPath();
  c.saveGState();
  c.translateCTM(14, 14);
  c.scaleCTM(100.0 / 120, 100.0 / 120);
  drawLogo(c);
  c.restoreGState();
}

// A bent arrow pointing down from the curve panel's empty strip to the
// save button below it.
void drawCurveArrow(BitmapContext& c) {
  const Color colour = Color::white(0.7);
  c.beginPath();
  c.moveTo(6, 4);
  c.addCurveTo(20, 6, 17, 18, 15, 30);
  roundStroke(c, colour, 2.5);
  c.beginPath();
  addPolyline(c, {{9, 24}, {15, 31}, {20.5, 25}});
  roundStroke(c, colour, 2.5);
}

const ShellImage kImages[] = {
    {"logo", 120, 120, drawLogo},
    {"app_icon", 128, 128, drawAppIcon},
    {"activity_checkmark", 32, 32, drawBusyCheckMark},
    {"confirm", 30, 30, [](BitmapContext& c) { drawCheck(c, 30, kAccent, 2.8); }},
    {"cancel", 30, 30, drawCancel},
    {"reset", 30, 30, drawReset},
    {"compare", 30, 30, drawCompare},
    {"showhide", 30, 30, drawShowHide},
    {"help", 30, 30, drawHelp},
    {"curve_arrow", 26, 34, drawCurveArrow},
};

}  // namespace

void addShellImages(std::vector<GeneratedFile>& files) {
  for (const ShellImage& image : kImages) addPicture(files, image.name, {image.width, image.height}, image.draw);
}

}  // namespace bundlegen
