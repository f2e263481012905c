#include "tools/bundlegen/drawn_frame_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"

namespace bundlegen {
namespace {

constexpr int kEdgeLength = 1024;
constexpr int kEdgeDepth = 96;
constexpr int kJpegQuality = 92;

uint32_t hash(int32_t x, uint32_t seed) {
  uint32_t h = uint32_t(x) * 0x9E3779B1u ^ seed * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

double unit(int32_t x, uint32_t seed) { return hash(x, seed) / 4294967296.0; }

// Smooth 1D value noise of period `cell` pixels, 0..1.
double noise(double t, double cell, uint32_t seed) {
  const double u = t / cell;
  const auto i = int32_t(std::floor(u));
  const double f = u - i, s = f * f * (3 - 2 * f);
  return unit(i, seed) * (1 - s) + unit(i + 1, seed) * s;
}

double octaves(double t, double cell, uint32_t seed) {
  return (noise(t, cell, seed) * 4 + noise(t, cell / 2, seed + 1) * 2 + noise(t, cell / 4, seed + 2)) / 7;
}

// How much ink lies at `along` pixels along the edge and `depth` pixels in
// from the picture's outer side: solid up to a wavering border, then the
// dry end of the stroke, thin bristle lines running along the edge that
// break off sooner the further in they lie, then nothing.
double ink(double along, double depth, uint32_t seed) {
  const double border = kEdgeDepth * (0.22 + 0.3 * octaves(along, 180, seed) + 0.1 * noise(along, 14, seed + 7));
  const double solid = std::clamp(border - depth + 0.5, 0.0, 1.0);
  const double reach = kEdgeDepth * (0.1 + 0.25 * noise(along, 70, seed + 11));
  const double into = (depth - border) / reach;
  if (into <= 0 || into >= 1) return solid;
  // Which bristle a pixel lies on wavers slowly along the edge.
  const double line = noise(depth + 6 * noise(along, 120, seed + 3), 1.6, seed + 13);
  const double onLine = std::clamp((line - 0.35 - 0.4 * into) * 6, 0.0, 1.0);
  // Each bristle runs dry in pieces.
  const double wet = std::clamp((noise(along, 22, seed + 17 + uint32_t(depth / 1.6)) - into * 0.8) * 5, 0.0, 1.0);
  return std::max(solid, onLine * wet);
}

enum class Side { Bottom, Top, Left, Right };

// The edge along one side: white ink on black, or its negative.
fnd::Data edgePicture(Side side, uint32_t seed, bool white) {
  const bool across = side == Side::Left || side == Side::Right;
  const int w = across ? kEdgeDepth : kEdgeLength, h = across ? kEdgeLength : kEdgeDepth;
  const auto image = gfx::Image::createByFilling(w, h, gfx::PixelLayout::RGBX, [&](uint8_t* pixels, size_t stride) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double along = across ? y : x, depth = 0;
        switch (side) {
          case Side::Bottom: depth = h - 1 - y; break;
          case Side::Top: depth = y; break;
          case Side::Left: depth = x; break;
          case Side::Right: depth = w - 1 - x; break;
        }
        const double v = ink(along + 0.5, depth + 0.5, seed);
        const auto level = uint8_t(std::lround(255 * (white ? v : 1 - v)));
        uint8_t* p = pixels + size_t(y) * stride + size_t(x) * 4;
        p[0] = p[1] = p[2] = level;
        p[3] = 255;
      }
    }
    return true;
  });
  return image ? gfx::encodeJPEG(*image, kJpegQuality) : fnd::Data{};
}

// The picture of a generated file turned a quarter clockwise.
fnd::Data turnedClockwise(const fnd::Data& jpeg) {
  const auto image = gfx::decodeImage(jpeg);
  if (!image) return {};
  const int w = image->pixelWidth(), h = image->pixelHeight();
  const fnd::Data source = image->copyPixels(gfx::PixelLayout::RGBX);
  const auto turned = gfx::Image::createByFilling(h, w, gfx::PixelLayout::RGBX, [&](uint8_t* pixels, size_t stride) {
    // Destination (x, y) of the h x w result shows source (y, h - 1 - x).
    for (int y = 0; y < w; ++y) {
      for (int x = 0; x < h; ++x) {
        const uint8_t* from = source.data() + (size_t(h - 1 - x) * size_t(w) + size_t(y)) * 4;
        std::copy(from, from + 4, pixels + size_t(y) * stride + size_t(x) * 4);
      }
    }
    return true;
  });
  return turned ? gfx::encodeJPEG(*turned, kJpegQuality) : fnd::Data{};
}

}  // namespace

void addDrawnFrameImages(std::vector<GeneratedFile>& files) {
  const struct {
    const char* name;
    Side side;
    uint32_t seed;
  } edges[] = {{"bottom", Side::Bottom, 101}, {"top", Side::Top, 202}, {"left", Side::Left, 303}, {"right", Side::Right, 404}};
  for (const auto& edge : edges) {
    for (const bool white : {true, false}) {
      const std::string name = std::string(white ? "white" : "black") + "_ink_" + edge.name + ".jpg";
      fnd::Data bytes = edgePicture(edge.side, edge.seed, white);
      if (bytes.empty()) {
        fnd::logf("bundlegen: cannot make %s", name.c_str());
        continue;
      }
      files.push_back({name, std::move(bytes)});
    }
  }
  const struct {
    const char* from;
    const char* to;
  } turns[] = {{"film_h.jpg", "film.jpg"},
               {"sprockets_h.jpg", "sprockets.jpg"},
               {"sprockets_left.jpg", "sprockets_top.jpg"},
               {"sprockets_right.jpg", "sprockets_bottom.jpg"}};
  for (const auto& turn : turns) {
    const auto it = std::find_if(files.begin(), files.end(), [&](const GeneratedFile& f) { return f.relative == turn.from; });
    fnd::Data bytes = it == files.end() ? fnd::Data{} : turnedClockwise(it->bytes);
    if (bytes.empty()) {
      fnd::logf("bundlegen: cannot make %s: no %s to turn", turn.to, turn.from);
      continue;
    }
    files.push_back({turn.to, std::move(bytes)});
  }
}

}  // namespace bundlegen
