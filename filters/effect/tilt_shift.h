#pragma once
// Tilt shift: a sharp band (linear mode) or disc (circle mode) around an
// anchor, the rest blurred, with a soft transition. A blur map a quarter of
// the image's size ("blurMap", at least 1 x 1) holds the strength per pixel;
// the lens blur or a Gaussian of blurValue x 20 pixels per 640 of width
// reads it. The Gaussian runs on the CPU (map_blur.h), so its cost stays
// flat in the radius.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/filter.h"
#include "platform/graphics/geometry.h"

struct PXFilterDescriptor;
class PXTexture;

enum PXTiltShiftMode : int32_t { PXTiltShiftModeNone = 0, PXTiltShiftModeLinear = 1, PXTiltShiftModeCircle = 2 };
enum PXTiltShiftBlurMode : int32_t { PXTiltShiftBlurModeLens = 0, PXTiltShiftBlurModeGaussian = 1 };

class PXTiltShiftFilter : public PXFilter {
  PX_FILTER_CLASS(PXTiltShiftFilter)

 public:
  static constexpr std::string_view kMode = "mode";
  static constexpr std::string_view kAnchorPointX = "anchorPointX";
  static constexpr std::string_view kAnchorPointY = "anchorPointY";
  static constexpr std::string_view kClearAreaSize = "clearAreaSize";
  static constexpr std::string_view kTransitionAreaSize = "transitionAreaSize";
  static constexpr std::string_view kRotate = "rotate";
  static constexpr std::string_view kBlurMode = "blurMode";
  static constexpr std::string_view kBlurValue = "blurValue";

  PXTiltShiftFilter();
  void process(PXImageWrapper& image) override;
  // The map for the image (fields as the last process read them); nullptr
  // when it cannot be drawn (logged).
  std::shared_ptr<PXTexture> generateBlurMap(PXImageWrapper& image);

  // A quarter of each side, truncated, at least 1.
  static gfx::Size blurMapSizeFor(gfx::Size imageSize);
  // trunc(blurValue x 20 / 640 x width).
  static int32_t gaussianRadiusFor(double blurValue, int32_t width);

  // The uniforms "blurMap" gets from the fields.
  float clearAreaSize() const { return clearAreaSize_; }
  float outerTransitionSize() const { return clearAreaSize_ + transitionAreaSize_; }

 private:
  void readParameters();

  gfx::Point anchorPoint_;
  float clearAreaSize_ = 0;
  float transitionAreaSize_ = 0;
  float rotate_ = 0;
  int32_t mode_ = 0;
  int32_t blurMode_ = 0;
  double blurValue_ = 0;
  int32_t blurRadius_ = 0;
};

std::span<const PXFilterDescriptor> tiltShiftFilterDescriptors();
