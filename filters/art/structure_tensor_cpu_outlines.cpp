// The CPU outline kernel (cpuOutlines, structure_tensor_cpu.h): bilateral
// filters across and along the flow, a difference of Gaussians across it,
// smoothed along it and thresholded into dark lines on white.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "filters/art/structure_tensor_cpu.h"
#include "filters/art/structure_tensor_cpu_shared.h"

namespace stylisation_cpu {
namespace {

// Turns an RGBA picture into grey line art by a chain of whole-picture passes, which hand their
// results on through the thread's Workspace planes. outlines() fixes their order, and the order
// matters because planes are reused: the tensor's plane later holds the first bilateral pass and
// then the difference of Gaussians, and the luminance plane ends up holding the edges. Passes run
// in bands of rows but read rows beyond their own band, so a pass must be finished over the whole
// picture before the next one starts. The four filter bands carry an eight-pixel and a one-pixel
// version of the same sum, and a change to one has to be made in the other, or the pixels left
// over at a row's end would differ from their neighbours.
inline V4 splat(float v) { return V4{v, v, v, v}; }

using Ints4 = int32_t __attribute__((vector_size(16)));

// e^x for x <= 0 on four values at once, to about 1e-7 relative: the
// bilateral passes take one per tap, and the library's exp is several times
// dearer.
inline V4 fastExp4(V4 x) {
  // The product turns e^x into 2^t. Stopping at -87 keeps t above -126, so the exponent built
  // below stays that of a normal float; anything smaller would run out of the exponent field into
  // the sign.
  const V4 t = (x > -87.0f ? x : splat(-87.0f)) * 1.44269504f;
  // Shifted up so that truncation is the floor.
  const V4 shifted = t + 128.0f;
  const Ints4 whole = __builtin_convertvector(shifted, Ints4);
  const V4 f = shifted - __builtin_convertvector(whole, V4);
  const V4 p = 1.0f + f * (0.69314718f + f * (0.24022652f + f * (0.05550411f + f * (0.00961813f + f * 0.00133336f))));
  // The float's exponent field is floor(t) + 127, and whole is floor(t) + 128, hence the - 1. For
  // x = -1, t is -1.4427, shifted 126.557, whole 126 and f 0.557; p is then about 1.4715 and the
  // field 125 stands for 0.25, which gives 0.3679.
  const Ints4 bits = (whole - 1) << 23;
  V4 scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

// The flow's two components at eight neighbouring pixels from `first`.
inline void flowOf(const V4* first, Lanes& x, Lanes& y) {
  // Reads first[0] to first[7], so the caller must have eight pixels left in the plane; walkRow
  // calls the lane version only where they fit in the row.
  const V4* p[8];
  for (int i = 0; i < 8; ++i) p[i] = first + i;
  Lanes unused;
  channelsOf(p, x, y, unused);
}

// fastExp4 on eight values.
inline __attribute__((always_inline)) Lanes fastExpLanes(Lanes x) {
  // Step for step the same as fastExp4, with the same clamp and coefficients, so that a pixel's
  // weights do not depend on whether it fell into a lane group or was left over.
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

// The input as floats with its edge pixels repeated kPad times around it,
// so that reads within kPad pixels of the picture need no clamping: the
// bilateral pass on the input takes 2 x 8 linear reads per pixel.
struct PaddedPicture {
  // Ten covers the furthest bilateral tap, 8 unit steps from a pixel's centre, and the extra texel
  // to the right and below that a linear read takes. A longer reach or a flow longer than 1 needs
  // a wider pad.
  static constexpr int kPad = 10;
  const V4* values;
  // The size of the picture itself, without the pad; the plane behind values has stride() columns
  // and h + 2 * kPad rows.
  int w, h;
  int stride() const { return w + 2 * kPad; }

  static void fill(const uint8_t* rgba, int w, int h, V4* values) {
    const int stride = w + 2 * kPad;
    // The bands run over the padded rows, so y = 0 is the top row of the pad and picture row 0 is
    // at y = 10. The clamped index gives the rows and columns of the pad the nearest edge pixel.
    bands(h + 2 * kPad, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = rgba + static_cast<size_t>(clampIndex(y - kPad, h - 1)) * w * 4;
        V4* out = values + static_cast<size_t>(y) * stride;
        for (int x = 0; x < stride; ++x) out[x] = bytesAt(row + clampIndex(x - kPad, w - 1) * 4) * kInv255;
      }
    });
  }
  // Does not clamp: x and y may run from -kPad to w + kPad - 1 and h + kPad - 1. The structure
  // tensor relies on this for its reads one pixel outside the picture.
  V4 texel(int x, int y) const { return values[static_cast<size_t>(y + kPad) * stride() + x + kPad]; }
  // (px, py) at most kPad - 1 pixels outside the picture: shifted by the
  // pad, every position is positive and truncation is the floor.
  V4 linear(float px, float py) const {
    // The half moves from pixel centres to texel indices. The centre of column 0, px = 0.5, gives
    // fx = 10, the first column after the pad, with a fraction of 0, so a read at a pixel's centre
    // returns that pixel unchanged.
    const float fx = px + (kPad - 0.5f), fy = py + (kPad - 0.5f);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    const V4* r0 = values + static_cast<size_t>(y0) * stride() + x0;
    const V4* r1 = r0 + stride();
    const V4 top = r0[0] + ax * (r0[1] - r0[0]), bottom = r1[0] + ax * (r1[1] - r1[0]);
    return top + ay * (bottom - top);
  }
};

// ---------------------------------------------------------------- outline passes

struct OutlineSettings {
  // The limit comes from the sixteen weights below and the sixteen-entry tap arrays, which hold
  // two taps per distance.
  int reach;                        // at most 8
  std::array<V4, 4> pairedSpatial;  // the distance weights of the taps in the order they are taken
  float kr;                         // the colour weight's factor
};

// The taps (two per distance, d = 1, 2, ...) weighted by distance and by
// colour difference (squared, in `distances`), added to sum and total. The
// lanes past the taps have no distance weight, and their taps are zero.
inline __attribute__((always_inline)) void accumulateBilateral(const V4* taps, const float* distances,
                                                               const OutlineSettings* s, V4& sum, float& total) {
  // Works in groups of four, so an odd reach runs past the taps: reach 5 has 10 taps but goes
  // through 12 lanes. This needs the caller's arrays cleared to zero and zero weights in the
  // unused lanes of pairedSpatial.
  const int count = 2 * s->reach;
  V4 totals{};
  for (int group = 0; group < count; group += 4) {
    V4 d2;
    std::memcpy(&d2, distances + group, sizeof d2);
    // kr and the squared distance are not negative, so the argument keeps to fastExp4's range of x
    // <= 0. An equal colour gives e^0 = 1 and leaves the distance weight alone.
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
  // sum and total are set here, not added to. The centre has distance 0 and colour difference 0,
  // so its weight is 1; total therefore starts at 1 and only grows, and callers can divide by it
  // without a check for zero.
  sum = c0;
  total = 1;
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  V4 taps[16] = {};
  alignas(16) float distances[16] = {};
  for (int d = 1; d <= s->reach; ++d) {
    const auto fd = static_cast<float>(d);
    // The pair for distance d goes to entries 2(d - 1) and 2(d - 1) + 1, the order in which
    // pairedSpatial was filled.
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
      // The distance weight is one number for all eight pixels, as they take tap group + i at the
      // same distance; the colour weight differs from lane to lane.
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
      // The flow turned by a quarter: (tx, ty) becomes (ty, -tx). For a flow of (1, 0) the taps go
      // along (0, -1), straight over the line instead of down its length.
      const Lanes sx = ty, sy = -tx;
      Lanes centre[3];
      {
        const V4* c[8];
        // The centres come from the padded plane too, so both coordinates are moved by kPad.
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
        // gx and gy already include the pad, so this indexes the padded plane directly. Positions
        // are positive there, which makes the conversion to integers a floor.
        const IntLanes index = iy * stride + ix;
        Lanes corner[4][3];
        for (int k = 0; k < 4; ++k) {
          // k's low bit steps one texel right and its high bit one row down: 0 and 1 are the top
          // pair, 2 and 3 the bottom pair, as the blending below expects.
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
      // The fourth lane differs from what one() stores, but nothing depends on it: the pass along
      // the flow takes colour differences and luminance from the first three channels.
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
    // Without a margin, since the pad makes clamping needless even at the edges. A row of 21
    // pixels goes as groups at 0 and 8, then pixels 16 to 20 one by one.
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
  // The three factors add up to 1, so white gives 100. Dividing by total here normalises the
  // bilateral sum in the same step.
  lum[at] = 100.0f * (0.299f * sum[0] + 0.587f * sum[1] + 0.114f * sum[2]) / total;
}

PX_AVX2_CLONES void bilateralAlongBand(const NearestPlane<V4>* across, const V4* flow, const OutlineSettings* s,
                                       int y0, int y1, float* lum) {
  const int w = across->w, h = across->h;
  // For pixels near the picture's edge, where a tap may fall outside and must be clamped to the
  // edge texel.
  const auto clamped = [&](float px, float py) { return across->at(px, py); };
  // Reads from this far inside stay inside (a unit step, reach at most 8),
  // at positive positions, where truncation is the floor.
  constexpr int kMargin = 10;
  // No clamping here, so this may be called only for pixels at least kMargin from all four edges;
  // the walkRow call below sees to that.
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
        // Reads the nearest texel, where the pass across the flow blends four. It has no clamp
        // either and depends on the same margin as `inside`.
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
    // In a row 103 wide and away from top and bottom, columns 0 to 9 and 93 to 102 are read
    // clamped, ten groups of eight cover 10 to 89, and 90 to 92 go one by one. Rows near the top
    // or bottom, or no wider than 20, are clamped throughout.
    walkRow(
        w, kMargin, y < kMargin || y >= h - kMargin,
        [&](int x) __attribute__((always_inline)) { bilateralAlongPixel(clamped, across, flow, s, x, y, lum); }, eight,
        [&](int x) __attribute__((always_inline)) { bilateralAlongPixel(inside, across, flow, s, x, y, lum); });
  }
}

// Two Gaussians of different width over the same taps. Entries 1 to reach hold the weight at that
// distance; entry 0 is not read, because the centre's weight of 1 is built into the bands and the
// norms. Thirteen entries limit reach to 12.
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
      // Both sums start from the centre's luminance with weight 1. It is copied because a group
      // may start at any column, and lum + at need not be aligned for a vector.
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
          // The lane form of NearestPlane::at: the shift by 64 makes truncation a floor for
          // positions down to -64, and twelve unit steps from inside the picture stay well above
          // that. The clamps then choose the edge texel.
          IntLanes ix = __builtin_convertvector(px + 64.0f, IntLanes) - 64;
          IntLanes iy = __builtin_convertvector(py + 64.0f, IntLanes) - 64;
          ix = ix < 0 ? none : (ix > lastX ? lastX : ix);
          iy = iy < 0 ? none : (iy > lastY ? lastY : iy);
          const IntLanes index = iy * w + ix;
          for (int i = 0; i < 8; ++i) read[side][i] = lum->values[index[i]];
        }
        // The taps on either side of the centre lie at the same distance and share a weight, so
        // they are added first.
        const Lanes l = read[0] + read[1];
        inner += s->inner[static_cast<size_t>(d)] * l;
        outer += s->outer[static_cast<size_t>(d)] * l;
      }
      // tau just below 1 leaves flat areas slightly positive: at luminance 50 both means are 50
      // and the result is 50 - 49.5 = 0.5, which later becomes white. It turns negative only where
      // the narrow mean is more than 1% below the wide one, as on a dark line.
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

// The weights follow the distance in steps along the walk, with entry 0 unread as the centre
// counts 1. Seventeen entries limit reach to 16, which is also the size of the walks' buffers. phi
// sets how fast a negative value goes to black.
struct FlowSmoothing {
  int reach;
  std::array<float, 17> weights;
  float phi;
};

// The difference of Gaussians smoothed along the flow (walking it from
// texel to texel) and thresholded into dark lines on white.
PX_AVX2_CLONES void flowSmoothingBand(const float* dog, const V4* flow, int w, int h, const FlowSmoothing* s, int y0,
                                      int y1, float* edges) {
  // The weights are the same for all pixels, so the lanes share one total. It is summed in the
  // order one() uses, first one walk's weights and then the other's.
  float total = 1;
  for (int d = 1; d <= s->reach; ++d) total += s->weights[static_cast<size_t>(d)];
  for (int d = 1; d <= s->reach; ++d) total += s->weights[static_cast<size_t>(d)];
  const IntLanes lastX = IntLanes{} + (w - 1), lastY = IntLanes{} + (h - 1), none = IntLanes{};
  for (int y = y0; y < y1; ++y) {
    // Sixteen walks side by side.
    const auto eight = [&](int x) __attribute__((always_inline)) {
      const size_t centre = static_cast<size_t>(y) * w + x;
      // Index 0 walks with the flow and index 1 against it; both start at the pixel's centre.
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
          // Only the texel that is read gets clamped. The position itself may leave the picture,
          // by at most 16 unit steps, and the walk goes on from there with the edge texel's flow.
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
          // A flow vector and its opposite describe the same line, so a neighbour may point the
          // other way. Walking along (1, 0) and reading (-0.9, 0.1) gives a product of -0.9, and
          // the step becomes (0.9, -0.1); without the turn the walk would go back over its own
          // path.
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
        // The two branches meet at 1 for a value of 0, so there is no jump. With phi = 1 a value
        // of -0.5 gives 1 - 0.462 = 0.538, a mid grey, and from -10 downwards the result is
        // practically black.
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
          // Must be decided before tx0 and ty0 are replaced, as it compares the new direction with
          // the step just taken.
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
      // This pixel's own total, which hides the band's total of the same name used by the lanes.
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
  // weights[0] is the centre's weight and weights[d] is used for both neighbours at distance d,
  // across the rows and then down the columns.
  const PXGaussianTaps taps = pxGaussianTaps(sigma);
  bands(h, [&](int y0, int y1) {
    // The row is overwritten while it is being filtered, so the taps must come from a copy;
    // otherwise those to the left would already be softened. The buffer stays with the worker
    // thread to spare an allocation per chunk, and is resized because the width can change between
    // pictures.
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
  // Started only after the horizontal pass is through, since it reads rows of other bands. It
  // writes to `out` and leaves grey alone, so no copy is needed here.
  bands(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* o = out + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) {
        float sum = taps.weights[0] * grey[static_cast<size_t>(y) * w + x];
        for (int d = 1; d <= taps.reach; ++d) {
          sum += taps.weights[static_cast<size_t>(d)] * (grey[static_cast<size_t>(clampIndex(y - d, h - 1)) * w + x] +
                                                          grey[static_cast<size_t>(clampIndex(y + d, h - 1)) * w + x]);
        }
        // Adding 0.5 rounds to the nearest byte: 0.5 becomes 128 and 1 becomes 255. The clamp
        // comes first because a float outside the byte's range must not be converted.
        const auto v = static_cast<uint8_t>(std::clamp(sum, 0.0f, 1.0f) * 255.0f + 0.5f);
        o[x * 4] = o[x * 4 + 1] = o[x * 4 + 2] = v;
        o[x * 4 + 3] = 255;
      }
    }
  });
}

}  // namespace

// ---------------------------------------------------------------- outlines

void outlines(const uint8_t* rgba, int w, int h, double width, double blackness, double detail, uint8_t* out) {
  const size_t pixels = static_cast<size_t>(w) * h;
  Workspace& space = workspace();
  // Colours and vectors take four floats per pixel, hence pixels * 4; the luminance plane takes
  // one.
  auto* tensor = reinterpret_cast<V4*>(space.plane(0, pixels * 4));  // then the first bilateral pass
  auto* flow = reinterpret_cast<V4*>(space.plane(1, pixels * 4));
  float* lum = space.plane(2, pixels);
  // If a plane can't be had, the run ends with `out` unwritten. done() is called on this path as
  // well, because it closes the run's byte count, which would otherwise be added to the next
  // run's.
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
    // Asks for neighbours at -1, w and h without clamping, which only works because fill() has
    // already written the pad.
    structureTensorRows([&](int x, int y) { return input.texel(x, y); }, w, y0, y1, tensor);
  });
  // There is a single level here, so no coarser tensor is passed in and the smoothed one is not
  // kept apart. The tensor is smoothed in its own plane and has served its purpose once the flow
  // is written.
  smoothedFlow(tensor, w, h, nullptr, 0, 0, nullptr, flow);

