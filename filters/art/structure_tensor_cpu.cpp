#include "filters/art/structure_tensor_cpu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/cpu_parallel.h"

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
namespace {

constexpr float kTensorSigma = 2.0f;
constexpr float kKuwaharaRadius = 6.0f;
constexpr float kKuwaharaAlpha = 1.0f;
constexpr float kInv255 = 1.0f / 255.0f;

// ---------------------------------------------------------------- working memory

// Planes of floats that stay with the thread between renders of the same
// size. A very large picture's planes are let go after its render, so that
// one export does not keep hundreds of megabytes for the previews after it.
class Workspace {
 public:
  static constexpr size_t kKeptBytes = size_t{64} << 20;
  static constexpr int kPlanes = 6;

  float* plane(int index, size_t floats) {
    auto& buffer = buffers_[static_cast<size_t>(index)];
    if (!buffer) buffer.emplace();
    used_ += floats * sizeof(float);
    return reinterpret_cast<float*>(buffer->get(floats * sizeof(float)));
  }
  uint8_t* bytes(int index, size_t count) {
    auto& buffer = buffers_[static_cast<size_t>(index)];
    if (!buffer) buffer.emplace();
    used_ += count;
    return buffer->get(count);
  }
  // The end of one kernel run.
  void done() {
    held_ = std::max(held_, used_);
    used_ = 0;
    if (holds_ == 0) trim();
  }
  void hold() { ++holds_; }
  void release() {
    if (--holds_ == 0) trim();
  }

 private:
  void trim() {
    if (held_ > kKeptBytes) {
      for (auto& buffer : buffers_) buffer.reset();
    }
    held_ = 0;
  }

  std::array<std::optional<ScratchBuffer>, kPlanes> buffers_;
  size_t used_ = 0;
  size_t held_ = 0;
  int holds_ = 0;
};

Workspace& workspace() {
  thread_local Workspace space;
  return space;
}

// ---------------------------------------------------------------- small maths

inline int clampIndex(int v, int last) { return v < 0 ? 0 : (v > last ? last : v); }

// ---------------------------------------------------------------- pixels

// Four floats: a colour (alpha lane unused) or four sectors side by side.
using V4 = float __attribute__((vector_size(16)));
using Bytes4 = uint8_t __attribute__((vector_size(4)));
using V8 = float __attribute__((vector_size(32)));

inline V4 splat(float v) { return V4{v, v, v, v}; }
inline float sum3(V4 v) { return v[0] + v[1] + v[2]; }

inline V4 bytesAt(const uint8_t* p) {
  Bytes4 b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, V4);
}

using Ints4 = int32_t __attribute__((vector_size(16)));

// e^x for x <= 0 on four values at once, to about 1e-7 relative: the
// bilateral passes take one per tap, and the library's exp is several times
// dearer.
inline V4 fastExp4(V4 x) {
  const V4 t = (x > -87.0f ? x : splat(-87.0f)) * 1.44269504f;
  // Shifted up so that truncation is the floor.
  const V4 shifted = t + 128.0f;
  const Ints4 whole = __builtin_convertvector(shifted, Ints4);
  const V4 f = shifted - __builtin_convertvector(whole, V4);
  const V4 p = 1.0f + f * (0.69314718f + f * (0.24022652f + f * (0.05550411f + f * (0.00961813f + f * 0.00133336f))));
  const Ints4 bits = (whole - 1) << 23;
  V4 scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

// Eight pixels side by side, one lane each.
using Lanes = float __attribute__((vector_size(32)));
using IntLanes = int32_t __attribute__((vector_size(32)));

inline __attribute__((always_inline)) Lanes absLanes(Lanes v) {
  IntLanes bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7fffffff;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The first three channels of eight colours, one vector per channel.
inline void channelsOf(const V4* p[8], Lanes& r, Lanes& g, Lanes& b) {
  const V8 a04 = __builtin_shufflevector(*p[0], *p[4], 0, 1, 2, 3, 4, 5, 6, 7);
  const V8 a15 = __builtin_shufflevector(*p[1], *p[5], 0, 1, 2, 3, 4, 5, 6, 7);
  const V8 a26 = __builtin_shufflevector(*p[2], *p[6], 0, 1, 2, 3, 4, 5, 6, 7);
  const V8 a37 = __builtin_shufflevector(*p[3], *p[7], 0, 1, 2, 3, 4, 5, 6, 7);
  const V8 t0 = __builtin_shufflevector(a04, a15, 0, 8, 1, 9, 4, 12, 5, 13);
  const V8 t1 = __builtin_shufflevector(a04, a15, 2, 10, 3, 11, 6, 14, 7, 15);
  const V8 t2 = __builtin_shufflevector(a26, a37, 0, 8, 1, 9, 4, 12, 5, 13);
  const V8 t3 = __builtin_shufflevector(a26, a37, 2, 10, 3, 11, 6, 14, 7, 15);
  r = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  g = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  b = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
}

// The flow's two components at eight neighbouring pixels from `first`.
inline void flowOf(const V4* first, Lanes& x, Lanes& y) {
  const V4* p[8];
  for (int i = 0; i < 8; ++i) p[i] = first + i;
  Lanes unused;
  channelsOf(p, x, y, unused);
}

// fastExp4 on eight values.
inline __attribute__((always_inline)) Lanes fastExpLanes(Lanes x) {
  const Lanes t = (x > -87.0f ? x : (Lanes{} + -87.0f)) * 1.44269504f;
  const Lanes shifted = t + 128.0f;
  const IntLanes whole = __builtin_convertvector(shifted, IntLanes);
  const Lanes f = shifted - __builtin_convertvector(whole, Lanes);
  const Lanes p =
      1.0f + f * (0.69314718f + f * (0.24022652f + f * (0.05550411f + f * (0.00961813f + f * 0.00133336f))));
  const IntLanes bits = (whole - 1) << 23;
  Lanes scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}


// floor(v) for v > -64, and the fraction above it. Further out (the
// coarsest level's stretched reads) it may be one too high, but it is still
// below zero, where every reader clamps to the first texel.
inline int floorOf(float v, float& fraction) {
  const float shifted = v + 64.0f;
  const int whole = static_cast<int>(shifted);
  fraction = shifted - static_cast<float>(whole);
  return whole - 64;
}
inline int floorOf(float v) {
  return static_cast<int>(v + 64.0f) - 64;
}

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

// An RGBA byte picture read as GL reads a linear-filtered texture: the point
// (px, py) in its texel units (texel centres at i + 0.5), edges clamped; the
// colour in 0..1.
struct BytePicture {
  const uint8_t* pixels;
  int w, h;

  V4 linear(float px, float py) const {
    float ax, ay;
    const int x0 = floorOf(px - 0.5f, ax), y0 = floorOf(py - 0.5f, ay);
    const int xa = clampIndex(x0, w - 1), xb = clampIndex(x0 + 1, w - 1);
    const uint8_t* r0 = pixels + static_cast<size_t>(clampIndex(y0, h - 1)) * w * 4;
    const uint8_t* r1 = pixels + static_cast<size_t>(clampIndex(y0 + 1, h - 1)) * w * 4;
    const V4 a = bytesAt(r0 + xa * 4), b = bytesAt(r0 + xb * 4);
    const V4 c = bytesAt(r1 + xa * 4), d = bytesAt(r1 + xb * 4);
    const V4 top = a + ax * (b - a), bottom = c + ax * (d - c);
    return (top + ay * (bottom - top)) * kInv255;
  }
};

// The input as floats with its edge pixels repeated kPad times around it,
// so that reads within kPad pixels of the picture need no clamping: the
// bilateral pass on the input takes 2 x 8 linear reads per pixel.
struct PaddedPicture {
  static constexpr int kPad = 10;
  const V4* values;
  int w, h;
  int stride() const { return w + 2 * kPad; }

  static void fill(const uint8_t* rgba, int w, int h, V4* values) {
    const int stride = w + 2 * kPad;
    bands(h + 2 * kPad, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = rgba + static_cast<size_t>(clampIndex(y - kPad, h - 1)) * w * 4;
        V4* out = values + static_cast<size_t>(y) * stride;
        for (int x = 0; x < stride; ++x) out[x] = bytesAt(row + clampIndex(x - kPad, w - 1) * 4) * kInv255;
      }
    });
  }
  V4 texel(int x, int y) const { return values[static_cast<size_t>(y + kPad) * stride() + x + kPad]; }
  // (px, py) at most kPad - 1 pixels outside the picture: shifted by the
  // pad, every position is positive and truncation is the floor.
  V4 linear(float px, float py) const {
    const float fx = px + (kPad - 0.5f), fy = py + (kPad - 0.5f);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    const V4* r0 = values + static_cast<size_t>(y0) * stride() + x0;
    const V4* r1 = r0 + stride();
    const V4 top = r0[0] + ax * (r0[1] - r0[0]), bottom = r1[0] + ax * (r1[1] - r1[0]);
    return top + ay * (bottom - top);
  }
};

