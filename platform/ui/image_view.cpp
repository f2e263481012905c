/*
 * Draws one image into the view's bounds. The setters ask for a redraw only on a real change;
 * draw() then takes the target rectangle from imageRect(), so what callers are told and what is
 * painted agree. An image stored turned is drawn through a transform instead of being copied
 * upright first.
 */
#include "platform/ui/image_view.h"

#include <algorithm>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image_ops.h"

namespace ui {

ImageView::ImageView() { setUp(); }

ImageView::ImageView(const gfx::Rect& frame) : View(frame) { setUp(); }

// The base class is initialised before image_, so the size is read before the pointer is moved
// away.
ImageView::ImageView(std::shared_ptr<gfx::Image> image)
    : View(image ? gfx::Rect{{0, 0}, image->size()} : gfx::Rect{}), image_(std::move(image)) {
  setUp();
}

ImageView::~ImageView() = default;

void ImageView::setUp() {
  setOpaque(false);
  setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<gfx::Image> image) {
  // Compares pointers, not pixels: setting the same object again draws nothing new.
  if (image == image_) return;
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setContentMode(ContentMode mode) {
  if (mode == contentMode_) return;
  contentMode_ = mode;
  setNeedsDisplay();
}

gfx::Rect ImageView::imageRect() const {
  const gfx::Rect b = bounds();
  if (!image_) return b;
  const gfx::Size size = image_->size();
  switch (contentMode_) {
    case ContentMode::ScaleToFill:
      return b;
    case ContentMode::ScaleAspectFit: {
      // Written as a negated test so that a NaN size also ends here, before the divisions.
      if (!(size.width > 0 && size.height > 0)) return b;
      // A 40 x 40 image in 100 x 50 bounds: min(2.5, 1.25) = 1.25, so 50 x 50 at x 25, y 0.
      const double scale = std::min(b.width() / size.width, b.height() / size.height);
      const double w = size.width * scale, h = size.height * scale;
      return gfx::makeRect(b.midX() - w / 2, b.midY() - h / 2, w, h);
    }
    case ContentMode::Center:
      // A larger image overhangs evenly: 60 points wide in bounds of 40 starts at -10.
      return gfx::makeRect(b.midX() - size.width / 2, b.midY() - size.height / 2, size.width, size.height);
  }
  return b;
}

gfx::Size ImageView::sizeThatFits(gfx::Size) const { return image_ ? image_->size() : gfx::Size{}; }

void ImageView::draw(gfx::BitmapContext& context, const gfx::Rect&) {
  if (!image_) return;
  const gfx::Rect r = imageRect();
  context.saveGState();
  context.setInterpolationQuality(gfx::InterpolationQuality::High);
  if (image_->orientation() == gfx::Orientation::Up) {
    context.drawImage(r, *image_);
  } else {
    // The stored pixels turned as the image is meant to be seen.
    const int w = image_->pixelWidth(), h = image_->pixelHeight();
    const gfx::Size shown = gfx::orientedPixelSize(*image_);
    // The last transform set acts first on the pixels: they are turned upright, scaled to the
    // rectangle, then moved to its corner. Reordering these calls would misplace the image.
    context.translateCTM(r.minX(), r.minY());
    context.scaleCTM(r.width() / shown.width, r.height() / shown.height);
    context.concatCTM(gfx::orientationTransform(image_->orientation(), w, h));
    context.drawImage(gfx::makeRect(0, 0, w, h), *image_);
  }
  context.restoreGState();
}

}  // namespace ui
