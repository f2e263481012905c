#pragma once
// ui::ProgressView: a thin bar that fills from the left as work progresses.
//
// The track is drawn across the whole bounds in the track colour, the done
// part, progress() of the width, over it in the progress colour. The bar
// style has a clear track. It takes no touches. Main thread only.

#include "platform/graphics/color.h"
#include "platform/ui/view.h"

namespace ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
 public:
  // At (0, 0), 0 wide, kHeight tall.
  explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
  ~ProgressView() override;

  static constexpr double kHeight = 2;  // points

  ProgressViewStyle style() const { return style_; }
  // 0..1 (clamped; not a number counts as 0).
  double progress() const { return progress_; }
  void setProgress(double progress);
  gfx::Color progressTintColor() const { return progressColor_; }
  void setProgressTintColor(const gfx::Color& color);
  gfx::Color trackTintColor() const { return trackColor_; }
  void setTrackTintColor(const gfx::Color& color);

  // The given width at kHeight.
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;

 private:
  ProgressViewStyle style_;
  double progress_ = 0;
  gfx::Color progressColor_ = {0, 0.478, 1, 1};
  gfx::Color trackColor_;
};

}  // namespace ui
