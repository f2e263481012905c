#include "filters/shared/blurs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/filter_descriptor.h"
#include "engine/core_data_manager.h"
#include "engine/cpu_parallel.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"
#include "platform/gl/target.h"

namespace {

// ---------------------------------------------------------------- stack blur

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

// The copy of the image every CPU blur of a texture works on, kept likewise.
ScratchBuffer& cpuBranchImageBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

// ---------------------------------------------------------------- Gaussian

void setBlurUniforms(GLuint program, int32_t radius, gfx::Point delta) {
  PXUniforms(program).setInt("blurRadius", radius);
  const float tcDelta[2] = {float(delta.x), float(delta.y)};
  PXUniforms(program).setVec2("tcDelta", tcDelta);
}

// The radii of the passes that give one blur of `radius`: one pass up to the
// program's reach, else n equal passes whose variances add up to it.
std::vector<int32_t> passRadii(int32_t radius) {
  if (radius <= PXGaussianBlur2Filter::kMaxPassRadius) return {radius};
  const double ratio = double(radius) / PXGaussianBlur2Filter::kMaxPassRadius;
  const int passes = static_cast<int>(std::ceil(ratio * ratio));
  const auto each = static_cast<int32_t>(std::lround(radius / std::sqrt(double(passes))));
  return std::vector<int32_t>(size_t(passes), std::min(each, PXGaussianBlur2Filter::kMaxPassRadius));
}

PXGaussianBlur2Filter::Coefficients coefficientsForSigma(float sigma) {
  const float ratio = std::exp(-0.5f / (sigma * sigma));
  return {1.0f / (sigma * 2.5066283f), ratio, ratio * ratio};
}

}  // namespace

// ---------------------------------------------------------------- StackBlur

