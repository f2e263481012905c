#pragma once
// gfx::Image: immutable pixels shared by every holder.
//
// Pixels are kept in the form the drawing backend reads without a copy:
// native 32-bit words (opaque, or premultiplied alpha) or one gray byte a pixel
// (see pixel_convert.h). Buffers in the public layouts are converted on the way
// in and out. The first row is the top of the image.
//
// `orientation` says how the stored pixels are to be turned for display; it is
// metadata only: drawing an image into a context draws the stored pixels, and
// bakeOrientation (image_ops.h) turns them. `scale` relates pixels to points.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/binary.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/pixel_layout.h"

namespace gfx {

// Values as stored by the wrapper and the photo intake.
enum class Orientation : int {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  UpMirrored = 4,
  DownMirrored = 5,
  LeftMirrored = 6,
  RightMirrored = 7,
};

// Left and right orientations (mirrored or not) swap width and height for display.
constexpr bool orientationSwapsSides(Orientation o) {
  return o == Orientation::Left || o == Orientation::Right || o == Orientation::LeftMirrored ||
         o == Orientation::RightMirrored;
}
// An int read from outside (a file, a setting) that is not 0..7 yields nothing.
bool orientationFromInt(int value, Orientation& out);

// How an image's pixels are kept.
enum class ImageStorage {
  Opaque,         // native words, alpha 255 everywhere
  Premultiplied,  // native words with premultiplied alpha
  Gray,           // one byte a pixel, rows padded to 4 bytes
};

// Heap pixels released with free(); shared between images and never written
// once an image holds them.
using PixelBuffer = std::shared_ptr<uint8_t>;
// `bytes` of pixel memory, zeroed or left as it is, from the pixel pool
// (pixel_pool.h) and back to it when the last holder lets go; nullptr (and
// one log line) when the memory is not there.
PixelBuffer allocatePixels(size_t bytes, bool zeroed, const char* what);

class Image {
 public:
  // Copies width x height pixels of the given layout (rows `stride` bytes
  // apart). Straight alpha is premultiplied; an opaque layout's unused byte is
  // ignored. nullptr and one log line for a refused size, a null buffer, a
  // stride shorter than a row or a scale that is not a positive number.
  static std::shared_ptr<Image> createFromPixels(const void* pixels, size_t stride, int width, int height,
                                                 PixelLayout layout, double scale = 1,
                                                 Orientation orientation = Orientation::Up);

  // An image whose pixels `fill` writes in a 4-byte layout straight into
  // the image's own storage (rows `stride` bytes apart, packed), converted
  // there in place: one buffer, where createFromPixels needs two. nullptr
  // (one log line) for a refused size, a layout of other than 4 bytes a
  // pixel or a bad scale, and (without a log line) when fill returns false.
  static std::shared_ptr<Image> createByFilling(int width, int height, PixelLayout layout,
                                                const std::function<bool(uint8_t* pixels, size_t stride)>& fill,
                                                double scale = 1);

  // Adopts pixels already in the storage form (for the codecs and contexts of
  // this layer). `stride` must be 4 x width for words and width rounded up to
  // 4 for gray.
  static std::shared_ptr<Image> adopt(PixelBuffer pixels, int width, int height, ImageStorage storage,
                                      double scale = 1, Orientation orientation = Orientation::Up);

  static size_t strideFor(int width, ImageStorage storage) {
    return storage == ImageStorage::Gray ? (size_t(width) + 3) & ~size_t{3} : size_t(width) * 4;
  }

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  double scale() const { return scale_; }
  Orientation orientation() const { return orientation_; }
  ImageStorage storage() const { return storage_; }
  bool isOpaque() const { return storage_ != ImageStorage::Premultiplied; }

  // Size in points as displayed: pixels / scale, sides swapped for the left
  // and right orientations.
  Size size() const;

  // The same pixels (shared, not copied) with another scale and orientation.
  std::shared_ptr<Image> withScaleAndOrientation(double scale, Orientation orientation) const;

  // Writes the pixels in the given layout; false (and one log line) for a null
  // buffer or a stride shorter than a row.
  bool readPixels(void* dst, size_t dstStride, PixelLayout layout) const;
  // Rows firstRow to firstRow + rowCount - 1 in the given layout, for
  // readers that go through an image a band at a time; false (and one log
  // line) for rows outside the image or a buffer as readPixels refuses.
  bool readRows(int firstRow, int rowCount, void* dst, size_t dstStride, PixelLayout layout) const;
  // The pixels in the given layout, rows packed.
  fnd::Data copyPixels(PixelLayout layout) const;

  // The stored form, for the drawing backend and the codecs.
  const uint8_t* data() const { return pixels_.get(); }
  size_t stride() const { return strideFor(width_, storage_); }
  const PixelBuffer& buffer() const { return pixels_; }

 private:
  Image(PixelBuffer pixels, int width, int height, ImageStorage storage, double scale, Orientation orientation)
      : pixels_(std::move(pixels)),
        width_(width),
        height_(height),
        storage_(storage),
        scale_(scale),
        orientation_(orientation) {}

  PixelBuffer pixels_;
  int width_;
  int height_;
  ImageStorage storage_;
  double scale_;
  Orientation orientation_;
};

}  // namespace gfx
