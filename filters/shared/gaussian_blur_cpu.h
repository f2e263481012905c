#pragma once
// PXGaussianBlur2Filter's Gaussian (sigma = radius / 3 over the taps
// -radius..radius) worked on RGBA pixels in memory, three ways, one file
// each; every form blurs along rows, then along columns, on every core,
// rounding each pass to levels as the GPU passes do.
//
// - gaussianBlurPixels (gaussian_blur_cpu.cpp) follows the GPU's paired
//   taps read for read: the one the program's choice takes on pixels
//   already on the CPU (blurPixelsByTheRule, blurredTextureOnCPUOf: the
//   lens blur, the unsharp mask on a software rasteriser), and the
//   fixed-point form's stand-in where AVX2 is missing.
// - recursiveGaussianBlurPixels (gaussian_blur_recursive.cpp): Deriche's
//   recursive filter, whose cost does not grow with the radius; what
//   PXGaussianBlur2Filter::blur_size takes for a large picture above
//   kFixedPointMaximumRadius.
// - fixedPointGaussianBlurPixels (gaussian_blur_fixed_point.cpp): the
//   passes' kernel in 16-bit fixed point, cheaper at small radii; what
//   blur_size takes for a large picture up to kFixedPointMaximumRadius,
//   pipelined with the read-back and the upload
//   (PXGaussianBlur2Filter::pipelinedFixedPointBlur).
//
// The GL passes (gaussian_blur.h) draw the same Gaussian from a texture;
// these give it within a level or two, at a fraction of a software
// rasteriser's cost.

#include <cstdint>

class ScratchBuffer;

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

// The picture between the two passes, kept by the calling thread for its
// next blur: one buffer for the three forms, which a thread runs one at a
// time.
ScratchBuffer& gaussianWorkingBuffer();