void StackBlur::blurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius, bool horizontal,
                           bool vertical, bool roundToNearest) {
  if (!pixels || width <= 0 || height <= 0 || radius <= 0 || (!horizontal && !vertical)) return;
  const int32_t r = std::min(radius, kMaxRadius);
  const size_t count = size_t(width) * size_t(height);
  uint8_t* work = stackBlurWorkingBuffer().get(count * 4);
  const uint64_t bias = roundToNearest ? uint64_t(r + 1) * uint64_t(r + 1) / 2 : 0;
  if (horizontal && vertical) {
    horizontalPass(pixels, work, width, height, r, bias);
    verticalPass(work, pixels, width, height, r, bias);
  } else if (horizontal) {
    horizontalPass(pixels, work, width, height, r, bias);
    copyColour(work, pixels, count);
  } else {
    std::memcpy(work, pixels, count * 4);
    verticalPass(work, pixels, width, height, r, bias);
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

// ---------------------------------------------------------------- PXGaussianBlur2Filter

PXGaussianBlur2Filter::Coefficients PXGaussianBlur2Filter::coefficientsForRadius(int32_t radius) {
  return coefficientsForSigma(float(radius) / 3.0f);
}

namespace {

constexpr PXParameterRow kGaussianRecord[] = {
    pxIntParameter(PXGaussianBlur2Filter::kBlurRadius, 0, StackBlur::kMaxRadius),
};

constexpr std::string_view kGaussianBlurPrograms[] = {"gaussianBlur", "gaussianBlurMap", "blurMap"};

constexpr PXFilterDescriptor kBlurFilters[] = {
    {.className = "PXGaussianBlur2Filter",
     .programs = kGaussianBlurPrograms,
     .parameters = kGaussianRecord,
     .make = PXMakeFilter<PXGaussianBlur2Filter>},
};

}  // namespace

PXGaussianBlur2Filter::PXGaussianBlur2Filter() { applyDescriptor(PXDescriptorRow(kBlurFilters, "PXGaussianBlur2Filter")); }

int32_t PXGaussianBlur2Filter::blurRadiusFor(gfx::Size size) const {
  const double longer = std::max(std::floor(size.width), std::floor(size.height));
  return std::min(blurRadius(), static_cast<int32_t>(std::clamp(longer, 1.0, double(StackBlur::kMaxRadius))));
}

int32_t PXGaussianBlur2Filter::blurRadius() const {
  return parameterValueContainer()->getIntValueForParameter(kBlurRadius);
}

void PXGaussianBlur2Filter::setBlurRadius(int32_t radius) {
  parameterValueContainer()->setIntValue_forParameter(radius, kBlurRadius);
}

namespace {

// What "gaussianBlur" reads besides g: for each pair of taps (k, k + 1),
// k odd, the offset of one linear-filtered sample standing for both and
// their summed weight; and the sum of all 2r + 1 weights.
struct PairTaps {
  static constexpr int kVectors = PXGaussianBlur2Filter::kMaxPassRadius / 4;
  std::array<float, kVectors * 4> values{};
  float weightTotal = 0;
};

PairTaps pairTapsFor(int32_t radius, const PXGaussianBlur2Filter::Coefficients& g) {
  PairTaps taps;
  std::array<double, PXGaussianBlur2Filter::kMaxPassRadius + 2> weights{};
  weights[0] = g.weight0;
  double ratio = g.ratio;
  for (int32_t k = 1; k <= radius; ++k) {
    weights[k] = weights[k - 1] * ratio;
    ratio *= g.ratioFactor;
  }
  double total = weights[0];
  for (int32_t k = 1; k <= radius; ++k) total += 2 * weights[k];
  for (int32_t k = 1, pair = 0; k <= radius; k += 2, ++pair) {
    const double near = weights[k];
    const double far = k + 1 <= radius ? weights[k + 1] : 0;
    taps.values[size_t(pair) * 2] = float(k + far / (near + far));
    taps.values[size_t(pair) * 2 + 1] = float(near + far);
  }
  taps.weightTotal = float(total);
  return taps;
}

// One pass: the taps -radius..radius of the Gaussian that g starts.
struct PassKernel {
  int32_t radius;
  PXGaussianBlur2Filter::Coefficients g;
};

std::shared_ptr<PXTexture> gaussianPass(const std::shared_ptr<PXTexture>& input, gfx::Size size,
                                        const PassKernel& kernel, bool horizontal) {
  const GLuint program = filterPassProgram("gaussianBlur");
  if (program == 0 || !input) return nullptr;
  const gfx::Point delta = horizontal ? gfx::Point{1.0 / std::floor(size.width), 0}
                                      : gfx::Point{0, 1.0 / std::floor(size.height)};
  return drawFilterPass(*input, program, size, [&](GLuint p) {
    setBlurUniforms(p, kernel.radius, delta);
    PXUniforms(p).set("g", kernel.g.weight0, kernel.g.ratio, kernel.g.ratioFactor);
    const PairTaps taps = pairTapsFor(kernel.radius, kernel.g);
    PXUniforms(p).set("weightTotal", taps.weightTotal);
    PXUniforms(p).setVec4("pairTaps", taps.values.data(), PairTaps::kVectors);
  });
}

std::vector<PassKernel> passKernels(int32_t radius) {
  std::vector<PassKernel> kernels;
  for (const int32_t passRadius : passRadii(radius)) {
    kernels.push_back({passRadius, PXGaussianBlur2Filter::coefficientsForRadius(passRadius)});
  }
  return kernels;
}

std::shared_ptr<PXTexture> gaussianPasses(const std::shared_ptr<PXTexture>& texture, gfx::Size size,
                                          const std::vector<PassKernel>& kernels, bool horizontal) {
  std::shared_ptr<PXTexture> result = texture;
  for (const PassKernel& kernel : kernels) {
    result = gaussianPass(result, size, kernel, horizontal);
    if (!result) return nullptr;
  }
  return result;
}

// A wide blur at half the size: the image shrunk by two (each texel the
// mean of the 2 x 2 under it, read between them by linear filtering), both
// passes there with half the spread, and the result stretched back. The
// taps read a quarter of the pixels and half as many texels each, and the
// Gaussian's spread hides the shrinking: what the mean and the stretch add
// to the spread (1/4 + 2/3 of a pixel squared) is taken from the kernel, so
// the whole has the spread asked for.
constexpr double kReducedSizeAddedVariance = 0.25 + 2.0 / 3.0;

std::vector<PassKernel> reducedPassKernels(int32_t radius) {
  const double sigma = radius / 3.0;
  const double halfSigma = std::sqrt(std::max(sigma * sigma - kReducedSizeAddedVariance, 0.25)) / 2;
  const double maxReach = PXGaussianBlur2Filter::kMaxPassRadius;
  const double reach = std::ceil(3 * halfSigma);
  const int passes = reach <= maxReach ? 1 : static_cast<int>(std::ceil((reach / maxReach) * (reach / maxReach)));
  const double passSigma = halfSigma / std::sqrt(double(passes));
  const PassKernel kernel{std::min(static_cast<int32_t>(std::ceil(3 * passSigma)), PXGaussianBlur2Filter::kMaxPassRadius),
                          coefficientsForSigma(float(passSigma))};
  return std::vector<PassKernel>(size_t(passes), kernel);
}

// The input drawn at another size through "gaussianBlur": the centre tap
// alone, or (offset > 0) the mean of two reads just off the centre along the
// diagonal of a texel of the input. Both resizes are tuned against the
// drift of the mean level: the software rasteriser's linear filtering rounds
// exact halves up (one read at a 2 x 2 corner brightens by about half a
// level), while its output rounding of a mean of two reads leans the other
// way; the shrink takes the two reads, the stretch the single one, and
// together they keep the level (AWideGaussianAtHalfSizeIsStillTheDefinitionsBlur).
std::shared_ptr<PXTexture> resampled(const std::shared_ptr<PXTexture>& input, gfx::Size size, float offset) {
  const GLuint program = filterPassProgram("gaussianBlur");
  if (program == 0 || !input) return nullptr;
  const gfx::Point diagonal{1.0 / input->size().width, 1.0 / input->size().height};
  return drawFilterPass(*input, program, size, [&](GLuint p) {
    setBlurUniforms(p, offset > 0 ? 1 : 0, diagonal);
    PXUniforms(p).set("g", offset > 0 ? 0.0f : 1.0f, 0, 0);
    PXUniforms(p).set("weightTotal", 1.0f);
    float taps[PairTaps::kVectors * 4] = {offset, 0.5f};
    PXUniforms(p).setVec4("pairTaps", taps, PairTaps::kVectors);
  });
}

// How far off the 2 x 2 corner the shrink's two reads sit, in texels.
constexpr float kShrinkReadOffset = 0.01f;

std::shared_ptr<PXTexture> reducedSizeBlur(const std::shared_ptr<PXTexture>& texture, gfx::Size size,
                                           int32_t radius) {
  const gfx::Size half{std::ceil(std::floor(size.width) / 2), std::ceil(std::floor(size.height) / 2)};
  std::shared_ptr<PXTexture> small = resampled(texture, half, kShrinkReadOffset);
  if (!small) return nullptr;
  const std::vector<PassKernel> kernels = reducedPassKernels(radius);
  small = gaussianPasses(small, half, kernels, true);
  if (!small) return nullptr;
  small = gaussianPasses(small, half, kernels, false);
  if (!small) return nullptr;
  return resampled(small, size, 0);
}

}  // namespace

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blurHorizontal_size(const std::shared_ptr<PXTexture>& texture,
                                                                      gfx::Size size) {
  const int32_t radius = blurRadiusFor(size);
  if (radius < 1 || !texture) return texture;
  return gaussianPasses(texture, size, passKernels(radius), true);
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blurHorizontal(const std::shared_ptr<PXTexture>& texture) {
  if (!texture) return texture;
  return blurHorizontal_size(texture, texture->size());
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blurVertical_size(const std::shared_ptr<PXTexture>& texture,
                                                                    gfx::Size size) {
  const int32_t radius = blurRadiusFor(size);
  if (radius < 1 || !texture) return texture;
  return gaussianPasses(texture, size, passKernels(radius), false);
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blurVertical(const std::shared_ptr<PXTexture>& texture) {
  if (!texture) return texture;
  return blurVertical_size(texture, texture->size());
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blur_size(const std::shared_ptr<PXTexture>& texture,
                                                            gfx::Size size) {
  const int32_t radius = blurRadiusFor(size);
  if (radius < 1 || !texture) return texture;
  const bool onCPU = size == texture->size() && std::floor(size.width) * std::floor(size.height) >= kCPUCopyMinimumPixels &&
                     radius <= kRecursiveMaximumRadius;
  if (!onCPU && radius >= kReducedSizeRadius && std::floor(size.width) >= 2 && std::floor(size.height) >= 2) {
    return reducedSizeBlur(texture, size, radius);
  }
  if (onCPU && radius <= kFixedPointMaximumRadius) {
    if (auto result = pipelinedFixedPointBlur(texture, radius)) return result;
  }
  if (onCPU) {
    // The same passes worked on the CPU: on a software rasteriser a read-back,
    // the blur and an upload cost a fraction of the two passes' texel reads.
    bool blurred = false;
    auto result = cpuBlurredTextureOf(texture, [&](uint8_t* pixels, int32_t width, int32_t height) {
      blurred = radius > kFixedPointMaximumRadius ? recursiveGaussianBlurPixels(pixels, width, height, radius)
                                                   : fixedPointGaussianBlurPixels(pixels, width, height, radius);
    });
    if (blurred && result) return result;
  }
  const auto horizontal = blurHorizontal_size(texture, size);
  if (!horizontal) return nullptr;
  return blurVertical_size(horizontal, size);
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blur(const std::shared_ptr<PXTexture>& texture) {
  if (!texture) return texture;
  return blur_size(texture, texture->size());
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blur_blurMap(const std::shared_ptr<PXTexture>& texture,
                                                               const std::shared_ptr<PXTexture>& blurMap) {
  if (!texture) return texture;
  const int32_t radius = blurRadiusFor(texture->size());
  if (radius < 1) return texture;
  if (!blurMap || blurMap->texture() == 0) {
    fnd::log("PXGaussianBlur2Filter: no blur map; the image is not blurred");
    return texture;
  }
  const GLuint program = filterPassProgram("gaussianBlurMap");
  if (program == 0) return nullptr;
  const gfx::Size size = texture->size();
  std::shared_ptr<PXTexture> result = texture;
  for (const bool horizontal : {true, false}) {
    const gfx::Point delta = horizontal ? gfx::Point{1.0 / std::floor(size.width), 0}
                                        : gfx::Point{0, 1.0 / std::floor(size.height)};
    for (const int32_t passRadius : passRadii(radius)) {
      result = drawFilterPass(*result, program, size, [&](GLuint p) {
        setBlurUniforms(p, passRadius, delta);
        PXRenderTarget::bindSampler_texName_texture_texUnit(p, "blurMap", *blurMap, 1);
      });
      if (!result) return nullptr;
    }
  }
  return result;
}

void PXGaussianBlur2Filter::process(PXImageWrapper& image) {
  if (blurRadius() < 1) return;
  const auto input = filterPassInput(image);
  if (!input) return;
  auto blurred = blur(input);
  if (!blurred) return;
  image.setTexture(std::move(blurred));
}

// ---------------------------------------------------------------- the choice

int32_t blurRadiusForFraction(double fraction, int32_t width) {
  const double pixels = fraction * double(width) + 0.5;
  if (!(pixels > 0)) return 0;  // NaN and negative sizes blur nothing
  if (pixels >= double(StackBlur::kMaxRadius)) return StackBlur::kMaxRadius;
  return static_cast<int32_t>(pixels);
}

int32_t stackBlurThresholdForDeviceModel(std::string_view model) {
  return model.starts_with("iPhone3,") || model.starts_with("iPad1,") ? 16 : 30;
}

int32_t stackBlurThreshold() {
  static const int32_t threshold = stackBlurThresholdForDeviceModel(deviceModelName());
  return threshold;
}

int32_t stackBlurRadiusMatchingGaussian(int32_t radius) {
  if (radius <= 0) return 0;
  const double r = radius;
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(std::sqrt(1.0 + 2.0 * r * r / 3.0) - 1.0)));
}

namespace {

// Runs `blur` on the pixels in `buffer` and uploads them.
std::shared_ptr<PXTexture> blurredUpload(uint8_t* buffer, int32_t width, int32_t height, const PXPixelBlur& blur) {
  blur(buffer, width, height);
  auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, buffer, GL_CLAMP_TO_EDGE);
  if (!texture || texture->texture() == 0) return nullptr;  // logged by PXTexture
  return texture;
}

// The stack blur with the Gaussian's spread, rounded as the GPU rounds:
// truncating twice would darken by a level.
PXPixelBlur stackBlurMatchingGaussian(int32_t radius) {
  return [r = stackBlurRadiusMatchingGaussian(radius)](uint8_t* pixels, int32_t width, int32_t height) {
    StackBlur::blurPixels(pixels, width, height, r, true, true, true);
  };
}

std::shared_ptr<PXTexture> gaussianBlurred(const std::shared_ptr<PXTexture>& texture, int32_t radius) {
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(radius);
  return blur.blur(texture);
}

}  // namespace

std::shared_ptr<PXTexture> cpuBlurredTextureOf(const std::shared_ptr<PXTexture>& texture, const PXPixelBlur& blur) {
  if (!texture || texture->texture() == 0) {
    fnd::log("cpuBlurredTextureOf: no texture to blur");
    return nullptr;
  }
  const auto width = static_cast<int32_t>(texture->size().width);
  const auto height = static_cast<int32_t>(texture->size().height);
  uint8_t* buffer = cpuBranchImageBuffer().get(size_t(width) * size_t(height) * 4);
  if (!PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, buffer)) {
    // A texture the framebuffer cannot take goes through the wrapper's copy pass.
    auto copy = PXImageWrapper::initWithTexture(texture);
    const uint8_t* pixels = copy ? copy->getPixelData() : nullptr;
    if (!pixels) {
      fnd::log("cpuBlurredTextureOf: the texture could not be read; it is not blurred");
      return nullptr;
    }
    std::memcpy(buffer, pixels, size_t(width) * size_t(height) * 4);
  }
  return blurredUpload(buffer, width, height, blur);
}

std::shared_ptr<PXTexture> blurredTextureOf(const std::shared_ptr<PXTexture>& texture, int32_t radius,
                                            int32_t threshold) {
  if (!texture || texture->texture() == 0) {
    fnd::log("blurredTextureOf: no texture to blur");
    return nullptr;
  }
  if (!blurRunsOnCPU(radius, threshold)) return gaussianBlurred(texture, radius);
  return cpuBlurredTextureOf(texture, stackBlurMatchingGaussian(radius));
}

std::shared_ptr<PXTexture> blurredTextureOf(PXImageWrapper& image, int32_t radius, int32_t threshold) {
  if (image.form() == PXImageWrapper::Form::PixelData && blurRunsOnCPU(radius, threshold)) {
    const int32_t width = image.getWidth();
    const int32_t height = image.getHeight();
    const size_t bytes = size_t(width) * size_t(height) * 4;
    uint8_t* buffer = cpuBranchImageBuffer().get(bytes);
    std::memcpy(buffer, image.getPixelData(), bytes);
    return blurredUpload(buffer, width, height, stackBlurMatchingGaussian(radius));
  }
  const auto texture = filterPassInput(image);
  if (!texture) return nullptr;
  return blurredTextureOf(texture, radius, threshold);
}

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
  const PairTaps taps = pairTapsFor(radius, g);
  GaussianReads result;
  result.centre = g.weight0;
  result.total = taps.weightTotal;
  for (int32_t i = 0; i < PairTaps::kVectors; ++i) {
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

ScratchBuffer& gaussianWorkingBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

}  // namespace

bool gaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius) {
  if (!pixels || width <= 0 || height <= 0 || radius < 1 || radius > PXGaussianBlur2Filter::kMaxPassRadius) {
    return false;
  }
  const GaussianReads g = gaussianReads(radius);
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
      toLevels(row, rowBytes, padded.data() + pad * 4);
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
      gaussianSpan(centre, firsts.data(), seconds.data(), g, rowBytes, work + size_t(y) * rowBytes);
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
        toLevels(work + size_t(row) * rowBytes, rowBytes, levels);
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
      gaussianSpan(levelsOf(y), firsts.data(), seconds.data(), g, rowBytes, pixels + size_t(y) * rowBytes);
    }
  }, 8);
  return true;
}