// A plane of the kernels' own intermediates, read nearest as GL reads their
// half-float targets (clamped to the edge).
template <typename T>
struct NearestPlane {
  const T* values;
  int w, h;

  const T& texel(int x, int y) const { return values[static_cast<size_t>(y) * w + x]; }
  const T& at(float px, float py) const {
    return values[static_cast<size_t>(clampIndex(floorOf(py), h - 1)) * w + clampIndex(floorOf(px), w - 1)];
  }
};

// The coarser plane stretched over this level bilinearly by hand, as the
// programs do from texel centres read nearest ("combimage", "combST"): the
// level pixel's centre (u, v) as a fraction of the picture.
template <typename T>
inline __attribute__((always_inline)) T upsampled(const T* coarse, int cw, int ch, float u, float v) {
  float ax, ay;
  const int x0 = floorOf(u * static_cast<float>(cw) - 0.5f, ax);
  const int y0 = floorOf(v * static_cast<float>(ch) - 0.5f, ay);
  const int xa = clampIndex(x0, cw - 1), xb = clampIndex(x0 + 1, cw - 1);
  const size_t ya = static_cast<size_t>(clampIndex(y0, ch - 1)) * cw;
  const size_t yb = static_cast<size_t>(clampIndex(y0 + 1, ch - 1)) * cw;
  const T a = coarse[ya + xa], b = coarse[ya + xb], c = coarse[yb + xa], d = coarse[yb + xb];
  const T top = a + ax * (b - a), bottom = c + ax * (d - c);
  return top + ay * (bottom - top);
}

// ---------------------------------------------------------------- row walk

// Walks row pixels [0, w): `eight(x)` takes pixels x to x + 7 in lanes, `one(x)`
// the pixels left over. A pass whose reads must be clamped near the
// picture's edges gives `edge(x)` the `margin` pixels at either end, or the
// whole row where `nearEdge` (a row within the margin of the top or bottom);
// the others run unclamped.
template <typename Edge, typename Eight, typename One>
inline __attribute__((always_inline)) void walkRow(int w, int margin, bool nearEdge, const Edge& edge,
                                                   const Eight& eight, const One& one) {
  if (nearEdge || w <= 2 * margin) {
    for (int x = 0; x < w; ++x) edge(x);
    return;
  }
  for (int x = 0; x < margin; ++x) edge(x);
  int x = margin;
  for (; x + 8 <= w - margin; x += 8) eight(x);
  for (; x < w - margin; ++x) one(x);
  for (x = w - margin; x < w; ++x) edge(x);
}

// A pass that reads no further than the picture's own clamped edges.
template <typename Eight, typename One>
inline __attribute__((always_inline)) void walkRow(int w, const Eight& eight, const One& one) {
  walkRow(w, 0, false, one, eight, one);
}

// ---------------------------------------------------------------- tensor and flow

// The Sobel structure tensor (E, G, F, -) of a picture read through
// `colour(x, y)` (texel units of the w x h tensor, clamped by the reader).
template <typename Colour>
void structureTensorRows(const Colour& colour, int w, int y0, int y1, V4* tensor) {
  for (int y = y0; y < y1; ++y) {
    V4* out = tensor + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const V4 tl = colour(x - 1, y - 1), t = colour(x, y - 1), tr = colour(x + 1, y - 1);
      const V4 l = colour(x - 1, y), r = colour(x + 1, y);
      const V4 bl = colour(x - 1, y + 1), b = colour(x, y + 1), br = colour(x + 1, y + 1);
      const V4 gx = (tr + 2.0f * r + br - tl - 2.0f * l - bl) * 0.25f;
      const V4 gy = (bl + 2.0f * b + br - tl - 2.0f * t - tr) * 0.25f;
      out[x] = V4{sum3(gx * gx), sum3(gy * gy), sum3(gx * gy), 0.0f};
    }
  }
}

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

// ---------------------------------------------------------------- outline passes

struct OutlineSettings {
  int reach;                        // at most 8
  std::array<V4, 4> pairedSpatial;  // the distance weights of the taps in the order they are taken
  float kr;                         // the colour weight's factor
};

// The taps (two per distance, d = 1, 2, ...) weighted by distance and by
// colour difference (squared, in `distances`), added to sum and total. The
// lanes past the taps have no distance weight, and their taps are zero.
inline __attribute__((always_inline)) void accumulateBilateral(const V4* taps, const float* distances,
                                                               const OutlineSettings* s, V4& sum, float& total) {
  const int count = 2 * s->reach;
  V4 totals{};
  for (int group = 0; group < count; group += 4) {
    V4 d2;
    std::memcpy(&d2, distances + group, sizeof d2);
    const V4 weights = fastExp4(-s->kr * d2) * s->pairedSpatial[static_cast<size_t>(group / 4)];
    totals += weights;
    sum += __builtin_shufflevector(weights, weights, 0, 0, 0, 0) * taps[group] +
           __builtin_shufflevector(weights, weights, 1, 1, 1, 1) * taps[group + 1] +
           __builtin_shufflevector(weights, weights, 2, 2, 2, 2) * taps[group + 2] +
           __builtin_shufflevector(weights, weights, 3, 3, 3, 3) * taps[group + 3];
  }
  total += totals[0] + totals[1] + totals[2] + totals[3];
}

