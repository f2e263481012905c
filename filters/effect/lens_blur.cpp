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
  const auto lens = blurInternal_sampleRadius_blurMap(texture, factor / kReferenceWidth * width, blurMap);
  if (!lens) return nullptr;
  return mapBlurredTextureOf(lens, blurMap, gaussianRadiusFor(factor, width), stackBlurThreshold());
}

void PXLensBlur2Filter::process(PXImageWrapper& image) {
  const double factor = parameterValueContainer()->getFloatValueForParameter(kSampleRadiusFactor);
  const auto input = filterPassInput(image);
  if (!input) return;
  const auto lens = sample_radiusToWidth(input, factor / kReferenceWidth);
  if (!lens) return;
  auto result = blurredTextureOf(lens, gaussianRadiusFor(factor, image.getWidth()));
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
  auto dilated = dilationPass(texture, scale, "dilation", nullptr);
  if (!dilated) return nullptr;
  const int32_t radius = gaussianRadiusFor(texture->size());
  if (radius < 1 || !(dilationStrength_ > 0)) return dilated;
  return blurredTextureOf(dilated, radius);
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
  return mapBlurredTextureOf(dilated, blurMap, radius, stackBlurThreshold());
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