namespace {

// Deriche's fourth-order recursive Gaussian: a causal and an anticausal
// filter of four poles each whose sum is the Gaussian of sigma to a few
// parts in a thousand of its weight, whatever sigma, at a fixed cost per
// pixel. Both filters start as if the edge pixel went on for ever, as the
// clamped passes read past the edge.
struct RecursiveGaussian {
  float causal[4] = {};      // weights of x[n], x[n-1], x[n-2], x[n-3]
  float anticausal[4] = {};  // weights of x[n+1] .. x[n+4]
  float feedback[4] = {};    // of y[n -/+ 1] .. y[n -/+ 4], subtracted
  float causalGain = 0;      // each filter's output for a constant 1
  float anticausalGain = 0;
  float scale = 0;           // 1 / the kernel's whole weight
};

RecursiveGaussian recursiveGaussianFor(double sigma) {
  using C = std::complex<double>;
  const C alpha[2] = {{1.6797292232361107, 3.7348298269103580}, {-0.6802783501806897, -0.2598300478959625}};
  const C lambda[2] = {{1.7831906544515104, 0.6318113174569493}, {1.7228297663338028, 1.9969276832487770}};
  C pole[4], residue[4];
  for (int k = 0; k < 2; ++k) {
    pole[2 * k] = std::exp(-lambda[k] / sigma);
    pole[2 * k + 1] = std::conj(pole[2 * k]);
    residue[2 * k] = alpha[k];
    residue[2 * k + 1] = std::conj(alpha[k]);
  }
  // The denominator, the product of (1 - pole z^-1), and the numerator of
  // the sum of residue / (1 - pole z^-1) over that denominator.
  C denominator[5] = {1, 0, 0, 0, 0};
  for (const C& p : pole) {
    for (int j = 4; j >= 1; --j) denominator[j] -= p * denominator[j - 1];
  }
  C numerator[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    C product[4] = {1, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
      if (j == k) continue;
      for (int i = 3; i >= 1; --i) product[i] -= pole[j] * product[i - 1];
    }
    for (int i = 0; i < 4; ++i) numerator[i] += residue[k] * product[i];
  }
  RecursiveGaussian g;
  double n[4], d[4], m[4];
  for (int i = 0; i < 4; ++i) {
    n[i] = numerator[i].real();
    d[i] = denominator[i + 1].real();
  }
  // The mirror image without the centre tap: H(1/z) - h(0).
  for (int i = 0; i < 3; ++i) m[i] = n[i + 1] - d[i] * n[0];
  m[3] = -d[3] * n[0];
  const double poles = 1 + d[0] + d[1] + d[2] + d[3];
  const double causalGain = (n[0] + n[1] + n[2] + n[3]) / poles;
  const double anticausalGain = (m[0] + m[1] + m[2] + m[3]) / poles;
  for (int i = 0; i < 4; ++i) {
    g.causal[i] = float(n[i]);
    g.anticausal[i] = float(m[i]);
    g.feedback[i] = float(d[i]);
  }
  g.causalGain = float(causalGain);
  g.anticausalGain = float(anticausalGain);
  g.scale = float(1 / (causalGain + anticausalGain));
  return g;
}

// Eight lines of count pixels filtered together, each lane one channel of
// one line: line k starts at lines[k], its pixels `step` bytes apart. The
// result goes out transposed: pixel i of line k to out + i * outStride +
// k * 4, so eight lines' pixels at one position land side by side (a row of
// a band of eight rows becomes a strip of a column, and back). Lines past
// `count` of them are read (the caller repeats one) but never written.
// causal holds count x 32 floats of working room.
constexpr int kBandLines = 8;

struct BandLanes {
  Lanes8 v[4];  // bytes 0..7, 8..15, 16..23, 24..31 of the eight pixels
};

inline __attribute__((always_inline)) BandLanes bandPixels(const uint8_t* const* lines, size_t offset) {
  typedef uint8_t Bytes8 __attribute__((vector_size(8)));
  BandLanes lanes;
  for (int j = 0; j < 4; ++j) {
    uint32_t a, b;
    std::memcpy(&a, lines[2 * j] + offset, 4);
    std::memcpy(&b, lines[2 * j + 1] + offset, 4);
    const uint64_t pair = uint64_t(a) | (uint64_t(b) << 32);
    Bytes8 bytes;
    std::memcpy(&bytes, &pair, 8);
    lanes.v[j] = __builtin_convertvector(bytes, Lanes8);
  }
  return lanes;
}

// Moves a recursive filter's four inputs and outputs of one vector one step
// older, `in` and `out` becoming the newest.
inline void pushHistory(Lanes8 (&x)[4][4], Lanes8 (&y)[4][4], int j, Lanes8 in, Lanes8 out) {
  x[3][j] = x[2][j];
  x[2][j] = x[1][j];
  x[1][j] = x[0][j];
  x[0][j] = in;
  y[3][j] = y[2][j];
  y[2][j] = y[1][j];
  y[1][j] = y[0][j];
  y[0][j] = out;
}

void recursiveBandPlain(const RecursiveGaussian& g, const uint8_t* const* lines, int liveLines,
                                  size_t count, size_t step, uint8_t* out, size_t outStride, float* causal) {
  typedef uint8_t Bytes8 __attribute__((vector_size(8)));
  Lanes8 x[4][4], y[4][4];  // [age][vector]: x[n-1..n-4] / y[n-1..n-4], newest first
  {
    const BandLanes edge = bandPixels(lines, 0);
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        x[k][j] = edge.v[j];
        y[k][j] = edge.v[j] * g.causalGain;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const BandLanes in = bandPixels(lines, i * step);
    float* c = causal + i * 32;
    for (int j = 0; j < 4; ++j) {
      const Lanes8 v = g.causal[0] * in.v[j] + g.causal[1] * x[0][j] + g.causal[2] * x[1][j] +
                       g.causal[3] * x[2][j] - g.feedback[3] * y[3][j] - g.feedback[2] * y[2][j] -
                       g.feedback[1] * y[1][j] - g.feedback[0] * y[0][j];
      pushHistory(x, y, j, in.v[j], v);
      std::memcpy(c + j * 8, &v, sizeof v);
    }
  }
  {
    const BandLanes edge = bandPixels(lines, (count - 1) * step);
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        x[k][j] = edge.v[j];
        y[k][j] = edge.v[j] * g.anticausalGain;
      }
    }
  }
  for (size_t i = count; i-- > 0;) {
    const BandLanes in = bandPixels(lines, i * step);
    const float* c = causal + i * 32;
    alignas(32) uint8_t levels[32];
    for (int j = 0; j < 4; ++j) {
      // x[0] is x[n+1]: the anticausal filter leaves out the centre.
      const Lanes8 v = g.anticausal[0] * x[0][j] + g.anticausal[1] * x[1][j] + g.anticausal[2] * x[2][j] +
                       g.anticausal[3] * x[3][j] - g.feedback[3] * y[3][j] - g.feedback[2] * y[2][j] -
                       g.feedback[1] * y[1][j] - g.feedback[0] * y[0][j];
      pushHistory(x, y, j, in.v[j], v);
      Lanes8 sum;
      std::memcpy(&sum, c + j * 8, sizeof sum);
      Lanes8 rounded = (sum + v) * g.scale + 0.5f;
      rounded = rounded < 0.0f ? 0.0f : rounded;
      rounded = rounded > 255.0f ? 255.0f : rounded;
      const Bytes8 bytes = __builtin_convertvector(__builtin_convertvector(rounded, IntLanes8), Bytes8);
      std::memcpy(levels + j * 8, &bytes, 8);
    }
    uint8_t* o = out + i * outStride;
    if (liveLines == kBandLines) {
      std::memcpy(o, levels, 32);
    } else {
      std::memcpy(o, levels, size_t(liveLines) * 4);
    }
  }
}

