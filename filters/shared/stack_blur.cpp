#include "filters/shared/stack_blur.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/cpu_parallel.h"
#include "engine/image_wrapper.h"

namespace stack_blur {
namespace {

// floor(S / D) for S <= 255 D, without a division: with M = ceil(2^64 / D),
// S M / 2^64 overshoots S / D by less than 255 D / 2^64, which stays below
// the 1 / D that separates S / D from the next integer while 255 D^2 < 2^64.
struct ExactDivider {
  explicit ExactDivider(uint64_t divisor) : magic(~uint64_t{0} / divisor + 1) {}
  uint8_t operator()(uint64_t sum) const {
    return static_cast<uint8_t>((static_cast<unsigned __int128>(sum) * magic) >> 64);
  }
  uint64_t magic;
};

constexpr unsigned __int128 kLargestDivisor =
    static_cast<unsigned __int128>(StackBlur::kMaxRadius + 1) * (StackBlur::kMaxRadius + 1);
// Rounded sums reach 255.5 D.
static_assert(511 * kLargestDivisor * kLargestDivisor < (static_cast<unsigned __int128>(1) << 65),
              "the sums' exact division needs 255.5 (r + 1)^4 below 2^64");

// One row: src and dst hold n pixels of 4 bytes; only bytes 0..2 of dst are
// written. The running sums follow the window as it moves one pixel right:
// outSum holds the window's left half with the centre, inSum its right half.
void blurRow(const uint8_t* src, uint8_t* dst, int32_t n, int32_t r, ExactDivider divide, uint64_t bias) {
  const int32_t last = n - 1;
  uint64_t sum[3], inSum[3] = {0, 0, 0}, outSum[3];
  for (int c = 0; c < 3; ++c) {
    const uint64_t p0 = src[c];
    sum[c] = p0 * uint64_t(r + 1) * uint64_t(r + 2) / 2 + bias;
    outSum[c] = p0 * uint64_t(r + 1);
  }
  for (int32_t i = 1; i <= r; ++i) {
    const uint8_t* p = src + size_t(std::min(i, last)) * 4;
    for (int c = 0; c < 3; ++c) {
      sum[c] += uint64_t(p[c]) * uint64_t(r + 1 - i);
      inSum[c] += p[c];
    }
  }
  for (int32_t x = 0; x < n; ++x) {
    const uint8_t* leaving = src + size_t(std::max(x - r, 0)) * 4;
    const uint8_t* entering = src + size_t(std::min(x + r + 1, last)) * 4;
    const uint8_t* next = src + size_t(std::min(x + 1, last)) * 4;
    uint8_t* out = dst + size_t(x) * 4;
    for (int c = 0; c < 3; ++c) {
      out[c] = divide(sum[c]);
      sum[c] -= outSum[c];
      outSum[c] -= leaving[c];
      inSum[c] += entering[c];
      sum[c] += inSum[c];
      outSum[c] += next[c];
      inSum[c] -= next[c];
    }
  }
}

// Columns [x0, x1) of the whole height, walked row by row so that every read
// is a short run of one row: the same sums as blurRow, one set per column.
constexpr int32_t kColumnsPerChunk = 64;

void blurColumns(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t x0, int32_t x1,
                 int32_t r, ExactDivider divide, uint64_t bias) {
  const size_t stride = size_t(width) * 4;
  const int32_t last = height - 1;
  const int32_t columns = x1 - x0;
  const size_t bytes = size_t(columns) * 4;
  uint64_t sum[kColumnsPerChunk * 4], inSum[kColumnsPerChunk * 4], outSum[kColumnsPerChunk * 4];
  const uint8_t* first = src + size_t(x0) * 4;
  for (size_t k = 0; k < bytes; ++k) {
    const uint64_t p0 = first[k];
    sum[k] = p0 * uint64_t(r + 1) * uint64_t(r + 2) / 2 + bias;
    outSum[k] = p0 * uint64_t(r + 1);
    inSum[k] = 0;
  }
  for (int32_t i = 1; i <= r; ++i) {
    const uint8_t* row = src + size_t(std::min(i, last)) * stride + size_t(x0) * 4;
    const uint64_t weight = uint64_t(r + 1 - i);
    for (size_t k = 0; k < bytes; ++k) {
      sum[k] += row[k] * weight;
      inSum[k] += row[k];
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* leaving = src + size_t(std::max(y - r, 0)) * stride + size_t(x0) * 4;
    const uint8_t* entering = src + size_t(std::min(y + r + 1, last)) * stride + size_t(x0) * 4;
    const uint8_t* next = src + size_t(std::min(y + 1, last)) * stride + size_t(x0) * 4;
    uint8_t* out = dst + size_t(y) * stride + size_t(x0) * 4;
    for (size_t k = 0; k < bytes; ++k) {
      // The fourth byte's sums run along (it keeps the loop simple and
      // even), but it is never written.
      if ((k & 3) != 3) out[k] = divide(sum[k]);
      sum[k] -= outSum[k];
      outSum[k] -= leaving[k];
      inSum[k] += entering[k];
      sum[k] += inSum[k];
      outSum[k] += next[k];
      inSum[k] -= next[k];
    }
  }
}

// Radii up to kVectorMaxRadius take a faster form of the same passes where
// SSE2 is there (every x86-64): one pixel's four channels as one vector of
// 32-bit sums (255.5 (r + 1)^2 stays below 2^31), divided through floating
// point. The quotient is still exact: with D = (r + 1)^2 and S <= 255.5 D,
// (S + 1/2) / D lies at least 1 / (2 D) from every integer, and the error of
// (S + 1/2) x (1 / D) stays under that: in single precision (below 2^-23
// of 256) while D <= 16384, in double precision for every D here; truncating
// then gives floor(S / D).
#if defined(__SSE2__)
constexpr int32_t kFloatDivisionMaxRadius = 127;
constexpr int32_t kVectorMaxRadius = 2897;

inline __m128i loadPixel(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero), zero);
}

// The four quotients as four bytes, in memory order.
inline uint32_t packPixel(__m128i values) {
  const __m128i words = _mm_packs_epi32(values, values);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

inline __m128i times(__m128i values, int32_t factor) {
  // Products stay below 2^31 for the radii this form takes.
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), values);
  return _mm_setr_epi32(lanes[0] * factor, lanes[1] * factor, lanes[2] * factor, lanes[3] * factor);
}

