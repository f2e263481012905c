// The CPU stylisation kernels' common ground: the Gaussian taps, the
// working memory each thread keeps, the bands that run a pass on every
// core, and the structure tensor smoothed into the flow that the outline
// and abstraction kernels follow.

#include "filters/art/structure_tensor_cpu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/cpu_parallel.h"
#include "filters/art/structure_tensor_cpu_shared.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

PXGaussianTaps pxGaussianTaps(double sigma) {
  PXGaussianTaps taps;
  const double s = std::max(sigma, 0.01);
  taps.reach = std::min(static_cast<int>(std::ceil(2.0 * s)), 12);
  std::array<double, 13> w{};
  double total = 0;
  for (int d = 0; d <= taps.reach; ++d) {
    w[static_cast<size_t>(d)] = std::exp(-d * d / (2.0 * s * s));
    total += d == 0 ? w[0] : 2.0 * w[static_cast<size_t>(d)];
  }
  for (int d = 0; d <= taps.reach; ++d) {
    taps.weights[static_cast<size_t>(d)] = static_cast<float>(w[static_cast<size_t>(d)] / total);
  }
  return taps;
}

namespace stylisation_cpu {

Workspace& workspace() {
  thread_local Workspace space;
  return space;
}

namespace {

// Workers that stay for the life of the process, so that a pass does not
// start threads: on a busy machine a new thread waits for its first turn,
// and the kernels run a score of passes each. One job at a time; the
// caller works beside them.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool* pool = new WorkerPool(parallelWorkerCount() - 1);  // never ends: its threads outlive main
    return *pool;
  }

  // Runs work() once on every worker and on the caller; returns when all
  // have returned.
  void run(const std::function<void()>& work) {
    const std::lock_guard<std::mutex> oneJob(jobMutex_);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      work_ = &work;
      pending_ = workers_;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    work_ = nullptr;
  }

 private:
  explicit WorkerPool(int workers) : workers_(std::max(workers, 0)) {
    for (int i = 0; i < workers_; ++i) std::thread([this] { serve(); }).detach();
  }

  void serve() {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void()>* work = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        work = work_;
      }
      (*work)();
      const std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex jobMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* work_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0;
  const int workers_;
};

// Numbers too small for a normal float are taken as zero while a pass
// runs: the weights of far colours (e^-700 and the like) would otherwise
// leave denormal products in the sums, each of which costs the core a
// hundred cycles and changes no pixel.
class FlushTinyToZero {
 public:
#if defined(__SSE__)
  FlushTinyToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~FlushTinyToZero() { _mm_setcsr(saved_); }

 private:
  static constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
  unsigned saved_;
#endif
};

}  // namespace

// Runs band(y0, y1) over [0, h) on every core. The rows go out in small
// chunks that each worker takes as it comes free: on a busy machine a
// worker that is not scheduled for a while holds up one chunk, not an
// eighth of the pass.
void bands(int h, const std::function<void(int y0, int y1)>& band) {
  const int chunk = std::max(4, h / (parallelWorkerCount() * 8));
  const int chunks = (h + chunk - 1) / chunk;
  if (chunks <= 1) {
    const FlushTinyToZero flush;
    band(0, h);
    return;
  }
  std::atomic<int> next{0};
  WorkerPool::shared().run([&] {
    const FlushTinyToZero flush;
    for (int c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) band(c * chunk, std::min(h, (c + 1) * chunk));
  });
}

