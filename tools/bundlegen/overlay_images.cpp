#include "tools/bundlegen/overlay_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "tools/bundlegen/drawing.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace bundlegen {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kTileSide = 512;
constexpr int kStretchedWidth = 1024, kStretchedHeight = 768;
constexpr int kLeakWidth = 640, kLeakHeight = 480;
constexpr int kVignetteWidth = 512, kVignetteHeight = 384;
constexpr int kJpegQuality = 90;

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb operator*(const Rgb& c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(const Rgb& a, const Rgb& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb mixRgb(const Rgb& a, const Rgb& b, double t) { return a * (1 - t) + b * t; }
Rgb grey(double v) { return {v, v, v}; }
Rgb byte(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------- randomness

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ (y + 0x27D4EB2Fu) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

double unit(uint32_t x, uint32_t y, uint32_t seed) { return hash(x, y, seed) / 4294967296.0; }

// A sequence of numbers in [0, 1) for placing strokes and specks. Each draw is
// a statement of its own: arguments of one call are drawn in an order the
// compiler picks, and every compiler must make the same images. The images
// were first made with a call's arguments drawn last to first, the order kept.
class Dice {
 public:
  explicit Dice(uint32_t seed) : seed_(seed) {}
  double next() { return unit(counter_++, 0x5EED, seed_); }
  double between(double lo, double hi) { return lo + (hi - lo) * next(); }

 private:
  uint32_t seed_;
  uint32_t counter_ = 0;
};

int wrap(int v, int period) { return ((v % period) + period) % period; }

// Value noise on a lattice that repeats every periodX x periodY cells;
// (u, v) in cells.
double valueNoise(double u, double v, int periodX, int periodY, uint32_t seed) {
  const double fu = std::floor(u), fv = std::floor(v);
  const int x0 = wrap(int(fu), periodX), y0 = wrap(int(fv), periodY);
  const int x1 = wrap(x0 + 1, periodX), y1 = wrap(y0 + 1, periodY);
  const double tx = smoothstep(0, 1, u - fu), ty = smoothstep(0, 1, v - fv);
  const double a = unit(x0, y0, seed), b = unit(x1, y0, seed);
  const double c = unit(x0, y1, seed), d = unit(x1, y1, seed);
  return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Fractal noise in [0, 1] over a canvas of w x h pixels, repeating with the
// canvas: the coarsest cells are `cell` pixels (w and h should be multiples
// of it for a seamless tile), each octave halves them.
double fbm(double x, double y, int w, int h, double cell, int octaves, uint32_t seed, double gain = 0.5) {
  double sum = 0, amplitude = 1, total = 0;
  int periodX = std::max(1, int(std::lround(w / cell))), periodY = std::max(1, int(std::lround(h / cell)));
  for (int o = 0; o < octaves; ++o) {
    sum += amplitude * valueNoise(x / w * periodX, y / h * periodY, periodX, periodY, seed + 101 * o);
    total += amplitude;
    amplitude *= gain;
    periodX *= 2;
    periodY *= 2;
  }
  return sum / total;
}

// ---------------------------------------------------------------- canvases

// A float canvas the size of the image, for marks that are laid down one
// after another (fibres, scratches, specks); wraps round the edges when the
// image is a tile.
class Layer {
 public:
  Layer(int w, int h, bool tile) : w_(w), h_(h), tile_(tile), v_(size_t(w) * h, 0.0) {}
  double at(int x, int y) const { return v_[size_t(y) * w_ + x]; }

  // A soft round dab of the given radius and strength.
  void dab(double cx, double cy, double radius, double strength) {
    const int r = int(std::ceil(radius + 1));
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        int x = int(std::floor(cx)) + dx, y = int(std::floor(cy)) + dy;
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
        if (cover <= 0) continue;
        if (tile_) {
          x = wrap(x, w_);
          y = wrap(y, h_);
        } else if (x < 0 || y < 0 || x >= w_ || y >= h_) {
          continue;
        }
        double& v = v_[size_t(y) * w_ + x];
        v = std::max(v, cover * strength);
      }
    }
  }

  // A wandering stroke: starts at (x, y) heading `angle`, turning a little at
  // every step, its width and strength fading at both ends.
  void stroke(Dice& dice, double x, double y, double angle, double length, double width, double strength,
              double wander) {
    constexpr double kStep = 0.5;
    double turn = 0;
    for (double s = 0; s < length; s += kStep) {
      const double t = s / length;
      const double taper = std::sin(kPi * t);
      dab(x, y, width * 0.5 * (0.4 + 0.6 * taper), strength * (0.3 + 0.7 * taper));
      turn = turn * 0.9 + (dice.next() - 0.5) * wander;
      angle += turn;
      x += std::cos(angle) * kStep;
      y += std::sin(angle) * kStep;
    }
  }

 private:
  int w_, h_;
  bool tile_;
  std::vector<double> v_;
};

using Shader = std::function<Rgb(int x, int y)>;

std::shared_ptr<gfx::Image> render(int w, int h, const Shader& shade) {
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = shade(x, y);
      uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(std::lround(255 * std::clamp(c.r, 0.0, 1.0)));
      p[1] = uint8_t(std::lround(255 * std::clamp(c.g, 0.0, 1.0)));
      p[2] = uint8_t(std::lround(255 * std::clamp(c.b, 0.0, 1.0)));
      p[3] = 255;
    }
  }
  return gfx::Image::createFromPixels(pixels.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX);
}