// One pixel's bilateral sum and total: its colour c0, then the taps read
// through `read` d = 1 .. reach steps of (dx, dy) either way from its centre.
template <typename Read>
inline __attribute__((always_inline)) void bilateralOfPixel(const Read& read, V4 c0, int x, int y, float dx,
                                                            float dy, const OutlineSettings* s, V4& sum,
                                                            float& total) {
  sum = c0;
  total = 1;
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  V4 taps[16] = {};
  alignas(16) float distances[16] = {};
  for (int d = 1; d <= s->reach; ++d) {
    const auto fd = static_cast<float>(d);
    const size_t i = static_cast<size_t>(d - 1) * 2;
    taps[i] = read(cx + fd * dx, cy + fd * dy);
    taps[i + 1] = read(cx - fd * dx, cy - fd * dy);
    const V4 da = taps[i] - c0, db = taps[i + 1] - c0;
    distances[i] = sum3(da * da);
    distances[i + 1] = sum3(db * db);
  }
  accumulateBilateral(taps, distances, s, sum, total);
}

// accumulateBilateral for eight pixels, one per lane: the taps' colours
// (red, green, blue per tap) against the centre's, added to the sums and
// the total as the one-pixel code adds them.
inline __attribute__((always_inline)) void accumulateBilateralEight(const Lanes (*taps)[3], const Lanes* centre,
                                                                    const OutlineSettings* s, Lanes* sum,
                                                                    Lanes& total) {
  const int count = 2 * s->reach;
  Lanes totals[4] = {};
  for (int group = 0; group < count; group += 4) {
    Lanes weights[4];
    for (int i = 0; i < 4; ++i) {
      const Lanes* tap = taps[group + i];
      const Lanes dr = tap[0] - centre[0], dg = tap[1] - centre[1], db = tap[2] - centre[2];
      const Lanes d2 = dr * dr + dg * dg + db * db;
      weights[i] = fastExpLanes(-s->kr * d2) * s->pairedSpatial[static_cast<size_t>(group / 4)][i];
      totals[i] += weights[i];
    }
    for (int c = 0; c < 3; ++c) {
      sum[c] += weights[0] * taps[group][c] + weights[1] * taps[group + 1][c] + weights[2] * taps[group + 2][c] +
                weights[3] * taps[group + 3][c];
    }
  }
  total += totals[0] + totals[1] + totals[2] + totals[3];
}

// The bilateral filter across the flow, on the input.
PX_AVX2_CLONES void bilateralAcrossBand(const PaddedPicture* input, const V4* flow, const OutlineSettings* s, int y0,
                                        int y1, V4* out) {
  const int w = input->w;
  const int stride = input->stride();
  for (int y = y0; y < y1; ++y) {
    const auto eight = [&](int x) __attribute__((always_inline)) {
      const size_t at = static_cast<size_t>(y) * w + x;
      Lanes tx, ty;
      flowOf(flow + at, tx, ty);
      const Lanes sx = ty, sy = -tx;
      Lanes centre[3];
      {
        const V4* c[8];
        for (int i = 0; i < 8; ++i) c[i] = &input->values[static_cast<size_t>(y + PaddedPicture::kPad) * stride + x + i + PaddedPicture::kPad];
        channelsOf(c, centre[0], centre[1], centre[2]);
      }
      const auto fx = static_cast<float>(x);
      const Lanes cx = Lanes{fx, fx + 1, fx + 2, fx + 3, fx + 4, fx + 5, fx + 6, fx + 7} + 0.5f;
      const Lanes cy = (Lanes{} + (static_cast<float>(y) + 0.5f));
      Lanes taps[16][3] = {};
      const auto linear = [&](const Lanes& px, const Lanes& py, Lanes* out) {
        const Lanes gx = px + (PaddedPicture::kPad - 0.5f), gy = py + (PaddedPicture::kPad - 0.5f);
        const IntLanes ix = __builtin_convertvector(gx, IntLanes), iy = __builtin_convertvector(gy, IntLanes);
        const Lanes ax = gx - __builtin_convertvector(ix, Lanes), ay = gy - __builtin_convertvector(iy, Lanes);
        const IntLanes index = iy * stride + ix;
        Lanes corner[4][3];
        for (int k = 0; k < 4; ++k) {
          const int offset = (k & 1) + (k >> 1) * stride;
          const V4* p[8];
          for (int i = 0; i < 8; ++i) p[i] = input->values + index[i] + offset;
          channelsOf(p, corner[k][0], corner[k][1], corner[k][2]);
        }
        for (int c = 0; c < 3; ++c) {
          const Lanes top = corner[0][c] + ax * (corner[1][c] - corner[0][c]);
          const Lanes bottom = corner[2][c] + ax * (corner[3][c] - corner[2][c]);
          out[c] = top + ay * (bottom - top);
        }
      };
      for (int d = 1; d <= s->reach; ++d) {
        const auto fd = static_cast<float>(d);
        const size_t i = static_cast<size_t>(d - 1) * 2;
        linear(cx + fd * sx, cy + fd * sy, taps[i]);
        linear(cx - fd * sx, cy - fd * sy, taps[i + 1]);
      }
      Lanes sum[3] = {centre[0], centre[1], centre[2]};
      Lanes total = (Lanes{} + 1.0f);
      accumulateBilateralEight(taps, centre, s, sum, total);
      for (int i = 0; i < 8; ++i) out[at + i] = V4{sum[0][i], sum[1][i], sum[2][i], 1.0f} / total[i];
    };
    const auto one = [&](int x) __attribute__((always_inline)) {
      const size_t at = static_cast<size_t>(y) * w + x;
      const auto linear = [&](float px, float py) __attribute__((always_inline)) { return input->linear(px, py); };
      V4 sum;
      float total;
      bilateralOfPixel(linear, input->texel(x, y), x, y, flow[at][1], -flow[at][0], s, sum, total);
      out[at] = sum / total;
    };
    walkRow(w, eight, one);
  }
}

// The bilateral filter along the flow, on the pass before; only the
// luminance (0..100) is read after it.
template <typename Read>
inline __attribute__((always_inline)) void bilateralAlongPixel(const Read& read, const NearestPlane<V4>* across,
                                                               const V4* flow, const OutlineSettings* s, int x, int y,
                                                               float* lum) {
  const size_t at = static_cast<size_t>(y) * across->w + x;
  V4 sum;
  float total;
  bilateralOfPixel(read, across->texel(x, y), x, y, flow[at][0], flow[at][1], s, sum, total);
  lum[at] = 100.0f * (0.299f * sum[0] + 0.587f * sum[1] + 0.114f * sum[2]) / total;
}

