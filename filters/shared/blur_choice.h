#pragma once
// The choice between the two blurs every soft effect is built on: the stack
// blur (stack_blur.h, on the CPU) and the Gaussian (gaussian_blur.h, on the
// GPU).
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
#include <string_view>

#include "engine/filter_pass.h"

class PXImageWrapper;
class PXTexture;
class ScratchBuffer;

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
// This thread's CPU-branch buffer, which cpuBlurredTextureOf reads into;
// the pipelined fixed-point Gaussian reads there too.
ScratchBuffer& cpuBranchImageBuffer();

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
