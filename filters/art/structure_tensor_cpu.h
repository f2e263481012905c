#pragma once
// The stylisation kernels of structure_tensor.h worked on the CPU, every
// core, in float: the same passes as the GPU programs of the same names,
// each sample taken where and as GL takes it (8-bit input filtered
// linearly, the kernels' own intermediates read nearest, clamped to the
// edge). On the software rasteriser the GPU passes cost several times
// more, chiefly for sampling and converting half-float targets.
//
// Pixels are RGBA bytes, row 0 first, w x h; `out` receives RGBA bytes of
// the same size and may not be the input. The working memory stays with the
// calling thread between calls (no page faults on a repeated render).
//
// structure_tensor_cpu.cpp holds the Gaussian taps, the working memory and
// the structure tensor's flow that both kernels follow; the outline kernel
// is structure_tensor_cpu_outlines.cpp, the abstraction kernel
// structure_tensor_cpu_abstraction.cpp.

#include <array>
#include <cstdint>

// The kernels' Gaussian: taps out to 2 sigma (at most 12 on each side),
// weights renormalised over the taps used; weights[d] for the taps d pixels
// either side of the centre, 0 past reach.
struct PXGaussianTaps {
  std::array<float, 13> weights{};
  int reach = 0;
};
PXGaussianTaps pxGaussianTaps(double sigma);

// Dark outlines on white (grey in R, G and B, alpha 255): the outline
// kernel with the same width, blackness and detail.
void cpuOutlines(const uint8_t* rgba, int w, int h, double width, double blackness, double detail, uint8_t* out);

// The abstracted picture of the abstraction kernel over `levels` levels
// (each half the one before, the coarsest first), with the 4 x 8 sector
// weights the kernel reads from its weight texture.
void cpuAbstraction(const uint8_t* rgba, int w, int h, int levels, double quantization, double detail,
                    const std::array<float, 32>& sectorWeights, uint8_t* out);

// While one lives on a thread, the kernels' working memory on that thread
// stays from one kernel to the next: a look that runs several kernels on a
// large picture pays its page faults once. A large picture's memory goes
// when the last scope ends (a preview's stays with the thread anyway).
class PXCpuKernelMemoryScope {
 public:
  PXCpuKernelMemoryScope();
  ~PXCpuKernelMemoryScope();
  PXCpuKernelMemoryScope(const PXCpuKernelMemoryScope&) = delete;
  PXCpuKernelMemoryScope& operator=(const PXCpuKernelMemoryScope&) = delete;
};
