#include "filters/shared/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/filter_descriptor.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/shared/blur_choice.h"
#include "filters/shared/gaussian_blur_cpu.h"
#include "filters/shared/stack_blur.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

namespace gaussian_blur {
namespace {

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
}  // namespace gaussian_blur

PXGaussianBlur2Filter::Coefficients PXGaussianBlur2Filter::coefficientsForRadius(int32_t radius) {
  return gaussian_blur::coefficientsForSigma(float(radius) / 3.0f);
}

namespace gaussian_blur {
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
}  // namespace gaussian_blur

PXGaussianBlur2Filter::PXGaussianBlur2Filter() {
  applyDescriptor(PXDescriptorRow(gaussian_blur::kBlurFilters, "PXGaussianBlur2Filter"));
}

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

PXGaussianBlur2Filter::PairTaps PXGaussianBlur2Filter::pairTapsFor(int32_t radius, const Coefficients& g) {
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

namespace gaussian_blur {
namespace {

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
    const PXGaussianBlur2Filter::PairTaps taps = PXGaussianBlur2Filter::pairTapsFor(kernel.radius, kernel.g);
    PXUniforms(p).set("weightTotal", taps.weightTotal);
    PXUniforms(p).setVec4("pairTaps", taps.values.data(), PXGaussianBlur2Filter::PairTaps::kVectors);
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
    float taps[PXGaussianBlur2Filter::PairTaps::kVectors * 4] = {offset, 0.5f};
    PXUniforms(p).setVec4("pairTaps", taps, PXGaussianBlur2Filter::PairTaps::kVectors);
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
}  // namespace gaussian_blur

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blurHorizontal_size(const std::shared_ptr<PXTexture>& texture,
                                                                      gfx::Size size) {
  const int32_t radius = blurRadiusFor(size);
  if (radius < 1 || !texture) return texture;
  return gaussian_blur::gaussianPasses(texture, size, gaussian_blur::passKernels(radius), true);
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blurHorizontal(const std::shared_ptr<PXTexture>& texture) {
  if (!texture) return texture;
  return blurHorizontal_size(texture, texture->size());
}

std::shared_ptr<PXTexture> PXGaussianBlur2Filter::blurVertical_size(const std::shared_ptr<PXTexture>& texture,
                                                                    gfx::Size size) {
  const int32_t radius = blurRadiusFor(size);
  if (radius < 1 || !texture) return texture;
  return gaussian_blur::gaussianPasses(texture, size, gaussian_blur::passKernels(radius), false);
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
    return gaussian_blur::reducedSizeBlur(texture, size, radius);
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
    for (const int32_t passRadius : gaussian_blur::passRadii(radius)) {
      result = drawFilterPass(*result, program, size, [&](GLuint p) {
        gaussian_blur::setBlurUniforms(p, passRadius, delta);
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

std::span<const PXFilterDescriptor> gaussianBlurFilterDescriptors() { return gaussian_blur::kBlurFilters; }
