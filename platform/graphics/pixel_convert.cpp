/*
 * Converts pixel rows between byte layouts, with native premultiplied words as the common middle
 * form. The public entry points declare the range of each row, then hand it to one routine that
 * copies it, decodes it straight into the destination, encodes it straight from the source, or
 * does both through a scratch row. The scratch row belongs to the calling thread and is reused
 * between calls. Two further operations work in place on native-sized words: a red and blue swap
 * and a scaling by a constant alpha. The image size check with its log line is here as well.
 */
#include "platform/graphics/pixel_convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/range_checked.h"

namespace gfx {

const char* layoutName(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::RGBX: return "RGBX";
    case PixelLayout::XRGB: return "XRGB";
    case PixelLayout::RGBAPremultiplied: return "RGBA premultiplied";
    case PixelLayout::RGBAStraight: return "RGBA straight";
    case PixelLayout::Gray: return "gray";
  }
  return "unknown";
}

// Both limits must hold: 8192 x 8192 is exactly the allowed area and passes, while 16384 x 16384
// is refused although each side is within its limit. The caller has to stop on false; nothing is
// clamped.
bool checkImageSize(int width, int height, const char* what) {
  if (!imageSizeAllowed(width, height)) {
    fnd::logf("%s: refused image size %d x %d (limit %d per side, %lld pixels)", what, width, height,
              kMaxImageSide, static_cast<long long>(kMaxImagePixels));
    return false;
  }
  return true;
}

}  // namespace gfx

namespace gfx::pixelconv {
namespace {

FND_RANGE_CHECKED inline uint32_t load(const uint8_t* p) {
  uint32_t w;
  // memcpy rather than a pointer cast, since a byte pointer need not be aligned for a 32-bit read
  // and the cast would break the aliasing rules.
  std::memcpy(&w, p, 4);
  return w;
}
FND_RANGE_CHECKED inline void store(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// The four bytes at p as one word, p[0] in the lowest byte, and back: one
// access a pixel instead of four, which the sanitizers check one by one.
FND_RANGE_CHECKED inline uint32_t loadBytes(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) return load(p);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
FND_RANGE_CHECKED inline void storeBytes(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    store(p, v);
  } else {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
  }
}
FND_RANGE_CHECKED inline uint32_t byteOf(uint32_t v, int i) { return (v >> (8 * i)) & 0xFF; }

// round(c * a / 255) without a division.
FND_RANGE_CHECKED inline uint32_t mulBy255(uint32_t c, uint32_t a) {
  // For c 200 and a 128: 25600 + 128 = 25728, plus its own high part 100 is 25828, and the shift
  // gives 100. An alpha of 255 returns c unchanged and 0 returns 0.
  uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// The weights add up to 256, so a gray pixel keeps its exact level and the result cannot exceed
// 255.
FND_RANGE_CHECKED inline uint32_t luma(uint32_t r, uint32_t g, uint32_t b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }

// (255 << 16) / a, rounded: c * table[a] >> 16 undoes the premultiplication.
const std::array<uint32_t, 256>& unpremultiplyTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    // Entry 0 stays zero, which avoids the division and turns fully transparent pixels into black.
    // Entry 128 is 130560, so a stored 100 comes back as 199; a straight colour of 200
    // premultiplied at that alpha is 100, so the round trip can lose a step.
    for (uint32_t a = 1; a < 256; ++a) t[a] = ((255u << 16) + a / 2) / a;
    return t;
  }();
  return table;
}

// Decodes one row into native premultiplied words with a valid alpha byte.
FND_RANGE_CHECKED void decodeRow(const uint8_t* s, Format f, uint8_t* words, int width) {
  switch (f) {
    case Format::RGBX:
      for (int x = 0; x < width; ++x, s += 4) {
        const uint32_t v = loadBytes(s);
        store(words + 4 * x, 0xFF000000u | byteOf(v, 0) << 16 | byteOf(v, 1) << 8 | byteOf(v, 2));
      }
      break;
    case Format::XRGB:
      for (int x = 0; x < width; ++x, s += 4) {
        const uint32_t v = loadBytes(s);
        store(words + 4 * x, 0xFF000000u | byteOf(v, 1) << 16 | byteOf(v, 2) << 8 | byteOf(v, 3));
      }
      break;
    case Format::RGBAPremultiplied:
      for (int x = 0; x < width; ++x, s += 4) {
        const uint32_t v = loadBytes(s);
        const uint32_t a = byteOf(v, 3);
        // Colour above alpha is not a premultiplied colour; clamping keeps
        // every later step within range.
        const uint32_t r = std::min(byteOf(v, 0), a), g = std::min(byteOf(v, 1), a), b = std::min(byteOf(v, 2), a);
        store(words + 4 * x, a << 24 | r << 16 | g << 8 | b);
      }
      break;
    case Format::RGBAStraight:
      for (int x = 0; x < width; ++x, s += 4) {
        const uint32_t v = loadBytes(s);
        const uint32_t a = byteOf(v, 3);
        store(words + 4 * x,
              a << 24 | mulBy255(byteOf(v, 0), a) << 16 | mulBy255(byteOf(v, 1), a) << 8 | mulBy255(byteOf(v, 2), a));
      }
      break;
    case Format::RGB:
      for (int x = 0; x < width; ++x, s += 3)
        store(words + 4 * x, 0xFF000000u | uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2]);
      break;
    case Format::Gray:
      // The multiplication copies the gray byte into all three colour positions: 0x80 becomes
      // 0x808080.
      for (int x = 0; x < width; ++x) store(words + 4 * x, 0xFF000000u | uint32_t{s[x]} * 0x010101u);
      break;
    case Format::NativeOpaque:
      // The top byte of this form may hold anything, so it is overwritten before later steps can
      // read it as alpha.
      for (int x = 0; x < width; ++x) store(words + 4 * x, load(s + 4 * x) | 0xFF000000u);
      break;
    case Format::NativePremultiplied:
      if (s != words) std::memcpy(words, s, size_t(width) * 4);
      break;
  }
}

