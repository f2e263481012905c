// The Gaussian blur family's 16-bit fixed-point CPU form and its pipelined
// run beside the read-back and the upload (fixedPointGaussianBlurPixels,
// PXGaussianBlur2Filter::pipelinedFixedPointBlur; the family:
// gaussian_blur.h, its CPU forms: gaussian_blur_cpu.h).

#include "filters/shared/gaussian_blur_cpu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/cpu_parallel.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "filters/shared/gaussian_blur.h"
#include "platform/foundation/sanitizers.h"
#include "platform/gl/gl.h"
#include "platform/gl/target.h"

// The AVX2 kernels, where the compiler may emit them and the sanitizers do not look.
#if defined(__x86_64__) && !FND_TSAN && !FND_ASAN
#define PX_FIXED_POINT_AVX2 1
#endif

namespace gaussian_blur_fixed_point {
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

#if defined(PX_FIXED_POINT_AVX2)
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
}  // namespace gaussian_blur_fixed_point

bool fixedPointGaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius) {
  if (!pixels || width <= 0 || height <= 0 || radius < 1 || radius > PXGaussianBlur2Filter::kMaxPassRadius) {
    return false;
  }
#if defined(PX_FIXED_POINT_AVX2)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!avx2) return gaussianBlurPixels(pixels, width, height, radius);
  const gaussian_blur_fixed_point::FixedKernel kernel = gaussian_blur_fixed_point::fixedKernelFor(radius);
  const size_t rowValues = size_t(width) * 4;
  uint8_t* work = gaussianWorkingBuffer().get(rowValues * size_t(height));
  const size_t paddedValues = rowValues + size_t(radius + 4) * 8 + 16;
  auto* padded = reinterpret_cast<int16_t*>(
      gaussian_blur_fixed_point::fixedRowBuffer().get(size_t(parallelWorkerCount()) * paddedValues * sizeof(int16_t)));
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
    gaussian_blur_fixed_point::fixedRows(kernel, pixels, work, width, begin, end, padded + size_t(worker) * paddedValues);
  });
  inBands(height, 16, [&](int64_t, int64_t begin, int64_t end) {
    gaussian_blur_fixed_point::fixedColumns(kernel, work, pixels, width, height, begin, end);
  });
  return true;
#else
  return gaussianBlurPixels(pixels, width, height, radius);
#endif
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::pipelinedFixedPointBlur(const std::shared_ptr<PXTexture>& texture,
                                                                          int32_t radius) {
#if defined(PX_FIXED_POINT_AVX2)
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
  auto* padded = reinterpret_cast<int16_t*>(
      gaussian_blur_fixed_point::fixedRowBuffer().get(size_t(workers) * paddedValues * sizeof(int16_t)));
  if (!pixels || !work || !padded) return nullptr;
  // Read in strips of about a megabyte; the first tells whether the
  // framebuffer can take the texture at all.
  const int32_t stripRows = std::min(height, std::max<int32_t>(16, int32_t((size_t{1} << 20) / rowValues)));
  if (!gl::readTexturePixelRows(texture->texture(), width, 0, std::min(stripRows, height), pixels)) return nullptr;
  auto result = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      texture->size(), GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, GL_CLAMP_TO_EDGE);
  if (!result || result->texture() == 0) return nullptr;  // logged by PXTexture

  const gaussian_blur_fixed_point::FixedKernel kernel = gaussian_blur_fixed_point::fixedKernelFor(radius);
  constexpr int64_t kRowsPerBand = 16;
  const int64_t bands = (height + kRowsPerBand - 1) / kRowsPerBand;
  RowMark read;
  read.advanceTo(std::min(stripRows, height));
  gaussian_blur_fixed_point::FinishedBands alongRows(bands, kRowsPerBand, height),
      alongColumns(bands, kRowsPerBand, height);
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
        gaussian_blur_fixed_point::fixedRows(kernel, pixels, work, width, band * kRowsPerBand, end, rowRoom);
        alongRows.finish(band);
      }
      for (int64_t band; (band = nextColumnBand.fetch_add(1, std::memory_order_relaxed)) < bands;) {
        const int64_t end = std::min<int64_t>(height, (band + 1) * kRowsPerBand);
        alongRows.mark.waitFor(std::min<int64_t>(height, end + radius));
        gaussian_blur_fixed_point::fixedColumns(kernel, work, pixels, width, height, band * kRowsPerBand, end);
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