PX_AVX2_CLONES void bilateralAlongBand(const NearestPlane<V4>* across, const V4* flow, const OutlineSettings* s,
                                       int y0, int y1, float* lum) {
  const int w = across->w, h = across->h;
  const auto clamped = [&](float px, float py) { return across->at(px, py); };
  // Reads from this far inside stay inside (a unit step, reach at most 8),
  // at positive positions, where truncation is the floor.
  constexpr int kMargin = 10;
  const auto inside = [&](float px, float py) {
    return across->values[static_cast<size_t>(static_cast<int>(py)) * w + static_cast<int>(px)];
  };
  for (int y = y0; y < y1; ++y) {
    const auto eight = [&](int x) __attribute__((always_inline)) {
      const size_t at = static_cast<size_t>(y) * w + x;
      Lanes tx, ty;
      flowOf(flow + at, tx, ty);
      Lanes centre[3];
      {
        const V4* c[8];
        for (int i = 0; i < 8; ++i) c[i] = across->values + at + i;
        channelsOf(c, centre[0], centre[1], centre[2]);
      }
      const auto fx = static_cast<float>(x);
      const Lanes cx = Lanes{fx, fx + 1, fx + 2, fx + 3, fx + 4, fx + 5, fx + 6, fx + 7} + 0.5f;
      const Lanes cy = (Lanes{} + (static_cast<float>(y) + 0.5f));
      Lanes taps[16][3] = {};
      const auto nearest = [&](const Lanes& px, const Lanes& py, Lanes* out) {
        const IntLanes index = __builtin_convertvector(py, IntLanes) * w + __builtin_convertvector(px, IntLanes);
        const V4* p[8];
        for (int i = 0; i < 8; ++i) p[i] = across->values + index[i];
        channelsOf(p, out[0], out[1], out[2]);
      };
      for (int d = 1; d <= s->reach; ++d) {
        const auto fd = static_cast<float>(d);
        const size_t i = static_cast<size_t>(d - 1) * 2;
        nearest(cx + fd * tx, cy + fd * ty, taps[i]);
        nearest(cx - fd * tx, cy - fd * ty, taps[i + 1]);
      }
      Lanes sum[3] = {centre[0], centre[1], centre[2]};
      Lanes total = (Lanes{} + 1.0f);
      accumulateBilateralEight(taps, centre, s, sum, total);
      const Lanes value = 100.0f * (0.299f * sum[0] + 0.587f * sum[1] + 0.114f * sum[2]) / total;
      std::memcpy(lum + at, &value, sizeof value);
    };
    walkRow(
        w, kMargin, y < kMargin || y >= h - kMargin,
        [&](int x) __attribute__((always_inline)) { bilateralAlongPixel(clamped, across, flow, s, x, y, lum); }, eight,
        [&](int x) __attribute__((always_inline)) { bilateralAlongPixel(inside, across, flow, s, x, y, lum); });
  }
}

struct DogSettings {
  int reach;
  std::array<float, 13> inner, outer;
  float innerNorm, outerNorm, tau;
};

// The difference of Gaussians across the flow.
PX_AVX2_CLONES void differenceOfGaussiansBand(const NearestPlane<float>* lum, const V4* flow, const DogSettings* s,
                                              int y0, int y1, float* dog) {
  const int w = lum->w;
  const IntLanes lastX = IntLanes{} + (w - 1), lastY = IntLanes{} + (lum->h - 1), none = IntLanes{};
  for (int y = y0; y < y1; ++y) {
    const auto eight = [&](int x) __attribute__((always_inline)) {
      const size_t at = static_cast<size_t>(y) * w + x;
      Lanes tx, ty;
      flowOf(flow + at, tx, ty);
      const Lanes sx = ty, sy = -tx;
      Lanes inner, outer;
      std::memcpy(&inner, lum->values + at, sizeof inner);
      outer = inner;
      const auto fx = static_cast<float>(x);
      const Lanes cx = Lanes{fx, fx + 1, fx + 2, fx + 3, fx + 4, fx + 5, fx + 6, fx + 7} + 0.5f;
      const Lanes cy = Lanes{} + (static_cast<float>(y) + 0.5f);
      Lanes read[2];
      for (int d = 1; d <= s->reach; ++d) {
        const auto fd = static_cast<float>(d);
        for (int side = 0; side < 2; ++side) {
          const Lanes px = side == 0 ? cx + fd * sx : cx - fd * sx;
          const Lanes py = side == 0 ? cy + fd * sy : cy - fd * sy;
          IntLanes ix = __builtin_convertvector(px + 64.0f, IntLanes) - 64;
          IntLanes iy = __builtin_convertvector(py + 64.0f, IntLanes) - 64;
          ix = ix < 0 ? none : (ix > lastX ? lastX : ix);
          iy = iy < 0 ? none : (iy > lastY ? lastY : iy);
          const IntLanes index = iy * w + ix;
          for (int i = 0; i < 8; ++i) read[side][i] = lum->values[index[i]];
        }
        const Lanes l = read[0] + read[1];
        inner += s->inner[static_cast<size_t>(d)] * l;
        outer += s->outer[static_cast<size_t>(d)] * l;
      }
      const Lanes value = inner / s->innerNorm - s->tau * (outer / s->outerNorm);
      std::memcpy(dog + at, &value, sizeof value);
    };
    const auto one = [&](int x) __attribute__((always_inline)) {
      const size_t at = static_cast<size_t>(y) * w + x;
      const float sx = flow[at][1], sy = -flow[at][0];
      const float l0 = lum->texel(x, y);
      float inner = l0, outer = l0;
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      for (int d = 1; d <= s->reach; ++d) {
        const auto fd = static_cast<float>(d);
        const float l = lum->at(cx + fd * sx, cy + fd * sy) + lum->at(cx - fd * sx, cy - fd * sy);
        inner += s->inner[static_cast<size_t>(d)] * l;
        outer += s->outer[static_cast<size_t>(d)] * l;
      }
      dog[at] = inner / s->innerNorm - s->tau * (outer / s->outerNorm);
    };
    walkRow(w, eight, one);
  }
}

struct FlowSmoothing {
  int reach;
  std::array<float, 17> weights;
  float phi;
};

