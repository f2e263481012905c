#include "filters/effect/lens_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/filter_descriptor.h"
#include "engine/cpu_parallel.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "filters/shared/stack_blur.h"
#include "filters/shared/map_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

constexpr double kLensReferenceWidth = 640;
constexpr float kTwoPi = 6.28318530718f;

struct Ring {
  int32_t points;
  float radius;
};
constexpr Ring kLensRings[] = {{8, 2.25f}, {16, 4.5f}, {20, 6.75f}, {26, 9.0f}};
constexpr Ring kDilationRings[] = {{5, 3.0f}, {10, 6.0f}, {20, 9.0f}};

// a_i from `start` steps on, the step in single precision added point by point.
void ringPoints(PXOffset* points, gfx::Point center, float radius, int32_t count, gfx::Size scale, float start) {
  const float step = kTwoPi / float(count);
  float angle = step * start;
  for (int32_t i = 0; i < count; ++i) {
    points[i] = {float((radius * std::sin(angle) + float(center.x)) * float(scale.width)),
                 float((radius * std::cos(angle) + float(center.y)) * float(scale.height))};
    angle += step;
  }
}

void setOffsets(GLuint program, const PXOffset* offsets, int32_t count) {
  PXUniforms(program).setInt("sampleCount", count);
  PXUniforms(program).setVec2("offsets", &offsets[0].x, count);
}

// Ring passes cost a fixed number of taps per pixel, which at 12 megapixels
// is seconds. Where the ring unit is several pixels the rings are drawn on
// the picture reduced by a power of two k that brings the unit near one
// pixel, and the result is stretched back (reducedCompose): the blur or the
// grown highlights are far wider than k, so the look holds. Units below 1.5
// pixels (every preview) keep the full size.
constexpr int32_t kMaxReduction = 16;

int32_t reductionFor(double unit, gfx::Size size) {
  if (!(unit >= 1.5)) return 1;
  int32_t k = 1 << std::clamp(static_cast<int>(std::lround(std::log2(unit))), 0, 4);
  k = std::min(k, kMaxReduction);
  while (k > 1 && (size.width / k < 8 || size.height / k < 8)) k /= 2;
  return k;
}

// Halved k - 1 times over: 2 x 2 means, or (brightest) the brightest of the
// four, so a dilation still finds every highlight.
std::shared_ptr<PXTexture> reducedBy(const std::shared_ptr<PXTexture>& texture, int32_t k, bool brightest) {
  const GLuint program = brightest ? PXShaderManager::instance().getProgramVS_FS("dilation", "dilation")
                                   : filterPassProgram("base");
  if (program == 0) return nullptr;
  std::shared_ptr<PXTexture> result = texture;
  for (int32_t step = 1; step < k && result; step *= 2) {
    const gfx::Size from = result->size();
    const gfx::Size to{std::max(1.0, std::round(from.width / 2)), std::max(1.0, std::round(from.height / 2))};
    const float dx = float(0.5 / from.width), dy = float(0.5 / from.height);
    const PXOffset corners[4] = {{-dx, -dy}, {dx, -dy}, {-dx, dy}, {dx, dy}};
    result = drawFilterPass(*result, program, to, [&](GLuint p) {
      if (brightest) setOffsets(p, corners, 4);
    });
  }
  return result;
}

enum ComposeMode : int32_t { kStretched = 0, kMixedByMap = 1, kBrighter = 2 };

std::shared_ptr<PXTexture> composeReduced(const std::shared_ptr<PXTexture>& full,
                                          const std::shared_ptr<PXTexture>& reduced, gfx::Size size,
                                          ComposeMode mode, const std::shared_ptr<PXTexture>& blurMap, float gain) {
  if (!full || !reduced) return nullptr;
  const GLuint program = filterPassProgram("reducedCompose");
  if (program == 0) return nullptr;
  return drawFilterPass(*full, program, size, [&](GLuint p) {
    PXRenderTarget::bindSampler_texName_texture_texUnit(p, "texReduced", *reduced, 1);
    if (blurMap) PXRenderTarget::bindSampler_texName_texture_texUnit(p, "blurMap", *blurMap, 2);
    PXUniforms(p).setInt("mode", mode);
    PXUniforms(p).set("blurGain", gain);
  });
}

// ---------------------------------------------------------------- rings on the CPU

