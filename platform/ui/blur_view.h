#pragma once
// ui::BlurView: the dark, blurred background of bars and sheets.
//
// The view draws its tint, a dark translucent fill, as its content. Blurring
// what lies behind it is the compositor's part: for a view that is a
// BlurView it blurs the screen under the view's rectangle by blurRadius()
// before drawing the view's content, so that sharp marks under the view
// show only as soft light through the tint. Subviews go into contentView(), which
// fills the view and follows its size.
//
// It takes touches like any view (its content may). Main thread only.

#include <memory>

#include "platform/graphics/color.h"
#include "platform/ui/view.h"

namespace ui {

enum class BlurStyle { Dark };

class BlurView : public View {
 public:
  explicit BlurView(BlurStyle style = BlurStyle::Dark);
  BlurView(BlurStyle style, const gfx::Rect& frame);
  ~BlurView() override;

  BlurStyle style() const { return style_; }
  // The fill over the blurred background.
  gfx::Color tintColor() const;
  // Points of the screen, as the standard deviation of the blur.
  double blurRadius() const { return 10; }

  // Made on first use, once the blur view is owned by a shared_ptr.
  std::shared_ptr<View> contentView();

  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  BlurStyle style_;
  std::shared_ptr<View> contentView_;
};

}  // namespace ui
