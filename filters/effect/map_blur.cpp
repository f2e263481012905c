/*
 * Blurs an image by a different amount at each pixel, as a strength map directs.
 * mapBlurredTextureOf() either hands the work to the GPU filter or reads image and map back and
 * runs mapBlurPixels() on the bytes. There the strength at each pixel becomes a sigma, and
 * LineBlur runs over the rows and then over the columns of the same buffer. Axis holds the
 * precomputed map lookups, which the bands share and only read.
 */
#include "filters/effect/map_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/cpu_parallel.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/effect/blurs.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

constexpr double kSharp = 0.01;  // sigmas below this leave the pixel alone
// A box reaching s to each side has variance s * s / 3, so three in a row add up to s * s, the
// variance of a Gaussian with sigma s. Another count would need another box width.
constexpr int kBoxes = 3;

// Where each image position falls on one axis of the map: the two map cells
// around it and the weight of the second, as a linear-filtered texture reads.
struct Axis {
  std::vector<int32_t> first, second;
  std::vector<float> weight;
  // Pixel centres are matched to cell centres, and positions beyond the outer centres are clamped.
  // For 4 pixels over 2 cells the positions are 0, 0.25, 0.75 and 1; the last has both cells equal
  // to 1 and weight 0. mapSize must be at least 1.
  Axis(int32_t imageSize, int32_t mapSize) : first(size_t(imageSize)), second(size_t(imageSize)), weight(size_t(imageSize)) {
    for (int32_t i = 0; i < imageSize; ++i) {
      const double at = std::clamp((i + 0.5) * mapSize / imageSize - 0.5, 0.0, double(mapSize - 1));
      const auto lower = static_cast<int32_t>(at);
      first[size_t(i)] = lower;
      second[size_t(i)] = std::min(lower + 1, mapSize - 1);
      weight[size_t(i)] = float(at - lower);
    }
  }
};

// The running-sum windows of one line, held per band.
class LineBlur {
 public:
  // sums_ has one entry more than the line, since it holds the sum before each cell and also the
  // total.
  explicit LineBlur(int32_t n) : n_(n), values_(size_t(n) * 3), next_(size_t(n) * 3), sums_(size_t(n) + 1), sigma_(size_t(n)) {}

  // The caller fills all n entries before each run(); they stay from line to line otherwise.
  float* sigma() { return sigma_.data(); }

  // The colour bytes of n pixels `step` bytes apart.
  void run(uint8_t* first, size_t step) {
    bool any = false;
    // A line with no sigma worth blurring is left untouched, which saves the conversion to float
    // and back.
    for (int32_t i = 0; i < n_; ++i) any = any || sigma_[size_t(i)] >= kSharp;
    if (!any) return;
    // Only three channels are processed, so alpha keeps its bytes. Values stay in float through
    // the three boxes and are rounded once at the end.
    for (int c = 0; c < 3; ++c) {
      float* v = values_.data() + size_t(c) * n_;
      for (int32_t i = 0; i < n_; ++i) v[i] = first[size_t(i) * step + size_t(c)];
      for (int box = 0; box < kBoxes; ++box) boxPass(v, next_.data());
      for (int32_t i = 0; i < n_; ++i) {
        first[size_t(i) * step + size_t(c)] = static_cast<uint8_t>(std::clamp(std::lround(v[i]), 0L, 255L));
      }
    }
  }

 private:
  // The integral of the line's cells from 0 to t, the end cells extended.
  double integral(const float* v, double t) const {
    // Left of the line the integral goes negative, so subtracting it adds copies of the first
    // pixel. With v[0] = 100 and t = -1.5 it is -150, which contributes one and a half cells of
    // 100.
    if (t <= 0) return t * v[0];
    if (t >= n_) return sums_[size_t(n_)] + (t - n_) * v[n_ - 1];
    const auto k = static_cast<int32_t>(t);
    // Whole cells come from the running sums and the started cell adds its covered fraction.
    return sums_[size_t(k)] + (t - k) * v[k];
  }

  void boxPass(float* v, float* scratch) {
    double sum = 0;
    for (int32_t i = 0; i < n_; ++i) {
      sums_[size_t(i)] = sum;
      sum += v[i];
    }
    // The total has to be in place before the second loop, as windows that run past the end build
    // on it.
    sums_[size_t(n_)] = sum;
    for (int32_t i = 0; i < n_; ++i) {
      const double s = sigma_[size_t(i)];
      // Besides keeping the pixel sharp, this avoids dividing by a width of zero below.
      if (s < kSharp) {
        scratch[i] = v[i];
        continue;
      }
      const double centre = i + 0.5;
      // The mean over s to each side of the pixel's centre. With s = 1 that is half of each
      // neighbour plus the whole pixel, divided by 2. The cost does not grow with s.
      scratch[i] = float((integral(v, centre + s) - integral(v, centre - s)) / (2 * s));
    }
    // Results wait in scratch until the line is done because integral() still reads the unblurred
    // v.
    std::copy(scratch, scratch + n_, v);
  }

  int32_t n_;
  std::vector<float> values_, next_;
  std::vector<double> sums_;
  std::vector<float> sigma_;
};

