#include "filters/art/structure_tensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/filter_pass.h"
#include "engine/image_wrapper.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "tests/support/test_photos.h"

using effecttest::Bytes;
using testsupport::pixelsOf;

namespace structure_tensor_test {

class StructureTensorKernels : public EngineGLTest {};

// A kernel's half-float result drawn into bytes.
Bytes bytesOf(const PXTexture& texture) {
  auto target = drawFilterPass(texture, filterPassProgram("base"), texture.size(), {});
  if (!target) return {};
  PXImageWrapper image;
  image.setTexture(target);
  return pixelsOf(image);
}

// Two flat halves (dark left, light right) with noise of +-amplitude.
std::shared_ptr<PXImageWrapper> noisyHalves(int w, int h, int amplitude) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-amplitude, amplitude);
  Bytes bytes(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bytes[(size_t(y) * w + x) * 4];
      const int base = x < w / 2 ? 60 : 190;
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(base + noise(random), 0, 255));
      p[3] = 255;
    }
  }
  auto image = std::make_shared<PXImageWrapper>();
  image->copyPixelData_width_height(bytes.data(), w, h);
  return image;
}

TEST(MultiScaleLevels, ShortSideDecidesTheLevelCount) {
  struct Case {
    int w, h, levels;
  } cases[] = {{16, 16, 5}, {15, 15, 3}, {8, 300, 3}, {7, 7, 2}, {4, 4, 2}, {3, 3, 1}, {1, 1, 1}, {1001, 667, 5}};
  for (const auto& c : cases) {
    EXPECT_EQ(PXGPUMSAKF::constrainMultiScaleLevel_ofSize(5, {double(c.w), double(c.h)}), c.levels) << c.w;
  }
  const gfx::Size pinned[] = {{1001, 667}, {500, 333}, {250, 166}, {125, 83}, {62, 41}};
  for (int level = 0; level < 5; ++level) {
    EXPECT_EQ(PXGPUMSAKF::calculateSizeOfSize_atLevel({1001.7, 667.2}, level), pinned[level]) << level;
  }
}

TEST(SectorWeights, SymmetricPeakOneAndOutsideOnlyBySmoothing) {
  constexpr int n = 32;
  std::vector<float> grid(n * n);
  computeSectorWeights(grid.data(), 0, 4, n, 7.75f, 2.5575f);
  const auto at = [&](int i, int j) { return grid[size_t(i) * n + j]; };
  float largest = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(at(i, j), at(n - 1 - i, j)) << i << "," << j;
      largest = std::max(largest, at(i, j));
    }
  }
  EXPECT_EQ(largest, 1.0f);
  // The sector looks along +x: far side empty, its own side weighted.
  EXPECT_EQ(at(16, 2), 0.0f);
  EXPECT_GT(at(16, 22), 0.1f);
  // Corner cells lie outside the disc; only the smoothing reaches them, and
  // without smoothing they are empty.
  EXPECT_GT(at(0, 31), 0.0f);
  std::vector<float> sharp(n * n);
  computeSectorWeights(sharp.data(), 0, 4, n, 7.75f, 0.01f);
  EXPECT_EQ(sharp[31], 0.0f);
  EXPECT_GT(sharp[16 * n + 24], 0.0f);
}

TEST_F(StructureTensorKernels, EveryLevelRunsAndTheResultHasTheInputSize) {
  struct Case {
    int w, h;
    std::vector<gfx::Size> levels;
  } cases[] = {{16, 16, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 16}}},
               {15, 15, {{3, 3}, {7, 7}, {15, 15}}},
               {3, 3, {{3, 3}}},
               {41, 23, {{2, 1}, {5, 2}, {10, 5}, {20, 11}, {41, 23}}}};
  for (const auto& c : cases) {
    auto image = noisyHalves(c.w, c.h, 10);
    const auto texture = image->getTexture();
    PXGPUMSAKF msakf;
    const auto result = msakf.process_quantizaiton_detail(*texture, 10, 2);
    ASSERT_NE(result, nullptr) << c.w;
    EXPECT_EQ(result->size(), texture->size());
    EXPECT_EQ(msakf.lastLevelSizes(), c.levels) << c.w;
    const auto outlines = PXGPUFDoG().process_width_blackness_detail(*texture, 1, 2.24, 3.24);
    ASSERT_NE(outlines, nullptr);
    EXPECT_EQ(outlines->size(), texture->size());
  }
}

