#pragma once
// The frames that lay a mask over the photo (opaque means frame,
// transparent means photo): subclasses of the frame step (frame2.h), tested
// with it in tests/filters/frame2_test.cpp.
//
// Square frames: a square canvas of the photo's shorter side with a hole
// shaped as "shapeName" (a PXShape class by internal name) at the scale
// "factor" x 0.35 + 0.65; the frame is filled by the step's "frameType":
// the photo blurred (0), "color" (1) or the pattern "patternName" (2). The
// square-adapting frame puts the whole photo on a square of its longer
// side; its hole is the photo area. Their masks are drawn with the 2D layer
// and kept for the next render of the same size and settings (panning
// changes neither), so a mask is drawn once per size, not once per render.
// A "shapeName" that names no shape leaves the photo unframed (the mask
// stays transparent) rather than hiding it behind an opaque mask.
//
// Bordered frames (frame type 3): the outside frame widens the canvas by a
// border of 5 % of the photo's width on every side; the inside frame keeps
// the canvas, so its mask ends transparent and the photo shows whole. The
// mask is the background colour with the overlay texture over it at the
// opacity "factor", the photo area cut out. The white frame is an outside
// frame on white with "grunge.jpg", the black one on black with
// "etching.jpg".

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filters/frame/frame2.h"
#include "filters/frame/shapes.h"

namespace gfx {
class BitmapContext;
class Image;
}  // namespace gfx
class PXTexture;

class PXFrameSquareFilter : public PXFrame2Filter {
  PX_FILTER_CLASS(PXFrameSquareFilter)

 public:
  static constexpr std::string_view kShapeName = "shapeName";
  static constexpr std::string_view kPatternName = "patternName";
  static constexpr std::string_view kBackgroundColor = "backgroundColor";
  static constexpr std::string_view kPatternColorCount = "patternColorCount";
  static constexpr std::string_view kPatternColor = "patternColor";

  PXFrameSquareFilter();
  gfx::Size getSizeAfterFiltering(gfx::Size size) const override;
  gfx::Rect getInitRectOfScrollArea(gfx::Size size) const override;
  double getScaleFactor() const;
  std::vector<std::string_view> getFrameDecorationNameArray() const override;
  static std::string getClassNameFromInternalName(std::string_view internalName);

  // Opaque white with the hole cut out as transparent (black in the gray
  // layout); nullptr when the context cannot be made.
  std::shared_ptr<gfx::BitmapContext> generateMaskTexture_grayColorSpace(gfx::Size size, bool gray);
  std::shared_ptr<PXTexture> generateSolidAndBlurMaskTexture(gfx::Size size);
  // The pattern of "patternName" in its colours over the whole canvas.
  std::shared_ptr<gfx::Image> generatePatternImage(gfx::Size size);
  // The pattern with the hole cut out.
  std::shared_ptr<PXTexture> generatePatternMaskTexture(gfx::Size size);
  std::shared_ptr<PXTexture> generateMaskTexture(gfx::Size size) override;
  // Cuts the hole when there is no "shapeName": nothing here.
  virtual void drawMaskInContext_size(gfx::BitmapContext& context, gfx::Size size);
  void cleanCachedResources() override;

 private:
  // Cuts the hole into a context filled with the frame, in copy mode.
  void cutHole(gfx::BitmapContext& context, gfx::Size size);
  // Everything the mask depends on, to know when the kept one still holds.
  std::string maskKey(gfx::Size size) const;
  // The context's pixels as an RGBA texture.
  static std::shared_ptr<PXTexture> textureOf(const gfx::BitmapContext& context);
  // "patternName" parsed, read again only when the stored name changes.
  const PXPatternName* parsedPatternName();
  std::string keptMaskKey_;
  std::shared_ptr<PXTexture> keptMask_;
  std::optional<std::string> parsedPatternText_;
  std::optional<PXPatternName> parsedPattern_;
};

class PXFrameSquareAdaptorFilter : public PXFrameSquareFilter {
  PX_FILTER_CLASS(PXFrameSquareAdaptorFilter)

 public:
  PXFrameSquareAdaptorFilter() = default;
  gfx::Size getSizeAfterFiltering(gfx::Size size) const override;
  gfx::Rect getInitRectOfScrollArea(gfx::Size size) const override;
  std::vector<std::string_view> getFrameDecorationNameArray() const override;
  bool needSlider() const override { return false; }
  void drawMaskInContext_size(gfx::BitmapContext& context, gfx::Size size) override;

 protected:
  bool maskIsClearOverPhotoArea() const override;
};

// What the inside and outside frames share: the overlay texture, its name
// and the background colour, and the mask drawn from them.
class PXFrameBorderFilter : public PXFrame2Filter {
 public:
  std::shared_ptr<PXTexture> generateMaskTexture(gfx::Size size) override;
  bool maskIsTransparent() const override;
  void cleanCachedResources() override;

  const std::string& overlayTextureName() const { return overlayTextureName_; }
  void setOverlayTextureName(std::string_view name);
  std::array<float, 4> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::array<float, 4> color) { backgroundColor_ = color; }

 protected:
  PXFrameBorderFilter() { setFrameType(frameMaskTexture); }
  // The colour under the overlay in the frame.
  virtual std::array<float, 4> maskBackgroundColor() const = 0;
  bool maskIsClearOverPhotoArea() const override { return true; }

 private:
  std::shared_ptr<PXTexture> overlayTexture_;
  std::string overlayTextureName_;
  std::array<float, 4> backgroundColor_{0, 0, 0, 0};
};

class PXFrameInsideFilter : public PXFrameBorderFilter {
  PX_FILTER_CLASS(PXFrameInsideFilter)

 public:
  PXFrameInsideFilter() = default;
  gfx::Size getSizeAfterFiltering(gfx::Size size) const override;
  gfx::Rect getInitRectOfScrollArea(gfx::Size size) const override;

 protected:
  std::array<float, 4> maskBackgroundColor() const override { return {0, 0, 0, 0}; }
};

class PXFrameOutsideFilter : public PXFrameBorderFilter {
  PX_FILTER_CLASS(PXFrameOutsideFilter)

 public:
  PXFrameOutsideFilter() = default;
  // The border of a photo w pixels wide: the integer part of 0.05 w.
  static double borderWidth(double width) { return static_cast<double>(static_cast<int64_t>(0.05 * width)); }
  gfx::Size getSizeAfterFiltering(gfx::Size size) const override;
  gfx::Rect getInitRectOfScrollArea(gfx::Size size) const override;

 protected:
  std::array<float, 4> maskBackgroundColor() const override { return backgroundColor(); }
};

class PXFrameWhiteFilter : public PXFrameOutsideFilter {
  PX_FILTER_CLASS(PXFrameWhiteFilter)

 public:
  PXFrameWhiteFilter();
};

class PXFrameBlackFilter : public PXFrameOutsideFilter {
  PX_FILTER_CLASS(PXFrameBlackFilter)

 public:
  PXFrameBlackFilter();
};
