#pragma once
// Two filters that gather samples on rings around each pixel, the offsets
// computed on the CPU for each pass (texture coordinates) and sent as the
// uniform array "offsets".
//
// PXLensBlur2Filter: the out-of-focus blur of a lens, 70 samples on four
// rings (8, 16, 20, 26 points at 2.25, 4.5, 6.75, 9 ring units, each ring
// starting half a step past 0), highlights weighted up by "power", then a
// Gaussian of 3 ring units smooths it. The ring unit is "sampleRadiusFactor"
// pixels per 640 of width. A map-driven variant (the tilt shift's lens mode)
// shrinks the disc per pixel by a blur map.
//
// PXDilationFilter: each pixel takes the brightest of 35 samples on three
// rings (5, 10, 20 points at 3, 6, 9 units, starting at 0); the unit is
// dilationStrengthToWidth of the width. A Gaussian of blurRadiusToWidth of
// the width may follow. Both blurs follow the CPU/GPU rule, so their cost is
// flat in the radius, and the Gaussian is bounded by the image's longer
// side: the defaults of a dilation made by name (1.0, a blur as wide as the
// image) still finish in a few hundred milliseconds.
//
// The other lens-blur filter, PXLensBlurFilter ("lensblur", in
// lens_blur_spots.h), blurs nothing: it finds the bright spots (through the
// dilation's map) and prepares a sprite for each. PXLensBlur2Filter is the
// program's lens blur (its panel, the tilt shift's lens mode); the spots'
// filter is made only by name, from a stored step.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXTexture;

struct PXOffset {
  float x = 0;
  float y = 0;
};

class PXLensBlur2Filter : public PXFilter {
  PX_FILTER_CLASS(PXLensBlur2Filter)

 public:
  static constexpr std::string_view kSampleRadiusFactor = "sampleRadiusFactor";
  static constexpr std::string_view kBrightness = "brightness";
  static constexpr int32_t kSampleCount = 70;
  static constexpr float kPower = 10.0f;

  PXLensBlur2Filter();
  static bool GPUSupported() { return true; }

  void process(PXImageWrapper& image) override;
  // One "lensblur_2" pass with the ring unit = width x ratio pixels.
  std::shared_ptr<PXTexture> sample_radiusToWidth(const std::shared_ptr<PXTexture>& texture, double ratio);
  // The map-driven lens blur and its map-driven Gaussian.
  std::shared_ptr<PXTexture> lensBlur_sampleRadiusFactor_blurMap(const std::shared_ptr<PXTexture>& texture,
                                                                 double factor,
                                                                 const std::shared_ptr<PXTexture>& blurMap);
  // One "lensblur_blurmap" pass with the ring unit in pixels.
  std::shared_ptr<PXTexture> blurInternal_sampleRadius_blurMap(const std::shared_ptr<PXTexture>& texture,
                                                               double sampleRadius,
                                                               const std::shared_ptr<PXTexture>& blurMap);

  static void circleDistribution_imageSize_radius(PXOffset (&offsets)[kSampleCount], gfx::Size imageSize,
                                                  double radius);
  // n points (rho sin a + cx) sx, (rho cos a + cy) sy, a from half a step on.
  static void circlePoints_center_radius_pointCount_scale(PXOffset* points, gfx::Point center, float radius,
                                                          int32_t pointCount, gfx::Size scale);
  // trunc(factor / 640 x 3 x width): the Gaussian after the rings.
  static int32_t gaussianRadiusFor(double factor, int32_t width);
  // Off: the rings are drawn by their GPU programs (what the CPU rings are
  // measured against).
  void setRingsOnCPU(bool onCPU) { ringsOnCPU_ = onCPU; }

 private:
  bool ringsOnCPU_ = true;
};

class PXDilationFilter : public PXFilter {
  PX_FILTER_CLASS(PXDilationFilter)

 public:
  static constexpr int32_t kSampleCount = 35;

  PXDilationFilter();
  static bool GPUSupported() { return true; }

  void process(PXImageWrapper& image) override;
  // The dilation at (w s, h s), rounded, then the Gaussian.
  std::shared_ptr<PXTexture> dilation_scale(const std::shared_ptr<PXTexture>& texture, double scale);
  void dilationIndependent_scale_blurMap(PXImageWrapper& image, double scale, const std::shared_ptr<PXTexture>& blurMap);
  std::shared_ptr<PXTexture> dilation_scale_blurMap(const std::shared_ptr<PXTexture>& texture, double scale,
                                                    const std::shared_ptr<PXTexture>& blurMap);
  // The bright spots of the dilated picture, without blur.
  std::shared_ptr<PXTexture> calculateFaculaMapFrom_scale(const std::shared_ptr<PXTexture>& texture, double scale);

  void circleDistribution_imageSize(PXOffset (&offsets)[kSampleCount], gfx::Size imageSize) const;
  // As the lens blur's, with a starting at 0.
  static void circlePoints_center_radius_pointCount_scale(PXOffset* points, gfx::Point center, float radius,
                                                          int32_t pointCount, gfx::Size scale);

  double dilationStrengthToWidth() const { return dilationStrengthToWidth_; }
  void setDilationStrengthToWidth(double v) { dilationStrengthToWidth_ = v; }
  double blurRadiusToWidth() const { return blurRadiusToWidth_; }
  void setBlurRadiusToWidth(double v) { blurRadiusToWidth_ = v; }
  // The ring unit of the last pass, in pixels.
  float dilationStrength() const { return dilationStrength_; }
  // The Gaussian after a pass over a texture that wide, at most the longer side.
  int32_t gaussianRadiusFor(gfx::Size size) const;
  // (w s, h s), each rounded half away from zero.
  static gfx::Size scaledSize(gfx::Size size, double scale);
  // Off: the rings always run at the full size (what the reduced passes are
  // measured against).
  void setReducedRingsAllowed(bool allowed) { reducedRingsAllowed_ = allowed; }
  // Off: the plain rings are drawn by "dilation" on the GPU.
  void setRingsOnCPU(bool onCPU) { ringsOnCPU_ = onCPU; }

 private:
  // Steps 1 to 3 of every pass: the target of the scaled size, drawn with
  // the fragment program and the map (may be null); then, for a unit above
  // 0, the Gaussian of that radius by the blur rule (in the same read-back
  // where the rings run on the CPU).
  std::shared_ptr<PXTexture> dilationPass(const std::shared_ptr<PXTexture>& texture, double scale,
                                          std::string_view fragment, const std::shared_ptr<PXTexture>& blurMap,
                                          int32_t gaussian = 0);

  float dilationStrength_ = 0;
  bool reducedRingsAllowed_ = true;
  bool ringsOnCPU_ = true;
  double dilationStrengthToWidth_ = 0.5;
  double blurRadiusToWidth_ = 1.0;
};

std::span<const PXFilterDescriptor> lensBlurFilterDescriptors();