struct FloatDivider {
  explicit FloatDivider(int32_t divisor) : reciprocal(_mm_set1_ps(1.0f / float(divisor))) {}
  __m128i operator()(__m128i sum) const {
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(0.5f)), reciprocal));
  }
  __m128 reciprocal;
};

struct DoubleDivider {
  explicit DoubleDivider(int32_t divisor) : reciprocal(_mm_set1_pd(1.0 / double(divisor))) {}
  __m128i operator()(__m128i sum) const {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(sum), half), reciprocal));
    const __m128i high =
        _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(sum, sum)), half), reciprocal));
    return _mm_unpacklo_epi64(low, high);
  }
  __m128d reciprocal;
};

// blurRow for a radius the float division holds for; all four bytes of dst
// are written (the fourth is the blur of the fourth, which callers drop).
template <class Divider>
void blurRowVector(const uint8_t* src, uint8_t* dst, int32_t n, int32_t r, const Divider& divide, int32_t bias) {
  const int32_t last = n - 1;
  const __m128i p0 = loadPixel(src);
  __m128i sum = _mm_add_epi32(times(p0, (r + 1) * (r + 2) / 2), _mm_set1_epi32(bias));
  __m128i outSum = times(p0, r + 1);
  __m128i inSum = _mm_setzero_si128();
  for (int32_t i = 1; i <= r; ++i) {
    const __m128i p = loadPixel(src + size_t(std::min(i, last)) * 4);
    sum = _mm_add_epi32(sum, times(p, r + 1 - i));
    inSum = _mm_add_epi32(inSum, p);
  }
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t out = packPixel(divide(sum));
    std::memcpy(dst + size_t(x) * 4, &out, sizeof out);
    sum = _mm_sub_epi32(sum, outSum);
    outSum = _mm_sub_epi32(outSum, loadPixel(src + size_t(std::max(x - r, 0)) * 4));
    inSum = _mm_add_epi32(inSum, loadPixel(src + size_t(std::min(x + r + 1, last)) * 4));
    sum = _mm_add_epi32(sum, inSum);
    const __m128i next = loadPixel(src + size_t(std::min(x + 1, last)) * 4);
    outSum = _mm_add_epi32(outSum, next);
    inSum = _mm_sub_epi32(inSum, next);
  }
}

