#include "tools/bundlegen/frame_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace bundlegen {

namespace {

constexpr int kJpegQuality = 90;

// A well-mixed 32-bit hash of a lattice point: the same value on every
// machine, unlike the standard library's distributions.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u;
  h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
  h = (h << 13) | (h >> 19);
  h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

double unit(int32_t x, int32_t y, uint32_t seed) { return hash3(x, y, seed) / 4294967296.0; }

double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise of one octave, cells `cell` pixels wide, 0..1.
double valueNoise(double x, double y, double cell, uint32_t seed) {
  const double fx = x / cell, fy = y / cell;
  const auto x0 = static_cast<int32_t>(std::floor(fx)), y0 = static_cast<int32_t>(std::floor(fy));
  const double tx = smooth(fx - x0), ty = smooth(fy - y0);
  const double a = unit(x0, y0, seed), b = unit(x0 + 1, y0, seed);
  const double c = unit(x0, y0 + 1, seed), d = unit(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Four octaves, coarse to fine, 0..1.
double fbm(double x, double y, double cell, uint32_t seed) {
  double sum = 0, weight = 0.5, total = 0;
  for (int octave = 0; octave < 4; ++octave) {
    sum += weight * valueNoise(x, y, cell, seed + octave);
    total += weight;
    weight *= 0.5;
    cell *= 0.5;
  }
  return sum / total;
}

uint8_t toByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

using Shader = std::function<void(int x, int y, double rgb[3])>;

fnd::Data jpeg(int width, int height, const Shader& shade) {
  const auto image = gfx::Image::createByFilling(width, height, gfx::PixelLayout::RGBX, [&](uint8_t* p, size_t stride) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = p + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        double rgb[3] = {0, 0, 0};
        shade(x, y, rgb);
        row[x * 4] = toByte(rgb[0]);
        row[x * 4 + 1] = toByte(rgb[1]);
        row[x * 4 + 2] = toByte(rgb[2]);
        row[x * 4 + 3] = 255;
      }
    }
    return true;
  });
  return image ? gfx::encodeJPEG(*image, kJpegQuality) : fnd::Data{};
}

// 0 at the border of a side-`side` square, 1 from `depth` pixels inwards.
double fromBorder(int x, int y, int side, double depth) {
  const double d = std::min({x, y, side - 1 - x, side - 1 - y});
  return std::clamp(d / depth, 0.0, 1.0);
}

// A thin line segment's coverage at (x, y), soft over one pixel.
double segment(double x, double y, double ax, double ay, double bx, double by, double width) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double d = std::hypot(x - ax - t * dx, y - ay - t * dy);
  return std::clamp(width / 2 + 0.5 - d, 0.0, 1.0);
}

struct Scratch {
  double ax, ay, bx, by, width, strength;
};

std::vector<Scratch> scratches(uint32_t seed, int count, int side) {
  std::vector<Scratch> out;
  for (int i = 0; i < count; ++i) {
    const double ax = unit(i, 0, seed) * side, ay = unit(i, 1, seed) * side;
    const double angle = unit(i, 2, seed) * 6.283185307179586;
    const double length = 40 + unit(i, 3, seed) * 260;
    out.push_back({ax, ay, ax + std::cos(angle) * length, ay + std::sin(angle) * length, 0.6 + unit(i, 4, seed),
                   0.3 + 0.7 * unit(i, 5, seed)});
  }
  return out;
}

// Light, slightly warm paper with blotches, specks and scratches that
// thicken towards the border, where a frame shows it.
fnd::Data grunge() {
  constexpr int side = 1024;
  const auto marks = scratches(71, 60, side);
  return jpeg(side, side, [&](int x, int y, double rgb[3]) {
    const double border = 1 - fromBorder(x, y, side, 220);
    const double blotch = std::max(0.0, fbm(x, y, 180, 11) - 0.48) * 2.2;
    const double stain = std::max(0.0, fbm(x, y, 40, 23) - 0.55) * (0.6 + 1.4 * border);
    double dirt = std::min(1.0, blotch * (0.35 + 0.65 * border) + stain);
    const double speck = unit(x, y, 31);
    if (speck > 0.9975 - 0.004 * border) dirt = std::max(dirt, 0.55 + 0.45 * unit(x, y, 37));
    for (const Scratch& s : marks) {
      if (std::abs(x - s.ax) > 320 || std::abs(y - s.ay) > 320) continue;
      dirt = std::max(dirt, segment(x, y, s.ax, s.ay, s.bx, s.by, s.width) * s.strength * 0.7);
    }
    const double grain = (unit(x, y, 41) - 0.5) * 10;
    const double v = 246 - 150 * dirt + grain;
    rgb[0] = v + 2;
    rgb[1] = v;
    rgb[2] = v - 6;
  });
}

