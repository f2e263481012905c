#pragma once
// Point steps on the CPU. On a software rasteriser a full-size pass of a
// point program costs far more than reading the picture back and working
// it on every core, so a large picture's point steps run here when every
// one of them has a form on the CPU (PXPointStep::eachChannel or pixels).
//
// A step that maps each channel by its own level becomes three byte
// tables, drawn through its own program over the 256 byte levels: the same
// bytes its pass gives any picture; consecutive such steps compose into one
// set, for one table read per byte. Steps that mix the channels run their
// own per-pixel code between the tables, in the passes' arithmetic (below),
// each result rounded to its byte level as a pass of its own writes it. So
// the CPU gives the bytes of the steps drawn one by one (a fused program
// rounds between its steps within a level of those). Every band of rows
// goes through all the steps while it is in the cache.
//
// Alpha is kept, as every point program keeps it. The work needs a context
// of the share group current on the calling thread (for the tables and the
// read-back); the pixel work runs on every core.

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/filter.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

class PXImageWrapper;
class PXTexture;
struct PXPointRun;

// Point steps run on the CPU on pictures of at least this many pixels; a
// smaller picture (a preview, a thumbnail) keeps its texture, where a pass
// costs little and a read-back would cost more. The lone table steps
// (filters/lut/lookup.h) follow the same threshold.
inline constexpr double kPointStepsCPUMinimumPixels = 2'000'000;
double pointStepsCPUMinimumPixels();
// For tests: the threshold in force from now on.
void setPointStepsCPUMinimumPixels(double pixels);
bool pointStepsRunOnCPU(gfx::Size size);

// The steps made ready for the CPU: their tables drawn, their pixel code
// taken. nullopt when a step that changes the image has no form on the CPU
// or a table cannot be drawn.
class PXPointStepsOnCPU {
 public:
  static std::optional<PXPointStepsOnCPU> of(std::span<const PXPointStep> steps);

  // Whether any step changes the image.
  bool changesAnything() const { return !stages_.empty(); }
  // The steps over `count` RGBA pixels in place, one thread.
  void apply(uint8_t* rgba, size_t count) const;

 private:
  // A step's code for the pixels, or (without one) the red, green and
  // blue tables of a run of steps.
  struct Stage {
    std::function<void(uint8_t*, size_t)> pixels;
    std::array<std::array<uint8_t, 256>, 3> tables;
  };
  std::vector<Stage> stages_;
};

// Each pixel's red, green and blue through their tables, alpha kept, in
// place over `count` RGBA pixels.
void PXMapChannels(uint8_t* rgba, size_t count, const uint8_t* red, const uint8_t* green, const uint8_t* blue);

// The texture (width x height, RGBA) read into `out` in strips while every
// core runs `work` over the bands of rows already read. The calling
// thread's context must be current; it reads, and so do a few workers at
// once through helper contexts of its share group (gl::HelperContextScope).
// False, `out` undefined, when a strip cannot be read.
bool PXReadTextureWorkingBands(unsigned texture, int width, int height, uint8_t* out,
                               const std::function<void(uint8_t* rows, int64_t count)>& work);

// `work` over every band of the image's pixels (RGBA, `count` pixels from
// `rgba`, rows packed), in place on every core; the image is left in
// pixel-buffer form and its pixels returned. A texture is read back into a
// pooled buffer in strips with the bands already read worked meanwhile, so
// the work hides behind the read-back. nullptr when the image has no pixels.
uint8_t* PXWorkPixelsInBands(PXImageWrapper& image, const std::function<void(uint8_t* rgba, size_t count)>& work);

// The run over its input read back in strips, into `out` (the input's
// width x height x 4 bytes, RGBA, first row first): each strip is worked on
// while the next is read. With `imageStorage` each band is then converted
// to the premultiplied storage of gfx::Image, still in the cache. False,
// `out` undefined, when a step has no form on the CPU or the input cannot
// be read.
bool drawPointRunOnCPU(const PXPointRun& run, uint8_t* out, bool imageStorage = false);
// The run's result as an image (premultiplied, as a pass's read-back
// gives it): drawPointRunOnCPU straight into the image's own storage.
// nullptr where that returns false.
std::shared_ptr<gfx::Image> imageOfPointRunOnCPU(const PXPointRun& run);

// The centre texels of the image (one or two on each side, as the side is
// odd or even) as a small texture: what a sample at its centre reads, for a
// step that measures its input there. nullptr when it cannot be made.
std::shared_ptr<PXTexture> PXCentreTexelsOf(PXImageWrapper& image);

// The arithmetic of the passes, as the software rasteriser does it, so that
// a step's code on the CPU gives its pass's bytes: a byte level reads as
// l / 255 cut to a half float (toward zero), a program of medium precision
// works in half floats (every product and sum rounded to one), one of high
// precision in floats, and a value is written as its nearest byte level.

// The half float nearest to x (ties to even), as a float.
inline float PXHalfOf(float x) {
  uint32_t bits = std::bit_cast<uint32_t>(x);
  if ((bits & 0x7FFFFFFFu) < 0x38800000u) {
    // Below 2^-14 half floats step by 2^-24: the step of a float in [0.5, 1).
    const float shift = std::copysign(0.5f, x);
    return (x + shift) - shift;
  }
  bits += 0x0FFFu + ((bits >> 13) & 1u);
  return std::bit_cast<float>(bits & ~0x1FFFu);
}

// The same eight values at a time (GCC's vector extensions: AVX2 in the row
// functions' AVX2 copies, two SSE halves otherwise). Always inlined, so no
// vector crosses a call and the note on the ABI of passing one is off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using PXFloats8 = float __attribute__((vector_size(32)));
using PXInts8 = int32_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline PXFloats8 PXHalfOf(PXFloats8 x) {
  const auto bits = std::bit_cast<PXInts8>(x);
  const PXInts8 small = (bits & 0x7FFFFFFF) < 0x38800000;
  const PXInts8 signedHalf = (bits & int32_t(0x80000000u)) | 0x3F000000;  // +-0.5
  const auto shift = std::bit_cast<PXFloats8>(signedHalf);
  const PXFloats8 subnormal = (x + shift) - shift;
  const PXInts8 normal = (bits + 0x0FFF + ((bits >> 13) & 1)) & ~0x1FFF;
  return std::bit_cast<PXFloats8>((small & std::bit_cast<PXInts8>(subnormal)) | (~small & normal));
}

// Byte levels (0 to 255 in each lane) as a pass reads them: half floats
// keep 10 of a float's 23 mantissa bits.
[[gnu::always_inline]] inline PXFloats8 PXLevelValuesOf(PXInts8 levels) {
  const PXFloats8 values = __builtin_convertvector(levels, PXFloats8) / 255.0f;
  return std::bit_cast<PXFloats8>(std::bit_cast<PXInts8>(values) & ~0x1FFF);
}

// The byte levels a pass writes: clamped to 0..1, the nearest level (ties
// to even: adding 1.5 x 2^23 leaves the nearest whole number).
[[gnu::always_inline]] inline PXInts8 PXLevelsOf(PXFloats8 value) {
  const PXFloats8 zero = {}, one = zero + 1.0f;
  value = value > zero ? value : zero;
  value = value < one ? value : one;
  constexpr float kRound = 12582912.0f;
  return __builtin_convertvector((value * 255.0f + kRound) - kRound, PXInts8);
}
#pragma GCC diagnostic pop