// ---------------------------------------------------------------- paper (tiles, multiplied)

constexpr int T = kTileSide;

// Woven threads `pitch` pixels apart, over and under in turn, each thread
// a little thicker or thinner than its neighbours.
std::shared_ptr<gfx::Image> canvas(int pitch, Rgb tint, uint32_t seed, double depth) {
  return render(T, T, [=](int x, int y) {
    const int column = x / pitch, row = y / pitch;
    const double across = std::sin(kPi * ((x % pitch) + 0.5) / pitch);
    const double down = std::sin(kPi * ((y % pitch) + 0.5) / pitch);
    const bool warpOnTop = (column + row) % 2 == 0;
    const double warp = across * (0.85 + 0.3 * unit(column, 1, seed));
    const double weft = down * (0.85 + 0.3 * unit(row, 2, seed));
    const double thread = warpOnTop ? warp : weft;
    const double grain = fbm(x, y, T, T, 64, 4, seed + 7);
    const double light = 1 - depth * (1 - thread) - 0.08 * (grain - 0.5);
    return tint * light;
  });
}

std::shared_ptr<gfx::Image> canvas1() { return canvas(8, byte(250, 246, 236), 11, 0.22); }
std::shared_ptr<gfx::Image> canvas2() { return canvas(16, byte(238, 234, 226), 12, 0.3); }

std::shared_ptr<gfx::Image> sand() {
  return render(T, T, [](int x, int y) {
    const double fine = unit(x, y, 21);
    const double clumps = fbm(x, y, T, T, 32, 4, 22);
    const double light = 0.93 - 0.16 * fine * fine - 0.1 * (clumps - 0.5);
    return byte(252, 236, 205) * light;
  });
}

std::shared_ptr<gfx::Image> recycle() {
  Layer fibres(T, T, true), specks(T, T, true);
  Dice dice(31);
  for (int i = 0; i < 900; ++i) {
    const double strength = dice.between(0.2, 0.5), width = dice.between(0.6, 1.2), length = dice.between(6, 24);
    const double angle = dice.between(0, 2 * kPi), y = dice.between(0, T), x = dice.between(0, T);
    fibres.stroke(dice, x, y, angle, length, width, strength, 0.3);
  }
  for (int i = 0; i < 260; ++i) {
    const double radius = dice.between(0.3, 1.4), y = dice.between(0, T), x = dice.between(0, T);
    specks.dab(x, y, radius, 1);
  }
  return render(T, T, [&](int x, int y) {
    const double mottle = fbm(x, y, T, T, 64, 5, 32);
    const double light = 0.9 - 0.12 * (mottle - 0.5) - 0.12 * fibres.at(x, y) - 0.45 * specks.at(x, y);
    return byte(236, 232, 220) * light;
  });
}

