/*
 * Lets cairo draw from an image's pixels. Opaque and premultiplied images, and gray ones wanted as
 * alpha, are wrapped in place, so the Image must outlive the SourceSurface; the other cases are
 * converted into a buffer that travels with the surface. Both routes end in wrap, which leaves
 * surface null on failure.
 */
#include "platform/graphics/cairo_bridge.h"

#include "platform/foundation/log.h"
#include "platform/graphics/pixel_convert.h"

namespace gfx::cairo {

SourceSurface::SourceSurface(SourceSurface&& other) noexcept
    : surface(other.surface), converted(std::move(other.converted)) {
  // Otherwise both destructors would finish and destroy the same surface.
  other.surface = nullptr;
}

SourceSurface::~SourceSurface() {
  if (surface) {
    // A pattern may still hold a reference, so destroying alone could leave cairo pointing into
    // pixels about to go away; finishing first cuts that tie. The converted buffer is freed after
    // this body.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
  }
}

namespace {

SourceSurface wrap(uint8_t* data, cairo_format_t format, int w, int h, size_t stride) {
  SourceSurface s;
  s.surface = cairo_image_surface_create_for_data(data, format, w, h, int(stride));
  // cairo reports failure through an error surface, not a null pointer, so the status has to be
  // asked.
  if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) {
    fnd::logf("2D layer: cannot use a %d x %d image: %s", w, h,
              cairo_status_to_string(cairo_surface_status(s.surface)));
    cairo_surface_destroy(s.surface);
    s.surface = nullptr;
  }
  return s;
}

// cairo reads source surfaces only; its API has no const form.
uint8_t* readOnly(const uint8_t* p) { return const_cast<uint8_t*>(p); }

}  // namespace

SourceSurface colorSurface(const Image& image) {
  int w = image.pixelWidth(), h = image.pixelHeight();
  switch (image.storage()) {
    case ImageStorage::Opaque: return wrap(readOnly(image.data()), CAIRO_FORMAT_RGB24, w, h, image.stride());
    case ImageStorage::Premultiplied: return wrap(readOnly(image.data()), CAIRO_FORMAT_ARGB32, w, h, image.stride());
    case ImageStorage::Gray: {
      std::vector<uint8_t> rgb(size_t(w) * 4 * size_t(h));
      pixelconv::convert(image.data(), image.stride(), pixelconv::Format::Gray, rgb.data(), size_t(w) * 4,
                         pixelconv::Format::NativeOpaque, w, h);
      SourceSurface s = wrap(rgb.data(), CAIRO_FORMAT_RGB24, w, h, size_t(w) * 4);
      s.converted = std::move(rgb);  // the vector's heap block moves with it
      return s;
    }
  }
  return {};
}

SourceSurface grayAsAlphaSurface(const Image& image) {
  int w = image.pixelWidth(), h = image.pixelHeight();
  if (image.storage() == ImageStorage::Gray) {
    return wrap(readOnly(image.data()), CAIRO_FORMAT_A8, w, h, image.stride());
  }
  // cairo takes A8 strides only in multiples of 4, so a width of 5 could not be its own stride.
  size_t stride = Image::strideFor(w, ImageStorage::Gray);
  std::vector<uint8_t> gray(stride * size_t(h));
  pixelconv::convert(image.data(), image.stride(),
                     image.storage() == ImageStorage::Opaque ? pixelconv::Format::NativeOpaque
                                                             : pixelconv::Format::NativePremultiplied,
                     gray.data(), stride, pixelconv::Format::Gray, w, h);
  SourceSurface s = wrap(gray.data(), CAIRO_FORMAT_A8, w, h, stride);
  s.converted = std::move(gray);
  return s;
}

cairo_pattern_t* imagePattern(cairo_surface_t* surface, int w, int h, const Rect& rect,
                              InterpolationQuality quality) {
  // The pattern holds its own reference to the surface; the caller must destroy the pattern.
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_matrix_t m;
  // The matrix runs from user space back to pixels. For a 200 x 100 image in a 100 x 50 rect at
  // (10, 20), the point (110, 70) is shifted to (100, 50), then doubled to (200, 100). The rect's
  // sides are divisors and must not be zero.
  cairo_matrix_init_scale(&m, w / rect.width(), h / rect.height());
  cairo_matrix_translate(&m, -rect.minX(), -rect.minY());
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  switch (quality) {
    case InterpolationQuality::None: filter = CAIRO_FILTER_NEAREST; break;
    case InterpolationQuality::Low: filter = CAIRO_FILTER_BILINEAR; break;
    case InterpolationQuality::Default:
    case InterpolationQuality::Medium: filter = CAIRO_FILTER_GOOD; break;
    case InterpolationQuality::High: filter = CAIRO_FILTER_BEST; break;
  }
  cairo_pattern_set_filter(pattern, filter);
  return pattern;
}

}  // namespace gfx::cairo
