#pragma once
// What the files of the CPU stylisation kernels share (structure_tensor_cpu.cpp,
// structure_tensor_cpu_outlines.cpp, structure_tensor_cpu_abstraction.cpp),
// private to them: the thread's working memory, the bands on every core,
// the pixel and lane types with their reads, the row walk, and the
// structure tensor with its smoothed flow.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "engine/cpu_parallel.h"
#include "filters/art/structure_tensor_cpu.h"

namespace stylisation_cpu {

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

// The calling thread's working memory.
Workspace& workspace();

// Runs band(y0, y1) over [0, h) on every core. The rows go out in small
// chunks that each worker takes as it comes free: on a busy machine a
// worker that is not scheduled for a while holds up one chunk, not an
// eighth of the pass.
void bands(int h, const std::function<void(int y0, int y1)>& band);

// The helpers below are file-local to each kernel's file, as they were when
// the kernels shared one file: so linked, the compiler inlines and
// allocates registers for the kernels' loops as it did then. (The three
// files are compiled apart, never in a unity batch: they carry their own
// compile options.)
namespace {

// ---------------------------------------------------------------- small maths

inline int clampIndex(int v, int last) { return v < 0 ? 0 : (v > last ? last : v); }

// ---------------------------------------------------------------- pixels

// Four floats: a colour (alpha lane unused) or four sectors side by side.
using V4 = float __attribute__((vector_size(16)));
using Bytes4 = uint8_t __attribute__((vector_size(4)));
using V8 = float __attribute__((vector_size(32)));

inline float sum3(V4 v) { return v[0] + v[1] + v[2]; }

inline V4 bytesAt(const uint8_t* p) {
  Bytes4 b;
  std::memcpy(&b, p, sizeof b);
  return __builtin_convertvector(b, V4);
}

// Eight pixels side by side, one lane each.
using Lanes = float __attribute__((vector_size(32)));
using IntLanes = int32_t __attribute__((vector_size(32)));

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

}  // namespace

// The raw tensor smoothed (its rows in place), then, row by row, averaged
// with the coarser level's smoothed tensor when there is one, kept in
// `smoothed` when that is given, and turned into the flow.
void smoothedFlow(V4* tensor, int w, int h, const V4* coarser, int cw, int ch, V4* smoothed, V4* flow);

}  // namespace stylisation_cpu