// blurColumns in the same vector form; the fourth byte of dst is kept.
template <class Divider>
void blurColumnsVector(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t x0, int32_t x1,
                       int32_t r, const Divider& divide, int32_t bias) {
  const size_t stride = size_t(width) * 4;
  const int32_t last = height - 1;
  const int32_t columns = x1 - x0;
  __m128i sum[kColumnsPerChunk], inSum[kColumnsPerChunk], outSum[kColumnsPerChunk];
  const uint8_t* first = src + size_t(x0) * 4;
  for (int32_t c = 0; c < columns; ++c) {
    const __m128i p0 = loadPixel(first + size_t(c) * 4);
    sum[c] = _mm_add_epi32(times(p0, (r + 1) * (r + 2) / 2), _mm_set1_epi32(bias));
    outSum[c] = times(p0, r + 1);
    inSum[c] = _mm_setzero_si128();
  }
  for (int32_t i = 1; i <= r; ++i) {
    const uint8_t* row = src + size_t(std::min(i, last)) * stride + size_t(x0) * 4;
    const int32_t weight = r + 1 - i;
    for (int32_t c = 0; c < columns; ++c) {
      const __m128i p = loadPixel(row + size_t(c) * 4);
      sum[c] = _mm_add_epi32(sum[c], times(p, weight));
      inSum[c] = _mm_add_epi32(inSum[c], p);
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* leaving = src + size_t(std::max(y - r, 0)) * stride + size_t(x0) * 4;
    const uint8_t* entering = src + size_t(std::min(y + r + 1, last)) * stride + size_t(x0) * 4;
    const uint8_t* next = src + size_t(std::min(y + 1, last)) * stride + size_t(x0) * 4;
    uint8_t* out = dst + size_t(y) * stride + size_t(x0) * 4;
    for (int32_t c = 0; c < columns; ++c) {
      uint32_t kept;
      std::memcpy(&kept, out + size_t(c) * 4, sizeof kept);
      // x86 is little-endian: the fourth byte is the word's top one.
      const uint32_t pixel = (packPixel(divide(sum[c])) & 0x00FFFFFFu) | (kept & 0xFF000000u);
      std::memcpy(out + size_t(c) * 4, &pixel, sizeof pixel);
      sum[c] = _mm_sub_epi32(sum[c], outSum[c]);
      outSum[c] = _mm_sub_epi32(outSum[c], loadPixel(leaving + size_t(c) * 4));
      inSum[c] = _mm_add_epi32(inSum[c], loadPixel(entering + size_t(c) * 4));
      sum[c] = _mm_add_epi32(sum[c], inSum[c]);
      const __m128i nextPixel = loadPixel(next + size_t(c) * 4);
      outSum[c] = _mm_add_epi32(outSum[c], nextPixel);
      inSum[c] = _mm_sub_epi32(inSum[c], nextPixel);
    }
  }
}
#else
constexpr int32_t kVectorMaxRadius = 0;  // the 64-bit passes for every radius
#endif

// The sums start at `bias`: 0 truncates the means, D / 2 rounds them.
void horizontalPass(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t r, uint64_t bias) {
  const size_t stride = size_t(width) * 4;
#if defined(__SSE2__)
  if (r <= kVectorMaxRadius) {
    const auto rows = [&](const auto& divide) {
      parallelBands(height, [&](int64_t begin, int64_t end) {
        for (int64_t y = begin; y < end; ++y) {
          blurRowVector(src + size_t(y) * stride, dst + size_t(y) * stride, width, r, divide, int32_t(bias));
        }
      }, 4);
    };
    if (r <= kFloatDivisionMaxRadius) {
      rows(FloatDivider((r + 1) * (r + 1)));
    } else {
      rows(DoubleDivider((r + 1) * (r + 1)));
    }
    return;
  }
#endif
  const ExactDivider divide(uint64_t(r + 1) * uint64_t(r + 1));
  parallelBands(height, [&](int64_t begin, int64_t end) {
    for (int64_t y = begin; y < end; ++y) blurRow(src + size_t(y) * stride, dst + size_t(y) * stride, width, r, divide, bias);
  }, 4);
}

void verticalPass(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t r, uint64_t bias) {
  const int64_t chunks = (width + kColumnsPerChunk - 1) / kColumnsPerChunk;
#if defined(__SSE2__)
  if (r <= kVectorMaxRadius) {
    const auto columns = [&](const auto& divide) {
      parallelBands(chunks, [&](int64_t begin, int64_t end) {
        for (int64_t chunk = begin; chunk < end; ++chunk) {
          const auto x0 = static_cast<int32_t>(chunk * kColumnsPerChunk);
          blurColumnsVector(src, dst, width, height, x0, std::min(width, x0 + kColumnsPerChunk), r, divide,
                            int32_t(bias));
        }
      }, 1);
    };
    if (r <= kFloatDivisionMaxRadius) {
      columns(FloatDivider((r + 1) * (r + 1)));
    } else {
      columns(DoubleDivider((r + 1) * (r + 1)));
    }
    return;
  }
#endif
  const ExactDivider divide(uint64_t(r + 1) * uint64_t(r + 1));
  parallelBands(chunks, [&](int64_t begin, int64_t end) {
    for (int64_t chunk = begin; chunk < end; ++chunk) {
      const auto x0 = static_cast<int32_t>(chunk * kColumnsPerChunk);
      const int32_t x1 = std::min(width, x0 + kColumnsPerChunk);
      blurColumns(src, dst, width, height, x0, x1, r, divide, bias);
    }
  }, 1);
}

// The colour bytes of src over those of dst (the fourth byte of dst stays).
void copyColour(const uint8_t* src, uint8_t* dst, size_t pixels) {
  for (size_t i = 0; i < pixels * 4; i += 4) {
    dst[i] = src[i];
    dst[i + 1] = src[i + 1];
    dst[i + 2] = src[i + 2];
  }
}

// The pass's working copy of the image, kept by the thread for the next call.
ScratchBuffer& stackBlurWorkingBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

}  // namespace
}  // namespace stack_blur

