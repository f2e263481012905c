#include "platform/graphics/image.h"

#include <cmath>
#include <cstdlib>

#include "platform/foundation/log.h"
#include "platform/graphics/pixel_convert.h"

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

bool validScale(double scale) { return std::isfinite(scale) && scale > 0; }

}  // namespace

bool orientationFromInt(int value, Orientation& out) {
  if (value < 0 || value > 7) return false;
  out = static_cast<Orientation>(value);
  return true;
}

PixelBuffer allocatePixels(size_t bytes, bool zeroed, const char* what) {
  void* p = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!p) {
    fnd::logf("%s: out of memory for %zu bytes of pixels", what, bytes);
    return nullptr;
  }
  return PixelBuffer(static_cast<uint8_t*>(p), [](uint8_t* q) { std::free(q); });
}

std::shared_ptr<Image> Image::createFromPixels(const void* pixels, size_t stride, int width, int height,
                                               PixelLayout layout, double scale, Orientation orientation) {
  if (!checkImageSize(width, height, "image from pixels")) return nullptr;
  if (!pixels || stride < size_t(width) * bytesPerPixel(layout) || !validScale(scale)) {
    fnd::logf("image from pixels: bad buffer, stride %zu or scale %g for %d x %d %s", stride, scale, width,
              height, layoutName(layout));
    return nullptr;
  }
  ImageStorage storage = layout == PixelLayout::Gray  ? ImageStorage::Gray
                         : layoutHasAlpha(layout)     ? ImageStorage::Premultiplied
                                                      : ImageStorage::Opaque;
  size_t dstStride = strideFor(width, storage);
  PixelBuffer buffer = allocatePixels(dstStride * size_t(height), false, "image from pixels");
  if (!buffer) return nullptr;
  pixelconv::convert(static_cast<const uint8_t*>(pixels), stride, pixelconv::toFormat(layout), buffer.get(),
                     dstStride, nativeFormat(storage), width, height);
  return adopt(std::move(buffer), width, height, storage, scale, orientation);
}

std::shared_ptr<Image> Image::adopt(PixelBuffer pixels, int width, int height, ImageStorage storage,
                                    double scale, Orientation orientation) {
  if (!pixels || !checkImageSize(width, height, "image") || !validScale(scale)) return nullptr;
  return std::shared_ptr<Image>(new Image(std::move(pixels), width, height, storage, scale, orientation));
}

Size Image::size() const {
  double w = width_ / scale_, h = height_ / scale_;
  return orientationSwapsSides(orientation_) ? Size{h, w} : Size{w, h};
}

std::shared_ptr<Image> Image::withScaleAndOrientation(double scale, Orientation orientation) const {
  if (!validScale(scale)) {
    fnd::logf("image: refused scale %g", scale);
    return nullptr;
  }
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

fnd::Data Image::copyPixels(PixelLayout layout) const {
  size_t rowBytes = size_t(width_) * bytesPerPixel(layout);
  fnd::Data out(rowBytes * size_t(height_));
  readPixels(out.data(), rowBytes, layout);
  return out;
}

}  // namespace gfx
