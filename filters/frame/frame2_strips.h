#pragma once
// The strip frames (frame type 4): film strips beside the photo, which
// widen the canvas, and sprocket strips laid over its left and right edges,
// which keep it. Both add end glows whose opacity is "factor". A strip is
// s(H) = H x 200 / 2048 wide on a canvas of height H. Subclasses of the
// frame step (frame2.h), tested with it in tests/filters/frame2_test.cpp.

#include <array>
#include <memory>

#include "filters/frame/frame2.h"

class PXTexture;

// The film frame and the sprocket frame differ in their strip image, in how
// it is laid down and in the size rule; the rest is here.
class PXStripFrameFilter : public PXFrame2Filter {
 public:
  // s(H), in single steps as the strips are laid out.
  static double stripWidth(double height) { return height * 200 * 0.00048828125; }

  void drawOverlayTexture(PXRenderTarget& target) override;
  void cleanCachedResources() override;

 protected:
  PXStripFrameFilter();
  virtual const char* stripImageName() const = 0;
  // The target's blend mode for the strips.
  virtual void setStripBlendMode(PXRenderTarget& target) const = 0;

 private:
  // Strip (first slot only), left and right glow.
  std::array<std::shared_ptr<PXTexture>, 2> texSprockets_;
  std::array<std::shared_ptr<PXTexture>, 2> texDecoration_;
};

class PXFrameFilmFilter : public PXStripFrameFilter {
  PX_FILTER_CLASS(PXFrameFilmFilter)

 public:
  PXFrameFilmFilter() = default;
  gfx::Size getSizeAfterFiltering(gfx::Size size) const override;
  gfx::Rect getInitRectOfScrollArea(gfx::Size size) const override;

 protected:
  const char* stripImageName() const override { return "film_h.jpg"; }
  void setStripBlendMode(PXRenderTarget&) const override {}
};

class PXFrameSprocketsFilter : public PXStripFrameFilter {
  PX_FILTER_CLASS(PXFrameSprocketsFilter)

 public:
  PXFrameSprocketsFilter() = default;
  gfx::Size getSizeAfterFiltering(gfx::Size size) const override;
  gfx::Rect getInitRectOfScrollArea(gfx::Size size) const override;

 protected:
  const char* stripImageName() const override { return "sprockets_h.jpg"; }
  void setStripBlendMode(PXRenderTarget& target) const override;
};
