/*
 * Computes the bokeh sprites and panel icons and appends them, encoded, to the caller's list. The
 * six light shapes start as outlines in arbitrary units: shapeSprite() rescales one to the pixel
 * grid and counts sub-samples, while fillOutline() rescales the same outlines into a path for the
 * icons, so a change to a shape function alters both. The glow, the hue ramp and the lens blur
 * disc use no outline and evaluate a formula at each pixel.
 */
#include "tools/bundlegen/bokeh_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>

#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "tools/bundlegen/drawing.h"

namespace bundlegen {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kShapeSide = 256;
// Sub-samples per pixel side: 8 x 8 gives 65 alpha levels on the edges.
constexpr int kSupersample = 8;

// A corner of a closed outline; the last corner joins the first without being repeated.
struct Vertex {
  double x, y;
};
using Outline = std::vector<Vertex>;

// The first corner sits at -90 degrees, the smallest y, and the others follow at equal steps, 72
// degrees for a pentagon.
Outline regularPolygon(int corners) {
  Outline outline;
  for (int i = 0; i < corners; ++i) {
    const double a = -kPi / 2 + 2 * kPi * i / corners;
    outline.push_back({std::cos(a), std::sin(a)});
  }
  return outline;
}

// Corners alternate between radius 1 and innerRatio, so 5 points give 10 corners 36 degrees apart.
// A ratio of cos 72 / cos 36, about 0.382, puts the edges of a five-pointed star on straight
// lines, as in a pentagram.
Outline star(int points, double innerRatio) {
  Outline outline;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = -kPi / 2 + kPi * i / points;
    const double r = i % 2 == 0 ? 1.0 : innerRatio;
    outline.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return outline;
}

// Samples a closed parametric curve. The y term is negated to put the tip at the largest y: t = pi
// gives 17, against -5 for the notch at t = 0. The curve is 32 units wide and less than that high,
// so the width sets the scale, 8 pixels per unit in a 256 pixel sprite.
Outline heart() {
  Outline outline;
  constexpr int kSteps = 720;
  for (int i = 0; i < kSteps; ++i) {
    const double t = 2 * kPi * i / kSteps;
    const double s = std::sin(t);
    outline.push_back({16 * s * s * s,
                       -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t))});
  }
  return outline;
}

// With 1024 corners the chords stray from a true circle of radius 128 by less than a thousandth of
// a pixel.
Outline circle() {
  Outline outline;
  constexpr int kSteps = 1024;
  for (int i = 0; i < kSteps; ++i) {
    const double a = 2 * kPi * i / kSteps;
    outline.push_back({std::cos(a), std::sin(a)});
  }
  return outline;
}

// Scaled without distortion so the wider axis spans the whole side, centred.
Outline fitted(Outline outline, int side) {
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const Vertex& v : outline) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
  }
  const double scale = side / std::max(maxX - minX, maxY - minY);
  // Half of the space left over on the narrower axis. A pentagon is about 1.902 wide and 1.809
  // high, so at 256 pixels the scale is 134.6, the height 243.5 and offsetY about 6.3, while
  // offsetX is 0.
  const double offsetX = (side - (maxX - minX) * scale) / 2, offsetY = (side - (maxY - minY) * scale) / 2;
  for (Vertex& v : outline) {
    v.x = (v.x - minX) * scale + offsetX;
    v.y = (v.y - minY) * scale + offsetY;
  }
  return outline;
}