// The ring programs read 35 or 70 linear-filtered taps per pixel, which a
// software rasteriser pays in full for every tap. On the CPU the taps at
// fixed offsets run eight pixels at a time: the picture is held as planes of
// floats with a margin of edge copies (what clamp-to-edge reads), so a tap
// is four loads and a bilinear mix per plane, and every core takes a band
// of rows. The map-driven rings, whose taps move with each pixel's strength,
// read pixels at full strength as a block and the others one by one.
// Eight-float values only ever pass between functions that are inlined into
// the row functions (always, even unoptimised): a call between a clone for
// one instruction set and a helper built for another would hand them over
// in different registers. So the ABI note about them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#define PX_LANES_INLINE inline __attribute__((always_inline))
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));

constexpr float kLumaR = 0.299f, kLumaG = 0.587f, kLumaB = 0.114f;
constexpr int32_t kLanes = 8;

static_assert(PXLensBlur2Filter::kPower == 10.0f, "the highlight weight is written out for a power of 10");

// 1 + 10 luma^10: what makes highlights dominate a lens disc.
template <class T>
PX_LANES_INLINE T highlightWeight(T luma) {
  const T l2 = luma * luma, l4 = l2 * l2, l8 = l4 * l4;
  return 1.0f + 10.0f * l8 * l2;
}

// Offsets (texture coordinates of a w x h texture) as pixel offsets, and the
// margin that keeps every tap inside the padded picture; empty when an
// offset is not a number. A tap further out than the picture is wide or
// high reads edge copies only, as does the same tap held just outside it, so
// the offsets are held there: the margin never outgrows the picture.
std::vector<PXOffset> pixelOffsets(const PXOffset* offsets, int32_t count, int32_t width, int32_t height,
                                   int32_t& margin) {
  std::vector<PXOffset> result(static_cast<size_t>(count));
  const float limit = float(std::max(width, height) + 2);
  float reach = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float x = offsets[i].x * float(width), y = offsets[i].y * float(height);
    if (!std::isfinite(x) || !std::isfinite(y)) return {};
    result[size_t(i)] = {std::clamp(x, -limit, limit), std::clamp(y, -limit, limit)};
    reach = std::max({reach, std::abs(result[size_t(i)].x), std::abs(result[size_t(i)].y)});
  }
  margin = int32_t(std::ceil(reach)) + 2;
  return result;
}

// The picture as four planes (R, G, B, A) of levels 0..255 with `margin`
// pixels of edge copies around it, and kLanes more on the right so a block
// of eight pixels never reads past a row; on request also as four-float
// texels (one load per corner for taps read one pixel at a time).
class PaddedPlanes {
 public:
  bool fill(const uint8_t* pixels, int32_t width, int32_t height, int32_t margin, bool withTexels = false) {
    margin_ = margin;
    stride_ = size_t(width) + 2 * size_t(margin) + kLanes;
    const size_t rows = size_t(height) + 2 * size_t(margin);
    planeSize_ = stride_ * rows;
    data_ = reinterpret_cast<float*>(memory().get(planeSize_ * 4 * sizeof(float)));
    texels_ = withTexels ? reinterpret_cast<Float4*>(texelMemory().get(planeSize_ * sizeof(Float4))) : nullptr;
    if (!data_ || (withTexels && !texels_)) return false;
    parallelBands(int64_t(rows), [&](int64_t begin, int64_t end) {
      for (int64_t row = begin; row < end; ++row) {
        const uint8_t* from = pixels + size_t(std::clamp(int32_t(row) - margin, 0, height - 1)) * size_t(width) * 4;
        for (size_t x = 0; x < stride_; ++x) {
          const uint8_t* p = from + size_t(std::clamp(int32_t(x) - margin, 0, width - 1)) * 4;
          for (size_t c = 0; c < 4; ++c) data_[c * planeSize_ + size_t(row) * stride_ + x] = p[c];
          if (texels_) texels_[size_t(row) * stride_ + x] = Float4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
        }
      }
    }, 8);
    return true;
  }
  const float* plane(size_t c) const { return data_ + c * planeSize_; }
  const Float4* texels() const { return texels_; }
  size_t index(int32_t x, int32_t y) const { return size_t(y + margin_) * stride_ + size_t(x + margin_); }
  size_t stride() const { return stride_; }
  int32_t margin() const { return margin_; }

 private:
  static ScratchBuffer& memory() {
    thread_local ScratchBuffer buffer;
    return buffer;
  }
  static ScratchBuffer& texelMemory() {
    thread_local ScratchBuffer buffer;
    return buffer;
  }
  int32_t margin_ = 0;
  size_t stride_ = 0, planeSize_ = 0;
  float* data_ = nullptr;
  Float4* texels_ = nullptr;
};