std::shared_ptr<gfx::Image> cardboard() {
  return render(T, T, [](int x, int y) {
    // Flutes under the liner show as soft vertical bands.
    const double flutes = 0.5 + 0.5 * std::cos(2 * kPi * x / 16.0);
    const double mottle = fbm(x, y, T, T, 128, 5, 41);
    const double fibre = fbm(x, y * 0.125, T, T / 8, 16, 3, 42);
    const double light = 0.86 - 0.07 * flutes - 0.18 * (mottle - 0.5) - 0.08 * (fibre - 0.5);
    return byte(222, 184, 135) * light;
  });
}

std::shared_ptr<gfx::Image> japanese() {
  // Long pale fibres in a thin, cloudy sheet.
  Layer fibres(T, T, true);
  Dice dice(51);
  for (int i = 0; i < 420; ++i) {
    const double strength = dice.between(0.3, 0.8), width = dice.between(0.5, 1.3), length = dice.between(40, 160);
    const double angle = dice.between(0, 2 * kPi), y = dice.between(0, T), x = dice.between(0, T);
    fibres.stroke(dice, x, y, angle, length, width, strength, 0.12);
  }
  return render(T, T, [&](int x, int y) {
    const double cloud = fbm(x, y, T, T, 128, 5, 52);
    const double light = 0.9 - 0.12 * (cloud - 0.5) + 0.08 * fibres.at(x, y);
    return byte(255, 250, 238) * light;
  });
}

std::shared_ptr<gfx::Image> wallpaper() {
  // A diamond lattice with a round motif in each cell, printed faintly.
  constexpr double kCell = 128;
  return render(T, T, [](int x, int y) {
    const double u = std::fmod(x + 0.5, kCell) / kCell - 0.5, v = std::fmod(y + 0.5, kCell) / kCell - 0.5;
    const double diamond = std::abs(std::abs(u) + std::abs(v) - 0.5);
    const double r = std::hypot(u, v);
    const double petals = 0.5 + 0.5 * std::cos(8 * std::atan2(v, u));
    const double motif = smoothstep(0.03, 0.0, std::abs(r - (0.14 + 0.05 * petals))) + smoothstep(0.05, 0.02, r);
    const double line = smoothstep(0.025, 0.0, diamond);
    const double paper = fbm(x, y, T, T, 64, 4, 61);
    const double ink = std::clamp(0.7 * line + 0.6 * motif, 0.0, 1.0);
    return mixRgb(byte(248, 242, 228), byte(196, 170, 140), ink * 0.6) * (0.97 - 0.06 * (paper - 0.5));
  });
}

std::shared_ptr<gfx::Image> structure1() {
  // Crumpled paper: creases where the noise folds over.
  return render(T, T, [](int x, int y) {
    const double a = fbm(x, y, T, T, 128, 5, 71);
    const double b = fbm(x, y, T, T, 64, 4, 72);
    const double crease = 1 - std::abs(2 * a - 1);
    const double shade = 0.85 + 0.15 * (b - 0.5) - 0.25 * std::pow(crease, 8);
    return byte(246, 244, 240) * shade;
  });
}

std::shared_ptr<gfx::Image> structure2() {
  // Rough plaster: coarse bumps lit from the upper left.
  return render(T, T, [](int x, int y) {
    const double here = fbm(x, y, T, T, 64, 6, 81, 0.6);
    const double there = fbm(x - 1.5, y - 1.5, T, T, 64, 6, 81, 0.6);
    const double light = 0.88 + 2.2 * (here - there) - 0.06 * (here - 0.5);
    return byte(240, 238, 234) * light;
  });
}

std::shared_ptr<gfx::Image> structure3() {
  // Fine laid lines with a few chain lines across, as in laid paper.
  return render(T, T, [](int x, int y) {
    const double laid = 0.5 + 0.5 * std::cos(2 * kPi * y / 4.0);
    const double chain = smoothstep(2.0, 0.0, std::abs(std::fmod(x + 32.0, 64.0) - 32.0));
    const double mottle = fbm(x, y, T, T, 128, 4, 91);
    const double light = 0.92 - 0.05 * laid - 0.07 * chain - 0.1 * (mottle - 0.5);
    return byte(247, 240, 222) * light;
  });
}

// ---------------------------------------------------------------- grunge (stretched)

constexpr int W = kStretchedWidth, H = kStretchedHeight;

