/*
 * Builds images from outside pixels and hands their pixels back out, converting between the public
 * layouts and the native storage form on the way. The creating functions validate the size first,
 * then take a pooled buffer, convert into it and finish in `adopt`, which checks again before
 * constructing. Reading runs the same conversion the other way. Images made by
 * withScaleAndOrientation share one buffer, so nothing here writes to pixels once an image holds
 * them.
 */
#include "platform/graphics/image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/log.h"
#include "platform/graphics/pixel_convert.h"
#include "platform/graphics/pixel_pool.h"

namespace gfx {
namespace {

pixelconv::Format nativeFormat(ImageStorage storage) {
  switch (storage) {
    case ImageStorage::Opaque: return pixelconv::Format::NativeOpaque;
    case ImageStorage::Premultiplied: return pixelconv::Format::NativePremultiplied;
    case ImageStorage::Gray: return pixelconv::Format::Gray;
  }
  return pixelconv::Format::NativeOpaque;
}

// Rejects NaN, infinities, zero and negatives, since size() divides by the scale.
bool validScale(double scale) { return std::isfinite(scale) && scale > 0; }

}  // namespace

// `out` is left untouched when the value is refused.
bool orientationFromInt(int value, Orientation& out) {
  if (value < 0 || value > 7) return false;
  out = static_cast<Orientation>(value);
  return true;
}

// Without `zeroed` the contents are indeterminate, so the caller must write every pixel it later
// exposes.
PixelBuffer allocatePixels(size_t bytes, bool zeroed, const char* what) {
  PixelBuffer buffer = PixelPool::takeShared(bytes, what);
  if (buffer && zeroed) std::memset(buffer.get(), 0, bytes ? bytes : 1);
  return buffer;
}

std::shared_ptr<Image> Image::createFromPixels(const void* pixels, size_t stride, int width, int height,
                                               PixelLayout layout, double scale, Orientation orientation) {
  if (!checkImageSize(width, height, "image from pixels")) return nullptr;
  // The size check above has already passed, so the row length is computed from an accepted width.
  // For 10 pixels of a 4-byte layout the stride must be at least 40.
  if (!pixels || stride < size_t(width) * bytesPerPixel(layout) || !validScale(scale)) {
    fnd::logf("image from pixels: bad buffer, stride %zu or scale %g for %d x %d %s", stride, scale, width,
              height, layoutName(layout));
    return nullptr;
  }
  ImageStorage storage = layout == PixelLayout::Gray  ? ImageStorage::Gray
                         : layoutHasAlpha(layout)     ? ImageStorage::Premultiplied
                                                      : ImageStorage::Opaque;
  // Gray rows are padded to 4 bytes, so 5 gray pixels take 8 bytes, while 5 native words take 20.
  size_t dstStride = strideFor(width, storage);
  PixelBuffer buffer = allocatePixels(dstStride * size_t(height), false, "image from pixels");
  if (!buffer) return nullptr;
  pixelconv::convert(static_cast<const uint8_t*>(pixels), stride, pixelconv::toFormat(layout), buffer.get(),
                     dstStride, nativeFormat(storage), width, height);
  return adopt(std::move(buffer), width, height, storage, scale, orientation);
}

std::shared_ptr<Image> Image::adopt(PixelBuffer pixels, int width, int height, ImageStorage storage,
                                    double scale, Orientation orientation) {
  // Takes the caller's word for the buffer's length and stride, as neither can be checked from a
  // bare pointer.
  if (!pixels || !checkImageSize(width, height, "image") || !validScale(scale)) return nullptr;
  return std::shared_ptr<Image>(new Image(std::move(pixels), width, height, storage, scale, orientation));
}

// Stored pixels of 200 x 100 at scale 2 give 100 x 50 points, or 50 x 100 when the orientation is
// Left.
Size Image::size() const {
  double w = width_ / scale_, h = height_ / scale_;
  return orientationSwapsSides(orientation_) ? Size{h, w} : Size{w, h};
}

std::shared_ptr<Image> Image::withScaleAndOrientation(double scale, Orientation orientation) const {
  if (!validScale(scale)) {
    fnd::logf("image: refused scale %g", scale);
    return nullptr;
  }
  // Copies only the shared pointer. The dimensions were checked when this image was made, so only
  // the new scale needs checking.
  return std::shared_ptr<Image>(new Image(pixels_, width_, height_, storage_, scale, orientation));
}

bool Image::readPixels(void* dst, size_t dstStride, PixelLayout layout) const {
  if (!dst || dstStride < size_t(width_) * bytesPerPixel(layout)) {
    fnd::logf("image: cannot read %d x %d pixels into a buffer with stride %zu", width_, height_, dstStride);
    return false;
  }
  pixelconv::convert(data(), stride(), nativeFormat(storage_), static_cast<uint8_t*>(dst), dstStride,
                     pixelconv::toFormat(layout), width_, height_);
  return true;
}

bool Image::readRows(int firstRow, int rowCount, void* dst, size_t dstStride, PixelLayout layout) const {
  // Written as a subtraction so that a large firstRow can't overflow a sum. With 10 rows and
  // rowCount 4, the last accepted firstRow is 6.
  if (!dst || firstRow < 0 || rowCount < 0 || firstRow > height_ - rowCount ||
      dstStride < size_t(width_) * bytesPerPixel(layout)) {
    fnd::logf("image: cannot read rows %d + %d of %d x %d into a buffer with stride %zu", firstRow, rowCount,
              width_, height_, dstStride);
    return false;
  }
  pixelconv::convert(data() + stride() * size_t(firstRow), stride(), nativeFormat(storage_),
                     static_cast<uint8_t*>(dst), dstStride, pixelconv::toFormat(layout), width_, rowCount);
  return true;
}

std::shared_ptr<Image> Image::createByFilling(int width, int height, PixelLayout layout,
                                              const std::function<bool(uint8_t*, size_t)>& fill, double scale) {
  if (!checkImageSize(width, height, "image by filling")) return nullptr;
  // Four bytes a pixel are required because the conversion below runs in place: source and result
  // pixels must occupy the same bytes.
  if (bytesPerPixel(layout) != 4 || !validScale(scale) || !fill) {
    fnd::logf("image by filling: %s or scale %g refused", layoutName(layout), scale);
    return nullptr;
  }
  const ImageStorage storage = layoutHasAlpha(layout) ? ImageStorage::Premultiplied : ImageStorage::Opaque;
  const size_t stride = strideFor(width, storage);
  PixelBuffer buffer = allocatePixels(stride * size_t(height), false, "image by filling");
  // When `fill` gives up, the buffer is released here and no image ever sees its partial contents.
  if (!buffer || !fill(buffer.get(), stride)) return nullptr;
  pixelconv::convert(buffer.get(), stride, pixelconv::toFormat(layout), buffer.get(), stride, nativeFormat(storage),
                     width, height);
  return adopt(std::move(buffer), width, height, storage, scale);
}

fnd::Data Image::copyPixels(PixelLayout layout) const {
  size_t rowBytes = size_t(width_) * bytesPerPixel(layout);
  fnd::Data out(rowBytes * size_t(height_));
  // The stride is exactly one packed row, so readPixels' stride check can't fail here.
  readPixels(out.data(), rowBytes, layout);
  return out;
}

}  // namespace gfx