// Even-odd point-in-polygon test.
bool inside(const Outline& outline, double x, double y) {
  bool in = false;
  // j trails i by one and starts at the last vertex, so the closing edge is tested too.
  for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const Vertex& a = outline[i];
    const Vertex& b = outline[j];
    // An edge counts only if its ends lie on different sides of the row y, which also rules out a
    // division by zero. A vertex exactly on the row is treated the same way for both its edges, so
    // a crossing there is not counted twice.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The shape's coverage as alpha; red (premultiplied) is the coverage of the
// same shape shrunk to 80 % about the centre, so the light program finds the
// rim that takes the colour fringes in the one sample it reads anyway.
std::shared_ptr<gfx::Image> shapeSprite(const Outline& outline) {
  const Outline shape = fitted(outline, kShapeSide);
  constexpr double kInner = 0.8;
  std::vector<uint8_t> pixels(static_cast<size_t>(kShapeSide) * kShapeSide * 4);
  for (int y = 0; y < kShapeSide; ++y) {
    for (int x = 0; x < kShapeSide; ++x) {
      // Each pixel takes 64 sub-samples with two inside() tests each, and each test walks the
      // whole outline, so more vertices or sub-samples lengthen the build directly.
      int hits = 0, innerHits = 0;
      for (int sy = 0; sy < kSupersample; ++sy) {
        for (int sx = 0; sx < kSupersample; ++sx) {
          const double px = x + (sx + 0.5) / kSupersample, py = y + (sy + 0.5) / kSupersample;
          hits += inside(shape, px, py) ? 1 : 0;
          const double c = kShapeSide / 2.0;
          // Pushing the sample outward by 1 / 0.8 does the same as shrinking the shape: a sample
          // 80 pixels from the centre is tested at 100.
          innerHits += inside(shape, c + (px - c) / kInner, c + (py - c) / kInner) ? 1 : 0;
        }
      }
      // With 32 hits of 64 and 16 inner hits, alpha and straight red are both 128; multiplied they
      // give 64, the inner coverage of 16 / 64. The check for zero hits avoids a division by zero,
      // and the minimum keeps red within a byte.
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kShapeSide + x) * 4];
      // Straight alpha here: red is stored premultiplied as inner coverage.
      p[0] = hits > 0 ? static_cast<uint8_t>(std::lround(255.0 * std::min(innerHits, hits) / hits)) : 0;
      p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(std::lround(255.0 * hits / (kSupersample * kSupersample)));
    }
  }
  return gfx::Image::createFromPixels(pixels.data(), kShapeSide * 4, kShapeSide, kShapeSide,
                                      gfx::PixelLayout::RGBAStraight);
}

// Grey level falling smoothly from 1 at the centre to 0 at the inscribed circle.
std::shared_ptr<gfx::Image> glowSprite() {
  constexpr int kSide = 256;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The cap at 1 keeps the corners outside the inscribed circle black; without it the curve
      // below would rise again there.
      const double r = std::min(1.0, std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0) / (kSide / 2.0));
      // An inverted smoothstep, squared on the next line to pull the light inward: at r = 0.5 fall
      // is 0.5 and the stored grey 64.
      const double fall = 1 - r * r * (3 - 2 * r);
      const auto g = static_cast<uint8_t>(std::lround(255 * fall * fall));
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
      p[0] = p[1] = p[2] = g;
      p[3] = 255;
    }
  }
  return gfx::Image::createFromPixels(pixels.data(), kSide * 4, kSide, kSide, gfx::PixelLayout::RGBX);
}

// Hues from red through the spectrum to violet along x, the same in every row.
std::shared_ptr<gfx::Image> hueRamp() {
  constexpr int kWidth = 256, kHeight = 4;
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int x = 0; x < kWidth; ++x) {
    // h runs from 0 to exactly 5, so the ramp ends at magenta and does not come back to red.
    // Column 51 gives h = 1, pure yellow; the default case serves only the last column, where f is
    // 0 and the colour is (255, 0, 255).
    const double h = 300.0 * x / (kWidth - 1) / 60.0;
    const double f = h - std::floor(h);
    double rgb[3] = {0, 0, 0};
    switch (static_cast<int>(h) % 6) {
      case 0: rgb[0] = 1; rgb[1] = f; break;
      case 1: rgb[0] = 1 - f; rgb[1] = 1; break;
      case 2: rgb[1] = 1; rgb[2] = f; break;
      case 3: rgb[1] = 1 - f; rgb[2] = 1; break;
      case 4: rgb[0] = f; rgb[2] = 1; break;
      default: rgb[0] = 1; rgb[2] = 1 - f; break;
    }
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::lround(255 * rgb[c]));
      p[3] = 255;
    }
  }
  return gfx::Image::createFromPixels(pixels.data(), kWidth * 4, kWidth, kHeight, gfx::PixelLayout::RGBX);
}