// Scratches, light or dark depending on the caller, in a layer of their own.
Layer scratches(uint32_t seed, int count, double minLength, double maxLength) {
  Layer layer(W, H, false);
  Dice dice(seed);
  for (int i = 0; i < count; ++i) {
    const double strength = dice.between(0.4, 1.0), width = dice.between(0.5, 1.5);
    const double length = dice.between(minLength, maxLength), angle = dice.between(0, 2 * kPi);
    const double y = dice.between(0, H), x = dice.between(0, W);
    layer.stroke(dice, x, y, angle, length, width, strength, 0.05);
  }
  return layer;
}

Layer specks(uint32_t seed, int count, double maxRadius) {
  Layer layer(W, H, false);
  Dice dice(seed);
  for (int i = 0; i < count; ++i) {
    const double r = dice.between(0.3, 1.0);
    const double strength = dice.between(0.5, 1.0), y = dice.between(0, H), x = dice.between(0, W);
    layer.dab(x, y, 0.3 + r * r * maxRadius, strength);
  }
  return layer;
}

// Old paint flaking off a pale wall: patches where the noise crosses a
// threshold, with a dark rim and the grey plaster inside.
std::shared_ptr<gfx::Image> peeling() {
  return render(W, H, [](int x, int y) {
    const double n = fbm(x, y, W, H, 256, 6, 101, 0.55);
    const double patch = smoothstep(0.56, 0.6, n);
    const double rim = smoothstep(0.03, 0.0, std::abs(n - 0.58));
    const double plaster = 0.72 + 0.16 * fbm(x, y, W, H, 32, 4, 102);
    const double paint = 0.96 - 0.08 * fbm(x, y, W, H, 128, 4, 103);
    const double light = mixRgb(grey(paint), grey(plaster), patch).r * (1 - 0.45 * rim);
    return mixRgb(byte(255, 252, 245), byte(232, 226, 214), patch) * light;
  });
}

// The soft-light grunges: mid grey, with darker and lighter marks that
// give the photo texture without shifting its overall tone.
std::shared_ptr<gfx::Image> grungeStains(uint32_t seed, double cell, double stainWeight, int scratchCount,
                                         int speckCount) {
  const Layer lines = scratches(seed + 1, scratchCount, 40, 400);
  const Layer dots = specks(seed + 2, speckCount, 3.5);
  return render(W, H, [&, seed, cell, stainWeight](int x, int y) {
    const double n = fbm(x, y, W, H, cell, 6, seed, 0.55);
    const double stain = smoothstep(0.45, 0.75, n);
    const double edge = smoothstep(0.025, 0.0, std::abs(n - 0.62));
    const double grain = unit(x, y, seed + 3) - 0.5;
    double v = 0.5 + 0.35 * (n - 0.5) - stainWeight * stain - 0.2 * edge + 0.06 * grain;
    v += 0.35 * lines.at(x, y) - 0.4 * dots.at(x, y);
    return grey(v);
  });
}

std::shared_ptr<gfx::Image> grunge01() { return grungeStains(201, 256, 0.18, 60, 600); }
std::shared_ptr<gfx::Image> grunge02() { return grungeStains(211, 128, 0.25, 20, 1500); }
std::shared_ptr<gfx::Image> grunge03() { return grungeStains(221, 512, 0.3, 150, 200); }

std::shared_ptr<gfx::Image> grunge04() {
  // Cracked: dark veins where two noise fields meet.
  return render(W, H, [](int x, int y) {
    const double a = fbm(x, y, W, H, 128, 5, 231);
    const double vein = smoothstep(0.02, 0.0, std::abs(a - 0.5));
    const double b = fbm(x, y, W, H, 32, 4, 232);
    return grey(0.52 + 0.12 * (b - 0.5) - 0.4 * vein);
  });
}

std::shared_ptr<gfx::Image> grunge05() {
  // Rust-streaked metal: vertical runs from the top, blotches, a fine grain.
  return render(W, H, [](int x, int y) {
    const double runs = fbm(x, y * 0.1, W, H / 10 + 1, 32, 4, 241);
    const double blotch = fbm(x, y, W, H, 192, 5, 242);
    const double fade = 1 - double(y) / H;
    const double grain = unit(x, y, 243) - 0.5;
    return grey(0.5 - 0.25 * smoothstep(0.5, 0.8, runs) * fade - 0.12 * (blotch - 0.5) + 0.06 * grain);
  });
}