  // Cleared on purpose: the entries beyond 2 * reach must be zero for the accumulating code, which
  // reads whole groups of four.
  OutlineSettings bilateral{};
  constexpr float kSigmaD = 3.0f, kSigmaR = 0.045f;
  // Two sigmas, here 6 pixels, so each pixel has 12 taps in three groups. The distance weight
  // falls from 0.946 at 1 pixel to 0.135 at 6.
  bilateral.reach = static_cast<int>(std::min(std::ceil(2.0f * kSigmaD), 8.0f));
  // About 247 for colours in 0..1. A difference of 0.1 in one channel gives e^-2.47, a weight of
  // about 0.085, so taps across a visible edge count for little.
  bilateral.kr = 1.0f / (2.0f * kSigmaR * kSigmaR);
  for (int d = 1; d <= bilateral.reach; ++d) {
    const float weight = std::exp(-static_cast<float>(d * d) / (2.0f * kSigmaD * kSigmaD));
    // tap % 4 is 0 or 2, so a pair never straddles two vectors: d = 2 fills lanes 2 and 3 of the
    // first, d = 3 lanes 0 and 1 of the second.
    const int tap = 2 * (d - 1);
    bilateral.pairedSpatial[static_cast<size_t>(tap / 4)][tap % 4] = weight;
    bilateral.pairedSpatial[static_cast<size_t>(tap / 4)][tap % 4 + 1] = weight;
  }
  // Takes over the tensor's plane, which is possible because this pass reads only the padded input
  // and the flow.
  V4* across = tensor;
  bands(h, [&](int y0, int y1) { bilateralAcrossBand(&input, flow, &bilateral, y0, y1, across); });
  const NearestPlane<V4> acrossPlane{across, w, h};
  bands(h, [&](int y0, int y1) { bilateralAlongBand(&acrossPlane, flow, &bilateral, y0, y1, lum); });