// A white disc whose alpha rises toward its rim, as a defocused highlight.
std::shared_ptr<gfx::Image> lensBlurSprite() {
  constexpr int kSide = 64;
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double r = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0) / (kSide / 2.0);
      const double edge = std::clamp((1 - r) * kSide / 2.0, 0.0, 1.0);  // one pixel of anti-aliasing
      // Alpha goes from about three quarters at the centre to nearly full at the rim. In the
      // corners r exceeds 1, and edge, clamped to 0, makes them transparent.
      const double body = 0.75 + 0.25 * std::min(1.0, r);
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(std::lround(255 * edge * body));
    }
  }
  return gfx::Image::createFromPixels(pixels.data(), kSide * 4, kSide, kSide, gfx::PixelLayout::RGBAStraight);
}

// ---- The bokeh panel's icons, in points on a 36 x 36 square.

constexpr double kIconSide = 36;

// Repeats the arithmetic of fitted() with a margin: an inset of 5 leaves a box of 26 points, from
// 5 to 31.
void fillOutline(gfx::BitmapContext& c, Outline outline, double inset, const gfx::Color& color) {
  const double side = kIconSide - 2 * inset;
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const Vertex& v : outline) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
  }
  const double scale = side / std::max(maxX - minX, maxY - minY);
  const double ox = inset + (side - (maxX - minX) * scale) / 2, oy = inset + (side - (maxY - minY) * scale) / 2;
  c.beginPath();
  for (size_t i = 0; i < outline.size(); ++i) {
    const double x = (outline[i].x - minX) * scale + ox, y = (outline[i].y - minY) * scale + oy;
    if (i == 0) {
      c.moveTo(x, y);
    } else {
      c.addLineTo(x, y);
    }
  }
  c.closePath();
  c.setFillColor(color);
  c.fillPath();
}

// Where each placement puts its lights on screen, as a frame with dots in
// the region: the border strip, the whole image, then the left, top, right
// and bottom bands (the filter's low y is the top of the photo).
void drawDistribution(gfx::BitmapContext& c, int type) {
  const gfx::Rect frame = gfx::makeRect(4, 8, 28, 20);
  const double band = 0.35;
  c.setFillColor(gfx::Color::white(0.25));
  c.fillRect(frame);
  // u and v are fractions of the frame. The border strip takes half the band on each side, 0.175,
  // which catches just the outermost dots of the grid, 20 of 35.
  const auto inRegion = [&](double u, double v) {
    switch (type) {
      case 0: return u < band / 2 || u > 1 - band / 2 || v < band / 2 || v > 1 - band / 2;
      case 1: return true;
      case 2: return u < band;
      case 3: return v < band;
      case 4: return u > 1 - band;
      default: return v > 1 - band;
    }
  };
  c.setFillColor(gfx::Color::rgb(1.0, 0.85, 0.45, 1));
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 7; ++i) {
      // Seven columns over 28 points and five rows over 20 both step by 4 points, so dots 3 points
      // wide keep a gap of 1.
      const double u = (i + 0.5) / 7, v = (j + 0.5) / 5;
      if (!inRegion(u, v)) continue;
      const double x = frame.minX() + u * frame.width(), y = frame.minY() + v * frame.height();
      c.fillEllipseInRect(gfx::makeRect(x - 1.5, y - 1.5, 3, 3));
    }
  }
  c.beginPath();
  c.addRect(frame);
  roundStroke(c, gfx::Color::white(0.92), 1.5);
}

