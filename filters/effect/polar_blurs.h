#pragma once
// Radial (zoom) and circular (spin) blur: the picture resampled into polar
// form about its centre (columns the angle, rows the distance), blurred along
// the distance axis (radial) or the angle axis (circular), and resampled
// back. A round area in the middle stays sharp: the polar picture carries the
// blur strength of each distance (0 inside 0.2 of the width, 1 beyond
// 0.3 + 0.2 x parameter) and the blur scales its radius by it. The circular
// blur first widens the polar picture by the radius on both sides with the
// columns of the opposite end, so the blur runs on across the seam.
//
// The blur along the axis is a Gaussian on the GPU ("gaussianRadiusMapBlur")
// up to the stack-blur threshold; the usual radii (hundreds of pixels) take
// the CPU blur of map_blur.h with the strength of each row, whose cost does
// not grow with the radius.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/filter.h"

struct PXFilterDescriptor;
class PXImageWrapper;

// What both filters share; each step takes the image and replaces its
// texture, and returns false (logged) when it could not run.
class PXPolarBlurFilter : public PXFilter {
 public:
  static constexpr std::string_view kParameter = "parameter";
  static constexpr float kClearAreaSize = 0.2f;

  void process(PXImageWrapper& image) override;

  bool cartesianToPolar(PXImageWrapper& image);
  bool polarToCartesian(PXImageWrapper& image);

  // The blur strength (0..1) of a distance from the centre, in fractions of
  // the width, for parameter x: the CPU blur's copy of "cartesianToPolar"'s.
  static double strengthAtDistance(double distance, float parameter);

 protected:
  // Names and parameters from the subclass's descriptor row.
  explicit PXPolarBlurFilter(const PXFilterDescriptor& row);
  // The blur radius in pixels for the parameter and the image width.
  virtual int32_t blurRadiusFor(float parameter, int32_t width) const = 0;
  // The steps between the two resamplings.
  virtual bool blurPolar(PXImageWrapper& image, int32_t radius) = 0;
  // The blur along rows (horizontal) or columns of the polar picture.
  bool blurAlongAxis(PXImageWrapper& image, int32_t radius, bool horizontal, double tcDeltaWidth);
  // The strength of each row of a polar picture that tall, as
  // "cartesianToPolar" writes it into the alpha, but unquantised.
  std::vector<float> rowStrengths(int32_t height) const;

  float parameterValue_ = 0;
  float aspectRatio_ = 1;
};

class PXRadialBlurFilter : public PXPolarBlurFilter {
  PX_FILTER_CLASS(PXRadialBlurFilter)

 public:
  PXRadialBlurFilter();
  // trunc(x x W x 0.25) + 5.
  static int32_t radiusFor(float parameter, int32_t width);
  bool blurVertical(PXImageWrapper& image, int32_t radius);

 protected:
  int32_t blurRadiusFor(float parameter, int32_t width) const override { return radiusFor(parameter, width); }
  bool blurPolar(PXImageWrapper& image, int32_t radius) override { return blurVertical(image, radius); }
};

class PXCircularBlurFilter : public PXPolarBlurFilter {
  PX_FILTER_CLASS(PXCircularBlurFilter)

 public:
  PXCircularBlurFilter();
  // trunc(x x W / 10) + 5.
  static int32_t radiusFor(float parameter, int32_t width);
  int32_t getBlurRadius(const PXImageWrapper& image) const;
  // The polar picture widened to W + 2r ("padWidth" r / (W + 2r), "texWidth"
  // W / (W + 2r)). A width beyond the largest texture is refused (logged).
  bool pad(PXImageWrapper& image);
  bool blurHorizontal(PXImageWrapper& image);
  // Back to the width before pad: r columns cut from each side.
  bool clip(PXImageWrapper& image);
  int32_t blurRadius() const { return blurRadius_; }

 protected:
  int32_t blurRadiusFor(float parameter, int32_t width) const override { return radiusFor(parameter, width); }
  bool blurPolar(PXImageWrapper& image, int32_t radius) override;

 private:
  int32_t blurRadius_ = 0;
};

std::span<const PXFilterDescriptor> polarBlurFilterDescriptors();