#if defined(__x86_64__) && !FND_TSAN && !FND_ASAN
#define PX_RECURSIVE_AVX2 1
// recursiveBandPlain in AVX2 and FMA: the same sums, with the conversions
// to and from levels done eight lanes at a time (the plain form's compiler
// splits them into single lanes).
__attribute__((target("avx2,fma"))) inline __m256 bandVector(const uint8_t* const* lines, size_t offset, int j) {
  uint32_t a, b;
  std::memcpy(&a, lines[2 * j] + offset, 4);
  std::memcpy(&b, lines[2 * j + 1] + offset, 4);
  const __m128i pair = _mm_insert_epi32(_mm_cvtsi32_si128(int(a)), int(b), 1);
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(pair));
}

// The four histories of each filter sit in four slots that take turns
// (step i writes slot i % 4, over the value four steps old), so no step
// moves a value from one register to another; the steps are written out
// four at a time, one per slot.
#define PX_CAUSAL_STEP(S)                                                         \
  {                                                                               \
    constexpr int p1 = ((S) + 3) & 3, p2 = ((S) + 2) & 3, p3 = ((S) + 1) & 3;     \
    float* c = causal + i * 32;                                                   \
    for (int j = 0; j < 4; ++j) {                                                 \
      const __m256 xn = bandVector(lines, i * step, j);                           \
      __m256 v = _mm256_mul_ps(n0, xn);                                           \
      v = _mm256_fmadd_ps(n1, x[p1][j], v);                                       \
      v = _mm256_fmadd_ps(n2, x[p2][j], v);                                       \
      v = _mm256_fmadd_ps(n3, x[p3][j], v);                                       \
      v = _mm256_fnmadd_ps(d3, y[S][j], v);                                       \
      v = _mm256_fnmadd_ps(d2, y[p3][j], v);                                      \
      v = _mm256_fnmadd_ps(d1, y[p2][j], v);                                      \
      v = _mm256_fnmadd_ps(d0, y[p1][j], v);                                      \
      x[S][j] = xn;                                                               \
      y[S][j] = v;                                                                \
      _mm256_storeu_ps(c + j * 8, v);                                             \
    }                                                                             \
  }