std::shared_ptr<gfx::Image> grunge06() {
  // Dust and hair on black, screened over the photo as light marks.
  const Layer lines = scratches(251, 90, 20, 240);
  const Layer dots = specks(252, 2500, 2.5);
  return render(W, H, [&](int x, int y) {
    const double haze = 0.06 * smoothstep(0.55, 0.9, fbm(x, y, W, H, 256, 4, 253));
    return grey(haze + 0.75 * std::max(lines.at(x, y), dots.at(x, y)));
  });
}

std::shared_ptr<gfx::Image> ink() {
  // Ink splatters and blots gathered toward the edges, on white.
  Layer blots(W, H, false);
  Dice dice(281);
  for (int i = 0; i < 700; ++i) {
    const double x = dice.between(0, W), y = dice.between(0, H);
    const double edge = std::min({x, y, W - x, H - y}) / (H / 2.0);
    if (dice.next() < edge * 1.4) continue;  // sparse toward the middle
    const double r = dice.between(0, 1);
    blots.dab(x, y, 0.5 + r * r * r * 14, 1);
  }
  return render(W, H, [&](int x, int y) {
    const double edgeNoise = fbm(x, y, W, H, 64, 4, 282);
    const double ink = smoothstep(0.35, 0.65, blots.at(x, y) * (0.7 + 0.6 * edgeNoise));
    return mixRgb(grey(1.0), byte(24, 22, 30), ink);
  });
}

// ---------------------------------------------------------------- light leaks (screened or added)

struct Leak {
  double x, y;    // centre, as fractions of the width and height
  double rx, ry;  // radii, as fractions of the width
  double angle;   // turn of the ellipse, radians
  Rgb colour;
};

// Soft glowing ellipses summed and rolled off, on black.
std::shared_ptr<gfx::Image> lightLeak(std::initializer_list<Leak> leaks, double gain) {
  const std::vector<Leak> all(leaks);
  return render(kLeakWidth, kLeakHeight, [all, gain](int px, int py) {
    const double x = (px + 0.5) / kLeakWidth, y = (py + 0.5) / kLeakWidth;
    Rgb sum;
    for (const Leak& l : all) {
      const double dx = x - l.x, dy = y - l.y * kLeakHeight / kLeakWidth;
      const double c = std::cos(l.angle), s = std::sin(l.angle);
      const double u = (dx * c + dy * s) / l.rx, v = (-dx * s + dy * c) / l.ry;
      const double falloff = std::exp(-(u * u + v * v) * 2.2);
      sum = sum + l.colour * falloff;
    }
    const auto roll = [gain](double v) { return 1 - std::exp(-gain * v); };
    // Film leaks sit a hair above black, never quite at it.
    const double grain = 0.012 * unit(px, py, 301);
    return Rgb{roll(sum.r) + grain, roll(sum.g) + grain, roll(sum.b) + grain};
  });
}

const Rgb kOrange = byte(255, 120, 30), kRed = byte(235, 45, 25), kYellow = byte(255, 205, 90),
          kMagenta = byte(215, 40, 120), kAmber = byte(255, 160, 40), kPeach = byte(255, 170, 120);

