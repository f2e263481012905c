/*
 * Lays a strip along the left and right edges of a target and then the two glows over them. The
 * base class does the drawing and keeps the textures, while the subclasses supply image, blend
 * mode and canvas size. Drawing and geometry share stripWidth, so the film strips land exactly in
 * the space added beside the photo.
 */
#include "filters/frame/frame2_strips.h"

#include "engine/filter_descriptor.h"
#include "engine/core_data_manager.h"
#include "engine/render_target.h"
#include "engine/texture.h"
#include "platform/foundation/class_registry.h"

PXStripFrameFilter::PXStripFrameFilter() { setFrameType(frameOverlayTexture); }

void PXStripFrameFilter::cleanCachedResources() {
  texSprockets_ = {};
  texDecoration_ = {};
}

void PXStripFrameFilter::drawOverlayTexture(PXRenderTarget& target) {
  const auto load = [](const char* name) {
    return PXTexture::initWithImageName_wrapMode_mipmap_mipmapMinFilter(name, GL_CLAMP_TO_EDGE, false, false);
  };
  // The strip texture stands for all three: when it is missing, the glows are loaded again with
  // it, so the three must be cleared together.
  if (!texSprockets_[0]) {
    texSprockets_[0] = load(stripImageName());
    texDecoration_[0] = load("sprockets_left.jpg");
    texDecoration_[1] = load("sprockets_right.jpg");
  }
  const double w = target.size().width;
  const double h = target.size().height;
  const double s = stripWidth(h);

  // The film frame's version does nothing, so its strips use whatever mode the target already has.
  setStripBlendMode(target);
  if (texSprockets_[0]) {
    target.newDrawTexture_inRect(*texSprockets_[0], gfx::makeRect(0, 0, s, h));
    target.newDrawTexture_inRect(*texSprockets_[0], gfx::makeRect(w - s, 0, s, h));
  }

  target.setBlendMode(2);
  target.setBlendColor({1, 1, 1, parameterValueContainer()->getFloatValueForParameter(kFactor)});
  const auto widthAtHeight = [h](const std::shared_ptr<PXTexture>& t) {
    const gfx::Size size = t->size();
    // Keeps the image's proportions at full canvas height: 256 x 1024 on a height of 2048 becomes
    // 512 wide. The test avoids dividing by zero.
    return size.height > 0 ? h * size.width / size.height : 0.0;
  };
  if (const auto& left = texDecoration_[0]) target.newDrawTexture_inRect(*left, gfx::makeRect(0, 0, widthAtHeight(left), h));
  if (const auto& right = texDecoration_[1]) {
    const double rw = widthAtHeight(right);
    target.newDrawTexture_inRect(*right, gfx::makeRect(w - rw, 0, rw, h));
  }

  if (!canCacheResources()) cleanCachedResources();
}

// A photo of 3000 x 2048 has strips of 200 and asks for a canvas of 3400 x 2048.
gfx::Size PXFrameFilmFilter::getSizeAfterFiltering(gfx::Size size) const {
  return fittedCanvasSize(size.width + 2 * stripWidth(size.height), size.height);
}

gfx::Rect PXFrameFilmFilter::getInitRectOfScrollArea(gfx::Size size) const {
  const double s = stripWidth(size.height);
  return fittedPhotoArea(s, 0, size, size.width + 2 * s, size.height);
}

gfx::Size PXFrameSprocketsFilter::getSizeAfterFiltering(gfx::Size size) const { return sizeAtZoom(size); }

gfx::Rect PXFrameSprocketsFilter::getInitRectOfScrollArea(gfx::Size size) const {
  const gfx::Size out = getSizeAfterFiltering(size);
  return gfx::makeRect(0, 0, out.width, out.height);
}

void PXFrameSprocketsFilter::setStripBlendMode(PXRenderTarget& target) const { target.setBlendMode(3); }

namespace {

constexpr PXFilterDescriptor kStripFrameFilters[] = {
    {.className = "PXFrameFilmFilter",
     .make = PXMakeFilter<PXFrameFilmFilter>},
    {.className = "PXFrameSprocketsFilter",
     .make = PXMakeFilter<PXFrameSprocketsFilter>},
};

}  // namespace

std::span<const PXFilterDescriptor> stripFrameFilterDescriptors() { return kStripFrameFilters; }