namespace {

constexpr float kTensorSigma = 2.0f;

// The Gaussian along the rows, in place.
PX_AVX2_CLONES void gaussianRowsBand(V4* plane, int w, int y0, int y1, const PXGaussianTaps* taps, V4* copy) {
  for (int y = y0; y < y1; ++y) {
    V4* row = plane + static_cast<size_t>(y) * w;
    std::memcpy(copy, row, static_cast<size_t>(w) * sizeof(V4));
    for (int x = 0; x < w; ++x) {
      V4 sum = taps->weights[0] * copy[x];
      for (int d = 1; d <= taps->reach; ++d) {
        sum += taps->weights[static_cast<size_t>(d)] * (copy[clampIndex(x - d, w - 1)] + copy[clampIndex(x + d, w - 1)]);
      }
      row[x] = sum;
    }
  }
}

void gaussianRows(V4* plane, int w, int h, const PXGaussianTaps& taps) {
  bands(h, [&](int y0, int y1) {
    thread_local std::vector<V4> copy;
    copy.resize(static_cast<size_t>(w));
    gaussianRowsBand(plane, w, y0, y1, &taps, copy.data());
  });
}

// The Gaussian down the columns at row y, into `sums`.
PX_AVX2_CLONES void gaussianColumnRow(const V4* from, int w, int h, const PXGaussianTaps* taps, int y, V4* sums) {
  const V4* centre = from + static_cast<size_t>(y) * w;
  for (int x = 0; x < w; ++x) sums[x] = taps->weights[0] * centre[x];
  for (int d = 1; d <= taps->reach; ++d) {
    const float weight = taps->weights[static_cast<size_t>(d)];
    const V4* up = from + static_cast<size_t>(clampIndex(y - d, h - 1)) * w;
    const V4* down = from + static_cast<size_t>(clampIndex(y + d, h - 1)) * w;
    for (int x = 0; x < w; ++x) sums[x] += weight * (up[x] + down[x]);
  }
}

// The flow of a smoothed tensor (E, G, F): (tx, ty, anisotropy, -).
inline V4 lineOfAnisotropy(V4 g) {
  const float e = g[0], gg = g[1], f = g[2];
  const float root = std::sqrt((e - gg) * (e - gg) + 4.0f * f * f);
  const float l1 = 0.5f * (e + gg + root);
  const float l2 = 0.5f * (e + gg - root);
  float tx = l1 - e, ty = -f;
  const float len = std::sqrt(tx * tx + ty * ty);
  if (len > 1e-6f) {
    tx /= len;
    ty /= len;
  } else {
    tx = 0;
    ty = 1;
  }
  return V4{tx, ty, (l1 + l2) > 1e-6f ? (l1 - l2) / (l1 + l2) : 0.0f, 0.0f};
}

// One row of smoothedFlow: the smoothed tensor (sums) averaged with the
// coarser one when there is one, kept, and turned into the flow, eight
// pixels at a time as lineOfAnisotropy takes them one by one.
PX_AVX2_CLONES void flowRow(const V4* sums, int w, int h, int y, const V4* coarser, int cw, int ch, V4* smoothed,
                            V4* flow) {
  const size_t row = static_cast<size_t>(y) * w;
  const auto eight = [&](int x) __attribute__((always_inline)) {
    V4 g[8];
    for (int i = 0; i < 8; ++i) {
      g[i] = sums[static_cast<size_t>(x + i)];
      if (coarser) {
        g[i] = 0.5f * (g[i] + upsampled(coarser, cw, ch, (x + i + 0.5f) / static_cast<float>(w),
                                        (y + 0.5f) / static_cast<float>(h)));
      }
      if (smoothed) smoothed[row + x + i] = g[i];
    }
    Lanes e, gg, f;
    {
      const V4* p[8];
      for (int i = 0; i < 8; ++i) p[i] = &g[i];
      channelsOf(p, e, gg, f);
    }
    const Lanes rootOf = (e - gg) * (e - gg) + 4.0f * f * f;
    Lanes root;
    for (int i = 0; i < 8; ++i) root[i] = std::sqrt(rootOf[i]);
    const Lanes l1 = 0.5f * (e + gg + root);
    const Lanes l2 = 0.5f * (e + gg - root);
    Lanes tx = l1 - e, ty = -f;
    const Lanes lengthOf = tx * tx + ty * ty;
    Lanes length;
    for (int i = 0; i < 8; ++i) length[i] = std::sqrt(lengthOf[i]);
    const auto along = length > 1e-6f;
    tx = along ? tx / length : (Lanes{} + 0.0f);
    ty = along ? ty / length : (Lanes{} + 1.0f);
    const Lanes sum = l1 + l2;
    const Lanes anisotropy = sum > 1e-6f ? (l1 - l2) / sum : (Lanes{} + 0.0f);
    for (int i = 0; i < 8; ++i) flow[row + x + i] = V4{tx[i], ty[i], anisotropy[i], 0.0f};
  };
  const auto one = [&](int x) __attribute__((always_inline)) {
    V4 g = sums[static_cast<size_t>(x)];
    if (coarser) {
      g = 0.5f * (g + upsampled(coarser, cw, ch, (x + 0.5f) / static_cast<float>(w), (y + 0.5f) / static_cast<float>(h)));
    }
    if (smoothed) smoothed[row + x] = g;
    flow[row + x] = lineOfAnisotropy(g);
  };
  walkRow(w, eight, one);
}

}  // namespace

// The raw tensor smoothed (its rows in place), then, row by row, averaged
// with the coarser level's smoothed tensor when there is one, kept in
// `smoothed` when that is given, and turned into the flow.
void smoothedFlow(V4* tensor, int w, int h, const V4* coarser, int cw, int ch, V4* smoothed, V4* flow) {
  const PXGaussianTaps taps = pxGaussianTaps(kTensorSigma);
  gaussianRows(tensor, w, h, taps);
  bands(h, [&](int y0, int y1) {
    thread_local std::vector<V4> sums;
    sums.resize(static_cast<size_t>(w));
    for (int y = y0; y < y1; ++y) {
      gaussianColumnRow(tensor, w, h, &taps, y, sums.data());
      flowRow(sums.data(), w, h, y, coarser, cw, ch, smoothed, flow);
    }
  });
}

}  // namespace stylisation_cpu

PXCpuKernelMemoryScope::PXCpuKernelMemoryScope() { stylisation_cpu::workspace().hold(); }

PXCpuKernelMemoryScope::~PXCpuKernelMemoryScope() { stylisation_cpu::workspace().release(); }
