#pragma once
// The two GPU kernels the stylisation filters share; they have no names,
// parameters or records of their own.
//
// PXGPUMSAKF abstracts a picture into flat, painterly colour regions: an
// anisotropic Kuwahara filter steered by the local structure tensor, run
// from the coarsest of up to five levels (each half the size of the one
// before) up to the full size, each level mixed with the one below it.
// PXGPUFDoG draws the picture's outlines: a difference of Gaussians across
// the flow of the same kind of tensor, smoothed along it and softly
// thresholded into dark lines on white.
//
// Both run on the thread whose context is current and return a new target
// of the input's size that the caller owns. An 8-bit texture is read back
// and worked on the CPU (structure_tensor_cpu.h), the result an 8-bit
// target; any other runs pass after pass through half-float RGBA targets
// (signed tensor components and smoothed values keep their precision). A pass that cannot run (a program that failed to build, a
// target that cannot be made) makes the whole kernel return nullptr, with
// one log line, so that a caller never takes a blank target for a result.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/geometry.h"

class PXRenderTarget;
class PXTexture;

// Fills the n x n grid (row by row, cell (i, j) centred at x = j - n/2 + 0.5,
// y = i - n/2 + 0.5) with the smoothed, decaying weight of sector k of N:
// the sector's indicator inside the disc of radius n/2, convolved with a
// Gaussian of sigma_s (window half-width ceil(2 sigma_s), weights
// renormalised over the cells inside the grid), times exp(-r^2 / (2
// sigma_r^2)), divided by the largest value.
void computeSectorWeights(float* grid, int k, int N, int n, float sigma_r, float sigma_s);

class PXGPUMSAKF {
 public:
  static constexpr int kWeightGridSize = 32;
  static constexpr int kWantedLevels = 5;

  // Builds the sector weight texture (32 x 32, one float channel).
  PXGPUMSAKF();
  ~PXGPUMSAKF();
  PXGPUMSAKF(const PXGPUMSAKF&) = delete;
  PXGPUMSAKF& operator=(const PXGPUMSAKF&) = delete;

  // The number of levels, up to `wanted`, whose short side stays at least
  // one pixel; 1 for the smallest pictures.
  static int constrainMultiScaleLevel_ofImage(int wanted, const PXTexture& image);
  static int constrainMultiScaleLevel_ofSize(int wanted, gfx::Size size);
  // (integer width >> level, integer height >> level).
  static gfx::Size calculateSizeOfImage_atLevel(const PXTexture& image, int level);
  static gfx::Size calculateSizeOfSize_atLevel(gfx::Size size, int level);

  // The abstracted picture at the texture's size, or nullptr.
  std::shared_ptr<PXRenderTarget> process_quantizaiton_detail(const PXTexture& image, double quantization,
                                                              double detail);

  // The passes run on the CPU when the texture can be read back (8-bit
  // RGBA), else on the GPU; true runs the GPU passes whatever the texture,
  // as a reference for the CPU passes.
  void setUsesGPUPasses(bool uses) { usesGPUPasses_ = uses; }

  const std::shared_ptr<PXTexture>& texK0123() const { return texK0123_; }

  // What "akf" reads of texK0123: the four sectors' weights at the centre
  // and at the seven grid points of its disc that stand for the rest (the
  // points (i, j) / 6 with i > 0, j >= 0 and i^2 + j^2 <= 9, j-major), each
  // taken as the texture samples it (nearest texel, clamped to the edge).
  static constexpr int kSectorWeightPoints = 8;
  const std::array<float, 4 * kSectorWeightPoints>& sectorWeights() const { return sectorWeights_; }

  // The level sizes the last process_quantizaiton_detail ran at, coarsest
  // first: what the caller can check the level rule against.
  const std::vector<gfx::Size>& lastLevelSizes() const { return lastLevelSizes_; }

 private:
  void initWeightsFunc();

  std::shared_ptr<PXTexture> texK0123_;
  std::array<float, 4 * kSectorWeightPoints> sectorWeights_{};
  std::vector<gfx::Size> lastLevelSizes_;
  bool usesGPUPasses_ = false;
};

class PXGPUFDoG {
 public:
  // Sobel edges softened by a Gaussian of sigma 0.5, in an RGBA 8-bit
  // target of the texture's size, or nullptr.
  std::shared_ptr<PXRenderTarget> sobel(const PXTexture& image);
  // Dark outlines on white at the texture's size, or nullptr. width is the
  // inner Gaussian's sigma (the outer one is 1.6 times as wide), blackness
  // the steepness of the threshold, and detail shortens the smoothing along
  // the flow (sigma 6.5 - detail).
  std::shared_ptr<PXRenderTarget> process_width_blackness_detail(const PXTexture& image, double width,
                                                                 double blackness, double detail);
  // As PXGPUMSAKF's.
  void setUsesGPUPasses(bool uses) { usesGPUPasses_ = uses; }

 private:
  bool usesGPUPasses_ = false;
};

// True when the driver has what the kernels need: float textures, half-float
// textures and a half-float colour buffer.
bool structureTensorKernelsSupported();

// The programs the two kernels draw with, named in the rows of the looks
// built on them.
inline constexpr std::array<std::string_view, 10> kPXStructureTensorPrograms = {
    "sobel", "gaussian", "structureTensor", "loa", "bf", "fdog0", "fdog1", "akf", "combimage", "combST"};
