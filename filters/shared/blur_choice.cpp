/*
 * Chooses between a Gaussian blur on the GPU and a stack blur on the CPU, and carries out the CPU
 * route. A radius is compared with a threshold; above it, the stack blur runs at a converted
 * radius of equal spread. On that route a texture is read into a scratch buffer owned by the
 * thread, blurred in place and uploaded as a new texture. The texture functions use GL, so they
 * need a current context on the calling thread.
 */
#include "filters/shared/blur_choice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core_data_manager.h"
#include "engine/cpu_parallel.h"
#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "filters/shared/gaussian_blur.h"
#include "filters/shared/gaussian_blur_cpu.h"
#include "filters/shared/stack_blur.h"
#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

// Adding a half before truncating rounds to the nearest pixel: 0.02 of a width of 640 is 12.8,
// which becomes 13.3 and then 13. A size below half a pixel gives 0, meaning no blur.
int32_t blurRadiusForFraction(double fraction, int32_t width) {
  const double pixels = fraction * double(width) + 0.5;
  if (!(pixels > 0)) return 0;  // NaN and negative sizes blur nothing
  // Tested before the cast, since converting a double outside the int32_t range is undefined.
  if (pixels >= double(StackBlur::kMaxRadius)) return StackBlur::kMaxRadius;
  return static_cast<int32_t>(pixels);
}

// The comma ends the family number: "iPhone3,1" matches, while a name such as "iPhone31,1" does
// not.
int32_t stackBlurThresholdForDeviceModel(std::string_view model) {
  return model.starts_with("iPhone3,") || model.starts_with("iPad1,") ? 16 : 30;
}

int32_t stackBlurThreshold() {
  static const int32_t threshold = stackBlurThresholdForDeviceModel(deviceModelName());
  return threshold;
}

// Setting r'(r' + 2) / 6 equal to (r / 3)^2 gives (r' + 1)^2 = 1 + 2 r^2 / 3. For r = 31 that is
// about 641.7, whose root less 1 is 24.3, so r' is 24. The floor of 1 matters for r = 1, which
// would otherwise round to 0 and not be blurred.
int32_t stackBlurRadiusMatchingGaussian(int32_t radius) {
  if (radius <= 0) return 0;
  const double r = radius;
  return std::max<int32_t>(1, static_cast<int32_t>(std::lround(std::sqrt(1.0 + 2.0 * r * r / 3.0) - 1.0)));
}

namespace blur_choice {
namespace {

// Runs `blur` on the pixels in `buffer` and uploads them.
std::shared_ptr<PXTexture> blurredUpload(uint8_t* buffer, int32_t width, int32_t height, const PXPixelBlur& blur) {
  blur(buffer, width, height);
  auto texture = PXTexture::initWithSize_internalFormat_format_type_data_wrapMode(
      {double(width), double(height)}, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, buffer, GL_CLAMP_TO_EDGE);
  if (!texture || texture->texture() == 0) return nullptr;  // logged by PXTexture
  return texture;
}

// The stack blur with the Gaussian's spread, rounded as the GPU rounds:
// truncating twice would darken by a level.
PXPixelBlur stackBlurMatchingGaussian(int32_t radius) {
  // The radius is converted once and captured by value. The three flags ask for the horizontal
  // pass, the vertical pass and rounding to nearest.
  return [r = stackBlurRadiusMatchingGaussian(radius)](uint8_t* pixels, int32_t width, int32_t height) {
    StackBlur::blurPixels(pixels, width, height, r, true, true, true);
  };
}

std::shared_ptr<PXTexture> gaussianBlurred(const std::shared_ptr<PXTexture>& texture, int32_t radius) {
  PXGaussianBlur2Filter blur;
  blur.setBlurRadius(radius);
  return blur.blur(texture);
}

}  // namespace
}  // namespace blur_choice

// The copy of the image every CPU blur of a texture works on, kept by the
// thread for the next call.
ScratchBuffer& cpuBranchImageBuffer() {
  // The pixels last only until this thread next uses the buffer, so a blur callback working in it
  // must not start another blur that does the same.
  thread_local ScratchBuffer buffer;
  return buffer;
}

