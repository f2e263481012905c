#pragma once
// Whole-image operations of the 2D layer: orientation baking, scaling,
// centred square thumbnails and masking by a gray image. Every result is a
// new image; the source is never changed. Safe on any thread.

#include <memory>

#include "platform/graphics/image.h"
#include "platform/graphics/transform.h"

namespace gfx {

// The pixel size of the image as displayed: sides swapped for the left and
// right orientations.
Size orientedPixelSize(const Image& image);

// The transform from the stored pixels (w x h) to the displayed pixels
// (orientedPixelSize) for an orientation.
AffineTransform orientationTransform(Orientation orientation, int storedWidth, int storedHeight);

// A width x height image, scale 1, orientation up, whose pixels show the
// source as its orientation says it is displayed, stretched to that size.
// At the displayed size itself the pixels are moved exactly, without
// resampling. Opaque, premultiplied and gray sources keep their kind.
std::shared_ptr<Image> bakeOrientation(const Image& image, int width, int height);

// The stored pixels stretched to width x height (aspect not kept,
// orientation not applied); the result's scale is `uiScale` when above 1,
// else 1. Opaque, premultiplied and gray sources keep their kind.
std::shared_ptr<Image> scaleImage(const Image& image, int width, int height, double uiScale);

// An opaque side x side image showing the centre of the stored pixels, the
// shorter side filling the square; scale as for scaleImage.
std::shared_ptr<Image> squareThumbnail(const Image& image, int side, double scale);

// The image with the mask's gray level (luminance for a colour mask) as its
// alpha: white keeps a pixel, black makes it transparent. A mask of another
// size is stretched over the image. The result is premultiplied, scale and
// orientation of the image.
std::shared_ptr<Image> maskImage(const Image& image, const Image& mask);

}  // namespace gfx