// Encodes one row of native premultiplied words.
FND_RANGE_CHECKED void encodeRow(const uint8_t* words, uint8_t* d, Format f, int width) {
  switch (f) {
    case Format::RGBX:
      for (int x = 0; x < width; ++x, d += 4) {
        const uint32_t w = load(words + 4 * x);
        storeBytes(d, byteOf(w, 2) | byteOf(w, 1) << 8 | byteOf(w, 0) << 16 | 0xFF000000u);
      }
      break;
    case Format::XRGB:
      for (int x = 0; x < width; ++x, d += 4) {
        const uint32_t w = load(words + 4 * x);
        storeBytes(d, 0xFFu | byteOf(w, 2) << 8 | byteOf(w, 1) << 16 | byteOf(w, 0) << 24);
      }
      break;
    case Format::RGBAPremultiplied:
      for (int x = 0; x < width; ++x, d += 4) {
        const uint32_t w = load(words + 4 * x);
        storeBytes(d, byteOf(w, 2) | byteOf(w, 1) << 8 | byteOf(w, 0) << 16 | byteOf(w, 3) << 24);
      }
      break;
    case Format::RGBAStraight: {
      const auto& inv = unpremultiplyTable();
      for (int x = 0; x < width; ++x, d += 4) {
        uint32_t w = load(words + 4 * x);
        uint32_t a = w >> 24, r = (w >> 16) & 0xFF, g = (w >> 8) & 0xFF, b = w & 0xFF;
        // The table entry for 255 is exactly 65536, which would give the same colour back, so
        // opaque pixels skip the work.
        if (a != 255) {
          uint32_t k = inv[a];
          // Fits in 32 bits even in the extreme case: 255 times the entry for alpha 1, 16711680,
          // plus the rounding half is still below 2^32.
          r = (r * k + 0x8000) >> 16;
          g = (g * k + 0x8000) >> 16;
          b = (b * k + 0x8000) >> 16;
          // Native words reach this encoder without the clamping done in decodeRow, so a colour
          // above its alpha is possible: 200 at alpha 100 would come out as 510 and spill into the
          // neighbouring byte.
          r = r > 255 ? 255 : r;
          g = g > 255 ? 255 : g;
          b = b > 255 ? 255 : b;
        }
        storeBytes(d, r | g << 8 | b << 16 | a << 24);
      }
      break;
    }
    case Format::RGB:
      for (int x = 0; x < width; ++x, d += 3) {
        uint32_t w = load(words + 4 * x);
        d[0] = uint8_t(w >> 16);
        d[1] = uint8_t(w >> 8);
        d[2] = uint8_t(w);
      }
      break;
    case Format::Gray:
      for (int x = 0; x < width; ++x) {
        uint32_t w = load(words + 4 * x);
        // The luminance is taken from the premultiplied colour and alpha is ignored, so a
        // transparent pixel turns dark.
        d[x] = uint8_t(luma((w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF));
      }
      break;
    case Format::NativeOpaque:
    case Format::NativePremultiplied:
      // memcpy must not be given overlapping ranges, hence the test for the same row.
      if (d != words) std::memcpy(d, words, size_t(width) * 4);
      break;
  }
}

// The buffer grows to the widest row seen on this thread and does not shrink. A later call with a
// greater width may move it, so the pointer must not be kept across calls; the contents are
// whatever the last row left. Elements of 32 bits keep the row aligned for words.
uint8_t* scratchRow(int width) {
  thread_local std::vector<uint32_t> scratch;
  if (scratch.size() < size_t(width)) scratch.resize(size_t(width));
  return reinterpret_cast<uint8_t*>(scratch.data());
}

FND_RANGE_CHECKED void convertOneRow(const uint8_t* src, Format sf, uint8_t* dst, Format df, int width, uint8_t* scratch) {
  if (sf == df) {
    if (src != dst) std::memcpy(dst, src, size_t(width) * bytesPerPixel(sf));
    return;
  }
  if (sf == Format::Gray && df == Format::NativeOpaque) {
    for (int x = 0; x < width; ++x) store(dst + 4 * x, 0xFF000000u | uint32_t{src[x]} * 0x010101u);
    return;
  }
  // Encoders of opaque forms never read the alpha byte, so opaque words need no fixing first.
  bool opaqueTarget = df == Format::RGBX || df == Format::XRGB || df == Format::RGB || df == Format::Gray;
  // Native opaque words may skip decoding only for targets that ignore alpha. For the RGBA targets
  // they take the route below, where decodeRow first sets the top byte to 255.
  if (sf == Format::NativePremultiplied || (sf == Format::NativeOpaque && opaqueTarget)) {
    encodeRow(src, dst, df, width);
  } else if (df == Format::NativePremultiplied || df == Format::NativeOpaque) {
    decodeRow(src, sf, dst, width);
  } else {
    // Neither side is native here. RGBX to RGB, for example, becomes words in scratch and then
    // three bytes a pixel, so scratch must hold width words.
    decodeRow(src, sf, scratch, width);
    encodeRow(scratch, dst, df, width);
  }
}

}  // namespace

