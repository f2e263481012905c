/*
 * Warps and darkens RGBA bytes on the CPU, with the rows split into bands by parallelBands. The
 * bulge maps each output pixel back to a source position and samples there, so it must read
 * untouched pixels: it writes to a scratch buffer and copies that back once all bands are done.
 * Scan lines depend only on their own row and are drawn in place. Old TV draws the lines first, so
 * the bulge bends them with the picture.
 */
#include "filters/effect/fish_eye.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/cpu_parallel.h"
#include "engine/image_wrapper.h"

namespace {

// Each thread has its own buffer, so the caller fetches the pointer once and hands it to the
// bands; a call from inside a band could return another thread's buffer.
ScratchBuffer& fishEyeBuffer() {
  thread_local ScratchBuffer buffer;
  return buffer;
}

}  // namespace

void FishEyeFilter::bilinearInterpelate_srcX_srcY_red_green_blue(const PXImageWrapper& image, const uint8_t* pixels,
                                                                 float x, float y, uint8_t& red, uint8_t& green,
                                                                 uint8_t& blue) {
  const int32_t width = image.getWidth(), height = image.getHeight();
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  // Far outside (or not a number) is black, before any integer conversion.
  if (!(fx0 > -2.0f && fy0 > -2.0f && fx0 < float(width) + 1 && fy0 < float(height) + 1)) {
    red = green = blue = 0;
    return;
  }
  // At a whole coordinate ceil equals floor, so x = width - 1 never reaches past the edge. At x =
  // 2.25 the columns are 2 and 3, weighted 0.75 and 0.25.
  const auto x0 = int32_t(fx0), x1 = int32_t(std::ceil(x)), y0 = int32_t(fy0), y1 = int32_t(std::ceil(y));
  const auto at = [&](int32_t px, int32_t py) -> const uint8_t* {
    if (px < 0 || py < 0 || px >= width || py >= height) return nullptr;
    return pixels + (size_t(py) * size_t(width) + size_t(px)) * 4;
  };
  const uint8_t* p00 = at(x0, y0);
  const uint8_t* p10 = at(x1, y0);
  const uint8_t* p01 = at(x0, y1);
  const uint8_t* p11 = at(x1, y1);
  const float wx0 = 1 - (x - fx0), wx1 = 1 - wx0;
  const float wy0 = 1 - (y - fy0), wy1 = 1 - wy0;
  uint8_t out[3];
  for (int c = 0; c < 3; ++c) {
    const float v00 = p00 ? p00[c] : 0, v10 = p10 ? p10[c] : 0, v01 = p01 ? p01[c] : 0, v11 = p11 ? p11[c] : 0;
    // Fractions are dropped after each mix, not only at the end: 10 and 11 mixed half and half
    // give 10.
    const float top = std::trunc(wx0 * v00 + wx1 * v10);
    const float bottom = std::trunc(wx0 * v01 + wx1 * v11);
    out[c] = uint8_t(std::clamp(std::trunc(wy0 * top + wy1 * bottom), 0.0f, 255.0f));
  }
  red = out[0];
  green = out[1];
  blue = out[2];
}

void FishEyeFilter::convex_factor(PXImageWrapper& image, float a) {
  // Zero must leave early because the formulas are no identity there: a = 0 would give o = 1.2 and
  // k = 0.125.
  if (a == 0 || !std::isfinite(a)) return;
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  const int32_t width = image.getWidth(), height = image.getHeight();
  const float W = float(width), H = float(height);
  // For a = 0.5, o is 1.4 and k is 0.25. Distances from the centre are then scaled by 1.4 * 0.75 =
  // 1.05 in the middle and by nearly 1.4 in the corners, which therefore read outside the image
  // and turn black.
  const float o = (a + 0.5f) * 0.4f + 1, k = (a + 0.5f) * 0.25f;
  const float R = std::sqrt(W * W + H * H) * 0.5f;
  const float cx = (W - 1) * 0.5f, cy = (H - 1) * 0.5f;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // Written into a kept buffer and copied back, so the image keeps its own
  // memory and no fresh 48 MB is faulted in per call.
  uint8_t* out = fishEyeBuffer().get(bytes);
  parallelBands(height, [&](int64_t begin, int64_t end) {
    for (auto y = int32_t(begin); y < end; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const float dx = float(x) - cx, dy = float(y) - cy;
        const float r = std::sqrt(dy * dy + dx * dx) / R;
        const float u = k * std::sqrt(std::max(0.0f, 1 - r * r));
        const float srcX = W / 2 + o * (float(x) - dx * u - W / 2);
        const float srcY = H / 2 + o * (float(y) - dy * u - H / 2);
        uint8_t* p = out + (size_t(y) * size_t(width) + size_t(x)) * 4;
        bilinearInterpelate_srcX_srcY_red_green_blue(image, pixels, srcX, srcY, p[0], p[1], p[2]);
        p[3] = 255;
      }
    }
  });
  std::memcpy(pixels, out, bytes);
}

FishEyeFilter::LineSpacing FishEyeFilter::interlaceLinesFor(int32_t height) {
  // The branches meet without a jump: 900 rows give b = 6, hence width 3 every 6 rows, the same as
  // the fixed case.
  const int32_t b = height / 150;
  if (b < 6) return {3, 6};
  return {float(b) * 0.5f, b};
}

void FishEyeFilter::interlace(PXImageWrapper& image) {
  uint8_t* pixels = image.getPixelData();
  if (!pixels) return;
  const int32_t width = image.getWidth(), height = image.getHeight();
  const LineSpacing lines = interlaceLinesFor(height);
  const float half = lines.lineWidth / 2;
  constexpr float kOpacity = 0.2f;
  // A row covers [y, y + 1); each line [c - half, c + half] darkens the part
  // of the row it covers, as an antialiased stroke would.
  parallelBands(height, [&](int64_t begin, int64_t end) {
    for (auto y = int32_t(begin); y < end; ++y) {
      float covered = 0;
      const int32_t nearest = (y + lines.spacing / 2) / lines.spacing;
      for (int32_t line = std::max(0, nearest - 1); line <= nearest + 1; ++line) {
        const float centre = float(line * lines.spacing);
        covered += std::max(0.0f, std::min(float(y + 1), centre + half) - std::max(float(y), centre - half));
      }
      const float keep = 1 - kOpacity * std::min(covered, 1.0f);
      uint8_t* row = pixels + size_t(y) * size_t(width) * 4;
      for (int32_t x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) row[x * 4 + c] = uint8_t(std::lround(row[x * 4 + c] * keep));
        row[x * 4 + 3] = 255;
      }
    }
  });
}

void FishEyeFilter::oldTV_factor(PXImageWrapper& image, float factor) {
  // interlace takes no strength, so without this test a factor of 0 would still draw the lines.
  if (factor == 0) return;
  interlace(image);
  convex_factor(image, factor);
}
