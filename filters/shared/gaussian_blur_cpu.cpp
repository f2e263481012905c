// The Gaussian blur family's CPU form that follows the GPU's paired taps
// read for read (gaussianBlurPixels; the family: gaussian_blur.h, its CPU
// forms: gaussian_blur_cpu.h).

#include "filters/shared/gaussian_blur_cpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/cpu_parallel.h"
#include "filters/shared/gaussian_blur.h"

namespace gaussian_blur_cpu {
namespace {

// Eight-lane values only pass into helpers inlined into gaussianSpan (always,
// even unoptimised), so its clones for two instruction sets never hand them
// to a helper built for the other; the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Lanes8 __attribute__((vector_size(32)));
typedef int32_t IntLanes8 __attribute__((vector_size(32)));

// One linear-filtered read between two neighbours, as the pair taps are
// read: the sample point rounded to 1/256 (ties to even) splits into a
// whole step and a weight 0..255, the mix a + floor(((b - a) w + 128) / 256).
struct PairRead {
  int32_t step = 0;
  int32_t weight = 0;
  float factor = 0;  // the pair's summed weight
};

PairRead pairRead(double offset, float factor) {
  const auto q = static_cast<int64_t>(std::nearbyint(offset * 256));
  return {static_cast<int32_t>(q >> 8), static_cast<int32_t>(q & 255), factor};
}

// The reads of one pass: the centre, then each pair at +offset and -offset.
struct GaussianReads {
  float centre = 0;
  float total = 0;
  std::vector<PairRead> reads;  // +near, -near, +far, -far, ...
  int32_t reach = 0;
};

GaussianReads gaussianReads(int32_t radius) {
  const PXGaussianBlur2Filter::Coefficients g = PXGaussianBlur2Filter::coefficientsForRadius(radius);
  const PXGaussianBlur2Filter::PairTaps taps = PXGaussianBlur2Filter::pairTapsFor(radius, g);
  GaussianReads result;
  result.centre = g.weight0;
  result.total = taps.weightTotal;
  for (int32_t i = 0; i < PXGaussianBlur2Filter::PairTaps::kVectors; ++i) {
    for (int32_t half = 0; half < 2; ++half) {
      if (4 * i + 1 + 2 * half > radius) return result;
      const float offset = taps.values[size_t(i) * 4 + size_t(half) * 2];
      const float factor = taps.values[size_t(i) * 4 + size_t(half) * 2 + 1];
      for (const double sign : {1.0, -1.0}) {
        result.reads.push_back(pairRead(sign * double(offset), factor));
        result.reach = std::max(result.reach, std::abs(result.reads.back().step) + 1);
      }
    }
  }
  return result;
}

inline __attribute__((always_inline)) Lanes8 lanesAt(const float* p) {
  Lanes8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline __attribute__((always_inline)) Lanes8 mixedRead(const float* a, const float* b, float weight) {
  const Lanes8 va = lanesAt(a), vb = lanesAt(b);
  // Shifted up by 256 levels so the truncation is the floor.
  const Lanes8 shifted = ((vb - va) * weight + (128.0f + 65536.0f)) * (1.0f / 256.0f);
  return va + (__builtin_convertvector(__builtin_convertvector(shifted, IntLanes8), Lanes8) - 256.0f);
}

// count values of `out` from the reads: value i reads firsts[r][i] and
// seconds[r][i] for every read r (levels as floats, with 8 values to spare
// past count), so one routine serves rows (a padded row, the reads a pixel
// apart) and columns (whole rows, the reads a row apart).
PX_AVX2_CLONES void gaussianSpan(const float* centre,
                                                                      const float* const* firsts,
                                                                      const float* const* seconds,
                                                                      const GaussianReads& g, size_t count,
                                                                      uint8_t* out) {
  const float inverse = 1.0f / g.total;
  const size_t reads = g.reads.size();
  for (size_t i = 0; i < count; i += 8) {
    Lanes8 sum = lanesAt(centre + i) * g.centre;
    for (size_t r = 0; r < reads; ++r) {
      sum += mixedRead(firsts[r] + i, seconds[r] + i, float(g.reads[r].weight)) * g.reads[r].factor;
    }
    Lanes8 rounded = sum * inverse + 0.5f;
    rounded = rounded < 0.0f ? 0.0f : rounded;
    rounded = rounded > 255.0f ? 255.0f : rounded;
    const IntLanes8 levels = __builtin_convertvector(rounded, IntLanes8);
    const size_t n = std::min<size_t>(8, count - i);
    for (size_t k = 0; k < n; ++k) out[i + k] = static_cast<uint8_t>(levels[k]);
  }
}

// The levels of `count` bytes as floats.
void toLevels(const uint8_t* bytes, size_t count, float* levels) {
  for (size_t i = 0; i < count; ++i) levels[i] = bytes[i];
}

}  // namespace
}  // namespace gaussian_blur_cpu

ScratchBuffer& gaussianWorkingBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}


