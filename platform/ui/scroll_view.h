#pragma once
// ui::ScrollView: a view that shows part of a larger content and moves it
// under the finger.
//
// The content is the scroll view's subviews, laid out in its bounds' space;
// contentSize() says how far that space reaches, and contentOffset() is the
// bounds' origin: the point of the content at the view's top-left corner.
//
// Dragging: a pan recognizer on the scroll view (cancelsTouchesInView on)
// moves the content with the finger once the finger has travelled the pan's
// hysteresis, from that point on (the content does not jump by the
// hysteresis). A drag keeps the offset between 0 and maximumContentOffset()
// on each axis: the content never bounces past its edges. When the drag
// begins, the touch is taken from the content view it landed on, which hears
// touchesCancelled (a button sends touch cancel, never touch up inside). A
// drag does not begin when the content fits the bounds on both axes, when
// scrolling is off, or when the touched content view may not lose its touch
// (touchesShouldCancelInContentView). After a quick drag the content coasts
// and slows down at the deceleration rate, stepped by a display link.
//
// Zooming: with a zoom view (the delegate's viewForZooming) and a maximum
// zoom scale above the minimum, the zoom view is scaled by zoomScale() about
// its top-left corner and the content size follows its scaled size. Two
// fingers pinch the zoom, keeping the content under their centre in place.
//
// Animated scrolling (setContentOffset, scrollRectToVisible, setZoomScale
// with animated = true) moves the offset over kAnimationDuration seconds,
// stepped by a display link on the one clock, so contentOffset() reads the
// value on screen at each moment; the delegate hears
// scrollViewDidEndScrollingAnimation at the end. A drag stops it.
//
// Scroll indicators are off unless asked for; when on, they show while the
// content moves and fade when it stops.
//
// Clips to its bounds by default. Main thread only. A subclass that
// overrides didMoveToWindow calls the base: the recognizer is installed
// there once the view is owned by a shared_ptr.

#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/ui/view.h"

namespace ui {

class DisplayLink;
class PanGestureRecognizer;
class ScrollView;

// Every operation is optional.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  // After every change of the content offset made by the scroll view or its
  // setters.
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
  // When coasting ends, at rest or stopped by a finger.
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  // The subview that zooming scales; none (the default) turns zooming off.
  virtual std::shared_ptr<View> viewForZooming(ScrollView&) { return nullptr; }
  virtual void scrollViewDidZoom(ScrollView&) {}
  // Once at the end of each pinch (its fingers lifted, cancelled, or down to
  // one), with the zoom view and the zoom scale it ended at.
  virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const gfx::Rect& frame);
  ~ScrollView() override;

  // Held weakly.
  void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

  gfx::Size contentSize() const { return contentSize_; }
  void setContentSize(gfx::Size size);

  gfx::Point contentOffset() const { return bounds().origin; }
  // Any offset is taken as it is (no clamping); animated moves there over
  // kAnimationDuration. Setting the offset stops a running animation or
  // deceleration.
  void setContentOffset(gfx::Point offset, bool animated = false);
  // Scrolls as little as it takes to show `rect` (in the content's
  // coordinates; its start when it is larger than the bounds), within
  // 0..maximumContentOffset(). Nothing happens when it is shown already.
  void scrollRectToVisible(const gfx::Rect& rect, bool animated);
  // contentSize - bounds size on each axis, 0 at least.
  gfx::Point maximumContentOffset() const;

  // On by default.
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

  // How much of the coasting speed is left after each millisecond.
  static constexpr double kDecelerationRateNormal = 0.998;
  static constexpr double kDecelerationRateFast = 0.99;
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double rate);  // clamped to 0..0.9999

  static constexpr double kAnimationDuration = 0.3;  // seconds

  // Off by default.
  bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
  void setShowsHorizontalScrollIndicator(bool shows);
  bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
  void setShowsVerticalScrollIndicator(bool shows);

  // Whether a drag may take a touch from the content (on by default).
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool can) { canCancelContentTouches_ = can; }
  // Asked, when a drag would begin, for the content view the touch landed on:
  // true lets the drag take the touch, false keeps the touch with the view
  // (and the scroll view does not move). By default any view but a control
  // may lose its touch.
  virtual bool touchesShouldCancelInContentView(View* view);

  // 1 by default, between the minimum and the maximum zoom scale (both 1 by
  // default: no zooming).
  double zoomScale() const { return zoomScale_; }
  // Clamped to the minimum and maximum, about the centre of what is shown;
  // nothing happens without a zoom view.
  void setZoomScale(double scale, bool animated = false);
  double minimumZoomScale() const { return minimumZoomScale_; }
  void setMinimumZoomScale(double scale);
  double maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(double scale);

  // A mouse wheel's turn, in points (+ reveals content further right or
  // down): moves the content as a drag would, within 0..maximumContentOffset(),
  // at once. A view that scrolls only across takes the vertical wheel across
  // too. False, with nothing moved, when scrolling is off or the content
  // fits along the wheel's axes, so the wheel can go to an enclosing scroll
  // view.
  bool scrollWithWheel(double across, double down);

  // A finger is dragging the content.
  bool isDragging() const { return dragging_; }
  // The content coasts after a drag.
  bool isDecelerating() const { return motion_ == Motion::Decelerating; }

  // The recognizer that drags (installed by now).
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

  void didMoveToWindow() override;
  void layoutSubviews() override;

 protected:
  // After every change of the content offset, before the delegate hears of
  // it (a subclass that lays out by the offset marks itself here).
  virtual void didChangeContentOffset() {}

 private:
  enum class Motion { None, Animating, Decelerating };

  void setUp();
  void installRecognizer();
  bool shouldBeginDrag(const GestureRecognizer& recognizer);
  void handlePan(PanGestureRecognizer& pan);
  void pinch(PanGestureRecognizer& pan);
  void endZooming();
  void touchDown();

  std::shared_ptr<View> zoomView();
  // Scales the zoom view and the content size; the offset stays.
  void applyZoom(double scale);
  double clampedZoom(double scale) const;
  gfx::Point clampedOffset(gfx::Point offset) const;
  gfx::Point clampedOffset(gfx::Point offset, gfx::Size contentSize) const;
  void moveTo(gfx::Point offset);

  void startAnimation(gfx::Point offset, double zoom);
  void startDeceleration(gfx::Point velocity);
  bool ensureLink();
  void step(double timestamp);
  void stopMotion();

  void updateIndicators();
  void setIndicatorsVisible(bool visible);

  std::weak_ptr<ScrollViewDelegate> delegate_;
  gfx::Size contentSize_;
  bool scrollEnabled_ = true;
  double decelerationRate_ = kDecelerationRateNormal;
  bool showsHorizontalIndicator_ = false;
  bool showsVerticalIndicator_ = false;
  bool canCancelContentTouches_ = true;
  double zoomScale_ = 1;
  double minimumZoomScale_ = 1;
  double maximumZoomScale_ = 1;

  std::shared_ptr<PanGestureRecognizer> pan_;
  bool dragging_ = false;
  size_t pinchFingers_ = 0;
  bool zooming_ = false;  // a pinch is under way
  double pinchBaseSpread_ = 0;
  double pinchBaseScale_ = 1;

  Motion motion_ = Motion::None;
  std::shared_ptr<DisplayLink> link_;
  double motionStart_ = 0;
  double lastStep_ = 0;
  gfx::Point fromOffset_, toOffset_;
  double fromZoom_ = 1, toZoom_ = 1;
  gfx::Point velocity_;

  std::shared_ptr<View> horizontalIndicator_;
  std::shared_ptr<View> verticalIndicator_;
};

}  // namespace ui