// The difference of Gaussians smoothed along the flow (walking it from
// texel to texel) and thresholded into dark lines on white.
PX_AVX2_CLONES void flowSmoothingBand(const float* dog, const V4* flow, int w, int h, const FlowSmoothing* s, int y0,
                                      int y1, float* edges) {
  float total = 1;
  for (int d = 1; d <= s->reach; ++d) total += s->weights[static_cast<size_t>(d)];
  for (int d = 1; d <= s->reach; ++d) total += s->weights[static_cast<size_t>(d)];
  const IntLanes lastX = IntLanes{} + (w - 1), lastY = IntLanes{} + (h - 1), none = IntLanes{};
  for (int y = y0; y < y1; ++y) {
    // Sixteen walks side by side.
    const auto eight = [&](int x) __attribute__((always_inline)) {
      const size_t centre = static_cast<size_t>(y) * w + x;
      Lanes tx[2], ty[2];
      flowOf(flow + centre, tx[0], ty[0]);
      tx[1] = -tx[0];
      ty[1] = -ty[0];
      const auto fx = static_cast<float>(x);
      Lanes px[2], py[2];
      px[0] = px[1] = Lanes{fx, fx + 1, fx + 2, fx + 3, fx + 4, fx + 5, fx + 6, fx + 7} + 0.5f;
      py[0] = py[1] = (Lanes{} + (static_cast<float>(y) + 0.5f));
      Lanes walked[2][16];
      for (int d = 1; d <= s->reach; ++d) {
        for (int side = 0; side < 2; ++side) {
          px[side] += tx[side];
          py[side] += ty[side];
          IntLanes ix = __builtin_convertvector(px[side] + 64.0f, IntLanes) - 64;
          IntLanes iy = __builtin_convertvector(py[side] + 64.0f, IntLanes) - 64;
          ix = ix < 0 ? none : (ix > lastX ? lastX : ix);
          iy = iy < 0 ? none : (iy > lastY ? lastY : iy);
          const IntLanes here = iy * w + ix;
          const V4* f[8];
          for (int i = 0; i < 8; ++i) f[i] = flow + here[i];
          Lanes nx, ny, unused;
          channelsOf(f, nx, ny, unused);
          Lanes& value = walked[side][d - 1];
          for (int i = 0; i < 8; ++i) value[i] = dog[here[i]];
          const auto turn = nx * tx[side] + ny * ty[side] < 0.0f;
          tx[side] = turn ? -nx : nx;
          ty[side] = turn ? -ny : ny;
        }
      }
      Lanes sum;
      std::memcpy(&sum, dog + centre, sizeof sum);
      for (int side = 0; side < 2; ++side) {
        for (int d = 1; d <= s->reach; ++d) sum += s->weights[static_cast<size_t>(d)] * walked[side][d - 1];
      }
      const Lanes value = sum / total;
      for (int i = 0; i < 8; ++i) {
        edges[centre + i] = value[i] > 0 ? 1.0f : 1.0f + std::tanh(std::clamp(s->phi * value[i], -10.0f, 10.0f));
      }
    };
    const auto one = [&](int x) __attribute__((always_inline)) {
      const size_t centre = static_cast<size_t>(y) * w + x;
      // The two walks, forwards and backwards, go side by side: each step
      // waits for the flow read at the one before, and two chains keep the
      // core busy where one would leave it waiting. The sums are taken
      // afterwards in the walks' order.
      float ahead[16], behind[16];
      {
        float tx0 = flow[centre][0], ty0 = flow[centre][1];
        float tx1 = -tx0, ty1 = -ty0;
        float px0 = static_cast<float>(x) + 0.5f, py0 = static_cast<float>(y) + 0.5f;
        float px1 = px0, py1 = py0;
        for (int d = 1; d <= s->reach; ++d) {
          px0 += tx0;
          py0 += ty0;
          px1 += tx1;
          py1 += ty1;
          const size_t here0 =
              static_cast<size_t>(clampIndex(floorOf(py0), h - 1)) * w + clampIndex(floorOf(px0), w - 1);
          const size_t here1 =
              static_cast<size_t>(clampIndex(floorOf(py1), h - 1)) * w + clampIndex(floorOf(px1), w - 1);
          const float nx0 = flow[here0][0], ny0 = flow[here0][1];
          const float nx1 = flow[here1][0], ny1 = flow[here1][1];
          const bool turn0 = nx0 * tx0 + ny0 * ty0 < 0;
          const bool turn1 = nx1 * tx1 + ny1 * ty1 < 0;
          tx0 = turn0 ? -nx0 : nx0;
          ty0 = turn0 ? -ny0 : ny0;
          tx1 = turn1 ? -nx1 : nx1;
          ty1 = turn1 ? -ny1 : ny1;
          ahead[d - 1] = dog[here0];
          behind[d - 1] = dog[here1];
        }
      }
      float sum = dog[centre];
      float total = 1;
      for (int d = 1; d <= s->reach; ++d) {
        const float weight = s->weights[static_cast<size_t>(d)];
        sum += weight * ahead[d - 1];
        total += weight;
      }
      for (int d = 1; d <= s->reach; ++d) {
        const float weight = s->weights[static_cast<size_t>(d)];
        sum += weight * behind[d - 1];
        total += weight;
      }
      const float value = sum / total;
      edges[centre] = value > 0 ? 1.0f : 1.0f + std::tanh(std::clamp(s->phi * value, -10.0f, 10.0f));
    };
    walkRow(w, eight, one);
  }
}

// A grey plane softened by a Gaussian, written as opaque grey bytes.
void softenedToBytes(float* grey, int w, int h, double sigma, uint8_t* out) {
  const PXGaussianTaps taps = pxGaussianTaps(sigma);
  bands(h, [&](int y0, int y1) {
    thread_local std::vector<float> copy;
    copy.resize(static_cast<size_t>(w));
    for (int y = y0; y < y1; ++y) {
      float* row = grey + static_cast<size_t>(y) * w;
      std::memcpy(copy.data(), row, copy.size() * sizeof(float));
      for (int x = 0; x < w; ++x) {
        float sum = taps.weights[0] * copy[static_cast<size_t>(x)];
        for (int d = 1; d <= taps.reach; ++d) {
          sum += taps.weights[static_cast<size_t>(d)] *
                 (copy[static_cast<size_t>(clampIndex(x - d, w - 1))] + copy[static_cast<size_t>(clampIndex(x + d, w - 1))]);
        }
        row[x] = sum;
      }
    }
  });
  bands(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* o = out + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        float sum = taps.weights[0] * grey[static_cast<size_t>(y) * w + x];
        for (int d = 1; d <= taps.reach; ++d) {
          sum += taps.weights[static_cast<size_t>(d)] * (grey[static_cast<size_t>(clampIndex(y - d, h - 1)) * w + x] +
                                                          grey[static_cast<size_t>(clampIndex(y + d, h - 1)) * w + x]);
        }
        const auto v = static_cast<uint8_t>(std::clamp(sum, 0.0f, 1.0f) * 255.0f + 0.5f);
        o[x * 4] = o[x * 4 + 1] = o[x * 4 + 2] = v;
        o[x * 4 + 3] = 255;
      }
    }
  });
}

// ---------------------------------------------------------------- Kuwahara

// The samples of one pixel: the centre, then for each orbit point its four
// quarter turns.
constexpr int kKuwaharaSamples = 29;

struct KuwaharaSettings {
  std::array<V4, 8> sectorWeights;  // the centre, then the seven orbit points
  float q;
  int integerPower;  // q / 2 when it is a small whole number, else 0
  // For each sector, the samples it weighs (most weigh nothing in a given
  // sector), in the order of the samples, and the sum of their weights.
  struct SectorTaps {
    int count;
    std::array<int, kKuwaharaSamples> sample;
    std::array<float, kKuwaharaSamples> weight;
    float weightSum;
  };
  std::array<SectorTaps, 4> sectors;

  void listSectorTaps() {
    for (int k = 0; k < 4; ++k) {
      SectorTaps& taps = sectors[static_cast<size_t>(k)];
      taps = {};
      for (int j = 0; j < kKuwaharaSamples; ++j) {
        // Sample 1 + 4n + r is orbit point n turned r quarters; sector k
        // reads the point's weight of sector k - r.
        const float weight = j == 0 ? sectorWeights[0][k]
                                    : sectorWeights[static_cast<size_t>(1 + (j - 1) / 4)][(k + 4 - (j - 1) % 4) % 4];
        taps.weightSum += weight;
        if (weight != 0) {
          taps.sample[static_cast<size_t>(taps.count)] = j;
          taps.weight[static_cast<size_t>(taps.count)] = weight;
          ++taps.count;
        }
      }
    }
  }
};

constexpr float kOrbitPoints[7][2] = {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};