void convertRow(const uint8_t* src, Format srcFormat, uint8_t* dst, Format dstFormat, int width) {
  // Returns before the casts to size_t, which would turn a negative width into a huge length.
  if (width <= 0) return;
  fnd::declareRead(src, size_t(width) * bytesPerPixel(srcFormat));
  fnd::declareWrite(dst, size_t(width) * bytesPerPixel(dstFormat));
  convertOneRow(src, srcFormat, dst, dstFormat, width, scratchRow(width));
}

// Strides are in bytes and unsigned, so rows run forward in memory; padding after the last pixel
// of a row is neither read nor written.
void convert(const uint8_t* src, size_t srcStride, Format srcFormat, uint8_t* dst, size_t dstStride,
             Format dstFormat, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Fetched once for all rows, since the width does not change between them.
  uint8_t* scratch = scratchRow(width);
  for (int y = 0; y < height; ++y) {
    fnd::declareRead(src + size_t(y) * srcStride, size_t(width) * bytesPerPixel(srcFormat));
    fnd::declareWrite(dst + size_t(y) * dstStride, size_t(width) * bytesPerPixel(dstFormat));
    convertOneRow(src + size_t(y) * srcStride, srcFormat, dst + size_t(y) * dstStride, dstFormat, width, scratch);
  }
}

bool packedABGRToNative(uint8_t* pixels, size_t count) {
  fnd::declareRead(pixels, count * 4);
  fnd::declareWrite(pixels, count * 4);
  // Alphas are combined with AND, so this stays 0xFF only while every pixel is opaque; a count of
  // 0 therefore returns false.
  uint32_t allAlpha = 0xFF;
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = load(pixels + 4 * i);
    uint32_t a = p >> 24;
    allAlpha &= a;
    // Alpha and green stay in place while the outer colour bytes trade positions: 0x80102030
    // becomes 0x80302010. The colour is not multiplied by alpha here.
    store(pixels + 4 * i, a << 24 | (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF));
  }
  return allAlpha != 0xFF;
}

// Scaling all four bytes by the same rounded factor keeps colour at or below alpha where it was so
// before. At alpha 128 the word 0xFF804000 becomes 0x80402000; alpha 0 clears the pixels.
void multiplyAlpha(uint8_t* pixels, size_t stride, int width, int height, uint8_t alpha) {
  if (alpha == 255) return;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels + size_t(y) * stride;
    fnd::declareRead(row, size_t(width) * 4);
    fnd::declareWrite(row, size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
      uint32_t w = load(row + 4 * x);
      // A fully transparent word would scale to zero again, so the write is saved.
      if (w == 0) continue;
      uint32_t a = mulBy255(w >> 24, alpha), r = mulBy255((w >> 16) & 0xFF, alpha),
               g = mulBy255((w >> 8) & 0xFF, alpha), b = mulBy255(w & 0xFF, alpha);
      store(row + 4 * x, a << 24 | r << 16 | g << 8 | b);
    }
  }
}

}  // namespace gfx::pixelconv
