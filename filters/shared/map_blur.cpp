/*
 * Blurs RGBA pixels by an amount that changes from pixel to pixel, and picks between a GPU filter
 * and this CPU path. On the CPU the map texture becomes floats, a sampler stretches them over the
 * image, and a line blur turns them into window widths for one row or column at a time. A line's
 * sigmas must be set before it is tested or blurred, and its colours loaded before the blur. Lines
 * run in parallel bands with their own line buffers, while the sampler's tables are shared and
 * only read.
 */
#include "filters/shared/map_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/cpu_parallel.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "filters/shared/gaussian_blur.h"
#include "filters/shared/stack_blur.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

// The limit also keeps boxPass, which divides by sigma, away from zero.
constexpr double kSharp = 0.01;  // sigmas below this leave the pixel alone
// A box of half-width s has variance s x s / 3, so three of them add up to s x s.
constexpr int kBoxes = 3;

// The running-sum windows of one line, held per band: the line's colour
// values (three floats a pixel), its sums and the sigma of each pixel.
class LineBlur {
 public:
  // The sums have one entry more than the line has pixels: entry k totals the cells before k, and
  // the last one the whole line. They are doubles because a window's value is the small difference
  // of two totals that grow along the line.
  explicit LineBlur(int32_t n)
      : n_(n), values_(size_t(n) * 3), next_(size_t(n) * 3), sums_((size_t(n) + 1) * 3), sigma_(size_t(n)) {}

  float* sigma() { return sigma_.data(); }
  float* values() { return values_.data(); }

  bool anyBlur() const {
    for (int32_t i = 0; i < n_; ++i) {
      if (sigma_[size_t(i)] >= kSharp) return true;
    }
    return false;
  }

  void blur() {
    for (int box = 0; box < kBoxes; ++box) boxPass();
  }

  // The step is in bytes. The fourth byte of a pixel is never read here nor written by store, so
  // alpha stays as it was.
  void load(const uint8_t* first, size_t step) {
    for (int32_t i = 0; i < n_; ++i) {
      const uint8_t* p = first + size_t(i) * step;
      values_[size_t(i) * 3] = p[0];
      values_[size_t(i) * 3 + 1] = p[1];
      values_[size_t(i) * 3 + 2] = p[2];
    }
  }

  // Adding a half before the cast rounds to nearest: 99.6 becomes 100.1 and is stored as 100. The
  // clamp must come before the cast, since converting an out-of-range float to a byte is
  // undefined. A whole value from 0 to 255 comes back unchanged.
  static uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

  void store(uint8_t* first, size_t step) const {
    for (int32_t i = 0; i < n_; ++i) {
      uint8_t* p = first + size_t(i) * step;
      p[0] = toByte(values_[size_t(i) * 3]);
      p[1] = toByte(values_[size_t(i) * 3 + 1]);
      p[2] = toByte(values_[size_t(i) * 3 + 2]);
    }
  }

 private:
  // The integral of the line's cells from 0 to t, the end cells extended.
  double integral(double t, int c) const {
    const float* v = values_.data();
    // Negative on purpose: with a first cell of 10, the integral to -1.5 is -15, and subtracting
    // it adds the 1.5 repeated cells to the window.
    if (t <= 0) return t * v[c];
    // Takes t equal to n_ as well, where the cell look-up below would read one past the last
    // pixel.
    if (t >= n_) return sums_[size_t(n_) * 3 + size_t(c)] + (t - n_) * v[size_t(n_ - 1) * 3 + size_t(c)];
    const auto k = static_cast<int32_t>(t);
    return sums_[size_t(k) * 3 + size_t(c)] + (t - k) * v[size_t(k) * 3 + size_t(c)];
  }