// Bilinear: mixes along x in two map rows, then between the rows. The clamp to 0..1 keeps sigma
// from exceeding a third of the radius.
float strengthAt(const PXBlurStrengthMap& map, const Axis& xs, const Axis& ys, int32_t x, int32_t y) {
  const float* row0 = map.values + size_t(ys.first[size_t(y)]) * size_t(map.width);
  const float* row1 = map.values + size_t(ys.second[size_t(y)]) * size_t(map.width);
  const int32_t x0 = xs.first[size_t(x)], x1 = xs.second[size_t(x)];
  const float fx = xs.weight[size_t(x)], fy = ys.weight[size_t(y)];
  const float top = row0[x0] + (row0[x1] - row0[x0]) * fx;
  const float bottom = row1[x0] + (row1[x1] - row1[x0]) * fx;
  return std::clamp(top + (bottom - top) * fy, 0.0f, 1.0f);
}

}  // namespace

void mapBlurPixels(uint8_t* pixels, int32_t width, int32_t height, const PXBlurStrengthMap& map, double radius,
                   bool horizontal, bool vertical) {
  // Written as !(radius > 0) so that a NaN radius is turned away as well.
  if (!pixels || width <= 0 || height <= 0 || !map.values || map.width <= 0 || map.height <= 0 || !(radius > 0)) {
    return;
  }
  const Axis xs(width, map.width), ys(height, map.height);
  // Three boxes of half-width sigma reach 3 * sigma in total, which is the radius at full
  // strength. Radius 30 gives sigma 10 at strength 1 and 5 at 0.5.
  const auto sigmaScale = float(radius / 3.0);
  const size_t stride = size_t(width) * 4;
  if (horizontal) {
    parallelBands(height, [&](int64_t begin, int64_t end) {
      // One LineBlur per band: its buffers are overwritten for each line and cannot be shared
      // between threads.
      LineBlur line(width);
      for (auto y = int32_t(begin); y < end; ++y) {
        for (int32_t x = 0; x < width; ++x) line.sigma()[x] = sigmaScale * strengthAt(map, xs, ys, x, y);
        line.run(pixels + size_t(y) * stride, 4);
      }
    }, 8);
  }
  // Works on the output of the horizontal pass, in the same buffer. Columns do not overlap, so
  // bands never write the same bytes.
  if (vertical) {
    // Neighbouring columns share cache lines, so each band walks its columns
    // in order and finds the previous column's rows still cached.
    parallelBands(width, [&](int64_t begin, int64_t end) {
      LineBlur line(height);
      for (auto x = int32_t(begin); x < end; ++x) {
        for (int32_t y = 0; y < height; ++y) line.sigma()[y] = sigmaScale * strengthAt(map, xs, ys, x, y);
        line.run(pixels + size_t(x) * 4, stride);
      }
    }, 8);
  }
}

// Takes the strength from the first byte of each RGBA pixel, 255 becoming 1. An empty or
// unreadable texture gives null, which the caller has to check.
std::unique_ptr<float[]> strengthMapOfTexture(const PXTexture& map) {
  const auto width = static_cast<int32_t>(map.size().width);
  const auto height = static_cast<int32_t>(map.size().height);
  if (width <= 0 || height <= 0) return nullptr;
  std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
  if (!PXRenderTarget::readPixelsOfTexture_toBuffer(map, bytes.data())) return nullptr;
  auto values = std::make_unique<float[]>(size_t(width) * size_t(height));
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) values[i] = bytes[i * 4] / 255.0f;
  return values;
}

namespace {

// Each thread gets its own buffer, so blurs on different threads do not overwrite each other's
// pixels.
ScratchBuffer& mapBlurImageBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

}  // namespace

// On the CPU path the input texture is only read and the result is a new one. The same texture
// comes back when there is nothing to do or no map, whereas a failed read or upload gives null, so
// callers must tell the two apart.
std::shared_ptr<PXTexture> mapBlurredTextureOf(const std::shared_ptr<PXTexture>& texture,
                                               const std::shared_ptr<PXTexture>& blurMap, int32_t radius,
                                               int32_t threshold) {
  if (radius < 1 || !texture) return texture;
  if (!blurMap || blurMap->texture() == 0) {
    fnd::log("mapBlurredTextureOf: no blur map; the image is not blurred");
    return texture;
  }
  if (!blurRunsOnCPU(radius, threshold)) {
    PXGaussianBlur2Filter blur;
    blur.setBlurRadius(radius);
    return blur.blur_blurMap(texture, blurMap);
  }
  const auto strengths = strengthMapOfTexture(*blurMap);
  const auto width = static_cast<int32_t>(texture->size().width);
  const auto height = static_cast<int32_t>(texture->size().height);
  uint8_t* buffer = mapBlurImageBuffer().get(size_t(width) * size_t(height) * 4);
  if (!strengths || !PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, buffer)) {
    fnd::log("mapBlurredTextureOf: the image or its map could not be read; it is not blurred");
    return nullptr;
  }
  // Only borrows the array owned by strengths, which therefore has to live until mapBlurPixels()
  // returns. Width and height must be the ones strengthMapOfTexture() used.
  const PXBlurStrengthMap map{strengths.get(), static_cast<int32_t>(blurMap->size().width),
                              static_cast<int32_t>(blurMap->size().height)};
  mapBlurPixels(buffer, width, height, map, radius, true, true);
  auto result = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      texture->size(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, buffer, GL_CLAMP_TO_EDGE);
  if (!result || result->texture() == 0) return nullptr;
  return result;
}