  auto* dog = reinterpret_cast<float*>(tensor);  // the first pass's colours are read by nothing now
  DogSettings dogSettings{};
  // The floor of 0.1 keeps the divisions below away from zero when width is 0 or negative.
  const float se = std::max(static_cast<float>(width), 0.1f);
  const float sr = std::max(static_cast<float>(width * static_cast<double>(1.6f)), 0.1f);
  // Two sigmas of the wider Gaussian, capped at the arrays' last index. Width 1 gives sr = 1.6 and
  // a reach of 4; width 4 would ask for 13 and gets 12.
  dogSettings.reach = static_cast<int>(std::min(std::ceil(2.0f * sr), 12.0f));
  dogSettings.innerNorm = dogSettings.outerNorm = 1;
  dogSettings.tau = 0.99f;
  for (int d = 1; d <= dogSettings.reach; ++d) {
    const auto dd = static_cast<float>(d * d);
    dogSettings.inner[static_cast<size_t>(d)] = std::exp(-dd / (2.0f * se * se));
    dogSettings.outer[static_cast<size_t>(d)] = std::exp(-dd / (2.0f * sr * sr));
    // Counted twice for the taps on both sides. With se = 1 and reach 4 the norm comes to about
    // 2.507.
    dogSettings.innerNorm += 2 * dogSettings.inner[static_cast<size_t>(d)];
    dogSettings.outerNorm += 2 * dogSettings.outer[static_cast<size_t>(d)];
  }
  const NearestPlane<float> lumPlane{lum, w, h};
  bands(h, [&](int y0, int y1) { differenceOfGaussiansBand(&lumPlane, flow, &dogSettings, y0, y1, dog); });