// The anisotropic Kuwahara filter of one level. `source(px, py)` reads the
// source at a point in texel units of this level.
template <typename Source, typename Write>
inline __attribute__((always_inline)) void kuwaharaPixel(const Source& source, const V4* flow, int w,
                                                         const KuwaharaSettings* s, int x, int y,
                                                         const Write& write) {
  const V4 f = flow[static_cast<size_t>(y) * w + x];
  const float tx = f[0], ty = f[1], anisotropy = f[2];
  const float a = kKuwaharaRadius * std::clamp((kKuwaharaAlpha + anisotropy) / kKuwaharaAlpha, 0.1f, 2.0f);
  const float b = kKuwaharaRadius * std::clamp(kKuwaharaAlpha / (kKuwaharaAlpha + anisotropy), 0.1f, 2.0f);
  const float alongX = 2.0f * a * tx, alongY = 2.0f * a * ty;
  const float acrossX = -2.0f * b * ty, acrossY = 2.0f * b * tx;
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  // Per sector: the weighted colour in lanes 0-2 and its square in 4-6.
  V8 sums[4] = {};
  V4 mw{};
  const auto add = [&](V4 c, V4 weight) {
    const V8 both = __builtin_shufflevector(c, c * c, 0, 1, 2, 3, 4, 5, 6, 7);
    sums[0] += weight[0] * both;
    sums[1] += weight[1] * both;
    sums[2] += weight[2] * both;
    sums[3] += weight[3] * both;
    mw += weight;
  };
  const V4 centre = source(cx, cy);
  add(centre, s->sectorWeights[0]);
  for (int n = 0; n < 7; ++n) {
    const float vx = kOrbitPoints[n][0] / 6.0f, vy = kOrbitPoints[n][1] / 6.0f;
    const float o0x = vx * alongX + vy * acrossX, o0y = vx * alongY + vy * acrossY;
    const float o1x = -vy * alongX + vx * acrossX, o1y = -vy * alongY + vx * acrossY;
    const V4 weight = s->sectorWeights[static_cast<size_t>(n) + 1];
    add(source(cx + o0x, cy + o0y), weight);
    add(source(cx + o1x, cy + o1y), __builtin_shufflevector(weight, weight, 3, 0, 1, 2));
    add(source(cx - o0x, cy - o0y), __builtin_shufflevector(weight, weight, 2, 3, 0, 1));
    add(source(cx - o1x, cy - o1y), __builtin_shufflevector(weight, weight, 1, 2, 3, 0));
  }
  V4 result{};
  float total = 0;
  for (int k = 0; k < 4; ++k) {
    if (!(mw[k] > 0)) continue;
    const V8 m = sums[k] / std::max(mw[k], 1e-20f);
    const V4 mean = __builtin_shufflevector(m, m, 0, 1, 2, 3);
    const V4 square = __builtin_shufflevector(m, m, 4, 5, 6, 7);
    const V4 spread = square - mean * mean;
    const float v =
        std::max(255.0f * (std::fabs(spread[0]) + std::fabs(spread[1]) + std::fabs(spread[2])), 1e-4f);
    float p;
    if (s->integerPower > 0) {
      p = v;
      for (int i = 1; i < s->integerPower; ++i) p *= v;
    } else {
      p = std::pow(v, 0.5f * s->q);
    }
    const float weight = 1.0f / (1.0f + p);
    result += weight * mean;
    total += weight;
  }
  result = total > 0 ? result / total : centre;
  write(x, y, result);
}

// kuwaharaPixel over eight neighbouring pixels at once, each in a lane of
// its own, for pixels whose every read stays inside the plane (read
// nearest). The same sums in the same order per pixel; a sector adds only
// the samples it weighs (the others would add zero).
template <typename Write>
inline __attribute__((always_inline)) void kuwaharaEight(const V4* plane, int w, const V4* flow,
                                                         const KuwaharaSettings* s, int y, int x,
                                                         const Write& write) {
  Lanes tx, ty, anisotropy;
  {
    const V4* f[8];
    for (int i = 0; i < 8; ++i) f[i] = flow + static_cast<size_t>(y) * w + x + i;
    channelsOf(f, tx, ty, anisotropy);
  }
  Lanes a = (kKuwaharaAlpha + anisotropy) / kKuwaharaAlpha;
  Lanes b = kKuwaharaAlpha / (kKuwaharaAlpha + anisotropy);
  a = kKuwaharaRadius * (a < 0.1f ? (Lanes{} + 0.1f) : (2.0f < a ? (Lanes{} + 2.0f) : a));
  b = kKuwaharaRadius * (b < 0.1f ? (Lanes{} + 0.1f) : (2.0f < b ? (Lanes{} + 2.0f) : b));
  const Lanes alongX = 2.0f * a * tx, alongY = 2.0f * a * ty;
  const Lanes acrossX = -2.0f * b * ty, acrossY = 2.0f * b * tx;
  const auto fx = static_cast<float>(x);
  const Lanes cx = Lanes{fx, fx + 1, fx + 2, fx + 3, fx + 4, fx + 5, fx + 6, fx + 7} + 0.5f;
  const Lanes cy = (Lanes{} + (static_cast<float>(y) + 0.5f));

  Lanes red[kKuwaharaSamples], green[kKuwaharaSamples], blue[kKuwaharaSamples];
  Lanes red2[kKuwaharaSamples], green2[kKuwaharaSamples], blue2[kKuwaharaSamples];
  const auto sample = [&](int j, const Lanes& px, const Lanes& py) {
    const IntLanes index = __builtin_convertvector(py, IntLanes) * w + __builtin_convertvector(px, IntLanes);
    const V4* p[8];
    for (int i = 0; i < 8; ++i) p[i] = plane + index[i];
    channelsOf(p, red[j], green[j], blue[j]);
    red2[j] = red[j] * red[j];
    green2[j] = green[j] * green[j];
    blue2[j] = blue[j] * blue[j];
  };
  sample(0, cx, cy);
  for (int n = 0; n < 7; ++n) {
    const float vx = kOrbitPoints[n][0] / 6.0f, vy = kOrbitPoints[n][1] / 6.0f;
    const Lanes o0x = vx * alongX + vy * acrossX, o0y = vx * alongY + vy * acrossY;
    const Lanes o1x = -vy * alongX + vx * acrossX, o1y = -vy * alongY + vx * acrossY;
    sample(1 + 4 * n, cx + o0x, cy + o0y);
    sample(2 + 4 * n, cx + o1x, cy + o1y);
    sample(3 + 4 * n, cx - o0x, cy - o0y);
    sample(4 + 4 * n, cx - o1x, cy - o1y);
  }

  Lanes resultR{}, resultG{}, resultB{}, total{};
  for (int k = 0; k < 4; ++k) {
    const KuwaharaSettings::SectorTaps& taps = s->sectors[static_cast<size_t>(k)];
    if (!(taps.weightSum > 0)) continue;
    Lanes sr{}, sg{}, sb{}, qr{}, qg{}, qb{};
    for (int t = 0; t < taps.count; ++t) {
      const auto j = static_cast<size_t>(taps.sample[static_cast<size_t>(t)]);
      const float weight = taps.weight[static_cast<size_t>(t)];
      sr += weight * red[j];
      sg += weight * green[j];
      sb += weight * blue[j];
      qr += weight * red2[j];
      qg += weight * green2[j];
      qb += weight * blue2[j];
    }
    const float m = std::max(taps.weightSum, 1e-20f);
    const Lanes mr = sr / m, mg = sg / m, mb = sb / m;
    const Lanes spreadR = qr / m - mr * mr, spreadG = qg / m - mg * mg, spreadB = qb / m - mb * mb;
    Lanes v = 255.0f * (absLanes(spreadR) + absLanes(spreadG) + absLanes(spreadB));
    v = v < 1e-4f ? (Lanes{} + 1e-4f) : v;
    Lanes p;
    if (s->integerPower > 0) {
      p = v;
      for (int i = 1; i < s->integerPower; ++i) p *= v;
    } else {
      for (int i = 0; i < 8; ++i) p[i] = std::pow(v[i], 0.5f * s->q);
    }
    const Lanes weight = 1.0f / (1.0f + p);
    resultR += weight * mr;
    resultG += weight * mg;
    resultB += weight * mb;
    total += weight;
  }
  const auto some = total > 0.0f;
  resultR = some ? resultR / total : red[0];
  resultG = some ? resultG / total : green[0];
  resultB = some ? resultB / total : blue[0];
  for (int i = 0; i < 8; ++i) write(x + i, y, V4{resultR[i], resultG[i], resultB[i], 1.0f});
}

