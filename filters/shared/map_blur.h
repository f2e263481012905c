#pragma once
// A blur whose width varies per pixel, at a cost that does not grow with it.
//
// Every pass runs along rows or columns; at each pixel the kernel is three
// boxes in a row, each box a continuous window of half-width sigma over the
// line's piecewise-constant values (the pixel cells), read from running sums
// of the line. Three such boxes have the variance of a Gaussian of that sigma
// and the shape of one to the eye, and each costs two look-ups per pixel
// whatever sigma is. The edge value repeats past the ends, so a flat line
// stays flat, and a sigma below one hundredth of a pixel leaves the pixel as
// it was.
//
// sigma at a pixel is radius / 3 x strength, the strength read from a map of
// floats (0 sharp, 1 the full radius) stretched over the image with the same
// half-pixel convention as a linear-filtered texture, so a map a quarter of
// the image's size (the tilt shift's) or one column per row (the polar
// blurs') drives it as the GPU map blurs read theirs.
//
// mapBlurredTextureOf is the map-driven counterpart of blurredTextureOf: up
// to the threshold it is given the GPU pair of "gaussianBlurMap" passes,
// above it this blur on the CPU over every core. The effects pass
// kMapBlurOnCPU: a read-back, the blur and an upload cost less than even a
// small GPU map blur whose every tap is a texture read per pixel (and far
// less on a software rasteriser), and the look is the same Gaussian spread.

#include <cstdint>
#include <memory>
#include <vector>

class PXTexture;

struct PXBlurStrengthMap {
  const float* values = nullptr;  // width x height, rows packed, top row first
  int32_t width = 0;
  int32_t height = 0;
};

// The map's strength (clamped to 0..1) at each pixel of a width x height
// image it is stretched over, as a linear-filtered texture reads it.
class PXBlurStrengthSampler {
 public:
  PXBlurStrengthSampler(const PXBlurStrengthMap& map, int32_t width, int32_t height);
  float at(int32_t x, int32_t y) const;

 private:
  struct Axis {
    std::vector<int32_t> first, second;
    std::vector<float> weight;
    Axis(int32_t imageSize, int32_t mapSize);
  };
  PXBlurStrengthMap map_;
  Axis xs_, ys_;
};

// The map texture's red channel as strengths, in memory the calling thread
// keeps until its next call; empty (no values) when it cannot be read.
PXBlurStrengthMap blurStrengthMapOfTexture(const PXTexture& map);

// Colour bytes (0..2) of an RGBA buffer of width x height pixels; the fourth
// byte is kept. Nothing for an empty buffer, map or a radius of 0 or less.
void mapBlurPixels(uint8_t* pixels, int32_t width, int32_t height, const PXBlurStrengthMap& map, double radius,
                   bool horizontal, bool vertical);

// Rows only, each at its own strength (rowStrengths[y], 0..1), each row read
// as if widened by `margin` pixels on either side taken from its other end
// (a row that closes on itself, as an angle does); the stored row keeps its
// width. The same as widening the picture, mapBlurPixels along rows and
// cutting the margins off, without the widened copy.
void mapBlurRowsWrapped(uint8_t* pixels, int32_t width, int32_t height, const float* rowStrengths, double radius,
                        int32_t margin);

// The texture blurred with `radius` scaled per pixel by the map (its red
// channel), as a new texture of its size; the texture itself for a radius
// below 1 or without a map (logged); nullptr when a pass cannot run.
inline constexpr int32_t kMapBlurOnCPU = 0;

std::shared_ptr<PXTexture> mapBlurredTextureOf(const std::shared_ptr<PXTexture>& texture,
                                               const std::shared_ptr<PXTexture>& blurMap, int32_t radius,
                                               int32_t threshold);
