/*
 * Shrinks a packed RGB picture in two passes, first across the rows into floats, then down the
 * columns into bytes. Both passes use the same kind of table, which gives for a new pixel the
 * first source pixel it covers and the weight of each one from there on. Values are rounded to
 * bytes once, at the end.
 */
#include "platform/graphics/area_reduce.h"

#include <algorithm>
#include <cmath>

namespace gfx {

PackedRGB areaReduced(const PackedRGB& frame, int width, int height) {
  PackedRGB out;
  out.width = std::clamp(width, 1, frame.width);
  out.height = std::clamp(height, 1, frame.height);
  // Each new pixel's span of source pixels, with the weight of each.
  struct Tap {
    int first = 0;
    std::vector<float> weights;
  };
  const auto taps = [](int from, int to) {
    std::vector<Tap> list(to);
    const double scale = double(from) / to;
    for (int i = 0; i < to; ++i) {
      const double a = i * scale, b = (i + 1) * scale;
      Tap& t = list[i];
      t.first = int(std::floor(a));
      // From 5 to 2 the scale is 2.5: pixel 0 covers 0 to 2.5 with weights 0.4, 0.4, 0.2, and
      // pixel 1 covers 2.5 to 5, from first = 2, with 0.2, 0.4, 0.4. The weights add up to 1. The
      // test k < from keeps a b that was rounded up from reaching past the last pixel.
      for (int k = t.first; k < from && k < b; ++k)
        t.weights.push_back(float((std::min(b, k + 1.0) - std::max(a, double(k))) / scale));
    }
    return list;
  };
  const auto across = taps(frame.width, out.width), down = taps(frame.height, out.height);
  std::vector<float> rows(size_t(out.width) * frame.height * 3);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* in = frame.rgb.data() + size_t(y) * frame.width * 3;
    float* o = rows.data() + size_t(y) * out.width * 3;
    for (int x = 0; x < out.width; ++x) {
      float r = 0, g = 0, b = 0;
      const Tap& t = across[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = in + size_t(t.first + int(k)) * 3;
        r += t.weights[k] * p[0], g += t.weights[k] * p[1], b += t.weights[k] * p[2];
      }
      o[3 * x] = r, o[3 * x + 1] = g, o[3 * x + 2] = b;
    }
  }
  out.rgb.resize(size_t(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    const Tap& t = down[y];
    uint8_t* o = out.rgb.data() + size_t(y) * out.width * 3;
    for (int i = 0; i < out.width * 3; ++i) {
      float v = 0;
      for (size_t k = 0; k < t.weights.size(); ++k) v += t.weights[k] * rows[size_t(t.first + int(k)) * out.width * 3 + i];
      o[i] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return out;
}

}  // namespace gfx