  void boxPass() {
    const float* v = values_.data();
    double* sums = sums_.data();
    double s0 = 0, s1 = 0, s2 = 0;
    // The sum is stored before its own cell is added: cells 10, 20, 30 give 0, 10, 30 and then 60
    // as the closing entry.
    for (int32_t i = 0; i < n_; ++i) {
      sums[size_t(i) * 3] = s0;
      sums[size_t(i) * 3 + 1] = s1;
      sums[size_t(i) * 3 + 2] = s2;
      s0 += v[size_t(i) * 3];
      s1 += v[size_t(i) * 3 + 1];
      s2 += v[size_t(i) * 3 + 2];
    }
    sums[size_t(n_) * 3] = s0;
    sums[size_t(n_) * 3 + 1] = s1;
    sums[size_t(n_) * 3 + 2] = s2;
    float* out = next_.data();
    for (int32_t i = 0; i < n_; ++i) {
      const double s = sigma_[size_t(i)];
      float* o = out + size_t(i) * 3;
      if (s < kSharp) {
        o[0] = v[size_t(i) * 3];
        o[1] = v[size_t(i) * 3 + 1];
        o[2] = v[size_t(i) * 3 + 2];
        continue;
      }
      // The window is centred on the pixel's middle and is 2s long, so the scale 0.5 / s turns its
      // area into a mean. For pixel 5 and s = 1 it runs from 4.5 to 6.5: half of cell 4, all of
      // cell 5 and half of cell 6, weighted 0.25, 0.5 and 0.25.
      const double lo = i + 0.5 - s, hi = i + 0.5 + s, scale = 0.5 / s;
      // Windows wholly inside the line skip the end tests of integral and compute the same
      // difference directly. The upper test is strict because cell kh is read even when its
      // fraction is 0.
      if (lo >= 0 && hi < n_) {
        const auto kl = static_cast<int32_t>(lo), kh = static_cast<int32_t>(hi);
        const double fl = lo - kl, fh = hi - kh;
        const double* pl = sums + size_t(kl) * 3;
        const double* ph = sums + size_t(kh) * 3;
        const float* vl = v + size_t(kl) * 3;
        const float* vh = v + size_t(kh) * 3;
        for (int c = 0; c < 3; ++c) o[c] = float((ph[c] + fh * vh[c] - pl[c] - fl * vl[c]) * scale);
      } else {
        for (int c = 0; c < 3; ++c) o[c] = float((integral(hi, c) - integral(lo, c)) * scale);
      }
    }
    // Results go to a second buffer because later pixels still need the old values of their
    // neighbours. The swap makes them the next box's input, and it also means a pointer taken from
    // values() before a blur no longer points at the result.
    values_.swap(next_);
  }

  int32_t n_;
  std::vector<float> values_, next_;
  std::vector<double> sums_;
  std::vector<float> sigma_;
};

}  // namespace

// Where each image position falls on one axis of the map: the two map cells
// around it and the weight of the second, as a linear-filtered texture reads.
PXBlurStrengthSampler::Axis::Axis(int32_t imageSize, int32_t mapSize)
    : first(size_t(imageSize)), second(size_t(imageSize)), weight(size_t(imageSize)) {
  for (int32_t i = 0; i < imageSize; ++i) {
    // With 8 pixels over 2 cells, pixel 3 lands at 3.5 x 2 / 8 - 0.5 = 0.375: cells 0 and 1, the
    // second weighted 0.375. Pixel 0 would land at -0.375 and is clamped to cell 0, so the map's
    // edge repeats outwards.
    const double at = std::clamp((i + 0.5) * mapSize / imageSize - 0.5, 0.0, double(mapSize - 1));
    const auto lower = static_cast<int32_t>(at);
    first[size_t(i)] = lower;
    second[size_t(i)] = std::min(lower + 1, mapSize - 1);
    weight[size_t(i)] = float(at - lower);
  }
}

// Only the map's pointer and size are kept, so its floats must outlive the sampler.
PXBlurStrengthSampler::PXBlurStrengthSampler(const PXBlurStrengthMap& map, int32_t width, int32_t height)
    : map_(map), xs_(width, map.width), ys_(height, map.height) {}