std::shared_ptr<gfx::Image> lightleak1() {
  return lightLeak({{0.0, 0.5, 0.25, 0.6, 0, kOrange}, {0.05, 0.3, 0.12, 0.3, 0.2, kYellow}}, 1.6);
}
std::shared_ptr<gfx::Image> lightleak2() {
  return lightLeak({{1.0, 0.0, 0.4, 0.25, -0.6, kAmber}, {0.85, 0.1, 0.15, 0.08, -0.6, kYellow}}, 1.8);
}
std::shared_ptr<gfx::Image> lightleak3() {
  return lightLeak({{1.0, 0.55, 0.22, 0.7, 0.1, kRed}, {0.95, 0.3, 0.15, 0.3, 0, kMagenta}}, 1.7);
}
std::shared_ptr<gfx::Image> lightleak4() {
  return lightLeak({{0.0, 1.0, 0.35, 0.3, 0.5, kOrange}, {0.35, 0.6, 0.6, 0.04, -0.55, kPeach}}, 1.5);
}
std::shared_ptr<gfx::Image> lightleak5() {
  return lightLeak({{0.5, 0.0, 0.7, 0.12, 0, kYellow}, {0.2, 0.05, 0.2, 0.1, 0, kOrange}}, 1.6);
}
std::shared_ptr<gfx::Image> lightleak6() {
  return lightLeak({{0.0, 0.5, 0.18, 0.6, 0, kRed}, {1.0, 0.5, 0.18, 0.6, 0, kOrange}}, 1.3);
}
std::shared_ptr<gfx::Image> lightleak7() {
  return lightLeak({{0.5, 0.5, 0.9, 0.05, 0.45, kAmber}, {0.5, 0.5, 0.5, 0.15, 0.45, kRed}}, 1.0);
}
std::shared_ptr<gfx::Image> lightleak8() {
  return lightLeak({{0.0, 0.0, 0.3, 0.3, 0, kMagenta}, {1.0, 1.0, 0.35, 0.3, 0, kOrange}}, 1.7);
}
std::shared_ptr<gfx::Image> lightleak9() {
  return lightLeak({{0.15, 0.5, 0.06, 0.8, 0.05, kYellow}, {0.0, 0.5, 0.2, 0.5, 0, kRed}}, 1.9);
}
std::shared_ptr<gfx::Image> lightleak10() {
  return lightLeak({{0.8, 0.8, 0.3, 0.2, 0.8, kPeach}, {1.0, 0.6, 0.15, 0.4, 0, kMagenta}}, 1.6);
}
std::shared_ptr<gfx::Image> lightleak11() {
  return lightLeak({{0.5, 1.0, 0.6, 0.18, 0, kOrange}, {0.5, 0.0, 0.6, 0.1, 0, kAmber}}, 1.2);
}

// ---------------------------------------------------------------- vignettes

// Tone by the distance from the centre, 0 there and 1 in the corners of an
// ellipse fitted to the frame.
std::shared_ptr<gfx::Image> vignette(double start, double softness, const Rgb& centre, const Rgb& edge) {
  return render(kVignetteWidth, kVignetteHeight, [=](int x, int y) {
    const double u = (x + 0.5) / kVignetteWidth * 2 - 1, v = (y + 0.5) / kVignetteHeight * 2 - 1;
    const double r = std::hypot(u, v) / std::numbers::sqrt2;
    return mixRgb(centre, edge, smoothstep(start, start + softness, r));
  });
}

// Multiplied: white in the middle, darkening out.
std::shared_ptr<gfx::Image> vignette1() { return vignette(0.45, 0.6, grey(1), grey(0.45)); }
std::shared_ptr<gfx::Image> vignette2() { return vignette(0.3, 0.65, grey(1), byte(40, 30, 26)); }
// Added: black in the middle, light haze out.
std::shared_ptr<gfx::Image> vignette3() { return vignette(0.4, 0.6, grey(0), grey(0.55)); }
std::shared_ptr<gfx::Image> vignette4() { return vignette(0.35, 0.65, grey(0), byte(150, 110, 70)); }

}  // namespace

void addOverlayImages(std::vector<GeneratedFile>& files) {
  struct Item {
    const char* name;
    std::shared_ptr<gfx::Image> (*make)();
  };
  static constexpr Item kItems[] = {
      {"canvas1.jpg", canvas1},         {"canvas2.jpg", canvas2},         {"sand.jpg", sand},
      {"recycle.jpg", recycle},         {"cardboard.jpg", cardboard},     {"japanese.jpg", japanese},
      {"wallpaper.jpg", wallpaper},     {"structure1.jpg", structure1},   {"structure2.jpg", structure2},
      {"structure3.jpg", structure3},   {"peeling.jpg", peeling},         {"grunge01.jpg", grunge01},
      {"grunge02.jpg", grunge02},       {"grunge03.jpg", grunge03},       {"grunge04.jpg", grunge04},
      {"grunge05.jpg", grunge05},       {"grunge06.jpg", grunge06},       {"ink.jpg", ink},                 {"lightleak1.jpg", lightleak1},
      {"lightleak2.jpg", lightleak2},   {"lightleak3.jpg", lightleak3},   {"lightleak4.jpg", lightleak4},
      {"lightleak5.jpg", lightleak5},   {"lightleak6.jpg", lightleak6},   {"lightleak7.jpg", lightleak7},
      {"lightleak8.jpg", lightleak8},   {"lightleak9.jpg", lightleak9},   {"lightleak10.jpg", lightleak10},
      {"lightleak11.jpg", lightleak11}, {"vignette1.png", vignette1},     {"vignette2.png", vignette2},
      {"vignette3.png", vignette3},     {"vignette4.png", vignette4},
  };
  for (const Item& item : kItems) {
    const auto image = item.make();
    const std::string name = item.name;
    const fnd::Data bytes =
        !image ? fnd::Data{} : name.ends_with(".png") ? gfx::encodePNG(*image) : gfx::encodeJPEG(*image, kJpegQuality);
    if (bytes.empty()) {
      fnd::logf("bundlegen: the overlay image %s could not be made", item.name);
      continue;
    }
    files.push_back({name, bytes});
  }
}