// A large half-float target costs far more to make than to draw: each
// kernel hands its targets from pass to pass, three of the input's size at
// most, whatever the number of passes. (An odd size no pool holds.)
TEST_F(StructureTensorKernels, PassesReuseTheirTargets) {
  auto image = noisyHalves(203, 131, 10);
  const auto texture = image->getTexture();
  auto before = PXTexture::counters().allocations;
  ASSERT_NE(PXGPUFDoG().process_width_blackness_detail(*texture, 1, 2.24, 3.24), nullptr);
  EXPECT_LE(PXTexture::counters().allocations - before, 3u);
  PXGPUMSAKF msakf;
  before = PXTexture::counters().allocations;
  ASSERT_NE(msakf.process_quantizaiton_detail(*texture, 10, 2), nullptr);
  ASSERT_EQ(msakf.lastLevelSizes().size(), 5u);
  // Three at each level, and each coarser level's result beside them.
  EXPECT_LE(PXTexture::counters().allocations - before, 4u * 5u - 1u);
}

TEST_F(StructureTensorKernels, ASecondRunOfTheSamePhotoMakesNoNewTargets) {
  // Limits that keep not even one of these targets: whatever is reused is
  // kept by the kernels' working set.
  PXTexturePool::drainCurrentContext();
  PXTexturePool::setLimits(PXTexturePool::kDefaultMaxCount, 16 << 10);
  auto image = noisyHalves(203, 131, 10);
  const auto texture = image->getTexture();
  const auto runBoth = [&] {
    ASSERT_NE(PXGPUFDoG().process_width_blackness_detail(*texture, 1, 2.24, 3.24), nullptr);
    ASSERT_NE(PXGPUMSAKF().process_quantizaiton_detail(*texture, 10, 2), nullptr);
  };
  runBoth();
  const auto before = PXTexture::counters().allocations;
  runBoth();
  // The sector weights are made with each kernel object; no target is new.
  EXPECT_LE(PXTexture::counters().allocations - before, 1u);
  PXTexturePool::resetLimits();
}

TEST_F(StructureTensorKernels, AbstractionFlattensRegionsAndKeepsTheEdge) {
  const int w = 96, h = 64;
  auto image = noisyHalves(w, h, 30);
  const Bytes before = pixelsOf(*image);
  const auto result = PXGPUMSAKF().process_quantizaiton_detail(*image->getTexture(), 10, 2);
  ASSERT_NE(result, nullptr);
  const Bytes after = bytesOf(*result);
  ASSERT_EQ(after.size(), before.size());
  const auto spread = [&](const Bytes& b, int x0, int x1) {
    double sum = 0, squares = 0, count = 0;
    for (int y = 8; y < h - 8; ++y) {
      for (int x = x0; x < x1; ++x) {
        const double v = b[(size_t(y) * w + x) * 4];
        sum += v;
        squares += v * v;
        ++count;
      }
    }
    const double mean = sum / count;
    return std::pair{mean, std::sqrt(squares / count - mean * mean)};
  };
  const auto [leftBefore, noiseBefore] = spread(before, 8, 40);
  const auto [leftAfter, noiseAfter] = spread(after, 8, 40);
  const auto [rightAfter, rightNoise] = spread(after, 56, 88);
  EXPECT_LT(noiseAfter, noiseBefore / 3);
  EXPECT_LT(rightNoise, noiseBefore / 3);
  EXPECT_NEAR(leftAfter, 60, 8);
  EXPECT_NEAR(rightAfter, 190, 8);
  // The step stays a step: two pixels either side of it keep their sides.
  const auto red = [&](int x) { return int(after[(size_t(h / 2) * w + x) * 4]); };
  EXPECT_LT(red(w / 2 - 3), 100);
  EXPECT_GT(red(w / 2 + 2), 150);
}