// x[p1] is x[n+1]: the anticausal filter leaves out the centre. Truncated
// after adding a half, then held to 0..255 by the packs' saturation:
// roundedLevel's rounding.
#define PX_ANTICAUSAL_STEP(S)                                                                         \
  {                                                                                                   \
    constexpr int p1 = ((S) + 1) & 3, p2 = ((S) + 2) & 3, p3 = ((S) + 3) & 3;                         \
    const float* c = causal + i * 32;                                                                 \
    __m256i levels[4];                                                                                \
    for (int j = 0; j < 4; ++j) {                                                                     \
      __m256 v = _mm256_mul_ps(m0, x[p1][j]);                                                         \
      v = _mm256_fmadd_ps(m1, x[p2][j], v);                                                           \
      v = _mm256_fmadd_ps(m2, x[p3][j], v);                                                           \
      v = _mm256_fmadd_ps(m3, x[S][j], v);                                                            \
      v = _mm256_fnmadd_ps(d3, y[S][j], v);                                                           \
      v = _mm256_fnmadd_ps(d2, y[p3][j], v);                                                          \
      v = _mm256_fnmadd_ps(d1, y[p2][j], v);                                                          \
      v = _mm256_fnmadd_ps(d0, y[p1][j], v);                                                          \
      x[S][j] = bandVector(lines, i * step, j);                                                       \
      y[S][j] = v;                                                                                    \
      levels[j] = _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(c + j * 8), v), scale, half)); \
    }                                                                                                 \
    const __m256i bytes = _mm256_permutevar8x32_epi32(                                                \
        _mm256_packus_epi16(_mm256_packus_epi32(levels[0], levels[1]),                                \
                            _mm256_packus_epi32(levels[2], levels[3])),                               \
        order);                                                                                       \
    uint8_t* o = out + i * outStride;                                                               \
    if (liveLines == kBandLines) {                                                                    \
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);                                      \
    } else {                                                                                          \
      alignas(32) uint8_t spill[32];                                                                  \
      _mm256_store_si256(reinterpret_cast<__m256i*>(spill), bytes);                                   \
      std::memcpy(o, spill, size_t(liveLines) * 4);                                                   \
    }                                                                                                 \
  }

