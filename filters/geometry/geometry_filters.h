#pragma once
// The geometry filters: crop, rotate and flip, straighten, and perspective
// (keystone) correction. They are not history steps: each fills one of the
// edit stack's geometry slots, applied to the full-size photo in the order
// crop, rotate, straighten, horizontal perspective, vertical perspective.
//
// All of them draw the image once through the program "base"/"base" with a
// matrix of their own into a new RGBA target (from the texture pool),
// which the image then takes. Their settings live only in the container,
// so the base clone() copies them. A setting they cannot do without that is
// missing or unreadable leaves the image exactly as it was, with one log line.

#include <cstdint>
#include <span>

#include "engine/filter.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;

// "cropAspectRatioType": 0 means no crop; every other type (chosen by the
// crop panel) crops to "cropRect": 4 floats x, y, width, height in pixels of
// the image it is applied to, from its first row and column. Only the part
// of the rectangle that lies on the image is kept; a rectangle that misses
// the image altogether leaves it as it is, with one log line.
class PXCropFilter : public PXFilter {
  PX_FILTER_CLASS(PXCropFilter)

 public:
  PXCropFilter();

  // The width and height of the part of "cropRect" on an image of the size
  // given, whatever the aspect type; the size given (one log line) when the
  // rectangle cannot be read or misses the image.
  gfx::Size imageSizeAfterProcess(gfx::Size size) const override;
  void process(PXImageWrapper& image) override;
};

// "transformMatrix": 16 floats, column-major, quarter turns about Z and
// mirrorings, applied about the image's centre. "rotationCount": quarter
// turns; an odd count swaps width and height.
class PXRotateFilter : public PXFilter {
  PX_FILTER_CLASS(PXRotateFilter)

 public:
  PXRotateFilter();

  gfx::Size imageSizeAfterProcess(gfx::Size size) const override;
  void process(PXImageWrapper& image) override;
};

// "rotationRadians": the straightening angle. The result is the largest
// centred upright rectangle of the input's aspect inside the turned image.
class PXStraightFilter : public PXFilter {
  PX_FILTER_CLASS(PXStraightFilter)

 public:
  PXStraightFilter();

  // Fractional; process() renders it truncated to whole pixels. Angles below
  // 0.001 radians in magnitude keep the size, and so does an angle that is
  // missing or not a finite number (one log line), which process() refuses.
  gfx::Size imageSizeAfterProcess(gfx::Size size) const override;
  void process(PXImageWrapper& image) override;
};

// "perspectiveCorrectionType" (0 turns the photo about the vertical axis, 1
// about the horizontal axis), "rotationRadians", and
// "widthRatioOfRenderTargetToGridRect" / "heightRatioOfRenderTargetToGridRect"
// (how much larger than the kept picture the projection target is). The
// photo is turned in 3-D about one of its edges, seen through a perspective
// camera, and the part of the projection that keeps the photo's aspect fills
// the output, in one pass: the result always has the input's size. The class
// operations are shared with the perspective preview, which draws the same
// projection on screen.
class PXPerspectiveCorrectionFilter : public PXFilter {
  PX_FILTER_CLASS(PXPerspectiveCorrectionFilter)

 public:
  // The vertical field of view of the projection.
  static constexpr double kFovY = 0.7853981633974483;

  PXPerspectiveCorrectionFilter();

  // The (negative) depth at which the image, centred on the view axis, fits
  // the view of a target of renderTargetSize at one target pixel per image
  // pixel, or smaller when the image is larger than the target.
  static float calculateZOfImageSize_renderTargetSize_fovY(gfx::Size imageSize, gfx::Size renderTargetSize,
                                                           double fovY);
  // The model matrix (16 floats out) of the image at depth z turned by the
  // angle about the edge that stays: type 0 the right edge for a positive
  // angle, else the left; type 1 the bottom edge for a positive angle, else
  // the top. Any other type gives the identity. fovY is not used.
  static void calculateTransformMatrixPerspectiveCorrectionType_rotationRadians_imageZPosition_imageSize_fovY_transformMatrix(
      int32_t type, double rotationRadians, double imageZPosition, gfx::Size imageSize, double fovY,
      float* transformMatrix);
  // The rectangle of the projected picture that the correction keeps, in
  // target pixels with y from the top edge of the target (as the preview
  // shows it). An empty rectangle for a type other than 0 and 1.
  static gfx::Rect calculateGridRectPerspectiveCorrectionType_RotationRadians_imageZPosition_imageSize_renderTargetSize_fovY_transformMatrix(
      int32_t type, double rotationRadians, double imageZPosition, gfx::Size imageSize,
      gfx::Size renderTargetSize, double fovY, const float* transformMatrix);

  void process(PXImageWrapper& image) override;
};

// Registers the four classes by name; called by registerAllFilterClasses().
std::span<const PXFilterDescriptor> geometryFilterDescriptors();
