#pragma once
// Whole-image helpers over gfx::Image used by the photo intake and the
// image wrapper: baking a photo's orientation while scaling it, scaling to a
// pixel size with a display scale, and centred square thumbnails. gfx::Image
// is both the platform image and its pixels here, so the "image" and
// "CGImage" forms of each pair differ only in what they are handed. Every
// result is a new image; nullptr (one log line) for a size that cannot be
// made. Safe on any thread.

#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

// The image's displayed size in points (after orientation, as floats) is
// limited to maxDimension on its longer side, the other side rounded
// ((int)(x + 0.5)); then imageByScalingAndRotatingOrientedImage_toSize.
std::shared_ptr<gfx::Image> imageByScalingAndRotatingOrientedImage_maxDimension(const gfx::Image& image,
                                                                                double maxDimension);
// A new image of size (pixels, truncated), scale 1, orientation up, whose
// pixels show the source turned the way its orientation says.
std::shared_ptr<gfx::Image> imageByScalingAndRotatingOrientedImage_toSize(const gfx::Image& image, gfx::Size size);
// The same, taking the image: where nothing else holds it and it needs no
// scaling or turning, an image with alpha is made opaque in its own pixels,
// so a photo with alpha costs no second buffer.
std::shared_ptr<gfx::Image> imageByScalingAndRotatingOrientedImage_toSize(std::shared_ptr<gfx::Image>&& image,
                                                                         gfx::Size size);
// The stored pixels stretched over size (aspect not kept, orientation not
// applied); the result's scale is uiScale when above 1, else 1.
std::shared_ptr<gfx::Image> imageByScalingCGImage_toSize_uiScale(const gfx::Image& image, gfx::Size size,
                                                                 double uiScale);
std::shared_ptr<gfx::Image> imageByScalingImage_toSize_uiScale(const gfx::Image& image, gfx::Size size,
                                                               double uiScale);
// An opaque square of side (int)(screen plain scale x dimension) pixels
// showing the centre of the stored pixels, the shorter side filling it;
// scale = the screen's plain scale when above 1, else 1.
std::shared_ptr<gfx::Image> generateSquareThumbnailFromCGImage_dimension(const gfx::Image& image, double dimension);
std::shared_ptr<gfx::Image> generateSquareThumbnailFromImage_dimension(const gfx::Image& image, double dimension);