__attribute__((target("avx2,fma"))) void recursiveBandAVX2(const RecursiveGaussian& g, const uint8_t* const* lines,
                                                            int liveLines, size_t count, size_t step, uint8_t* out,
                                                            size_t outStride, float* causal) {
  __m256 x[4][4], y[4][4];  // [slot][vector]
  const __m256 n0 = _mm256_set1_ps(g.causal[0]), n1 = _mm256_set1_ps(g.causal[1]),
               n2 = _mm256_set1_ps(g.causal[2]), n3 = _mm256_set1_ps(g.causal[3]);
  const __m256 m0 = _mm256_set1_ps(g.anticausal[0]), m1 = _mm256_set1_ps(g.anticausal[1]),
               m2 = _mm256_set1_ps(g.anticausal[2]), m3 = _mm256_set1_ps(g.anticausal[3]);
  const __m256 d0 = _mm256_set1_ps(g.feedback[0]), d1 = _mm256_set1_ps(g.feedback[1]),
               d2 = _mm256_set1_ps(g.feedback[2]), d3 = _mm256_set1_ps(g.feedback[3]);
  for (int j = 0; j < 4; ++j) {
    const __m256 edge = bandVector(lines, 0, j);
    const __m256 start = _mm256_mul_ps(edge, _mm256_set1_ps(g.causalGain));
    for (int k = 0; k < 4; ++k) {
      x[k][j] = edge;
      y[k][j] = start;
    }
  }
  size_t i = 0;
  for (; i + 4 <= count; ++i) {
    PX_CAUSAL_STEP(0)
    ++i;
    PX_CAUSAL_STEP(1)
    ++i;
    PX_CAUSAL_STEP(2)
    ++i;
    PX_CAUSAL_STEP(3)
  }
  for (; i < count; ++i) {
    switch (i & 3) {
      case 0: PX_CAUSAL_STEP(0) break;
      case 1: PX_CAUSAL_STEP(1) break;
      case 2: PX_CAUSAL_STEP(2) break;
      default: PX_CAUSAL_STEP(3) break;
    }
  }
  for (int j = 0; j < 4; ++j) {
    const __m256 edge = bandVector(lines, (count - 1) * step, j);
    const __m256 start = _mm256_mul_ps(edge, _mm256_set1_ps(g.anticausalGain));
    for (int k = 0; k < 4; ++k) {
      x[k][j] = edge;
      y[k][j] = start;
    }
  }
  const __m256 scale = _mm256_set1_ps(g.scale);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Backwards: single steps until what is left is whole groups of four
  // (i = 3 mod 4 at each group's start), then the groups down to 0.
  i = count - 1;
  for (; (i & 3) != 3; --i) {
    switch (i & 3) {
      case 0: PX_ANTICAUSAL_STEP(0) break;
      case 1: PX_ANTICAUSAL_STEP(1) break;
      default: PX_ANTICAUSAL_STEP(2) break;
    }
    if (i == 0) return;
  }
  for (;; --i) {
    PX_ANTICAUSAL_STEP(3)
    --i;
    PX_ANTICAUSAL_STEP(2)
    --i;
    PX_ANTICAUSAL_STEP(1)
    --i;
    PX_ANTICAUSAL_STEP(0)
    if (i == 0) return;
  }
}
#undef PX_CAUSAL_STEP
#undef PX_ANTICAUSAL_STEP
#endif

void recursiveBand(const RecursiveGaussian& g, const uint8_t* const* lines, int liveLines, size_t count, size_t step,
                   uint8_t* out, size_t outStride, float* causal) {
#if defined(PX_RECURSIVE_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) return recursiveBandAVX2(g, lines, liveLines, count, step, out, outStride, causal);
#endif
  recursiveBandPlain(g, lines, liveLines, count, step, out, outStride, causal);
}

// One direction of the blur: every row of src (width x height) filtered
// along its length into dst, transposed (dst is height pixels wide and
// width high). Bands of eight rows go to whichever worker is free, so a
// worker slowed by the machine's other work holds up no fixed share.
void recursivePassTransposed(const RecursiveGaussian& g, const uint8_t* src, int32_t width, int32_t height,
                             uint8_t* dst, float* causalRoom) {
  const size_t rowBytes = size_t(width) * 4;
  const size_t outStride = size_t(height) * 4;
  const int64_t bands = (height + kBandLines - 1) / kBandLines;
  std::atomic<int64_t> next{0};
  const int workers = static_cast<int>(std::min<int64_t>(parallelWorkerCount(), bands));
  parallelBands(workers, [&](int64_t firstWorker, int64_t endWorker) {
    for (int64_t worker = firstWorker; worker < endWorker; ++worker) {
      float* causal = causalRoom + size_t(worker) * size_t(width) * 32;
      for (int64_t band; (band = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
        const int32_t y0 = static_cast<int32_t>(band * kBandLines);
        const int live = std::min(kBandLines, height - y0);
        const uint8_t* lines[kBandLines];
        for (int k = 0; k < kBandLines; ++k) lines[k] = src + size_t(y0 + std::min(k, live - 1)) * rowBytes;
        recursiveBand(g, lines, live, size_t(width), 4, dst + size_t(y0) * 4, outStride, causal);
      }
    }
  }, 1);
}

ScratchBuffer& recursiveCausalBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

}  // namespace

bool recursiveGaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius) {
  if (!pixels || width <= 0 || height <= 0 || radius < 1 || radius > PXGaussianBlur2Filter::kMaxPassRadius) {
    return false;
  }
  const RecursiveGaussian g = recursiveGaussianFor(radius / 3.0);
  const size_t rowBytes = size_t(width) * 4;
  uint8_t* work = gaussianWorkingBuffer().get(rowBytes * size_t(height));
  const size_t longer = size_t(std::max(width, height));
  auto* causal = reinterpret_cast<float*>(
      recursiveCausalBuffer().get(size_t(parallelWorkerCount()) * longer * 32 * sizeof(float)));
  if (!work || !causal) return false;
  // Along rows into the working buffer, transposed, then along its rows
  // (the picture's columns) back, transposed again: both passes read and
  // write whole runs of memory, and each is rounded to levels, as the two
  // passes are.
  recursivePassTransposed(g, pixels, width, height, work, causal);
  recursivePassTransposed(g, work, height, width, pixels, causal);
  return true;
}

namespace {

// The passes' kernel in fixed point: the Gaussian of sigma radius / 3 over
// the taps -radius..radius, renormalised, each weight in units of 2^-15 and
// the centre taking what rounding left, so they add up to exactly 1.
struct FixedKernel {
  int32_t radius = 0;
  std::array<int16_t, PXGaussianBlur2Filter::kMaxPassRadius + 1> weights{};  // [0] the centre
};

[[maybe_unused]] FixedKernel fixedKernelFor(int32_t radius) {  // the sanitizer builds leave out its vector users
  FixedKernel kernel;
  kernel.radius = radius;
  const double sigma = radius / 3.0;
  std::array<double, PXGaussianBlur2Filter::kMaxPassRadius + 1> w{};
  double total = 0;
  for (int32_t k = 0; k <= radius; ++k) {
    w[size_t(k)] = std::exp(-double(k) * k / (2 * sigma * sigma));
    total += k == 0 ? w[0] : 2 * w[size_t(k)];
  }
  int32_t sides = 0;
  for (int32_t k = 1; k <= radius; ++k) {
    kernel.weights[size_t(k)] = static_cast<int16_t>(std::lround(w[size_t(k)] / total * 32768));
    sides += 2 * kernel.weights[size_t(k)];
  }
  kernel.weights[0] = static_cast<int16_t>(32768 - sides);
  return kernel;
}

#if defined(PX_RECURSIVE_AVX2)
// Levels are carried as level x 64 in 16-bit lanes (a pair of taps added
// before its weight stays below 2^15); each product is rounded by mulhrs,
// (a w + 2^14) >> 15, which costs at most a 128th of a level a tap.
__attribute__((target("avx2"))) inline __m256i fixedLevels(__m128i bytes) {
  return _mm256_slli_epi16(_mm256_cvtepu8_epi16(bytes), 6);
}

__attribute__((target("avx2"))) inline __m128i fixedToBytes(__m256i sum) {
  const __m256i levels = _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(32)), 6);
  const __m256i packed = _mm256_packus_epi16(levels, levels);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// Rows [begin, end) of src along their length into dst.
