/*
 * Turns a requested size into whole pixel sides, hands the drawing to the gfx operations and
 * returns the new image, or nullptr when the size is refused. The maxDimension form only works out
 * a size and passes it on to the toSize form. Scaled and oriented results go through opaque()
 * last, which can skip a second buffer only if its argument is the sole owner of the image and its
 * pixels.
 */
#include "engine/image_extensions.h"

#include <cmath>
#include <cstring>

#include "platform/foundation/log.h"
#include "platform/graphics/image_ops.h"
#include "platform/ui/screen.h"

namespace {

// A side given as a double, truncated; 0 when it is no usable number.
int truncatedSide(double side) {
  // The range is checked before the cast because converting a NaN or an out-of-range double to int
  // is undefined. 0.9 gives 0 and 1.9 gives 1.
  if (!std::isfinite(side) || side < 1 || side > gfx::kMaxImageSide) return 0;
  return static_cast<int>(side);
}

// Both sides are written even on refusal, so callers use them only after true.
bool checkedSize(gfx::Size size, const char* what, int& width, int& height) {
  width = truncatedSide(size.width);
  height = truncatedSide(size.height);
  if (width > 0 && height > 0 && gfx::imageSizeAllowed(width, height)) return true;
  fnd::logf("%s: size %g x %g refused", what, size.width, size.height);
  return false;
}

// These results are drawn into contexts whose fourth byte is skipped: an
// image with alpha ends up shown over black, and opaque. Premultiplied
// words over black are their own colour, so only the alpha byte changes: in
// the image's own pixels when nothing else holds them, else straight into
// the one new buffer.
std::shared_ptr<gfx::Image> opaque(std::shared_ptr<gfx::Image> image) {
  // Null passes through, so callers can hand over a failed result unchecked.
  if (!image || image->storage() != gfx::ImageStorage::Premultiplied) return image;
  const int w = image->pixelWidth(), h = image->pixelHeight();
  // Callers must move their pointer in: one kept copy raises the count and forces the copying
  // path.
  if (image.use_count() == 1 && image->buffer().use_count() == 1) {
    // This reference keeps the pixels alive once the image is reset below.
    gfx::PixelBuffer pixels = image->buffer();
    uint8_t* words = pixels.get();
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
      uint32_t word;
      std::memcpy(&word, words + i * 4, 4);
      // Alpha is the top byte of the word: 0x80402010 becomes 0xFF402010.
      word |= 0xFF000000u;
      std::memcpy(words + i * 4, &word, 4);
    }
    const double scale = image->scale();
    const gfx::Orientation orientation = image->orientation();
    image.reset();
    return gfx::Image::adopt(std::move(pixels), w, h, gfx::ImageStorage::Opaque, scale, orientation);
  }
  auto made = gfx::Image::createByFilling(w, h, gfx::PixelLayout::RGBX, [&](uint8_t* pixels, size_t stride) {
    return image->readPixels(pixels, stride, gfx::PixelLayout::RGBX);
  }, image->scale());
  // The fill was given the scale but no orientation, so a turned image gets its own put back here.
  if (!made || image->orientation() == gfx::Orientation::Up) return made;
  return made->withScaleAndOrientation(made->scale(), image->orientation());
}

}  // namespace

std::shared_ptr<gfx::Image> imageByScalingAndRotatingOrientedImage_maxDimension(const gfx::Image& image,
                                                                                double maxDimension) {
  const gfx::Size points = image.size();
  const auto w = static_cast<float>(points.width);
  const auto h = static_cast<float>(points.height);
  gfx::Size size{w, h};
  // 4000 x 3000 limited to 1000 gives 3000 / 4000 * 1000 + 0.5 = 750.5, so 1000 x 750. An image
  // that already fits keeps its size. A very thin one, such as 5000 x 1, rounds its short side to
  // 0 and is refused by the toSize form.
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

std::shared_ptr<gfx::Image> imageByScalingAndRotatingOrientedImage_toSize(std::shared_ptr<gfx::Image>&& image,
                                                                         gfx::Size size) {
  int width = 0;
  int height = 0;
  // A refused size leaves the caller's pointer as it was; past this check it is emptied, even if
  // baking fails.
  if (!image || !checkedSize(size, "imageByScalingAndRotatingOrientedImage_toSize", width, height)) return nullptr;
  std::shared_ptr<gfx::Image> baked = gfx::bakeOrientation(*image, width, height);
  // Dropped before opaque() counts owners: if the baked result shares the source's pixels, holding
  // on to the source would force a copy.
  image.reset();
  return opaque(std::move(baked));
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
  // A refused size is logged under the CGImage name, as the check runs there.
  return imageByScalingCGImage_toSize_uiScale(image, size, uiScale);
}

std::shared_ptr<gfx::Image> generateSquareThumbnailFromCGImage_dimension(const gfx::Image& image,
                                                                         double dimension) {
  const auto scale = static_cast<float>(ui::mainScreen().scale);
  // At scale 2.5 a dimension of 75.5 gives 188.75, so 188 pixels. A zero, negative, non-finite or
  // too large product comes back as 0.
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