float PXBlurStrengthSampler::at(int32_t x, int32_t y) const {
  const float* row0 = map_.values + size_t(ys_.first[size_t(y)]) * size_t(map_.width);
  const float* row1 = map_.values + size_t(ys_.second[size_t(y)]) * size_t(map_.width);
  const int32_t x0 = xs_.first[size_t(x)], x1 = xs_.second[size_t(x)];
  const float fx = xs_.weight[size_t(x)], fy = ys_.weight[size_t(y)];
  const float top = row0[x0] + (row0[x1] - row0[x0]) * fx;
  const float bottom = row1[x0] + (row1[x1] - row1[x0]) * fx;
  return std::clamp(top + (bottom - top) * fy, 0.0f, 1.0f);
}

void mapBlurPixels(uint8_t* pixels, int32_t width, int32_t height, const PXBlurStrengthMap& map, double radius,
                   bool horizontal, bool vertical) {
  // Written as a negated comparison so that a NaN radius is turned away too.
  if (!pixels || width <= 0 || height <= 0 || !map.values || map.width <= 0 || map.height <= 0 || !(radius > 0)) {
    return;
  }
  const PXBlurStrengthSampler strength(map, width, height);
  // Three boxes of half-width sigma reach 3 sigma in total, which is the radius: 30 gives a sigma
  // of 10 at full strength.
  const auto sigmaScale = float(radius / 3.0);
  const size_t stride = size_t(width) * 4;
  if (horizontal) {
    parallelBands(height, [&](int64_t begin, int64_t end) {
      LineBlur line(width);
      for (auto y = int32_t(begin); y < end; ++y) {
        for (int32_t x = 0; x < width; ++x) line.sigma()[x] = sigmaScale * strength.at(x, y);
        if (!line.anyBlur()) continue;
        uint8_t* row = pixels + size_t(y) * stride;
        line.load(row, 4);
        line.blur();
        line.store(row, 4);
      }
    }, 8);
  }
  if (vertical) {
    // Columns go in blocks: each row of a block is one short run of memory,
    // read once for all its columns.
    constexpr int32_t kBlock = 16;
    // Rounded up so the last columns get a block: a width of 40 makes 3 blocks, the last holding 8
    // columns.
    const int64_t blocks = (width + kBlock - 1) / kBlock;
    parallelBands(blocks, [&](int64_t begin, int64_t end) {
      std::vector<LineBlur> lines;
      lines.reserve(kBlock);
      for (int32_t j = 0; j < kBlock; ++j) lines.emplace_back(height);
      for (int64_t block = begin; block < end; ++block) {
        const auto x0 = int32_t(block * kBlock);
        const int32_t count = std::min(kBlock, width - x0);
        bool any = false;
        for (int32_t j = 0; j < count; ++j) {
          for (int32_t y = 0; y < height; ++y) lines[size_t(j)].sigma()[y] = sigmaScale * strength.at(x0 + j, y);
          any = any || lines[size_t(j)].anyBlur();
        }
        // A block is skipped only when all its columns are sharp. Otherwise the sharp ones are
        // loaded and stored along with the rest, and come back with the same bytes.
        if (!any) continue;
        for (int32_t y = 0; y < height; ++y) {
          const uint8_t* p = pixels + size_t(y) * stride + size_t(x0) * 4;
          for (int32_t j = 0; j < count; ++j) {
            float* v = lines[size_t(j)].values() + size_t(y) * 3;
            v[0] = p[j * 4];
            v[1] = p[j * 4 + 1];
            v[2] = p[j * 4 + 2];
          }
        }
        for (int32_t j = 0; j < count; ++j) lines[size_t(j)].blur();
        for (int32_t y = 0; y < height; ++y) {
          uint8_t* p = pixels + size_t(y) * stride + size_t(x0) * 4;
          for (int32_t j = 0; j < count; ++j) {
            // values() is asked for again because the blur has swapped the buffers.
            const float* v = lines[size_t(j)].values() + size_t(y) * 3;
            p[j * 4] = LineBlur::toByte(v[0]);
            p[j * 4 + 1] = LineBlur::toByte(v[1]);
            p[j * 4 + 2] = LineBlur::toByte(v[2]);
          }
        }
      }
    }, 1);
  }
}