__attribute__((target("avx2"))) void fixedRows(const FixedKernel& kernel, const uint8_t* src, uint8_t* dst,
                                               int32_t width, int64_t begin, int64_t end, int16_t* padded) {
  const int32_t r = kernel.radius;
  const size_t rowValues = size_t(width) * 4;
  // Room for r pixels each side and a block of 16 values past the end.
  for (int64_t y = begin; y < end; ++y) {
    const uint8_t* row = src + size_t(y) * rowValues;
    int16_t* centre = padded + size_t(r) * 4;
    size_t i = 0;
    for (; i + 16 <= rowValues; i += 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(centre + i),
                          fixedLevels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i))));
    }
    for (; i < rowValues; ++i) centre[i] = int16_t(row[i] << 6);
    for (int32_t k = 1; k <= r + 4; ++k) {
      for (size_t c = 0; c < 4; ++c) {
        if (k <= r) padded[size_t(r - k) * 4 + c] = centre[c];
        centre[rowValues + size_t(k - 1) * 4 + c] = centre[rowValues - 4 + c];
      }
    }
    uint8_t* out = dst + size_t(y) * rowValues;
    const __m256i w0 = _mm256_set1_epi16(kernel.weights[0]);
    for (size_t x = 0; x < rowValues; x += 16) {
      const int16_t* p = centre + x;
      __m256i sum = _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), w0);
      for (int32_t k = 1; k <= r; ++k) {
        const __m256i pair = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * 4)),
                                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - k * 4)));
        sum = _mm256_add_epi16(sum, _mm256_mulhrs_epi16(pair, _mm256_set1_epi16(kernel.weights[size_t(k)])));
      }
      const __m128i bytes = fixedToBytes(sum);
      if (x + 16 <= rowValues) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
      } else {
        alignas(16) uint8_t spill[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(spill), bytes);
        std::memcpy(out + x, spill, rowValues - x);
      }
    }
  }
}

__attribute__((target("avx2"))) inline __m256i widened(const uint8_t* bytes) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Rows [begin, end) of dst, each the weighted rows of src around it (the
// edge rows repeated past the ends).
__attribute__((target("avx2"))) void fixedColumns(const FixedKernel& kernel, const uint8_t* src, uint8_t* dst,
                                                  int32_t width, int32_t height, int64_t begin, int64_t end) {
  const int32_t r = kernel.radius;
  const size_t rowValues = size_t(width) * 4;
  const __m256i w0 = _mm256_set1_epi16(kernel.weights[0]);
  std::array<const uint8_t*, 2 * PXGaussianBlur2Filter::kMaxPassRadius + 1> rows{};
  for (int64_t y = begin; y < end; ++y) {
    for (int32_t k = -r; k <= r; ++k) {
      rows[size_t(k + r)] = src + size_t(std::clamp<int64_t>(y + k, 0, height - 1)) * rowValues;
    }
    uint8_t* out = dst + size_t(y) * rowValues;
    for (size_t x = 0; x < rowValues; x += 16) {
      // The last block of a row whose length is no multiple of 16 is moved
      // back to end at the row's end (it overlaps the block before).
      const size_t at = x + 16 <= rowValues ? x : (rowValues >= 16 ? rowValues - 16 : SIZE_MAX);
      if (at == SIZE_MAX) {
        // A row narrower than one block: its values one by one.
        for (size_t v = 0; v < rowValues; ++v) {
          int32_t sum = (rows[size_t(r)][v] * kernel.weights[0] * 64 + 16384) >> 15;
          for (int32_t k = 1; k <= r; ++k) {
            const int32_t pair = (rows[size_t(r + k)][v] + rows[size_t(r - k)][v]) * 64;
            sum += (pair * kernel.weights[size_t(k)] + 16384) >> 15;
          }
          out[v] = uint8_t(std::clamp((sum + 32) >> 6, 0, 255));
        }
        break;
      }
      __m256i sum = _mm256_mulhrs_epi16(_mm256_slli_epi16(widened(rows[size_t(r)] + at), 6), w0);
      for (int32_t k = 1; k <= r; ++k) {
        const __m256i pair =
            _mm256_slli_epi16(_mm256_add_epi16(widened(rows[size_t(r + k)] + at), widened(rows[size_t(r - k)] + at)), 6);
        sum = _mm256_add_epi16(sum, _mm256_mulhrs_epi16(pair, _mm256_set1_epi16(kernel.weights[size_t(k)])));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), fixedToBytes(sum));
    }
  }
}
#endif

[[maybe_unused]] ScratchBuffer& fixedRowBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

}  // namespace

