#pragma once
// Private to the 2D layer: gfx::Image pixels seen as cairo surfaces, without
// a copy where the stored form is already cairo's.

#include <cairo.h>

#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace gfx::cairo {

// A cairo surface over an image's pixels (or over a converted copy that it owns).
struct SourceSurface {
  SourceSurface() = default;
  SourceSurface(SourceSurface&& other) noexcept;
  SourceSurface& operator=(SourceSurface&&) = delete;
  SourceSurface(const SourceSurface&) = delete;
  ~SourceSurface();

  cairo_surface_t* surface = nullptr;
  std::vector<uint8_t> converted;
};

// RGB24 or ARGB32 over the image's words; a gray image is converted to RGB24.
SourceSurface colorSurface(const Image& image);
// A8 whose alpha is the image's gray level (luminance of a colour image).
SourceSurface grayAsAlphaSurface(const Image& image);

// A pattern that maps the image's w x h pixels onto `rect` in user space,
// padding at the edges so that the border pixels are not faded.
cairo_pattern_t* imagePattern(cairo_surface_t* surface, int w, int h, const Rect& rect,
                              InterpolationQuality quality);

}  // namespace gfx::cairo
