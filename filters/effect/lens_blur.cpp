#include "filters/effect/lens_blur.h"

#include <algorithm>
#include <cmath>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "filters/effect/blurs.h"
#include "filters/effect/map_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace {

constexpr double kReferenceWidth = 640;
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
  glUniform1i(glGetUniformLocation(program, "sampleCount"), count);
  glUniform2fv(glGetUniformLocation(program, "offsets"), count, &offsets[0].x);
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
    glUniform1i(glGetUniformLocation(p, "mode"), mode);
    glUniform1f(glGetUniformLocation(p, "blurGain"), gain);
  });
}

}  // namespace

// ---------------------------------------------------------------- lens blur

// Not "dilation": the name selects the panel and the class by name, and the
// dilation has it.
PXLensBlur2Filter::PXLensBlur2Filter() {
  setInternalName("lensBlur2");
  setName(fnd::localizedString("Lens Blur"));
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
  const double radius = factor / kReferenceWidth * 3 * width;
  if (!(radius > 0)) return 0;
  return static_cast<int32_t>(std::min(radius, double(StackBlur::kMaxRadius)));
}

namespace {

std::shared_ptr<PXTexture> lensPass(const std::shared_ptr<PXTexture>& texture, double unit, std::string_view fragment,
                                    const std::shared_ptr<PXTexture>& blurMap) {
  if (!texture) return nullptr;
  const GLuint program = filterPassProgram(fragment);
  if (program == 0) return nullptr;
  PXOffset offsets[PXLensBlur2Filter::kSampleCount];
  PXLensBlur2Filter::circleDistribution_imageSize_radius(offsets, texture->size(), unit);
  return drawFilterPass(*texture, program, texture->size(), [&](GLuint p) {
    glUniform1f(glGetUniformLocation(p, "power"), PXLensBlur2Filter::kPower);
    setOffsets(p, offsets, PXLensBlur2Filter::kSampleCount);
    if (blurMap) PXRenderTarget::bindSampler_texName_texture_texUnit(p, "blurMap", *blurMap, 1);
  });
}

}  // namespace

std::shared_ptr<PXTexture> PXLensBlur2Filter::sample_radiusToWidth(const std::shared_ptr<PXTexture>& texture,
                                                                   double ratio) {
  if (!texture) return nullptr;
  return lensPass(texture, texture->size().width * ratio, "lensblur_2", nullptr);
}

std::shared_ptr<PXTexture> PXLensBlur2Filter::blurInternal_sampleRadius_blurMap(
    const std::shared_ptr<PXTexture>& texture, double sampleRadius, const std::shared_ptr<PXTexture>& blurMap) {
  if (!blurMap) {
    fnd::log("PXLensBlur2Filter: no blur map; the image is not blurred");
    return texture;
  }
  return lensPass(texture, sampleRadius, "lensblur_blurmap", blurMap);
}

std::shared_ptr<PXTexture> PXLensBlur2Filter::lensBlur_sampleRadiusFactor_blurMap(
    const std::shared_ptr<PXTexture>& texture, double factor, const std::shared_ptr<PXTexture>& blurMap) {
  if (!texture) return nullptr;
  const auto width = static_cast<int32_t>(texture->size().width);
  const double unit = factor / kReferenceWidth * width;
  const int32_t gaussian = gaussianRadiusFor(factor, width);
  const int32_t k = blurMap ? reductionFor(unit, texture->size()) : 1;
  if (k == 1) {
    const auto lens = blurInternal_sampleRadius_blurMap(texture, unit, blurMap);
    if (!lens) return nullptr;
    return mapBlurredTextureOf(lens, blurMap, gaussian, kMapBlurOnCPU);
  }
  // Where the map asks for a disc of under a reduced pixel, the sharp
  // picture shows through; from half strength on, the reduced blur alone.
  const auto lens = blurInternal_sampleRadius_blurMap(reducedBy(texture, k, false), unit / k, blurMap);
  if (!lens) return nullptr;
  const auto blurred = mapBlurredTextureOf(lens, blurMap, int32_t(std::lround(double(gaussian) / k)),
                                           kMapBlurOnCPU);
  return composeReduced(texture, blurred, texture->size(), kMixedByMap, blurMap, float(2 * unit / k));
}

