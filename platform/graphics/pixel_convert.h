#pragma once
// The one place where pixel bytes change layout.
//
// Drawing goes through cairo, whose pixels are 32-bit words in native byte
// order, A << 24 | R << 16 | G << 8 | B, premultiplied (ARGB32) or with the top
// byte unused (RGB24). Images keep their pixels in those native forms (or one
// gray byte a pixel) so that drawing them needs no copy; buffers in the public
// layouts are converted here, row by row, through a small native scratch row.

#include <cstddef>
#include <cstdint>

#include "platform/graphics/pixel_layout.h"

namespace gfx::pixelconv {

// Every byte form known to the converter: the public layouts and the native ones.
enum class Format {
  RGBX,
  XRGB,
  RGBAPremultiplied,
  RGBAStraight,
  Gray,
  RGB,                  // R, G, B: three bytes a pixel, for codecs
  NativeOpaque,         // cairo RGB24: the top byte of the word means nothing
  NativePremultiplied,  // cairo ARGB32
};

constexpr Format toFormat(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::RGBX: return Format::RGBX;
    case PixelLayout::XRGB: return Format::XRGB;
    case PixelLayout::RGBAPremultiplied: return Format::RGBAPremultiplied;
    case PixelLayout::RGBAStraight: return Format::RGBAStraight;
    case PixelLayout::Gray: return Format::Gray;
  }
  return Format::RGBX;
}

constexpr int bytesPerPixel(Format f) { return f == Format::Gray ? 1 : f == Format::RGB ? 3 : 4; }

// Converts width x height pixels. Opaque sources read as alpha 255; opaque
// destinations get 255 in their unused byte (drawing composites as if alpha
// were 1 there, and readers such as the engine treat the byte as alpha), and a
// premultiplied source written to an opaque destination keeps its
// premultiplied colour (it is shown over black). Gray destinations get the
// luminance (0.299 R + 0.587 G + 0.114 B). Source and destination may be the
// same memory when both have 4 bytes a pixel and the same stride.
void convert(const uint8_t* src, size_t srcStride, Format srcFormat, uint8_t* dst, size_t dstStride,
             Format dstFormat, int width, int height);

// One row, for decoders that produce rows one at a time.
void convertRow(const uint8_t* src, Format srcFormat, uint8_t* dst, Format dstFormat, int width);

// Turns words packed as A << 24 | B << 16 | G << 8 | R (the TIFF reader's
// raster) into native words, in place. True when some pixel is not opaque.
bool packedABGRToNative(uint8_t* pixels, size_t count);

// Scales every byte of the premultiplied native words by alpha / 255.
void multiplyAlpha(uint8_t* pixels, size_t stride, int width, int height, uint8_t alpha);

}  // namespace gfx::pixelconv