TEST_F(StructureTensorKernels, OutlinesAreDarkOnTheEdgeAndWhiteElsewhere) {
  const int w = 96, h = 64;
  auto image = noisyHalves(w, h, 0);
  const auto outlines = PXGPUFDoG().process_width_blackness_detail(*image->getTexture(), 1, 2.24, 3.24);
  ASSERT_NE(outlines, nullptr);
  const Bytes after = bytesOf(*outlines);
  const auto grey = [&](int x, int y) { return int(after[(size_t(y) * w + x) * 4]); };
  int darkest = 255;
  for (int x = w / 2 - 3; x <= w / 2 + 2; ++x) darkest = std::min(darkest, grey(x, h / 2));
  EXPECT_LT(darkest, 100);
  EXPECT_GT(grey(10, h / 2), 245);
  EXPECT_GT(grey(85, h / 2), 245);

  const auto edges = PXGPUFDoG().sobel(*image->getTexture());
  ASSERT_NE(edges, nullptr);
  const Bytes sobel = bytesOf(*edges);
  EXPECT_GT(sobel[(size_t(h / 2) * w + w / 2) * 4], 60);
  EXPECT_EQ(sobel[(size_t(h / 2) * w + 10) * 4], 0);
}

}  // namespace

namespace structure_tensor_test {

// The CPU passes against the GPU programs they stand in for, on a photo and
// on noise at an odd size: the mean difference of the colour bytes and the
// share of bytes more than 16 levels apart (outlines and regions that cross
// a threshold on one side only, where the GPU's half floats round).
TEST_F(StructureTensorKernels, CpuPassesFollowTheGpuPrograms) {
  struct Case {
    const char* what;
    std::shared_ptr<PXImageWrapper> image;
  } cases[] = {{"photo", effecttest::photoAtWidth("chelsea.png", 240)}, {"noise", noisyHalves(203, 131, 30)}};
  for (const auto& c : cases) {
    ASSERT_NE(c.image, nullptr) << c.what;
    const auto texture = c.image->getTexture();
    const auto compare = [&](const char* kernel, const std::shared_ptr<PXRenderTarget>& cpu,
                             const std::shared_ptr<PXRenderTarget>& gpu, double meanLimit, double farLimit) {
      ASSERT_NE(cpu, nullptr) << c.what << " " << kernel;
      ASSERT_NE(gpu, nullptr) << c.what << " " << kernel;
      const Bytes a = bytesOf(*cpu), b = bytesOf(*gpu);
      ASSERT_EQ(a.size(), b.size());
      double sum = 0, far = 0, count = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        far += d > 16;
        ++count;
      }
      EXPECT_LE(sum / count, meanLimit) << c.what << " " << kernel;
      EXPECT_LE(far / count, farLimit) << c.what << " " << kernel;
    };
    PXGPUFDoG cpuOutlines, gpuOutlines;
    gpuOutlines.setUsesGPUPasses(true);
    compare("outlines", cpuOutlines.process_width_blackness_detail(*texture, 1, 2.24, 3.24),
            gpuOutlines.process_width_blackness_detail(*texture, 1, 2.24, 3.24), 0.6, 0.001);
    PXGPUMSAKF cpuAbstraction, gpuAbstraction;
    gpuAbstraction.setUsesGPUPasses(true);
    const auto cpu = cpuAbstraction.process_quantizaiton_detail(*texture, 10, 2);
    const auto gpu = gpuAbstraction.process_quantizaiton_detail(*texture, 10, 2);
    EXPECT_EQ(cpuAbstraction.lastLevelSizes(), gpuAbstraction.lastLevelSizes()) << c.what;
    compare("abstraction", cpu, gpu, 0.6, 0.001);
  }
}

}  // namespace