std::shared_ptr<PXTexture> cpuBlurredTextureOf(const std::shared_ptr<PXTexture>& texture, const PXPixelBlur& blur) {
  if (!texture || texture->texture() == 0) {
    fnd::log("cpuBlurredTextureOf: no texture to blur");
    return nullptr;
  }
  const auto width = static_cast<int32_t>(texture->size().width);
  const auto height = static_cast<int32_t>(texture->size().height);
  // Widened to size_t before multiplying, as the byte count of a large image can exceed 32 bits.
  uint8_t* buffer = cpuBranchImageBuffer().get(size_t(width) * size_t(height) * 4);
  if (!PXRenderTarget::readPixelsOfTexture_toBuffer(*texture, buffer)) {
    // A texture the framebuffer cannot take goes through the wrapper's copy pass.
    auto copy = PXImageWrapper::initWithTexture(texture);
    const uint8_t* pixels = copy ? copy->getPixelData() : nullptr;
    if (!pixels) {
      fnd::log("cpuBlurredTextureOf: the texture could not be read; it is not blurred");
      return nullptr;
    }
    // The wrapper ends with this block, so its pixels are copied out first; the blur then works on
    // the scratch buffer in either case.
    std::memcpy(buffer, pixels, size_t(width) * size_t(height) * 4);
  }
  return blur_choice::blurredUpload(buffer, width, height, blur);
}

std::shared_ptr<PXTexture> blurredTextureOf(const std::shared_ptr<PXTexture>& texture, int32_t radius,
                                            int32_t threshold) {
  if (!texture || texture->texture() == 0) {
    fnd::log("blurredTextureOf: no texture to blur");
    return nullptr;
  }
  // A radius equal to the threshold stays with the Gaussian: with a threshold of 30, radius 30
  // goes there and 31 is the first to take the stack blur.
  if (!blurRunsOnCPU(radius, threshold)) return blur_choice::gaussianBlurred(texture, radius);
  return cpuBlurredTextureOf(texture, blur_choice::stackBlurMatchingGaussian(radius));
}

std::shared_ptr<PXTexture> blurredTextureOf(PXImageWrapper& image, int32_t radius, int32_t threshold) {
  // Pixels already in memory and bound for the CPU skip the upload and read-back. The copy below
  // keeps the in-place blur off the image's own pixels.
  if (image.form() == PXImageWrapper::Form::PixelData && blurRunsOnCPU(radius, threshold)) {
    const int32_t width = image.getWidth();
    const int32_t height = image.getHeight();
    const size_t bytes = size_t(width) * size_t(height) * 4;
    uint8_t* buffer = cpuBranchImageBuffer().get(bytes);
    std::memcpy(buffer, image.getPixelData(), bytes);
    return blur_choice::blurredUpload(buffer, width, height, blur_choice::stackBlurMatchingGaussian(radius));
  }
  const auto texture = filterPassInput(image);
  if (!texture) return nullptr;
  return blurredTextureOf(texture, radius, threshold);
}

// False comes only from gaussianBlurPixels, which refuses null pixels, an empty size or a radius
// beyond its single-pass limit. A radius below 1 counts as success with the pixels untouched.
bool blurPixelsByTheRule(uint8_t* pixels, int32_t width, int32_t height, int32_t radius, int32_t threshold) {
  if (radius < 1) return true;
  if (!blurRunsOnCPU(radius, threshold)) return gaussianBlurPixels(pixels, width, height, radius);
  blur_choice::stackBlurMatchingGaussian(radius)(pixels, width, height);
  return true;
}

std::shared_ptr<PXTexture> blurredTextureOnCPUOf(const std::shared_ptr<PXTexture>& texture, int32_t radius) {
  if (radius < 1) return texture;
  // The callback returns nothing, so its outcome leaves through this captured flag. If the blur is
  // refused, the unchanged pixels are still uploaded, and the flag is what keeps that texture from
  // being returned as blurred.
  bool blurred = false;
  auto result = cpuBlurredTextureOf(texture, [&](uint8_t* pixels, int32_t width, int32_t height) {
    blurred = blurPixelsByTheRule(pixels, width, height, radius);
  });
  return blurred ? result : nullptr;
}

// Both textures are read at the output pixel's own texel only, so both are
// sampled nearest (the same bytes, at a fraction of the software
// rasteriser's cost of linear filtering).
std::shared_ptr<PXTexture> drawAgainstBlur(GLuint program, const PXTexture& input, const PXTexture& blur,
                                           const PXFilterPassUniforms& setUniforms) {
  // Named so that it lives until the draw has returned; an unnamed temporary would end at this
  // line's semicolon.
  PXScopedNearestSampling nearestBlur(blur, input.size());
  return drawFilterPass(input, program, input.size(), [&](GLuint p) {
    // The blur takes texture unit 1, so a setUniforms that binds samplers of its own must use
    // other units.
    PXRenderTarget::bindSampler_texName_texture_texUnit(p, "texBlur", blur, 1);
    setUniforms(p);
  }, PXFilterPassSampling::PerPixel);
}