namespace {

// The icon of a bar item, in points: it fits the 56 x 46 item.
constexpr gfx::Size kIconSize = {48, 36};

// The overlays the panels' bars offer, in bar order; the first ten are the
// paper tiles, laid repeating.
constexpr const char* kIconOverlays[] = {
    "canvas1",    "canvas2",    "sand",        "recycle",     "cardboard",  "japanese",   "wallpaper",
    "structure1", "structure2", "structure3",  "peeling",     "grunge01",   "grunge02",   "grunge03",
    "grunge04",   "grunge05",   "grunge06",    "grunge",      "etching",    "ink",        "lightleak1",
    "lightleak2", "lightleak3", "lightleak4",  "lightleak5",  "lightleak6", "lightleak7", "lightleak8",
    "lightleak9", "lightleak10", "lightleak11", "vignette1",  "vignette2",  "vignette3",  "vignette4",
};
constexpr size_t kTiledIcons = 10;

std::shared_ptr<gfx::Image> generatedImage(const std::vector<GeneratedFile>& files, const std::string& name) {
  for (const char* extension : {".jpg", ".png"}) {
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const GeneratedFile& f) { return f.relative == name + extension; });
    if (it != files.end()) return gfx::decodeImage(it->bytes);
  }
  return nullptr;
}

}  // namespace

bool addOverlayIcons(std::vector<GeneratedFile>& files) {
  const gfx::Rect frame = gfx::makeRect(0, 0, kIconSize.width, kIconSize.height);
  addPicture(files, "icon_none", kIconSize, [&](gfx::BitmapContext& c) {
    // An empty frame, struck through: nothing laid over the photo.
    c.beginPath();
    c.addRoundedRect(gfx::makeRect(8, 4, 32, 28), 3);
    roundStroke(c, gfx::Color::white(0.9), 2);
    c.beginPath();
    addPolyline(c, {{12, 30}, {36, 6}});
    roundStroke(c, gfx::Color::white(0.9), 2);
  });
  bool all = true;
  for (size_t i = 0; i < std::size(kIconOverlays); ++i) {
    const std::string name = kIconOverlays[i];
    const auto image = generatedImage(files, name);
    if (!image) {
      fnd::logf("bundlegen: no overlay image %s for its icon", name.c_str());
      all = false;
      continue;
    }
    const gfx::Size size = image->size();
    gfx::Rect drawn;
    if (i < kTiledIcons) {
      // A piece of the tile at half its pixel size, so the grain shows.
      drawn = gfx::makeRect(0, 0, size.width / 4, size.height / 4);
    } else {
      // The whole picture, cut to the icon's shape: what it lays over a photo.
      const double k = std::max(kIconSize.width / size.width, kIconSize.height / size.height);
      drawn = gfx::makeRect((kIconSize.width - size.width * k) / 2, (kIconSize.height - size.height * k) / 2,
                            size.width * k, size.height * k);
    }
    addPicture(files, "icon_" + name, kIconSize, [&](gfx::BitmapContext& c) {
      c.saveGState();
      c.beginPath();
      c.addRoundedRect(frame, 3);
      c.clip();
      c.setInterpolationQuality(gfx::InterpolationQuality::High);
      c.drawImage(drawn, *image);
      c.restoreGState();
    });
  }
  return all;
}

}  // namespace bundlegen
