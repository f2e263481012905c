// The CPU abstraction kernel (cpuAbstraction, structure_tensor_cpu.h): the
// anisotropic Kuwahara filter along the flow, level by level from the
// coarsest, each level's picture mixed from the input and the coarser
// level's result.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "filters/art/structure_tensor_cpu.h"
#include "filters/art/structure_tensor_cpu_shared.h"

namespace stylisation_cpu {
namespace {

constexpr float kKuwaharaRadius = 6.0f;
constexpr float kKuwaharaAlpha = 1.0f;

inline __attribute__((always_inline)) Lanes absLanes(Lanes v) {
  IntLanes bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7fffffff;
  std::memcpy(&v, &bits, sizeof v);
  return v;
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

void cpuAbstraction(const uint8_t* rgba, int w, int h, int levels, double quantization, double detail,
                    const std::array<float, 32>& sectorWeights, uint8_t* out) {
  if (!rgba || !out || w < 1 || h < 1 || levels < 1 || (w >> (levels - 1)) < 1 || (h >> (levels - 1)) < 1) return;
  stylisation_cpu::abstraction(rgba, w, h, levels, quantization, detail, sectorWeights, out);
}