void PXLensBlur2Filter::process(PXImageWrapper& image) {
  const double factor = parameterValueContainer()->getFloatValueForParameter(kSampleRadiusFactor);
  const auto input = filterPassInput(image);
  if (!input) return;
  const double unit = factor / kReferenceWidth * input->size().width;
  const int32_t gaussian = gaussianRadiusFor(factor, image.getWidth());
  const int32_t k = reductionFor(unit, input->size());
  std::shared_ptr<PXTexture> result;
  if (k == 1) {
    const auto lens = sample_radiusToWidth(input, factor / kReferenceWidth);
    if (!lens) return;
    result = blurredTextureOf(lens, gaussian);
  } else {
    const auto lens = lensPass(reducedBy(input, k, false), unit / k, "lensblur_2", nullptr);
    if (!lens) return;
    result = composeReduced(input, blurredTextureOf(lens, int32_t(std::lround(double(gaussian) / k))),
                            input->size(), kStretched, nullptr, 0);
  }
  if (!result) return;
  image.setTexture(std::move(result));
}

// ---------------------------------------------------------------- dilation

PXDilationFilter::PXDilationFilter() {
  setInternalName("dilation");
  setName(fnd::localizedString("Dilation"));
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
                                                          const std::shared_ptr<PXTexture>& blurMap) {
  if (!texture) return nullptr;
  const GLuint program = PXShaderManager::instance().getProgramVS_FS("dilation", fragment);
  if (program == 0) {
    fnd::logf("PXDilationFilter: program dilation:%.*s is not available", int(fragment.size()), fragment.data());
    return nullptr;
  }
  const gfx::Size size = scaledSize(texture->size(), scale);
  dilationStrength_ = float(size.width * dilationStrengthToWidth_);
  PXOffset offsets[kSampleCount];
  circleDistribution_imageSize(offsets, size);
  return drawFilterPass(*texture, program, size, [&](GLuint p) {
    setOffsets(p, offsets, kSampleCount);
    if (blurMap) PXRenderTarget::bindSampler_texName_texture_texUnit(p, "blurMap", *blurMap, 1);
  });
}

std::shared_ptr<PXTexture> PXDilationFilter::dilation_scale(const std::shared_ptr<PXTexture>& texture, double scale) {
  if (!texture) return nullptr;
  const gfx::Size size = scaledSize(texture->size(), scale);
  const double unit = size.width * dilationStrengthToWidth_;
  const int32_t radius = gaussianRadiusFor(texture->size());
  const int32_t k = reducedRingsAllowed_ ? reductionFor(unit, size) : 1;
  if (k == 1) {
    auto dilated = dilationPass(texture, scale, "dilation", nullptr);
    if (!dilated) return nullptr;
    if (radius < 1 || !(dilationStrength_ > 0)) return dilated;
    return blurredTextureOf(dilated, radius);
  }
  // The rings on the picture reduced by k (its highlights kept by taking
  // the brightest of each 2 x 2), at the full unit in full-size pixels.
  const auto small = reducedBy(texture, k, true);
  if (!small) return nullptr;
  auto dilated = dilationPass(small, scale, "dilation", nullptr);
  dilationStrength_ = float(unit);
  if (!dilated) return nullptr;
  if (radius >= 2 * k) {
    // A blur wider than the reduction: blurred small, then stretched.
    const auto blurred = blurredTextureOf(dilated, int32_t(std::lround(double(radius) / k)));
    return composeReduced(texture, blurred, size, kStretched, nullptr, 0);
  }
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

void registerLensBlurFilterClasses() {
  fnd::registerClass<PXFilter, PXLensBlur2Filter>("PXLensBlur2Filter");
  fnd::registerClass<PXFilter, PXDilationFilter>("PXDilationFilter");
}
