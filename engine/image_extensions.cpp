#include "engine/image_extensions.h"

#include <cmath>

#include "platform/foundation/log.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/screen.h"

namespace {

// A side given as a double, truncated; 0 when it is no usable number.
int truncatedSide(double side) {
  if (!std::isfinite(side) || side < 1 || side > gfx::kMaxImageSide) return 0;
  return static_cast<int>(side);
}

bool checkedSize(gfx::Size size, const char* what, int& width, int& height) {
  width = truncatedSide(size.width);
  height = truncatedSide(size.height);
  if (width > 0 && height > 0 && gfx::imageSizeAllowed(width, height)) return true;
  fnd::logf("%s: size %g x %g refused", what, size.width, size.height);
  return false;
}

// These results are drawn into contexts whose fourth byte is skipped: an
// image with alpha ends up shown over black, and opaque.
std::shared_ptr<gfx::Image> opaque(std::shared_ptr<gfx::Image> image) {
  if (!image || image->storage() != gfx::ImageStorage::Premultiplied) return image;
  const fnd::Data pixels = image->copyPixels(gfx::PixelLayout::RGBX);
  return gfx::Image::createFromPixels(pixels.data(), static_cast<size_t>(image->pixelWidth()) * 4,
                                      image->pixelWidth(), image->pixelHeight(), gfx::PixelLayout::RGBX,
                                      image->scale(), image->orientation());
}

}  // namespace

std::shared_ptr<gfx::Image> imageByScalingAndRotatingOrientedImage_maxDimension(const gfx::Image& image,
                                                                                double maxDimension) {
  const gfx::Size points = image.size();
  const auto w = static_cast<float>(points.width);
  const auto h = static_cast<float>(points.height);
  gfx::Size size{w, h};
  if (w > h && maxDimension < w) {
    size = {maxDimension, static_cast<double>(static_cast<int>(h / w * maxDimension + 0.5))};
  } else if (w <= h && maxDimension < h) {
    size = {static_cast<double>(static_cast<int>(w / h * maxDimension + 0.5)), maxDimension};
  }
  return imageByScalingAndRotatingOrientedImage_toSize(image, size);
}

std::shared_ptr<gfx::Image> imageByScalingAndRotatingOrientedImage_toSize(const gfx::Image& image, gfx::Size size) {
  int width = 0;
  int height = 0;
  if (!checkedSize(size, "imageByScalingAndRotatingOrientedImage_toSize", width, height)) return nullptr;
  return opaque(gfx::bakeOrientation(image, width, height));
}

std::shared_ptr<gfx::Image> imageByScalingCGImage_toSize_uiScale(const gfx::Image& image, gfx::Size size,
                                                                 double uiScale) {
  int width = 0;
  int height = 0;
  if (!checkedSize(size, "imageByScalingCGImage_toSize_uiScale", width, height)) return nullptr;
  return opaque(gfx::scaleImage(image, width, height, uiScale > 1 ? uiScale : 1));
}

std::shared_ptr<gfx::Image> imageByScalingImage_toSize_uiScale(const gfx::Image& image, gfx::Size size,
                                                               double uiScale) {
  return imageByScalingCGImage_toSize_uiScale(image, size, uiScale);
}

std::shared_ptr<gfx::Image> generateSquareThumbnailFromCGImage_dimension(const gfx::Image& image,
                                                                         double dimension) {
  const auto scale = static_cast<float>(ui::mainScreen().scale);
  const int side = truncatedSide(scale * dimension);
  if (side == 0) {
    fnd::logf("generateSquareThumbnailFromCGImage_dimension: dimension %g refused", dimension);
    return nullptr;
  }
  return gfx::squareThumbnail(image, side, scale > 1 ? scale : 1);
}

std::shared_ptr<gfx::Image> generateSquareThumbnailFromImage_dimension(const gfx::Image& image, double dimension) {
  return generateSquareThumbnailFromCGImage_dimension(image, dimension);
}