template <typename Source, typename Write>
inline __attribute__((always_inline)) void kuwaharaRows(const Source& source, const V4* flow, int w,
                                                        const KuwaharaSettings* s, int y0, int y1,
                                                        const Write& write) {
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < w; ++x) kuwaharaPixel(source, flow, w, s, x, y, write);
  }
}

// The source of the coarsest level: the input picture, linear, stretched.
PX_AVX2_CLONES void kuwaharaOnInputBand(const BytePicture* input, float scaleX, float scaleY, const V4* flow, int w,
                                        const KuwaharaSettings* s, int y0, int y1, V4* out, uint8_t* bytes) {
  kuwaharaRows([&](float px, float py) { return input->linear(px * scaleX, py * scaleY); }, flow, w, s, y0, y1,
               [&](int x, int y, V4 c) {
                 if (out) out[static_cast<size_t>(y) * w + x] = c;
                 if (bytes) {
                   uint8_t* o = bytes + (static_cast<size_t>(y) * w + x) * 4;
                   for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
                   o[3] = 255;
                 }
               });
}

// The source of the finer levels: the level's mixed picture, nearest.
PX_AVX2_CLONES void kuwaharaOnLevelBand(const NearestPlane<V4>* mixed, const V4* flow, const KuwaharaSettings* s,
                                        int y0, int y1, V4* out, uint8_t* bytes) {
  const int w = mixed->w, h = mixed->h;
  const auto write = [&](int x, int y, V4 c) {
    if (out) out[static_cast<size_t>(y) * w + x] = c;
    if (bytes) {
      uint8_t* o = bytes + (static_cast<size_t>(y) * w + x) * 4;
      for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
      o[3] = 255;
    }
  };
  const auto clamped = [&](float px, float py) { return mixed->at(px, py); };
  // No read of a pixel this far inside the edges leaves the picture (the
  // ellipse reaches 2 x radius at most), so it needs no clamping and the
  // positions are positive: truncation is the floor.
  constexpr int kMargin = static_cast<int>(2 * kKuwaharaRadius) + 2;
  const auto inside = [&](float px, float py) {
    return mixed->values[static_cast<size_t>(static_cast<int>(py)) * w + static_cast<int>(px)];
  };
  for (int y = y0; y < y1; ++y) {
    walkRow(
        w, kMargin, y < kMargin || y >= h - kMargin,
        [&](int x) __attribute__((always_inline)) { kuwaharaPixel(clamped, flow, w, s, x, y, write); },
        [&](int x) __attribute__((always_inline)) { kuwaharaEight(mixed->values, w, flow, s, y, x, write); },
        [&](int x) __attribute__((always_inline)) { kuwaharaPixel(inside, flow, w, s, x, y, write); });
  }
}