PX_LANES_INLINE Float8 load8(const float* p) {
  Float8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Eight neighbouring pixels' linear-filtered reads from `at` (the texel up
// and left of each sample point) in one plane.
PX_LANES_INLINE Float8 bilinear8(const float* at, size_t stride, float wx, float wy) {
  const Float8 a = load8(at), b = load8(at + 1), c = load8(at + stride), d = load8(at + stride + 1);
  const Float8 top = a + (b - a) * wx, bottom = c + (d - c) * wx;
  return top + (bottom - top) * wy;
}

// A tap at a fixed offset from every pixel: the texel up and left of the
// sample point, relative to the pixel, and the mix towards the next ones.
struct FixedTap {
  ptrdiff_t delta;
  float wx, wy;
};

// Up to eight pixels from `first` of one row written as bytes.
PX_LANES_INLINE void storeBlock(uint8_t* out, int32_t count, Float8 r, Float8 g, Float8 b, const Float8* a) {
  for (int32_t i = 0; i < count; ++i) {
    out[i * 4] = uint8_t(r[i]);
    out[i * 4 + 1] = uint8_t(g[i]);
    out[i * 4 + 2] = uint8_t(b[i]);
    if (a) out[i * 4 + 3] = uint8_t((*a)[i]);
  }
}

// One pixel of "lensblur_blurmap" whose disc is shrunk by 0 < s < 1: its
// taps fall anywhere between texels, so each is read on its own.
inline void mapLensPixel(const PaddedPlanes& planes, int32_t x, int32_t y, float s, const PXOffset* shifts,
                         size_t count, uint8_t* out) {
  const auto margin = float(planes.margin());
  const Float4* texels = planes.texels();
  const size_t stride = planes.stride();
  const size_t centre = planes.index(x, y);
  Float4 sum = {0, 0, 0, 0};
  float total = 0;
  for (size_t t = 0; t < count; ++t) {
    // Offsets counted from the margin's corner are never negative, so the
    // integer conversion is the floor.
    const float dx = shifts[t].x * s + margin, dy = shifts[t].y * s + margin;
    const auto ix = int32_t(dx), iy = int32_t(dy);
    const float wx = dx - float(ix), wy = dy - float(iy);
    const Float4* at = texels + ptrdiff_t(centre) + ptrdiff_t(iy - planes.margin()) * ptrdiff_t(stride) +
                       ptrdiff_t(ix - planes.margin());
    const Float4 top = at[0] + (at[1] - at[0]) * wx;
    const Float4 bottom = at[stride] + (at[stride + 1] - at[stride]) * wx;
    const Float4 c = top + (bottom - top) * wy;
    const float w = highlightWeight((c[0] * kLumaR + c[1] * kLumaG + c[2] * kLumaB) * (1.0f / 255.0f));
    sum += c * w;
    total += w;
  }
  const float inverse = 1.0f / total;
  out[0] = uint8_t(sum[0] * inverse + 0.5f);
  out[1] = uint8_t(sum[1] * inverse + 0.5f);
  out[2] = uint8_t(sum[2] * inverse + 0.5f);
}

// One row of "lensblur_2" (no strengths) or "lensblur_blurmap" (each pixel's
// strength 0..1): each pixel the mean of its taps weighted by
// highlightWeight of their luma (0..1), rounded to levels; alpha is kept. A
// block of eight at full strength reads the fixed taps together; sharp
// pixels stay as they are.
PX_AVX2_CLONES void lensRow(const PaddedPlanes& planes, int32_t y,
                                                                 int32_t width, const FixedTap* taps,
                                                                 const PXOffset* shifts, size_t count,
                                                                 const float* strengths, uint8_t* out) {
  const float *R = planes.plane(0), *G = planes.plane(1), *B = planes.plane(2);
  const size_t stride = planes.stride();
  for (int32_t x = 0; x < width; x += kLanes) {
    const int32_t n = std::min(kLanes, width - x);
    if (strengths) {
      bool full = true;
      for (int32_t i = 0; i < n; ++i) full = full && strengths[x + i] >= 1.0f;
      if (!full) {
        for (int32_t i = 0; i < n; ++i) {
          const float s = strengths[x + i];
          if (s > 0) mapLensPixel(planes, x + i, y, s, shifts, count, out + size_t(x + i) * 4);
        }
        continue;
      }
    }
    const size_t centre = planes.index(x, y);
    Float8 sr = {}, sg = {}, sb = {}, total = {};
    for (size_t t = 0; t < count; ++t) {
      const size_t at = size_t(ptrdiff_t(centre) + taps[t].delta);
      const float wx = taps[t].wx, wy = taps[t].wy;
      const Float8 r = bilinear8(R + at, stride, wx, wy), g = bilinear8(G + at, stride, wx, wy);
      const Float8 b = bilinear8(B + at, stride, wx, wy);
      const Float8 w = highlightWeight((r * kLumaR + g * kLumaG + b * kLumaB) * (1.0f / 255.0f));
      sr += r * w;
      sg += g * w;
      sb += b * w;
      total += w;
    }
    const Float8 inverse = 1.0f / total;
    storeBlock(out + size_t(x) * 4, n, sr * inverse + 0.5f, sg * inverse + 0.5f, sb * inverse + 0.5f, nullptr);
  }
}

// The dilation keeps the first of equally bright taps, so which tap wins
// depends on how the taps are rounded. They are read as a linear-filtered
// 8-bit texture is read here: the sample point rounded to 1/256 pixel (ties
// to even), each mix a + floor(((b - a) w + 128) / 256) in whole levels
// (shifted up by 256 levels so the truncation is the floor).
PX_LANES_INLINE Float8 mixLevels(Float8 a, Float8 b, float weight) {
  const Float8 shifted = ((b - a) * weight + (128.0f + 65536.0f)) * (1.0f / 256.0f);
  return a + (__builtin_convertvector(__builtin_convertvector(shifted, Int8), Float8) - 256.0f);
}

PX_LANES_INLINE Float8 levelsBilinear8(const float* at, size_t stride, float wx, float wy) {
  const Float8 top = mixLevels(load8(at), load8(at + 1), wx);
  const Float8 bottom = mixLevels(load8(at + stride), load8(at + stride + 1), wx);
  return mixLevels(top, bottom, wy);
}

// One row of "dilation": the brightest (by luma) of the pixel and its taps,
// the pixel and earlier taps winning ties. Alpha is mixed only where the
// picture is not opaque (a mix of 255s is 255).
PX_AVX2_CLONES void dilationRow(const PaddedPlanes& planes, int32_t y,
                                                                     int32_t width, const FixedTap* taps,
                                                                     size_t count, bool opaque, uint8_t* out) {
  const float *R = planes.plane(0), *G = planes.plane(1), *B = planes.plane(2), *A = planes.plane(3);
  const size_t stride = planes.stride();
  for (int32_t x = 0; x < width; x += kLanes) {
    const size_t centre = planes.index(x, y);
    Float8 br = load8(R + centre), bg = load8(G + centre), bb = load8(B + centre), ba = load8(A + centre);
    Float8 best = br * kLumaR + bg * kLumaG + bb * kLumaB;
    for (size_t t = 0; t < count; ++t) {
      const size_t at = size_t(ptrdiff_t(centre) + taps[t].delta);
      const float wx = taps[t].wx, wy = taps[t].wy;
      const Float8 r = levelsBilinear8(R + at, stride, wx, wy), g = levelsBilinear8(G + at, stride, wx, wy);
      const Float8 b = levelsBilinear8(B + at, stride, wx, wy);
      const Float8 luma = r * kLumaR + g * kLumaG + b * kLumaB;
      const Int8 brighter = luma > best;
      best = brighter ? luma : best;
      br = brighter ? r : br;
      bg = brighter ? g : bg;
      bb = brighter ? b : bb;
      if (!opaque) ba = brighter ? levelsBilinear8(A + at, stride, wx, wy) : ba;
    }
    storeBlock(out + size_t(x) * 4, std::min(kLanes, width - x), br, bg, bb, opaque ? nullptr : &ba);
  }
}

// "lensblur_2", or with a map "lensblur_blurmap" (the disc shrunk per pixel
// by the map's strength, read as the 8-bit map texture gives it), on RGBA
// bytes in place; false when the working memory is not there.
bool lensRingsOnPixels(uint8_t* pixels, int32_t width, int32_t height, const PXOffset* offsets, int32_t count,
                       const PXBlurStrengthMap* map) {
  int32_t margin = 0;
  const std::vector<PXOffset> shifts = pixelOffsets(offsets, count, width, height, margin);
  if (shifts.empty()) return false;
  PaddedPlanes planes;
  if (!planes.fill(pixels, width, height, margin, map != nullptr)) return false;
  std::vector<FixedTap> taps;
  for (const PXOffset& o : shifts) {
    const float fx = std::floor(o.x), fy = std::floor(o.y);
    taps.push_back({ptrdiff_t(fy) * ptrdiff_t(planes.stride()) + ptrdiff_t(fx), o.x - fx, o.y - fy});
  }
  const std::unique_ptr<PXBlurStrengthSampler> sampler =
      map ? std::make_unique<PXBlurStrengthSampler>(*map, width, height) : nullptr;
  parallelBands(height, [&](int64_t begin, int64_t end) {
    std::vector<float> strengths(map ? size_t(width) : 0);
    for (auto y = int32_t(begin); y < end; ++y) {
      for (int32_t x = 0; x < int32_t(strengths.size()); ++x) {
        strengths[size_t(x)] = std::round(sampler->at(x, y) * 255.0f) / 255.0f;
      }
      lensRow(planes, y, width, taps.data(), shifts.data(), taps.size(), map ? strengths.data() : nullptr,
              pixels + size_t(y) * size_t(width) * 4);
    }
  }, 8);
  return true;
}

// "dilation" at the picture's own size on RGBA bytes in place.
bool dilationRingsOnPixels(uint8_t* pixels, int32_t width, int32_t height, const PXOffset* offsets, int32_t count) {
  int32_t margin = 0;
  const std::vector<PXOffset> shifts = pixelOffsets(offsets, count, width, height, margin);
  if (shifts.empty()) return false;
  bool opaque = true;
  for (size_t i = 3; opaque && i < size_t(width) * size_t(height) * 4; i += 4) opaque = pixels[i] == 255;
  PaddedPlanes planes;
  if (!planes.fill(pixels, width, height, margin)) return false;
  std::vector<FixedTap> taps;
  for (const PXOffset& o : shifts) {
    const auto qx = int64_t(std::nearbyint(double(o.x) * 256)), qy = int64_t(std::nearbyint(double(o.y) * 256));
    taps.push_back({ptrdiff_t(qy >> 8) * ptrdiff_t(planes.stride()) + ptrdiff_t(qx >> 8), float(qx & 255),
                    float(qy & 255)});
  }
  parallelBands(height, [&](int64_t begin, int64_t end) {
    for (auto y = int32_t(begin); y < end; ++y) {
      dilationRow(planes, y, width, taps.data(), taps.size(), opaque, pixels + size_t(y) * size_t(width) * 4);
    }
  }, 8);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- lens blur

// Not "dilation": the name selects the panel and the class by name, and the
// dilation has it.
namespace {

// The ring unit in pixels per 640 of width: at 64 the outer ring already
// reaches 90 % of the width. The panel's aperture slider covers only 0 to 1
// of it, shown as 1 to 100; a record may hold the rest of the range.
constexpr PXParameterRow kLensBlurRecord[] = {
    {.internalName = PXLensBlur2Filter::kSampleRadiusFactor, .displayName = "Aperture", .defaultValue = 0.8,
     .minValue = 0, .maxValue = 64, .minDisplayValue = 1, .maxDisplayValue = 100, .minSliderValue = 0,
     .maxSliderValue = 1},
    // Recorded with the step for the panel; the lens blur does not read it.
    {.internalName = PXLensBlur2Filter::kBrightness, .displayName = "Brightness", .defaultValue = 0.8,
     .minValue = 0, .maxValue = 1, .minDisplayValue = 0, .maxDisplayValue = 1,
     .shownForm = PXShownForm::Decimal},
};

constexpr std::string_view kLensBlur2Programs[] = {"lensblur_2", "lensblur_blurmap", "reducedCompose", "dilation", "blurMap"};
constexpr std::string_view kDilationPrograms[] = {"dilation", "dilation_offsets_scale_map", "dilation_facula", "reducedCompose", "blurMap"};

constexpr PXFilterDescriptor kLensBlurFilters[] = {
    {.internalName = "lensBlur2",
     .className = "PXLensBlur2Filter",
     .displayName = "Lens Blur",
     .programs = kLensBlur2Programs,
     .parameters = kLensBlurRecord,
     .make = PXMakeFilter<PXLensBlur2Filter>},
    {.internalName = "dilation",
     .className = "PXDilationFilter",
     .displayName = "Dilation",
     .programs = kDilationPrograms,
     .make = PXMakeFilter<PXDilationFilter>},
};

}  // namespace

PXLensBlur2Filter::PXLensBlur2Filter() {
  applyDescriptor(PXDescriptorRow(kLensBlurFilters, "PXLensBlur2Filter"));
}

void PXLensBlur2Filter::circlePoints_center_radius_pointCount_scale(PXOffset* points, gfx::Point center, float radius,
                                                                    int32_t pointCount, gfx::Size scale) {
  ringPoints(points, center, radius, pointCount, scale, 0.5f);
}

void PXLensBlur2Filter::circleDistribution_imageSize_radius(PXOffset (&offsets)[kSampleCount], gfx::Size imageSize,
                                                            double radius) {
  const gfx::Size scale{radius / imageSize.width, radius / imageSize.height};
  PXOffset* next = offsets;
  for (const Ring& ring : kLensRings) {
    circlePoints_center_radius_pointCount_scale(next, {0, 0}, ring.radius, ring.points, scale);
    next += ring.points;
  }
}

int32_t PXLensBlur2Filter::gaussianRadiusFor(double factor, int32_t width) {
  const double radius = factor / kLensReferenceWidth * 3 * width;
  if (!(radius > 0)) return 0;
  return static_cast<int32_t>(std::min(radius, double(StackBlur::kMaxRadius)));
}

namespace {

// The rings with the ring unit in pixels, with a map the map-driven ones;
// then, where gaussian > 0, the Gaussian after them (map-driven with a map,
// by the blur rule without). On the CPU both run in one read-back and upload.
std::shared_ptr<PXTexture> lensPass(const std::shared_ptr<PXTexture>& texture, double unit,
                                    const std::shared_ptr<PXTexture>& blurMap, bool onCPU, int32_t gaussian = 0) {
  if (!texture) return nullptr;
  if (!std::isfinite(unit)) {
    fnd::log("PXLensBlur2Filter: the ring unit is not a number; the image is not blurred");
    return nullptr;
  }
  PXOffset offsets[PXLensBlur2Filter::kSampleCount];
  PXLensBlur2Filter::circleDistribution_imageSize_radius(offsets, texture->size(), unit);
  if (!onCPU) {
    const GLuint program = filterPassProgram(blurMap ? "lensblur_blurmap" : "lensblur_2");
    if (program == 0) return nullptr;
    const std::shared_ptr<PXTexture> lens = drawFilterPass(*texture, program, texture->size(), [&](GLuint p) {
      PXUniforms(p).set("power", PXLensBlur2Filter::kPower);
      setOffsets(p, offsets, PXLensBlur2Filter::kSampleCount);
      if (blurMap) PXRenderTarget::bindSampler_texName_texture_texUnit(p, "blurMap", *blurMap, 1);
    });
    if (!lens || gaussian < 1) return lens;
    return blurMap ? mapBlurredTextureOf(lens, blurMap, gaussian, kMapBlurOnCPU) : blurredTextureOf(lens, gaussian);
  }
  PXBlurStrengthMap map;
  if (blurMap) {
    map = blurStrengthMapOfTexture(*blurMap);
    if (!map.values) {
      fnd::log("PXLensBlur2Filter: the blur map could not be read; the image is not blurred");
      return nullptr;
    }
  }
  bool drawn = false;
  auto result = cpuBlurredTextureOf(texture, [&](uint8_t* pixels, int32_t width, int32_t height) {
    drawn = lensRingsOnPixels(pixels, width, height, offsets, PXLensBlur2Filter::kSampleCount,
                              blurMap ? &map : nullptr);
    if (!drawn || gaussian < 1) return;
    if (blurMap) {
      mapBlurPixels(pixels, width, height, map, gaussian, true, true);
    } else {
      drawn = blurPixelsByTheRule(pixels, width, height, gaussian);
    }
  });
  return drawn ? result : nullptr;
}

}  // namespace

std::shared_ptr<PXTexture> PXLensBlur2Filter::sample_radiusToWidth(const std::shared_ptr<PXTexture>& texture,
                                                                   double ratio) {
  if (!texture) return nullptr;
  return lensPass(texture, texture->size().width * ratio, nullptr, ringsOnCPU_);
}

std::shared_ptr<PXTexture> PXLensBlur2Filter::blurInternal_sampleRadius_blurMap(
    const std::shared_ptr<PXTexture>& texture, double sampleRadius, const std::shared_ptr<PXTexture>& blurMap) {
  if (!blurMap) {
    fnd::log("PXLensBlur2Filter: no blur map; the image is not blurred");
    return texture;
  }
  return lensPass(texture, sampleRadius, blurMap, ringsOnCPU_);
}

std::shared_ptr<PXTexture> PXLensBlur2Filter::lensBlur_sampleRadiusFactor_blurMap(
    const std::shared_ptr<PXTexture>& texture, double factor, const std::shared_ptr<PXTexture>& blurMap) {
  if (!texture) return nullptr;
  const auto width = static_cast<int32_t>(texture->size().width);
  const double unit = factor / kLensReferenceWidth * width;
  const int32_t gaussian = gaussianRadiusFor(factor, width);
  if (!blurMap) return blurInternal_sampleRadius_blurMap(texture, unit, blurMap);
  const int32_t k = reductionFor(unit, texture->size());
  if (k == 1) return lensPass(texture, unit, blurMap, ringsOnCPU_, gaussian);
  // Where the map asks for a disc of under a reduced pixel, the sharp
  // picture shows through; from half strength on, the reduced blur alone.
  const auto blurred = lensPass(reducedBy(texture, k, false), unit / k, blurMap, ringsOnCPU_,
                                int32_t(std::lround(double(gaussian) / k)));
  if (!blurred) return nullptr;
  return composeReduced(texture, blurred, texture->size(), kMixedByMap, blurMap, float(2 * unit / k));
}

void PXLensBlur2Filter::process(PXImageWrapper& image) {
  const double factor = parameterValueContainer()->getFloatValueForParameter(kSampleRadiusFactor);
  const auto input = filterPassInput(image);
  if (!input) return;
  const double unit = factor / kLensReferenceWidth * input->size().width;
  const int32_t gaussian = gaussianRadiusFor(factor, image.getWidth());
  const int32_t k = reductionFor(unit, input->size());
  std::shared_ptr<PXTexture> result;
  if (k == 1) {
    result = lensPass(input, unit, nullptr, ringsOnCPU_, gaussian);
  } else {
    const auto lens = lensPass(reducedBy(input, k, false), unit / k, nullptr, ringsOnCPU_,
                               int32_t(std::lround(double(gaussian) / k)));
    if (!lens) return;
    result = composeReduced(input, lens, input->size(), kStretched, nullptr, 0);
  }
  if (!result) return;
  image.setTexture(std::move(result));
}

// ---------------------------------------------------------------- dilation

PXDilationFilter::PXDilationFilter() {
  applyDescriptor(PXDescriptorRow(kLensBlurFilters, "PXDilationFilter"));
}

void PXDilationFilter::circlePoints_center_radius_pointCount_scale(PXOffset* points, gfx::Point center, float radius,
                                                                   int32_t pointCount, gfx::Size scale) {
  ringPoints(points, center, radius, pointCount, scale, 0.0f);
}

void PXDilationFilter::circleDistribution_imageSize(PXOffset (&offsets)[kSampleCount], gfx::Size imageSize) const {
  const gfx::Size scale{double(dilationStrength_) / imageSize.width, double(dilationStrength_) / imageSize.height};
  PXOffset* next = offsets;
  for (const Ring& ring : kDilationRings) {
    circlePoints_center_radius_pointCount_scale(next, {0, 0}, ring.radius, ring.points, scale);
    next += ring.points;
  }
}

gfx::Size PXDilationFilter::scaledSize(gfx::Size size, double scale) {
  return {double(std::lround(size.width * scale)), double(std::lround(size.height * scale))};
}

int32_t PXDilationFilter::gaussianRadiusFor(gfx::Size size) const {
  const int32_t radius = blurRadiusForFraction(blurRadiusToWidth_, static_cast<int32_t>(size.width));
  return std::min(radius, static_cast<int32_t>(std::max(size.width, size.height)));
}

std::shared_ptr<PXTexture> PXDilationFilter::dilationPass(const std::shared_ptr<PXTexture>& texture, double scale,
                                                          std::string_view fragment,
                                                          const std::shared_ptr<PXTexture>& blurMap,
                                                          int32_t gaussian) {
  if (!texture) return nullptr;
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("dilation", fragment);
  if (program == 0) {
    fnd::logf("PXDilationFilter: program dilation:%.*s is not available", int(fragment.size()), fragment.data());
    return nullptr;
  }
  const gfx::Size size = scaledSize(texture->size(), scale);
  dilationStrength_ = float(size.width * dilationStrengthToWidth_);
  if (!std::isfinite(dilationStrength_) || !std::isfinite(blurRadiusToWidth_) || size.width < 1 || size.height < 1) {
    fnd::log("PXDilationFilter: the ring unit or the blur is not a number; the image is not dilated");
    return nullptr;
  }
  PXOffset offsets[kSampleCount];
  circleDistribution_imageSize(offsets, size);
  if (!(dilationStrength_ > 0)) gaussian = 0;
  if (ringsOnCPU_ && fragment == "dilation" && !blurMap && size == texture->size()) {
    bool drawn = false;
    auto result = cpuBlurredTextureOf(texture, [&](uint8_t* pixels, int32_t width, int32_t height) {
      drawn = dilationRingsOnPixels(pixels, width, height, offsets, kSampleCount) &&
              blurPixelsByTheRule(pixels, width, height, gaussian);
    });
    return drawn ? result : nullptr;
  }
  auto result = drawFilterPass(*texture, program, size, [&](GLuint p) {
    setOffsets(p, offsets, kSampleCount);
    if (blurMap) PXRenderTarget::bindSampler_texName_texture_texUnit(p, "blurMap", *blurMap, 1);
  });
  if (!result || gaussian < 1) return result;
  return blurredTextureOf(result, gaussian);
}

std::shared_ptr<PXTexture> PXDilationFilter::dilation_scale(const std::shared_ptr<PXTexture>& texture, double scale) {
  if (!texture) return nullptr;
  const gfx::Size size = scaledSize(texture->size(), scale);
  const double unit = size.width * dilationStrengthToWidth_;
  const int32_t radius = gaussianRadiusFor(texture->size());
  const int32_t k = reducedRingsAllowed_ ? reductionFor(unit, size) : 1;
  if (k == 1) return dilationPass(texture, scale, "dilation", nullptr, radius);
  // The rings on the picture reduced by k (its highlights kept by taking
  // the brightest of each 2 x 2), at the full unit in full-size pixels.
  const auto small = reducedBy(texture, k, true);
  if (!small) return nullptr;
  // A blur wider than the reduction runs small, and the result is stretched.
  const bool blurSmall = radius >= 2 * k;
  auto dilated = dilationPass(small, scale, "dilation", nullptr,
                              blurSmall ? int32_t(std::lround(double(radius) / k)) : 0);
  dilationStrength_ = float(unit);
  if (!dilated) return nullptr;
  if (blurSmall) return composeReduced(texture, dilated, size, kStretched, nullptr, 0);
  auto composed = composeReduced(texture, dilated, size, kBrighter, nullptr, 0);
  if (!composed || radius < 1) return composed;
  return blurredTextureOf(composed, radius);
}

std::shared_ptr<PXTexture> PXDilationFilter::dilation_scale_blurMap(const std::shared_ptr<PXTexture>& texture,
                                                                    double scale,
                                                                    const std::shared_ptr<PXTexture>& blurMap) {
  if (!blurMap) {
    fnd::log("PXDilationFilter: no blur map; the image is not dilated");
    return texture;
  }
  auto dilated = dilationPass(texture, scale, "dilation_offsets_scale_map", blurMap);
  if (!dilated) return nullptr;
  const int32_t radius = gaussianRadiusFor(texture->size());
  if (radius < 1 || !(dilationStrength_ > 0)) return dilated;
  return mapBlurredTextureOf(dilated, blurMap, radius, kMapBlurOnCPU);
}

void PXDilationFilter::dilationIndependent_scale_blurMap(PXImageWrapper& image, double scale,
                                                         const std::shared_ptr<PXTexture>& blurMap) {
  const auto input = filterPassInput(image);
  if (!input) return;
  auto result = dilation_scale_blurMap(input, scale, blurMap);
  if (result) image.setTexture(std::move(result));
}

std::shared_ptr<PXTexture> PXDilationFilter::calculateFaculaMapFrom_scale(const std::shared_ptr<PXTexture>& texture,
                                                                          double scale) {
  return dilationPass(texture, scale, "dilation_facula", nullptr);
}

void PXDilationFilter::process(PXImageWrapper& image) {
  const auto input = filterPassInput(image);
  if (!input) return;
  auto result = dilation_scale(input, 1.0);
  if (result) image.setTexture(std::move(result));
}

std::span<const PXFilterDescriptor> lensBlurFilterDescriptors() { return kLensBlurFilters; }
