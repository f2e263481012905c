#pragma once
// ui::ActivityIndicatorView: the spinning wheel shown while work runs.
//
// Twelve spokes around the centre, the leading one fully coloured and the
// ones behind it fading. While animating the lead moves on one spoke every
// 1/12 s of the one clock (a turn a second), stepped by a display link, and
// the view redraws; the link is paused while the view is in no window. With
// hidesWhenStopped() (the default) the view is hidden whenever it is not
// animating.
//
// It takes no touches. Main thread only; an animating spinner must be owned
// by a shared_ptr (its link refers back to it).

#include <memory>

#include "platform/graphics/color.h"
#include "platform/ui/view.h"

namespace ui {

class DisplayLink;

enum class ActivityIndicatorStyle {
  WhiteLarge,  // 37 x 37 points, white
  White,       // 20 x 20 points, white
  Gray,        // 20 x 20 points, grey
};

class ActivityIndicatorView : public View {
 public:
  // At (0, 0) with the style's size.
  explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::WhiteLarge);
  ~ActivityIndicatorView() override;

  ActivityIndicatorStyle style() const { return style_; }
  // Sets the style's colour; the size stays.
  void setStyle(ActivityIndicatorStyle style);
  gfx::Color color() const { return color_; }
  void setColor(const gfx::Color& color);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  static constexpr int kSpokes = 12;
  static constexpr double kTurnsPerSecond = 1;
  // The spoke that leads now, 0 (straight up) to kSpokes - 1, clockwise.
  int leadingSpoke() const { return leadingSpoke_; }

  static gfx::Size sizeForStyle(ActivityIndicatorStyle style);
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override;
  void didMoveToWindow() override;

 private:
  void tick(double timestamp);

  ActivityIndicatorStyle style_;
  gfx::Color color_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
  int leadingSpoke_ = 0;
  double startTime_ = 0;
  std::shared_ptr<DisplayLink> link_;
};

}  // namespace ui