// Black ground with engraved hatching whose density follows a slow noise,
// denser towards the border, and a few light scratches.
fnd::Data etching() {
  constexpr int side = 1024;
  const auto marks = scratches(83, 40, side);
  return jpeg(side, side, [&](int x, int y, double rgb[3]) {
    const double border = 1 - fromBorder(x, y, side, 260);
    const double density = fbm(x, y, 160, 53) * 0.8 + border * 0.5;
    const double wobble = (fbm(x, y, 60, 59) - 0.5) * 8;
    const double along = (x * 0.8 + y * 0.6) / 5.0 + wobble;
    const double line = std::pow(std::max(0.0, std::cos(along * 3.141592653589793)), 12.0);
    const double cross =
        density > 0.75 ? std::pow(std::max(0.0, std::cos((x * 0.6 - y * 0.8) / 7.0 * 3.141592653589793)), 14.0)
                       : 0.0;
    double light = std::clamp(density - 0.35, 0.0, 1.0) * (line + 0.7 * cross);
    for (const Scratch& s : marks) {
      if (std::abs(x - s.ax) > 320 || std::abs(y - s.ay) > 320) continue;
      light = std::max(light, segment(x, y, s.ax, s.ay, s.bx, s.by, s.width) * s.strength * 0.8);
    }
    const double grain = unit(x, y, 61) * 8;
    const double v = 10 + 200 * std::min(1.0, light) + grain;
    rgb[0] = v;
    rgb[1] = v;
    rgb[2] = v + 3;
  });
}

// Signed distance to a rounded rectangle centred at (cx, cy) of half sizes
// (hw, hh) and corner radius r; negative inside.
double roundedRectDistance(double x, double y, double cx, double cy, double hw, double hh, double r) {
  const double qx = std::abs(x - cx) - (hw - r), qy = std::abs(y - cy) - (hh - r);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

struct Strip {
  double base;    // grey of the film
  double hole;    // grey seen through a hole
  double holeW;   // hole width and height
  double holeH;
  double pitch;   // from one hole to the next
  double edge;    // grey of the thin rebate line at each long edge
  uint32_t seed;
};

// A vertical strip of `width` x `height`: dark film with a column of
// rounded holes down its middle.
fnd::Data strip(int width, int height, const Strip& s) {
  return jpeg(width, height, [&](int x, int y, double rgb[3]) {
    const double px = x + 0.5, py = y + 0.5;
    const double cy = (std::floor(py / s.pitch) + 0.5) * s.pitch;
    const double d = roundedRectDistance(px, py, width / 2.0, cy, s.holeW / 2, s.holeH / 2, 5);
    const double inHole = std::clamp(0.5 - d, 0.0, 1.0);
    const double rebate = (x < 3 || x >= width - 3) ? 1.0 : 0.0;
    const double film = s.base + (fbm(x, y, 24, s.seed) - 0.5) * 10 + rebate * (s.edge - s.base);
    const double v = film + (s.hole - film) * inHole;
    rgb[0] = v;
    rgb[1] = v;
    rgb[2] = v;
  });
}

// An end glow added over the photo: a warm light leak fading from the outer
// edge and a column of edge-print marks, black where it adds nothing.
// `mirrored` puts the outer edge on the right.
fnd::Data endGlow(bool mirrored) {
  constexpr int width = 128, height = 1024;
  const uint32_t seed = mirrored ? 97 : 89;
  return jpeg(width, height, [&](int xi, int y, double rgb[3]) {
    const int x = mirrored ? width - 1 - xi : xi;
    const double flicker = 0.6 + 0.8 * fbm(0, y, 220, seed);
    const double glow = std::exp(-x / 26.0) * flicker;
    const double py = y + 0.5;
    const double slot = std::fmod(py + (mirrored ? 40 : 0), 128.0);
    const double mark = (x >= 10 && x < 16 && slot >= 20 && slot < 44) ? 0.8 : 0.0;
    const double light = std::min(1.0, glow + mark);
    rgb[0] = 255 * light;
    rgb[1] = 150 * light;
    rgb[2] = 50 * light;
  });
}

}  // namespace

void addFrameImages(std::vector<GeneratedFile>& out) {
  out.push_back({"grunge.jpg", grunge()});
  out.push_back({"etching.jpg", etching()});
  out.push_back({"film_h.jpg", strip(100, 1024, {24, 232, 40, 28, 64, 60, 101})});
  out.push_back({"sprockets_h.jpg", strip(100, 1024, {14, 255, 46, 32, 64, 14, 103})});
  out.push_back({"sprockets_left.jpg", endGlow(false)});
  out.push_back({"sprockets_right.jpg", endGlow(true)});
}

}  // namespace bundlegen