void StackBlur::blurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius, bool horizontal,
                           bool vertical, bool roundToNearest) {
  if (!pixels || width <= 0 || height <= 0 || radius <= 0 || (!horizontal && !vertical)) return;
  const int32_t r = std::min(radius, kMaxRadius);
  const size_t count = size_t(width) * size_t(height);
  uint8_t* work = stack_blur::stackBlurWorkingBuffer().get(count * 4);
  const uint64_t bias = roundToNearest ? uint64_t(r + 1) * uint64_t(r + 1) / 2 : 0;
  if (horizontal && vertical) {
    stack_blur::horizontalPass(pixels, work, width, height, r, bias);
    stack_blur::verticalPass(work, pixels, width, height, r, bias);
  } else if (horizontal) {
    stack_blur::horizontalPass(pixels, work, width, height, r, bias);
    stack_blur::copyColour(work, pixels, count);
  } else {
    std::memcpy(work, pixels, count * 4);
    stack_blur::verticalPass(work, pixels, width, height, r, bias);
  }
}

void StackBlur::blur_radius(PXImageWrapper& image, int32_t radius) {
  if (radius <= 0) return;
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;  // empty, or a texture that could not be read (logged)
  blurPixels(pixels, image.getWidth(), image.getHeight(), radius);
}

void StackBlur::blurHorizontal_radius(PXImageWrapper& image, int32_t radius) {
  if (radius <= 0) return;
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  blurPixels(pixels, image.getWidth(), image.getHeight(), radius, true, false);
}

void StackBlur::blurVertical_radius(PXImageWrapper& image, int32_t radius) {
  if (radius <= 0) return;
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  blurPixels(pixels, image.getWidth(), image.getHeight(), radius, false, true);
}
