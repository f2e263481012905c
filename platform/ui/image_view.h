#pragma once
// ui::ImageView: shows an image.
//
// The image is drawn into the view's content by the content mode, turned as
// its orientation says; its transparency is the view's alpha (setAlpha). Image views take no touches
// (user interaction is off) and are not opaque. Main thread only.

#include <memory>

#include "platform/graphics/image.h"
#include "platform/ui/view.h"

namespace ui {

enum class ContentMode {
  ScaleToFill,     // stretched over the bounds
  ScaleAspectFit,  // as large as fits whole, centred, its aspect kept
  Center,          // at its own size in points, centred
};

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const gfx::Rect& frame);
  // A view at (0, 0) of the image's size in points (empty without image).
  explicit ImageView(std::shared_ptr<gfx::Image> image);
  ~ImageView() override;

  // Setting an image keeps the view's size; sizeToFit() takes the image's.
  const std::shared_ptr<gfx::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<gfx::Image> image);
  // ScaleToFill by default.
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);

  // Where the image lands in the bounds' space under the content mode.
  gfx::Rect imageRect() const;

  // The image's size in points; (0, 0) without image.
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  void setUp();

  std::shared_ptr<gfx::Image> image_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
};

}  // namespace ui