// One level's picture: the input at this level mixed with the coarser
// level's result, which wins where the two agree.
PX_AVX2_CLONES void combineLevelBand(const BytePicture* input, float scaleX, float scaleY, const V4* coarser, int cw,
                                     int ch, int w, int h, float detail, int y0, int y1, V4* mixed) {
  constexpr float kCoarseShare = 0.9f, kDetailThreshold = 0.1f;
  // At the input's own size every read falls on a texel's centre, where the
  // linear read is the texel itself.
  const bool own = scaleX == 1.0f && scaleY == 1.0f;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < w; ++x) {
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      const V4 fine = own ? bytesAt(input->pixels + (static_cast<size_t>(y) * w + x) * 4) * kInv255
                          : input->linear(cx * scaleX, cy * scaleY);
      const V4 coarse = upsampled(coarser, cw, ch, cx / static_cast<float>(w), cy / static_cast<float>(h));
      const V4 d = fine - coarse;
      const float keepFine = std::clamp(detail * std::max(std::sqrt(sum3(d * d)) - kDetailThreshold, 0.0f), 0.0f, 1.0f);
      mixed[static_cast<size_t>(y) * w + x] = fine + (coarse - fine) * (kCoarseShare * (1.0f - keepFine));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- outlines

void outlines(const uint8_t* rgba, int w, int h, double width, double blackness, double detail, uint8_t* out) {
  const size_t pixels = static_cast<size_t>(w) * h;
  Workspace& space = workspace();
  auto* tensor = reinterpret_cast<V4*>(space.plane(0, pixels * 4));  // then the first bilateral pass
  auto* flow = reinterpret_cast<V4*>(space.plane(1, pixels * 4));
  float* lum = space.plane(2, pixels);
  if (!tensor || !flow || !lum) {
    space.done();
    return;
  }
  auto* padded = reinterpret_cast<V4*>(
      space.plane(3, static_cast<size_t>(w + 2 * PaddedPicture::kPad) * (h + 2 * PaddedPicture::kPad) * 4));
  if (!padded) {
    space.done();
    return;
  }
  PaddedPicture::fill(rgba, w, h, padded);
  const PaddedPicture input{padded, w, h};
  bands(h, [&](int y0, int y1) {
    structureTensorRows([&](int x, int y) { return input.texel(x, y); }, w, y0, y1, tensor);
  });
  smoothedFlow(tensor, w, h, nullptr, 0, 0, nullptr, flow);

  OutlineSettings bilateral{};
  constexpr float kSigmaD = 3.0f, kSigmaR = 0.045f;
  bilateral.reach = static_cast<int>(std::min(std::ceil(2.0f * kSigmaD), 8.0f));
  bilateral.kr = 1.0f / (2.0f * kSigmaR * kSigmaR);
  for (int d = 1; d <= bilateral.reach; ++d) {
    const float weight = std::exp(-static_cast<float>(d * d) / (2.0f * kSigmaD * kSigmaD));
    const int tap = 2 * (d - 1);
    bilateral.pairedSpatial[static_cast<size_t>(tap / 4)][tap % 4] = weight;
    bilateral.pairedSpatial[static_cast<size_t>(tap / 4)][tap % 4 + 1] = weight;
  }
  V4* across = tensor;
  bands(h, [&](int y0, int y1) { bilateralAcrossBand(&input, flow, &bilateral, y0, y1, across); });
  const NearestPlane<V4> acrossPlane{across, w, h};
  bands(h, [&](int y0, int y1) { bilateralAlongBand(&acrossPlane, flow, &bilateral, y0, y1, lum); });

  auto* dog = reinterpret_cast<float*>(tensor);  // the first pass's colours are read by nothing now
  DogSettings dogSettings{};
  const float se = std::max(static_cast<float>(width), 0.1f);
  const float sr = std::max(static_cast<float>(width * static_cast<double>(1.6f)), 0.1f);
  dogSettings.reach = static_cast<int>(std::min(std::ceil(2.0f * sr), 12.0f));
  dogSettings.innerNorm = dogSettings.outerNorm = 1;
  dogSettings.tau = 0.99f;
  for (int d = 1; d <= dogSettings.reach; ++d) {
    const auto dd = static_cast<float>(d * d);
    dogSettings.inner[static_cast<size_t>(d)] = std::exp(-dd / (2.0f * se * se));
    dogSettings.outer[static_cast<size_t>(d)] = std::exp(-dd / (2.0f * sr * sr));
    dogSettings.innerNorm += 2 * dogSettings.inner[static_cast<size_t>(d)];
    dogSettings.outerNorm += 2 * dogSettings.outer[static_cast<size_t>(d)];
  }
  const NearestPlane<float> lumPlane{lum, w, h};
  bands(h, [&](int y0, int y1) { differenceOfGaussiansBand(&lumPlane, flow, &dogSettings, y0, y1, dog); });

  float* edges = lum;  // read by nothing after the difference of Gaussians
  FlowSmoothing smoothing{};
  const float sm = std::max(static_cast<float>(6.5 - detail), 0.1f);
  smoothing.reach = static_cast<int>(std::min(std::ceil(2.0f * sm), 16.0f));
  smoothing.phi = static_cast<float>(blackness);
  for (int d = 1; d <= smoothing.reach; ++d) {
    smoothing.weights[static_cast<size_t>(d)] = std::exp(-static_cast<float>(d * d) / (2.0f * sm * sm));
  }
  bands(h, [&](int y0, int y1) { flowSmoothingBand(dog, flow, w, h, &smoothing, y0, y1, edges); });
  softenedToBytes(edges, w, h, 1.0, out);
  space.done();
}

// ---------------------------------------------------------------- abstraction

void abstraction(const uint8_t* rgba, int w, int h, int levels, double quantization, double detail,
                 const std::array<float, 32>& sectorWeights, uint8_t* out) {
  const size_t pixels = static_cast<size_t>(w) * h;
  // Levels 1 and coarser together hold at most a third of the picture.
  const size_t coarsePixels = pixels / 3 + static_cast<size_t>(levels) * (static_cast<size_t>(w + h) + 1);
  Workspace& space = workspace();
  auto* tensor = reinterpret_cast<V4*>(space.plane(0, pixels * 4));
  auto* flow = reinterpret_cast<V4*>(space.plane(1, pixels * 4));
  auto* mixed = reinterpret_cast<V4*>(space.plane(2, pixels * 4));
  auto* coarseTensors = reinterpret_cast<V4*>(space.plane(3, coarsePixels * 4));
  auto* coarseResults = reinterpret_cast<V4*>(space.plane(4, coarsePixels * 4));
  if (!tensor || !flow || !mixed || !coarseTensors || !coarseResults) {
    space.done();
    return;
  }
  KuwaharaSettings kuwahara{};
  for (size_t n = 0; n < 8; ++n) {
    kuwahara.sectorWeights[n] =
        V4{sectorWeights[4 * n], sectorWeights[4 * n + 1], sectorWeights[4 * n + 2], sectorWeights[4 * n + 3]};
  }
  kuwahara.listSectorTaps();
  kuwahara.q = static_cast<float>(quantization);
  const float half = 0.5f * kuwahara.q;
  kuwahara.integerPower = half >= 1 && half <= 8 && half == std::floor(half) ? static_cast<int>(half) : 0;

  const BytePicture input{rgba, w, h};
  std::vector<size_t> offsets(static_cast<size_t>(levels), 0);
  {
    size_t next = 0;
    for (int level = 1; level < levels; ++level) {
      offsets[static_cast<size_t>(level)] = next;
      next += static_cast<size_t>(w >> level) * static_cast<size_t>(h >> level);
    }
  }
  const auto inputScale = [&](int lw, int lh) {
    return std::pair{static_cast<float>(w) / static_cast<float>(lw), static_cast<float>(h) / static_cast<float>(lh)};
  };

  // The coarsest level reads the input itself.
  const int top = levels - 1;
  int cw = w >> top, ch = h >> top;
  {
    const std::pair<float, float> scale = inputScale(cw, ch);
    const float sx = scale.first, sy = scale.second;
    bands(ch, [&](int y0, int y1) {
      structureTensorRows(
          [&](int x, int y) {
            return input.linear((static_cast<float>(x) + 0.5f) * sx, (static_cast<float>(y) + 0.5f) * sy);
          },
          cw, y0, y1, tensor);
    });
    V4* kept = top > 0 ? coarseTensors + offsets[static_cast<size_t>(top)] : nullptr;
    smoothedFlow(tensor, cw, ch, nullptr, 0, 0, kept, flow);
    V4* result = top > 0 ? coarseResults + offsets[static_cast<size_t>(top)] : nullptr;
    bands(ch, [&](int y0, int y1) {
      kuwaharaOnInputBand(&input, sx, sy, flow, cw, &kuwahara, y0, y1, result, top > 0 ? nullptr : out);
    });
  }
  for (int level = top - 1; level >= 0; --level) {
    const int lw = w >> level, lh = h >> level;
    const std::pair<float, float> scale = inputScale(lw, lh);
    const float sx = scale.first, sy = scale.second;
    const V4* coarserResult = coarseResults + offsets[static_cast<size_t>(level + 1)];
    const V4* coarserTensor = coarseTensors + offsets[static_cast<size_t>(level + 1)];
    bands(lh, [&](int y0, int y1) {
      combineLevelBand(&input, sx, sy, coarserResult, cw, ch, lw, lh, static_cast<float>(detail), y0, y1, mixed);
    });
    const NearestPlane<V4> mixedPlane{mixed, lw, lh};
    bands(lh, [&](int y0, int y1) {
      structureTensorRows(
          [&](int x, int y) { return mixedPlane.texel(clampIndex(x, lw - 1), clampIndex(y, lh - 1)); }, lw, y0, y1,
          tensor);
    });
    V4* kept = level > 0 ? coarseTensors + offsets[static_cast<size_t>(level)] : nullptr;
    smoothedFlow(tensor, lw, lh, coarserTensor, cw, ch, kept, flow);
    V4* result = level > 0 ? coarseResults + offsets[static_cast<size_t>(level)] : nullptr;
    bands(lh, [&](int y0, int y1) {
      kuwaharaOnLevelBand(&mixedPlane, flow, &kuwahara, y0, y1, result, level > 0 ? nullptr : out);
    });
    cw = lw;
    ch = lh;
  }
  space.done();
}

}  // namespace stylisation_cpu

void cpuOutlines(const uint8_t* rgba, int w, int h, double width, double blackness, double detail, uint8_t* out) {
  if (!rgba || !out || w < 1 || h < 1) return;
  stylisation_cpu::outlines(rgba, w, h, width, blackness, detail, out);
}

void cpuAbstraction(const uint8_t* rgba, int w, int h, int levels, double quantization, double detail,
                    const std::array<float, 32>& sectorWeights, uint8_t* out) {
  if (!rgba || !out || w < 1 || h < 1 || levels < 1 || (w >> (levels - 1)) < 1 || (h >> (levels - 1)) < 1) return;
  stylisation_cpu::abstraction(rgba, w, h, levels, quantization, detail, sectorWeights, out);
}

PXCpuKernelMemoryScope::PXCpuKernelMemoryScope() { stylisation_cpu::workspace().hold(); }

PXCpuKernelMemoryScope::~PXCpuKernelMemoryScope() { stylisation_cpu::workspace().release(); }
