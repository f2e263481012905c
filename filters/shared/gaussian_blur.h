#pragma once
// PXGaussianBlur2Filter (GPU): a separable Gaussian of sigma = r / 3 over
// the taps -r..r, one horizontal and one vertical pass of "gaussianBlur",
// or the per-pixel radius of a blur map through "gaussianBlurMap". The
// weights are renormalised over the taps, so a flat image stays flat. From
// kReducedSizeRadius on, the two passes run at half the size between a
// shrink and a stretch (about a sixth of the texel reads; within a few levels
// of the full-size blur, the mean level kept), unless the picture is large
// enough for a blur on the CPU, which stays at full size up to
// kRecursiveMaximumRadius (one read-back, the blur on every core and one
// upload cost less than the passes on a software rasteriser).
//
// The same Gaussian is worked on the CPU in three ways
// (gaussian_blur_cpu.h): these passes draw it on the GPU from a texture,
// those compute it in memory. blur_size itself hands a picture of at least
// kCPUCopyMinimumPixels blurred into its own size, up to
// kRecursiveMaximumRadius, to the fixed-point or the recursive form; the
// one-direction passes, the blur maps, the reduced-size blur and every
// smaller picture stay here. The soft effects reach it through the choice of
// blur_choice.h, which takes it for the radii up to the threshold. The
// filter family spans gaussian_blur_cpu.cpp, gaussian_blur_recursive.cpp and
// gaussian_blur_fixed_point.cpp; one suite, gaussian_blur_test.cpp.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXTexture;

class PXGaussianBlur2Filter : public PXFilter {
  PX_FILTER_CLASS(PXGaussianBlur2Filter)

 public:
  // The int container key of the radius in pixels; missing reads as 0.
  static constexpr std::string_view kBlurRadius = "blurRadius";
  // Radii a single pass covers; a wider blur runs as several passes whose
  // variances add up to the one asked for.
  static constexpr int32_t kMaxPassRadius = 128;
  // From this radius on, blur_size (and blur) works at half the size and
  // stretches the result back, where it does not run on the CPU (below);
  // the one-direction passes always work at the size asked for.
  static constexpr int32_t kReducedSizeRadius = 16;
  // A blur of a picture of at least this many pixels into its own size, up
  // to kRecursiveMaximumRadius, runs on the CPU: the same blur at full size,
  // but for a level here and there. Up to kFixedPointMaximumRadius it takes
  // the passes' taps in fixed point (fixedPointGaussianBlurPixels), whose
  // cost grows with the radius but starts low; above, the recursive filter
  // (recursiveGaussianBlurPixels), whose cost does not grow.
  static constexpr double kCPUCopyMinimumPixels = 256 * 256;
  static constexpr int32_t kFixedPointMaximumRadius = 32;
  static constexpr int32_t kRecursiveMaximumRadius = 60;

  // No names and no registry items: other filters make one and set the radius.
  PXGaussianBlur2Filter();

  // (1 / (sigma sqrt(2 pi)), exp(-0.5 / sigma^2), its square), sigma = r / 3,
  // in single precision: the start of the incremental Gaussian.
  struct Coefficients {
    float weight0 = 0;
    float ratio = 0;
    float ratioFactor = 0;
  };
  static Coefficients coefficientsForRadius(int32_t radius);

  int32_t blurRadius() const;
  // The radius used on a picture of that size: never wider than its longer
  // side, where the Gaussian is already nearly flat, so a stored radius
  // cannot ask for more passes than the widest blur of that picture needs.
  int32_t blurRadiusFor(gfx::Size size) const;
  void setBlurRadius(int32_t radius);

  // Each returns a new texture the caller owns, or, for a radius below 1,
  // the input itself. nullptr (one log line) when a pass cannot run.
  std::shared_ptr<PXTexture> blurHorizontal_size(const std::shared_ptr<PXTexture>& texture, gfx::Size size);
  std::shared_ptr<PXTexture> blurHorizontal(const std::shared_ptr<PXTexture>& texture);
  std::shared_ptr<PXTexture> blurVertical_size(const std::shared_ptr<PXTexture>& texture, gfx::Size size);
  std::shared_ptr<PXTexture> blurVertical(const std::shared_ptr<PXTexture>& texture);
  std::shared_ptr<PXTexture> blur_size(const std::shared_ptr<PXTexture>& texture, gfx::Size size);
  std::shared_ptr<PXTexture> blur(const std::shared_ptr<PXTexture>& texture);
  // The map's value at each pixel (0 sharp, 1 the full radius) scales the
  // radius there; the map is stretched over the image.
  std::shared_ptr<PXTexture> blur_blurMap(const std::shared_ptr<PXTexture>& texture,
                                          const std::shared_ptr<PXTexture>& blurMap);

  // The image's texture replaced by its blur; a failed pass leaves it as it was.
  void process(PXImageWrapper& image) override;

  // What "gaussianBlur" reads besides g: for each pair of taps (k, k + 1),
  // k odd, the offset of one linear-filtered sample standing for both and
  // their summed weight; and the sum of all 2r + 1 weights. The CPU form
  // (gaussianBlurPixels) reads the same taps.
  struct PairTaps {
    static constexpr int kVectors = kMaxPassRadius / 4;
    std::array<float, kVectors * 4> values{};
    float weightTotal = 0;
  };
  static PairTaps pairTapsFor(int32_t radius, const Coefficients& g);

  // The fixed-point blur of the whole texture (fixedPointGaussianBlurPixels;
  // defined beside it, in gaussian_blur_fixed_point.cpp)
  // with the read-back and the upload in strips beside the work: the thread
  // with the context reads and uploads while the others blur the strips
  // already there. A new texture of its size, or nullptr (nothing logged)
  // where it cannot run: no AVX2, a single core, a texture the framebuffer
  // cannot take; the caller then blurs the plain way.
  static std::shared_ptr<PXTexture> pipelinedFixedPointBlur(const std::shared_ptr<PXTexture>& texture, int32_t radius);
};

std::span<const PXFilterDescriptor> gaussianBlurFilterDescriptors();
