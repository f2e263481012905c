#pragma once
// The byte layouts in which pixels cross the seams of the 2D layer (bitmap
// contexts, images made from buffers, buffers read from images). Every layout
// has 8 bits per component and rows whose first one is the top of the image.

#include <cstddef>
#include <cstdint>

namespace gfx {

enum class PixelLayout {
  RGBX,               // R, G, B, then an unused byte ("skip last"); opaque
  XRGB,               // an unused byte, then R, G, B ("skip first"); opaque
  RGBAPremultiplied,  // R, G, B, A with the colour multiplied by A ("premultiplied last")
  RGBAStraight,       // R, G, B, A with the colour not multiplied by A
  Gray,               // one byte of device gray, no alpha
};

constexpr int bytesPerPixel(PixelLayout layout) { return layout == PixelLayout::Gray ? 1 : 4; }
constexpr bool layoutHasAlpha(PixelLayout layout) {
  return layout == PixelLayout::RGBAPremultiplied || layout == PixelLayout::RGBAStraight;
}
const char* layoutName(PixelLayout layout);

// Side and area limits of every image and bitmap this layer makes or decodes.
// 16384 is also the largest GL texture side of the machines we run on.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = int64_t{1} << 26;  // 64 megapixels, 256 MB at 4 bytes

// True when width x height is a size this layer accepts.
constexpr bool imageSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}
// imageSizeAllowed, logging one line naming `what` when the size is refused.
bool checkImageSize(int width, int height, const char* what);

}  // namespace gfx