  float* edges = lum;  // read by nothing after the difference of Gaussians
  FlowSmoothing smoothing{};
  // More detail means a shorter walk along the line: detail 2 gives a sigma of 4.5 and a reach of
  // 9. From 6.4 upwards sigma stays at 0.1, where the one remaining step weighs next to nothing
  // and the difference goes through almost unsmoothed.
  const float sm = std::max(static_cast<float>(6.5 - detail), 0.1f);
  smoothing.reach = static_cast<int>(std::min(std::ceil(2.0f * sm), 16.0f));
  smoothing.phi = static_cast<float>(blackness);
  for (int d = 1; d <= smoothing.reach; ++d) {
    smoothing.weights[static_cast<size_t>(d)] = std::exp(-static_cast<float>(d * d) / (2.0f * sm * sm));
  }
  // Reads dog and flow while writing the luminance plane, so the input and output planes do not
  // overlap.
  bands(h, [&](int y0, int y1) { flowSmoothingBand(dog, flow, w, h, &smoothing, y0, y1, edges); });
  softenedToBytes(edges, w, h, 1.0, out);
  // Ends the run's use of the planes: unless the workspace is being held, done() frees them when
  // the run took more than 64 MiB. The planes taken here alone come to 52 bytes per pixel plus the
  // pad, which passes that mark at about 1.29 million pixels.
  space.done();
}

}  // namespace stylisation_cpu

void cpuOutlines(const uint8_t* rgba, int w, int h, double width, double blackness, double detail, uint8_t* out) {
  // Returns without touching `out`. Otherwise both buffers must hold w * h * 4 bytes, with rows
  // following each other without gaps.
  if (!rgba || !out || w < 1 || h < 1) return;
  stylisation_cpu::outlines(rgba, w, h, width, blackness, detail, out);
}
