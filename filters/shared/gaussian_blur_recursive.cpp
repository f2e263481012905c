// The Gaussian blur family's recursive (Deriche) CPU form, eight lines at a
// time (recursiveGaussianBlurPixels; the family: gaussian_blur.h, its CPU
// forms: gaussian_blur_cpu.h).

#include "filters/shared/gaussian_blur_cpu.h"

#include <algorithm>
#include <atomic>
#include <complex>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/cpu_parallel.h"
#include "filters/shared/gaussian_blur.h"
#include "platform/foundation/sanitizers.h"

namespace gaussian_blur_recursive {
namespace {

// Eight-lane values only pass into helpers inlined into their callers
// (always, even unoptimised); the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Lanes8 __attribute__((vector_size(32)));
typedef int32_t IntLanes8 __attribute__((vector_size(32)));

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
}  // namespace gaussian_blur_recursive

bool recursiveGaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius) {
  if (!pixels || width <= 0 || height <= 0 || radius < 1 || radius > PXGaussianBlur2Filter::kMaxPassRadius) {
    return false;
  }
  const gaussian_blur_recursive::RecursiveGaussian g = gaussian_blur_recursive::recursiveGaussianFor(radius / 3.0);
  const size_t rowBytes = size_t(width) * 4;
  uint8_t* work = gaussianWorkingBuffer().get(rowBytes * size_t(height));
  const size_t longer = size_t(std::max(width, height));
  auto* causal = reinterpret_cast<float*>(gaussian_blur_recursive::recursiveCausalBuffer().get(
      size_t(parallelWorkerCount()) * longer * 32 * sizeof(float)));
  if (!work || !causal) return false;
  // Along rows into the working buffer, transposed, then along its rows
  // (the picture's columns) back, transposed again: both passes read and
  // write whole runs of memory, and each is rounded to levels, as the two
  // passes are.
  gaussian_blur_recursive::recursivePassTransposed(g, pixels, width, height, work, causal);
  gaussian_blur_recursive::recursivePassTransposed(g, work, height, width, pixels, causal);
  return true;
}
