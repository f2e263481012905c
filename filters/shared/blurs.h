#pragma once
// The two blurs every soft effect is built on, and the rule that picks one.
//
// StackBlur (CPU): each of R, G and B along every row, then along every
// column, becomes the triangle-weighted mean
//   trunc( sum_{d=-r..r} (r + 1 - |d|) v[clamp(i + d)] / (r + 1)^2 )
// of the values before the pass, the edge value repeated past the ends. The
// cost per pixel does not depend on r (running sums), the passes use every
// core (rows, then columns, in bands), the sums are 64-bit so no radius can
// overflow them (up to radius 2897 they run as SSE2 vectors of 32-bit sums,
// which cannot overflow there, with the same results), and the working
// memory is kept by the calling thread between calls. The fourth byte of
// every pixel is never touched.
//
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
// The choice (blurredTextureOf): a radius above the stack-blur threshold (30
// pixels; 16 on the two oldest device families) is blurred on the CPU,
// anything else on the GPU. The CPU branch runs the stack blur at the radius
// whose spread matches the Gaussian's (the triangle of radius r' has the
// variance r'(r' + 2) / 6, the Gaussian (r / 3)^2), so an export whose radius
// crosses the threshold looks like the preview whose radius does not.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "engine/filter_pass.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXImageWrapper;
class PXTexture;

class StackBlur {
 public:
  // Larger radii are blurred at this one: no image side is longer, and the
  // exact division of the sums by (r + 1)^2 holds up to here.
  static constexpr int32_t kMaxRadius = 16384;

  StackBlur() = default;

  // Both passes; a radius of 0 or less leaves the image alone (in its form).
  // Otherwise the image ends in the pixel-buffer form.
  void blur_radius(PXImageWrapper& image, int32_t radius);
  void blurImageWrapper_radius(PXImageWrapper& image, int32_t radius) { blur_radius(image, radius); }
  void blurHorizontal_radius(PXImageWrapper& image, int32_t radius);
  void blurVertical_radius(PXImageWrapper& image, int32_t radius);

  // The same on a raw RGBA buffer of width x height pixels, rows packed;
  // roundToNearest rounds each pass's means instead of truncating them.
  static void blurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius, bool horizontal = true,
                         bool vertical = true, bool roundToNearest = false);
};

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

  // The fixed-point blur of the whole texture (fixedPointGaussianBlurPixels)
  // with the read-back and the upload in strips beside the work: the thread
  // with the context reads and uploads while the others blur the strips
  // already there. A new texture of its size, or nullptr (nothing logged)
  // where it cannot run: no AVX2, a single core, a texture the framebuffer
  // cannot take; the caller then blurs the plain way.
  static std::shared_ptr<PXTexture> pipelinedFixedPointBlur(const std::shared_ptr<PXTexture>& texture, int32_t radius);
};

// The radius in pixels of a size stored as a fraction of the image width:
// trunc(fraction x width + 0.5), in double precision.
int32_t blurRadiusForFraction(double fraction, int32_t width);
// 16 for device models beginning with "iPhone3," or "iPad1,", else 30.
int32_t stackBlurThresholdForDeviceModel(std::string_view model);
// The threshold of this machine (its model is never one of the old ones).
int32_t stackBlurThreshold();
// True when a blur of that radius runs on the CPU.
inline bool blurRunsOnCPU(int32_t radius, int32_t threshold = stackBlurThreshold()) { return radius > threshold; }
// The stack-blur radius whose triangle has the spread of the Gaussian of
// this radius: round(sqrt(1 + 2 r^2 / 3) - 1).
int32_t stackBlurRadiusMatchingGaussian(int32_t radius);

// The image blurred at `radius` by the rule above, as a texture of its size;
// the image itself is not changed (it may be converted to a texture). For a
// radius below 1 this is the image's own texture. nullptr (logged) when no
// blur could be made.
std::shared_ptr<PXTexture> blurredTextureOf(PXImageWrapper& image, int32_t radius,
                                            int32_t threshold = stackBlurThreshold());
// The same for a texture.
std::shared_ptr<PXTexture> blurredTextureOf(const std::shared_ptr<PXTexture>& texture, int32_t radius,
                                            int32_t threshold = stackBlurThreshold());

// A blur of RGBA pixels in place, width x height, rows packed.
using PXPixelBlur = std::function<void(uint8_t* pixels, int32_t width, int32_t height)>;
// The texture read back into this thread's CPU-branch buffer, blurred there
// and uploaded as a new texture of its size: what every CPU blur of a
// texture goes through, so one buffer serves them all. nullptr (logged) when
// there is no texture, it cannot be read or the result not uploaded.
std::shared_ptr<PXTexture> cpuBlurredTextureOf(const std::shared_ptr<PXTexture>& texture, const PXPixelBlur& blur);

// The GPU Gaussian of `radius` (1..kMaxPassRadius) worked on RGBA pixels in
// place, as the pair of "gaussianBlur" passes draws it on this engine: each
// pair of taps one linear-filtered read (the sample point in 1/256 texel
// steps, each mix rounded to a level), the sums in single precision, every
// pass rounded to levels. For pictures that are already on the CPU, so a
// small blur costs no upload and read-back. False (nothing done) for a radius
// out of range or when the working memory is not there.
bool gaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius);
// The same Gaussian (sigma radius / 3) as a recursive filter whose cost per
// pixel does not grow with the radius, within a level or two of
// gaussianBlurPixels (its tails reach past the radius by a few thousandths
// of the weight). Same arguments and refusals.
bool recursiveGaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius);
// The passes' kernel (taps -radius..radius) in 16-bit fixed point, within a
// level of gaussianBlurPixels; its cost grows with the radius, but a tap
// costs a fraction of a recursive filter's work at small radii. Same
// arguments and refusals.
bool fixedPointGaussianBlurPixels(uint8_t* pixels, int32_t width, int32_t height, int32_t radius);

// blurredTextureOf's rule on pixels in place: the stack blur above the
// threshold, the GPU's Gaussian (gaussianBlurPixels) up to it.
bool blurPixelsByTheRule(uint8_t* pixels, int32_t width, int32_t height, int32_t radius,
                         int32_t threshold = stackBlurThreshold());

// The texture blurred by the rule, the GPU's Gaussian worked on the CPU
// (gaussianBlurPixels) where the rule picks the GPU: on a software
// rasteriser one read-back, the blur and an upload cost a fraction of the
// two Gaussian passes. nullptr (logged) when no blur could be made; the
// texture itself for a radius below 1.
std::shared_ptr<PXTexture> blurredTextureOnCPUOf(const std::shared_ptr<PXTexture>& texture, int32_t radius);

// The pass of `program` over `input` with `blur` on "texBlur", at the size of
// `input`; nullptr when it cannot be drawn. What the filters that judge a
// pixel against its blurred neighbourhood draw with (shadows/highlights, the
// unsharp mask).
std::shared_ptr<PXTexture> drawAgainstBlur(GLuint program, const PXTexture& input, const PXTexture& blur,
                                           const PXFilterPassUniforms& setUniforms);

std::span<const PXFilterDescriptor> blurFilterDescriptors();