void mapBlurRowsWrapped(uint8_t* pixels, int32_t width, int32_t height, const float* rowStrengths, double radius,
                        int32_t margin) {
  if (!pixels || width <= 0 || height <= 0 || !rowStrengths || !(radius > 0) || margin < 0) return;
  // Each band holds rows of width + 2 x margin: held to the stack blur's
  // largest radius, as every other blur is, so no caller's value can size
  // them past it (nor overflow the int).
  radius = std::min(radius, double(StackBlur::kMaxRadius));
  margin = std::min(margin, StackBlur::kMaxRadius);
  const auto sigmaScale = float(radius / 3.0);
  const int32_t wide = width + 2 * margin;
  parallelBands(height, [&](int64_t begin, int64_t end) {
    LineBlur line(wide);
    std::vector<uint8_t> widened(size_t(wide) * 4);
    for (auto y = int32_t(begin); y < end; ++y) {
      // These strengths do not pass through the sampler, so its clamp is repeated here.
      const float sigma = sigmaScale * std::clamp(rowStrengths[y], 0.0f, 1.0f);
      std::fill(line.sigma(), line.sigma() + wide, sigma);
      if (!line.anyBlur()) continue;
      uint8_t* row = pixels + size_t(y) * size_t(width) * 4;
      for (int32_t i = 0; i < wide; ++i) {
        // The remainder of a negative number is negative in C++, hence the second step: with width
        // 10 and margin 3, i = 0 gives -3, then 7. It also holds for a margin wider than the row,
        // which then repeats several times.
        const int32_t from = ((i - margin) % width + width) % width;
        std::copy(row + size_t(from) * 4, row + size_t(from) * 4 + 4, widened.begin() + ptrdiff_t(i) * 4);
      }
      line.load(widened.data(), 4);
      line.blur();
      line.store(widened.data(), 4);
      // The middle section was copied from the row's own pixels in order, so its fourth bytes
      // return unchanged.
      std::copy(widened.begin() + ptrdiff_t(margin) * 4, widened.begin() + ptrdiff_t(margin + width) * 4, row);
    }
  }, 8);
}

PXBlurStrengthMap blurStrengthMapOfTexture(const PXTexture& map) {
  const auto width = static_cast<int32_t>(map.size().width);
  const auto height = static_cast<int32_t>(map.size().height);
  if (width <= 0 || height <= 0) return {};
  const size_t count = size_t(width) * size_t(height);
  thread_local ScratchBuffer bytes;
  thread_local std::vector<float> values;
  uint8_t* texels = bytes.get(count * 4);
  if (!texels || !PXRenderTarget::readPixelsOfTexture_toBuffer(map, texels)) return {};
  values.resize(count);
  for (size_t i = 0; i < count; ++i) values[i] = texels[i * 4] / 255.0f;
  return {values.data(), width, height};
}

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
  const PXBlurStrengthMap map = blurStrengthMapOfTexture(*blurMap);
  // An unreadable map gives nullptr, unlike a missing one, which gives back the input texture.
  if (!map.values) {
    fnd::log("mapBlurredTextureOf: the blur map could not be read; the image is not blurred");
    return nullptr;
  }
  // The callback refers to locals of this call, and the map's floats sit in thread storage that
  // another map read on this thread would overwrite.
  return cpuBlurredTextureOf(texture, [&](uint8_t* pixels, int32_t width, int32_t height) {
    mapBlurPixels(pixels, width, height, map, radius, true, true);
  });
}