bool fixedPointGaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius) {
  if (!pixels || width <= 0 || height <= 0 || radius < 1 || radius > PXGaussianBlur2Filter::kMaxPassRadius) {
    return false;
  }
#if defined(PX_RECURSIVE_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!avx2) return gaussianBlurPixels(pixels, width, height, radius);
  const FixedKernel kernel = fixedKernelFor(radius);
  const size_t rowValues = size_t(width) * 4;
  uint8_t* work = gaussianWorkingBuffer().get(rowValues * size_t(height));
  const size_t paddedValues = rowValues + size_t(radius + 4) * 8 + 16;
  auto* padded = reinterpret_cast<int16_t*>(
      fixedRowBuffer().get(size_t(parallelWorkerCount()) * paddedValues * sizeof(int16_t)));
  if (!work || !padded) return false;
  // Bands of rows go to whichever worker is free.
  const auto inBands = [&](int64_t rows, int64_t perBand, const std::function<void(int64_t, int64_t, int64_t)>& fn) {
    const int64_t bands = (rows + perBand - 1) / perBand;
    std::atomic<int64_t> next{0};
    parallelBands(std::min<int64_t>(parallelWorkerCount(), bands), [&](int64_t firstWorker, int64_t endWorker) {
      for (int64_t worker = firstWorker; worker < endWorker; ++worker) {
        for (int64_t band; (band = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
          fn(worker, band * perBand, std::min(rows, (band + 1) * perBand));
        }
      }
    }, 1);
  };
  inBands(height, 16, [&](int64_t worker, int64_t begin, int64_t end) {
    fixedRows(kernel, pixels, work, width, begin, end, padded + size_t(worker) * paddedValues);
  });
  inBands(height, 16, [&](int64_t, int64_t begin, int64_t end) {
    fixedColumns(kernel, work, pixels, width, height, begin, end);
  });
  return true;
#else
  return gaussianBlurPixels(pixels, width, height, radius);
#endif
}

namespace {

// Bands finished in any order, and the mark of the rows finished from the
// top without a gap.
class FinishedBands {
 public:
  FinishedBands(int64_t bands, int64_t rowsPerBand, int64_t height)
      : done_(size_t(bands), 0), rowsPerBand_(rowsPerBand), height_(height) {}
  void finish(int64_t band) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[size_t(band)] = 1;
    while (prefix_ < int64_t(done_.size()) && done_[size_t(prefix_)]) ++prefix_;
    mark.advanceTo(std::min(height_, prefix_ * rowsPerBand_));
  }
  RowMark mark;

 private:
  std::mutex mutex_;
  std::vector<uint8_t> done_;
  int64_t prefix_ = 0;
  int64_t rowsPerBand_, height_;
};

}  // namespace

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::pipelinedFixedPointBlur(const std::shared_ptr<PXTexture>& texture,
                                                                          int32_t radius) {
#if defined(PX_RECURSIVE_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const int workers = parallelWorkerCount();
  if (!avx2 || workers < 2 || !texture || texture->texture() == 0 || radius < 1 ||
      radius > PXGaussianBlur2Filter::kMaxPassRadius) {
    return nullptr;
  }
  const auto width = static_cast<int32_t>(texture->size().width);
  const auto height = static_cast<int32_t>(texture->size().height);
  const size_t rowValues = size_t(width) * 4;
  const size_t bytes = rowValues * size_t(height);
  uint8_t* pixels = cpuBranchImageBuffer().get(bytes);
  uint8_t* work = gaussianWorkingBuffer().get(bytes);
  const size_t paddedValues = rowValues + size_t(radius + 4) * 8 + 16;
  auto* padded = reinterpret_cast<int16_t*>(fixedRowBuffer().get(size_t(workers) * paddedValues * sizeof(int16_t)));
  if (!pixels || !work || !padded) return nullptr;
  // Read in strips of about a megabyte; the first tells whether the
  // framebuffer can take the texture at all.
  const int32_t stripRows = std::min(height, std::max<int32_t>(16, int32_t((size_t{1} << 20) / rowValues)));
  if (!gl::readTexturePixelRows(texture->texture(), width, 0, std::min(stripRows, height), pixels)) return nullptr;
  auto result = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      texture->size(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  if (!result || result->texture() == 0) return nullptr;  // logged by PXTexture

  const FixedKernel kernel = fixedKernelFor(radius);
  constexpr int64_t kRowsPerBand = 16;
  const int64_t bands = (height + kRowsPerBand - 1) / kRowsPerBand;
  RowMark read;
  read.advanceTo(std::min(stripRows, height));
  FinishedBands alongRows(bands, kRowsPerBand, height), alongColumns(bands, kRowsPerBand, height);
  std::atomic<int64_t> nextRowBand{0}, nextColumnBand{0};
  // The calling thread (band 0, where the context is current) reads the
  // strips and then uploads the finished rows; the others blur, every band
  // along rows as soon as its rows are read, then every band down the
  // columns as soon as the rows it reaches are blurred along.
  parallelBands(workers, [&](int64_t firstWorker, int64_t endWorker) {
    for (int64_t worker = firstWorker; worker < endWorker; ++worker) {
      if (worker == 0) {
        for (int32_t row = stripRows; row < height; row += stripRows) {
          const int32_t rows = std::min(stripRows, height - row);
          gl::readTexturePixelRows(texture->texture(), width, row, rows, pixels + size_t(row) * rowValues);
          read.advanceTo(row + rows);
        }
        for (int64_t uploaded = 0; uploaded < height;) {
          alongColumns.mark.waitFor(uploaded + 1);
          const int64_t ready = alongColumns.mark.rows();
          result->replaceRows(int(uploaded), int(ready - uploaded), pixels + size_t(uploaded) * rowValues);
          uploaded = ready;
        }
        continue;
      }
      int16_t* rowRoom = padded + size_t(worker) * paddedValues;
      for (int64_t band; (band = nextRowBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
        const int64_t end = std::min<int64_t>(height, (band + 1) * kRowsPerBand);
        read.waitFor(end);
        fixedRows(kernel, pixels, work, width, band * kRowsPerBand, end, rowRoom);
        alongRows.finish(band);
      }
      for (int64_t band; (band = nextColumnBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
        const int64_t end = std::min<int64_t>(height, (band + 1) * kRowsPerBand);
        alongRows.mark.waitFor(std::min<int64_t>(height, end + radius));
        fixedColumns(kernel, work, pixels, width, height, band * kRowsPerBand, end);
        alongColumns.finish(band);
      }
    }
  }, 1);
  return result;
#else
  (void)texture;
  (void)radius;
  return nullptr;
#endif
}

bool blurPixelsByTheRule(uint8_t* pixels, int32_t width, int32_t height, int32_t radius, int32_t threshold) {
  if (radius < 1) return true;
  if (!blurRunsOnCPU(radius, threshold)) return gaussianBlurPixels(pixels, width, height, radius);
  stackBlurMatchingGaussian(radius)(pixels, width, height);
  return true;
}

std::shared_ptr<PXTexture> blurredTextureOnCPUOf(const std::shared_ptr<PXTexture>& texture, int32_t radius) {
  if (radius < 1) return texture;
  bool blurred = false;
  auto result = cpuBlurredTextureOf(texture, [&](uint8_t* pixels, int32_t width, int32_t height) {
    blurred = blurPixelsByTheRule(pixels, width, height, radius);
  });
  return blurred ? result : nullptr;
}

// Both textures are read at the output pixel's own texel only, so both are
// sampled nearest (the same bytes, at a fraction of the software
// rasteriser's cost of linear filtering).
std::shared_ptr<PXTexture> drawAgainstBlur(GLuint program, const PXTexture& input, const PXTexture& blur,
                                           const PXFilterPassUniforms& setUniforms) {
  PXScopedNearestSampling nearestBlur(blur, input.size());
  return drawFilterPass(input, program, input.size(), [&](GLuint p) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(p, "texBlur", blur, 1);
    setUniforms(p);
  }, PXFilterPassSampling::PerPixel);
}

std::span<const PXFilterDescriptor> blurFilterDescriptors() { return kBlurFilters; }