void drawParameters(gfx::BitmapContext& c) {
  // Three sliders.
  for (int i = 0; i < 3; ++i) {
    // The modulus scatters the knobs: i = 0, 1, 2 gives 1, 0, 2 and so x = 18, 10, 26.
    const double y = 10 + 8 * i, knob = 10 + 8 * ((i * 5 + 1) % 3);
    c.beginPath();
    addPolyline(c, {{6, y}, {30, y}});
    roundStroke(c, gfx::Color::white(0.6), 1.5);
    c.setFillColor(gfx::Color::white(0.95));
    c.fillEllipseInRect(gfx::makeRect(knob - 2.5, y - 2.5, 5, 5));
  }
}

void drawLensEffect(gfx::BitmapContext& c) {
  // A lens with a split of coloured fringes.
  c.setFillColor(gfx::Color::rgb(1, 0.3, 0.3, 0.6));
  c.fillEllipseInRect(gfx::makeRect(7, 8, 20, 20));
  c.setFillColor(gfx::Color::rgb(0.3, 0.6, 1, 0.6));
  c.fillEllipseInRect(gfx::makeRect(10, 8, 20, 20));
  // Drawn last so the white ring stays on top of both discs.
  c.beginPath();
  c.addArc(18, 18, 10, 0, 2 * kPi, gfx::ArcDirection::Positive);
  roundStroke(c, gfx::Color::white(0.92), 1.8);
}

}  // namespace

void addBokehPanelIcons(std::vector<GeneratedFile>& files) {
  // The order fixes the numbers in the file names, bokeh_0 for the circle to bokeh_5 for the star.
  // The loop index also picks the distribution type, so a seventh shape would need its own case in
  // drawDistribution().
  const Outline shapes[] = {circle(), heart(), regularPolygon(5), regularPolygon(6), regularPolygon(9), star(5, 0.382)};
  for (int i = 0; i < 6; ++i) {
    addPicture(files, "bokeh_" + std::to_string(i), {kIconSide, kIconSide},
               [&](gfx::BitmapContext& c) { fillOutline(c, shapes[i], 5, gfx::Color::white(0.92)); });
    addPicture(files, "bokeh_distribution_" + std::to_string(i), {kIconSide, kIconSide},
               [i](gfx::BitmapContext& c) { drawDistribution(c, i); });
  }
  addPicture(files, "icon_parameters", {kIconSide, kIconSide}, drawParameters);
  addPicture(files, "icon_lenseffect", {kIconSide, kIconSide}, drawLensEffect);
}

void addBokehImages(std::vector<GeneratedFile>& files) {
  struct Item {
    const char* name;
    std::function<std::shared_ptr<gfx::Image>()> make;
    bool tiff;
  };
  // The flag picks the encoder and has to agree with the extension in the name. The TIFF entries
  // carry their shape in alpha; the two PNG entries are opaque.
  const Item items[] = {
      {"bokeh_circle.tif", [] { return shapeSprite(circle()); }, true},
      {"bokeh_heart.tif", [] { return shapeSprite(heart()); }, true},
      {"bokeh_pentagon.tif", [] { return shapeSprite(regularPolygon(5)); }, true},
      {"bokeh_hexagon.tif", [] { return shapeSprite(regularPolygon(6)); }, true},
      {"bokeh_enneagon.tif", [] { return shapeSprite(regularPolygon(9)); }, true},
      {"bokeh_pentagram.tif", [] { return shapeSprite(star(5, 0.382)); }, true},
      {"bokeh_glow.png", glowSprite, false},
      {"color_dispersion.png", hueRamp, false},
      {"lensblur_bokeh.tif", lensBlurSprite, true},
  };
  for (const Item& item : items) {
    const auto image = item.make();
    if (!image) {
      fnd::logf("bundlegen: cannot make the bokeh image %s", item.name);
      continue;
    }
    files.push_back({item.name, item.tiff ? gfx::encodeTIFF(*image) : gfx::encodePNG(*image)});
  }
}

}  // namespace bundlegen