bool gaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius) {
  if (!pixels || width <= 0 || height <= 0 || radius < 1 || radius > PXGaussianBlur2Filter::kMaxPassRadius) {
    return false;
  }
  const gaussian_blur_cpu::GaussianReads g = gaussian_blur_cpu::gaussianReads(radius);
  const size_t rowBytes = size_t(width) * 4;
  uint8_t* work = gaussianWorkingBuffer().get(rowBytes * size_t(height));
  if (!work) return false;
  // Along rows, each row padded with copies of its end pixels.
  parallelBands(height, [&](int64_t begin, int64_t end) {
    const size_t pad = size_t(g.reach) + 1;
    std::vector<float> padded((size_t(width) + 2 * pad) * 4 + 8);
    std::vector<const float*> firsts(g.reads.size()), seconds(g.reads.size());
    for (int64_t y = begin; y < end; ++y) {
      const uint8_t* row = pixels + size_t(y) * rowBytes;
      gaussian_blur_cpu::toLevels(row, rowBytes, padded.data() + pad * 4);
      for (size_t x = 0; x < pad; ++x) {
        for (size_t c = 0; c < 4; ++c) {
          padded[x * 4 + c] = row[c];
          padded[(pad + size_t(width) + x) * 4 + c] = row[rowBytes - 4 + c];
        }
      }
      const float* centre = padded.data() + pad * 4;
      for (size_t r = 0; r < g.reads.size(); ++r) {
        firsts[r] = centre + ptrdiff_t(g.reads[r].step) * 4;
        seconds[r] = firsts[r] + 4;
      }
      gaussian_blur_cpu::gaussianSpan(centre, firsts.data(), seconds.data(), g, rowBytes, work + size_t(y) * rowBytes);
    }
  }, 8);
  // Along columns: the rows each read stands at, clamped to the picture,
  // turned into levels once each in a ring that follows the band down.
  parallelBands(height, [&](int64_t begin, int64_t end) {
    const int64_t reach = g.reach + 1;
    const size_t ringRows = size_t(2 * reach + 1);
    std::vector<float> ring(ringRows * (rowBytes + 8));
    std::vector<int64_t> held(ringRows, -1);
    const auto levelsOf = [&](int64_t y) -> const float* {
      const int64_t row = std::clamp<int64_t>(y, 0, height - 1);
      const size_t slot = size_t(y - begin + reach) % ringRows;
      float* levels = ring.data() + slot * (rowBytes + 8);
      if (held[slot] != row) {
        gaussian_blur_cpu::toLevels(work + size_t(row) * rowBytes, rowBytes, levels);
        held[slot] = row;
      }
      return levels;
    };
    std::vector<const float*> firsts(g.reads.size()), seconds(g.reads.size());
    for (int64_t y = begin; y < end; ++y) {
      for (size_t r = 0; r < g.reads.size(); ++r) {
        firsts[r] = levelsOf(y + g.reads[r].step);
        seconds[r] = levelsOf(y + g.reads[r].step + 1);
      }
      gaussian_blur_cpu::gaussianSpan(levelsOf(y), firsts.data(), seconds.data(), g, rowBytes,
                                      pixels + size_t(y) * rowBytes);
    }
  }, 8);
  return true;
}
