/*
 * Scrolls by shifting the bounds' origin and zooms by scaling one subview that the delegate names.
 * Drags, pinches, the wheel and the setters all end in moveTo() for the offset and applyZoom() for
 * the scale, which tell the delegate; where both change, the zoom goes first. Coasting and
 * animated changes share one motion state and one display link: step() advances them, and
 * stopMotion() ends the running one before another starts.
 */
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/dispatch/clock.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/control.h"
#include "platform/ui/display_link.h"
#include "platform/ui/gesture.h"

namespace ui {
namespace {

// Below this speed (points per second) a released drag does not coast, and
// coasting stops.
constexpr double kMinimumCoastSpeed = 20;
constexpr double kIndicatorThickness = 2.5;
constexpr double kIndicatorInset = 2.5;
constexpr double kIndicatorMinimumLength = 12;
constexpr double kIndicatorFadeDuration = 0.25;

double distance(gfx::Point a, gfx::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The scroll view's pan, which also begins when two fingers spread or close
// without their centre moving (a pinch), and reports a finger landing.
class DragRecognizer final : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;

  std::function<void()> onTouchDown;

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override {
    // Fires only when the fingers just landed are all the recognizer has, so a second finger
    // joining the first does not report again.
    if (onTouchDown && numberOfTouches() == touches.size()) onTouchDown();
    PanGestureRecognizer::touchesBegan(touches, event);
    startSpread_ = spread();
  }

  void touchesMoved(const TouchSet& touches, const Event& event) override {
    PanGestureRecognizer::touchesMoved(touches, event);
    // The base runs first and may already have begun the pan, so only a gesture still Possible is
    // tested for a pinch. With fewer than two fingers startSpread_ is 0, which rules the test out.
    if (state() == GestureState::Possible && startSpread_ > 0 &&
        std::fabs(spread() - startSpread_) >= kHysteresis) {
      setState(GestureState::Began);
    }
  }

  void touchesEnded(const TouchSet& touches, const Event& event) override {
    PanGestureRecognizer::touchesEnded(touches, event);
    startSpread_ = spread();
  }

  void reset() override {
    PanGestureRecognizer::reset();
    startSpread_ = 0;
  }

 private:
  // The distance between the first two fingers; 0 with fewer.
  double spread() const {
    const TouchSet& t = touches();
    return t.size() < 2 ? 0 : distance(t[0]->locationInWindow(), t[1]->locationInWindow());
  }

  double startSpread_ = 0;
};

}  // namespace

ScrollView::ScrollView() { setUp(); }

ScrollView::ScrollView(const gfx::Rect& frame) : View(frame) { setUp(); }

ScrollView::~ScrollView() {
  if (link_) link_->invalidate();
}

void ScrollView::setUp() { setClipsToBounds(true); }

// ---- Content and offset

void ScrollView::setContentSize(gfx::Size size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  setNeedsLayout();
}

gfx::Point ScrollView::maximumContentOffset() const {
  const gfx::Size size = bounds().size;
  return {std::max(0.0, contentSize_.width - size.width), std::max(0.0, contentSize_.height - size.height)};
}

gfx::Point ScrollView::clampedOffset(gfx::Point offset) const { return clampedOffset(offset, contentSize_); }

gfx::Point ScrollView::clampedOffset(gfx::Point offset, gfx::Size contentSize) const {
  const gfx::Size size = bounds().size;
  const double maxX = std::max(0.0, contentSize.width - size.width);
  const double maxY = std::max(0.0, contentSize.height - size.height);
  return {std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)};
}

// The offset lives in the bounds' origin. The indicators are placed after it because they read the
// bounds, and the hook and delegate come last so that they see the finished state. The offset is
// taken as given: callers that need the limits clamp it first.
void ScrollView::moveTo(gfx::Point offset) {
  if (offset == contentOffset()) return;
  setBounds({offset, bounds().size});
  updateIndicators();
  didChangeContentOffset();
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

// Returns true when the wheel asks for movement on an axis with room, even at an edge where
// clamping leaves the offset unchanged. A drag in progress wins over the wheel.
bool ScrollView::scrollWithWheel(double across, double down) {
  if (!scrollEnabled_ || dragging_ || !std::isfinite(across) || !std::isfinite(down)) return false;
  const gfx::Point room = maximumContentOffset();
  const bool scrollsAcross = room.x > 0;
  const bool scrollsDown = room.y > 0;
  // Content that only scrolls across also follows a plain vertical wheel: (0, 30) becomes (30, 0).
  if (scrollsAcross && !scrollsDown && across == 0) std::swap(across, down);
  if (!scrollsAcross) across = 0;
  if (!scrollsDown) down = 0;
  if (across == 0 && down == 0) return false;
  stopMotion();
  moveTo(clampedOffset({contentOffset().x + across, contentOffset().y + down}));
  return true;
}

// Refuses NaN and infinite offsets but does not clamp, so content can be placed past its edges
// until a drag, the wheel or a coast clamps it again.
void ScrollView::setContentOffset(gfx::Point offset, bool animated) {
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) {
    fnd::log("ui: a content offset must be finite");
    return;
  }
  if (animated) {
    startAnimation(offset, zoomScale_);
    return;
  }
  stopMotion();
  moveTo(offset);
}

void ScrollView::scrollRectToVisible(const gfx::Rect& rect, bool animated) {
  const gfx::Rect shown = bounds();
  // Works on one axis. A rect that is too long or starts before the view aligns at its start; one
  // ending past the far edge moves in just far enough. With offset 0, length 100, start 150 and
  // size 20 the result is 150 + 20 - 100 = 70.
  auto axis = [](double offset, double length, double start, double size) {
    if (size >= length || start < offset) return start;
    if (start + size > offset + length) return start + size - length;
    return offset;
  };
  const gfx::Point target = clampedOffset({axis(shown.minX(), shown.width(), rect.minX(), rect.width()),
                                           axis(shown.minY(), shown.height(), rect.minY(), rect.height())});
  if (target == contentOffset()) return;
  setContentOffset(target, animated);
}

void ScrollView::setDecelerationRate(double rate) {
  // The rate is the share of speed kept per millisecond, as step() applies it. Capping it below 1
  // makes every coast lose speed; at 1 it would run on until it met an edge.
  decelerationRate_ = std::isfinite(rate) ? std::clamp(rate, 0.0, 0.9999) : kDecelerationRateNormal;
}

bool ScrollView::touchesShouldCancelInContentView(View* view) { return dynamic_cast<Control*>(view) == nullptr; }

// ---- Zoom

std::shared_ptr<View> ScrollView::zoomView() {
  auto d = delegate();
  if (!d) return nullptr;
  auto view = d->viewForZooming(*this);
  // The zoom code reads the view's frame as content coordinates, which holds only for a direct
  // subview.
  if (view && view->superview().get() != this) return nullptr;
  return view;
}

double ScrollView::clampedZoom(double scale) const {
  // std::clamp needs its low end not above its high end, so a maximum below the minimum is raised
  // to it: with minimum 2 and maximum 1 every scale gives 2.
  return std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
}

void ScrollView::setMinimumZoomScale(double scale) {
  // Written as !(scale > 0) so that NaN, which fails the comparison, is refused too. The current
  // zoom stays as it is; the limit counts from the next clampedZoom().
  if (!(scale > 0) || !std::isfinite(scale)) {
    fnd::log("ui: a zoom scale must be a positive number");
    return;
  }
  minimumZoomScale_ = scale;
}

void ScrollView::setMaximumZoomScale(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) {
    fnd::log("ui: a zoom scale must be a positive number");
    return;
  }
  maximumZoomScale_ = scale;
}

void ScrollView::applyZoom(double scale) {
  auto view = zoomView();
  if (!view) return;
  // The origin is read before the transform changes the frame. Moving the centre then keeps the
  // top left corner in place: a 300 x 200 view at (0, 0) scaled by 2 gets its centre at (300, 200)
  // and covers 600 x 400.
  const gfx::Point origin = view->frame().origin;
  const gfx::Size size = view->bounds().size;
  const gfx::Size scaled = {size.width * scale, size.height * scale};
  view->setTransform(gfx::AffineTransform::makeScale(scale, scale));
  view->setCenter({origin.x + scaled.width / 2, origin.y + scaled.height / 2});
  zoomScale_ = scale;
  contentSize_ = scaled;
  setNeedsLayout();
  if (auto d = delegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
  auto view = zoomView();
  if (!view || !std::isfinite(scale)) return;
  const double target = clampedZoom(scale);
  // The content under the centre of the bounds stays there.
  const gfx::Rect shown = bounds();
  const gfx::Point origin = view->frame().origin;
  // Distances from the view's origin grow by this ratio. With origin 0, a 300 wide view at offset
  // 0 and a zoom going from 1 to 2, the middle moves from 150 to 300, so the offset becomes 300 -
  // 150 = 150.
  const double ratio = target / zoomScale_;
  const gfx::Point centre = {origin.x + (shown.midX() - origin.x) * ratio,
                             origin.y + (shown.midY() - origin.y) * ratio};
  // The offset is clamped against the size the content will have at the target zoom, since
  // contentSize_ still holds the old one.
  const gfx::Size size = view->bounds().size;
  const gfx::Point offset = clampedOffset({centre.x - shown.width() / 2, centre.y - shown.height() / 2},
                                          {size.width * target, size.height * target});
  if (animated) {
    startAnimation(offset, target);
    return;
  }
  stopMotion();
  if (target != zoomScale_) applyZoom(target);
  moveTo(offset);
}

// ---- Dragging

void ScrollView::didMoveToWindow() {
  View::didMoveToWindow();
  if (window()) installRecognizer();
}

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
  installRecognizer();
  return pan_;
}

// Does its work once. Without a shared owner there is nothing to hold weakly, so it returns and a
// later call can try again. The closures are weak because the view owns the recognizer, and a
// strong reference back would keep both alive.
void ScrollView::installRecognizer() {
  if (pan_) return;
  auto self = std::static_pointer_cast<ScrollView>(sharedView());
  if (!self) return;
  std::weak_ptr<ScrollView> weak = self;
  auto drag = std::make_shared<DragRecognizer>([weak](GestureRecognizer& recognizer) {
    if (auto view = weak.lock()) view->handlePan(static_cast<PanGestureRecognizer&>(recognizer));
  });
  drag->onTouchDown = [weak] {
    if (auto view = weak.lock()) view->touchDown();
  };
  drag->setCancelsTouchesInView(true);
  drag->setShouldBegin([weak](GestureRecognizer& recognizer) {
    auto view = weak.lock();
    return view && view->shouldBeginDrag(recognizer);
  });
  pan_ = drag;
  addGestureRecognizer(pan_);
}

// A drag needs room to scroll, or two fingers and a view that can zoom. Every finger on a content
// view must also be one that view may lose; a single refusal stops the whole drag. Touches on the
// scroll view itself are not asked about.
bool ScrollView::shouldBeginDrag(const GestureRecognizer& recognizer) {
  if (!scrollEnabled_) return false;
  const gfx::Point room = maximumContentOffset();
  const bool canScroll = room.x > 0 || room.y > 0;
  const bool canZoom = maximumZoomScale_ > minimumZoomScale_ && recognizer.numberOfTouches() >= 2 && zoomView();
  if (!canScroll && !canZoom) return false;
  for (const auto& touch : recognizer.touches()) {
    std::shared_ptr<View> view = touch->view();
    if (!view || view.get() == this || !view->isDescendantOf(this)) continue;
    if (!canCancelContentTouches_ || !touchesShouldCancelInContentView(view.get())) return false;
  }
  return true;
}

void ScrollView::touchDown() {
  // A finger on coasting content stops it where it is.
  if (motion_ == Motion::Decelerating) {
    stopMotion();
    setIndicatorsVisible(false);
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
  }
}

// The first call with two fingers only records a base; later ones scale from that base, so
// rounding does not add up. Base zoom 1 and a spread going from 100 to 150 give 1.5. Dropping
// below two fingers ends the zoom, and a finger put back starts a new base.
void ScrollView::pinch(PanGestureRecognizer& pan) {
  const TouchSet& touches = pan.touches();
  const size_t fingers = touches.size();
  const bool zoomable = maximumZoomScale_ > minimumZoomScale_ && zoomView();
  if (fingers < 2 || !zoomable) {
    pinchFingers_ = fingers;
    endZooming();
    return;
  }
  zooming_ = true;
  const double spread = distance(touches[0]->locationInWindow(), touches[1]->locationInWindow());
  if (pinchFingers_ < 2 || !(pinchBaseSpread_ > 0)) {
    pinchFingers_ = fingers;
    pinchBaseSpread_ = spread;
    pinchBaseScale_ = zoomScale_;
    return;
  }
  const double target = clampedZoom(pinchBaseScale_ * spread / pinchBaseSpread_);
  if (target == zoomScale_) return;
  // The content under the fingers' centre stays under it.
  const gfx::Point centre = pan.locationInView(this);
  const gfx::Point offset = contentOffset();
  const gfx::Point origin = zoomView()->frame().origin;
  // Taken before applyZoom() overwrites zoomScale_. With origin 0, offset 50, the fingers' centre
  // at 200 and a ratio of 1.5, that point moves to 300 but must stay 150 from the view's edge, so
  // the offset becomes 150. handlePan() clamps it right after.
  const double ratio = target / zoomScale_;
  applyZoom(target);
  moveTo({origin.x + (centre.x - origin.x) * ratio - (centre.x - offset.x),
          origin.y + (centre.y - origin.y) * ratio - (centre.y - offset.y)});
}

void ScrollView::endZooming() {
  // Pan changes without two fingers come here each time; the flag makes the delegate hear of the
  // end once per zoom.
  if (!zooming_) return;
  zooming_ = false;
  std::shared_ptr<View> view = zoomView();
  if (auto d = delegate()) d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  switch (pan.state()) {
    case GestureState::Began: {
      stopMotion();
      dragging_ = true;
      pinchFingers_ = 0;
      pan.setTranslation({0, 0}, this);
      pinch(pan);
      setIndicatorsVisible(true);
      if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
      break;
    }
    case GestureState::Changed: {
      pinch(pan);
      const gfx::Point moved = pan.translationInView(this);
      // Zeroed after each reading, so moved is the step since the last change. Travel beyond an
      // edge is dropped, and a finger that turns back moves the content at once.
      pan.setTranslation({0, 0}, this);
      const gfx::Point offset = contentOffset();
      moveTo(clampedOffset({offset.x - moved.x, offset.y - moved.y}));
      break;
    }
    case GestureState::Ended: {
      dragging_ = false;
      pinchFingers_ = 0;
      endZooming();
      const gfx::Point v = pan.velocityInView(this);
      const gfx::Point room = maximumContentOffset();
      // The offset runs against the finger, hence the minus. An axis without room gets 0, so a
      // fast sideways flick over content that only scrolls down does not coast.
      const gfx::Point coast = {room.x > 0 ? -v.x : 0, room.y > 0 ? -v.y : 0};
      const bool coasts = std::hypot(coast.x, coast.y) >= kMinimumCoastSpeed;
      if (auto d = delegate()) d->scrollViewDidEndDragging(*this, coasts);
      if (coasts) {
        startDeceleration(coast);
      } else {
        setIndicatorsVisible(false);
      }
      break;
    }
    case GestureState::Cancelled: {
      dragging_ = false;
      pinchFingers_ = 0;
      endZooming();
      setIndicatorsVisible(false);
      if (auto d = delegate()) d->scrollViewDidEndDragging(*this, false);
      break;
    }
    default:
      break;
  }
}

// ---- Motion stepped by the display link

bool ScrollView::ensureLink() {
  if (link_ && link_->isValid()) return true;
  auto self = std::static_pointer_cast<ScrollView>(sharedView());
  if (!self) return false;
  std::weak_ptr<ScrollView> weak = self;
  link_ = DisplayLink::create([weak](DisplayLink& link) {
    if (auto view = weak.lock()) {
      view->step(link.timestamp());
    } else {
      link.invalidate();
    }
  });
  return link_ != nullptr;
}

void ScrollView::stopMotion() {
  motion_ = Motion::None;
  if (link_) link_->invalidate();
  link_.reset();
}

void ScrollView::startAnimation(gfx::Point offset, double zoom) {
  stopMotion();
  if (offset == contentOffset() && zoom == zoomScale_) return;
  if (!ensureLink()) {
    // Without an owner there is no link to step it: the change is made at once.
    if (zoom != zoomScale_) applyZoom(zoom);
    moveTo(offset);
    return;
  }
  motion_ = Motion::Animating;
  motionStart_ = dispatch::nowSeconds();
  fromOffset_ = contentOffset();
  toOffset_ = offset;
  fromZoom_ = zoomScale_;
  toZoom_ = zoom;
  setIndicatorsVisible(true);
}

void ScrollView::startDeceleration(gfx::Point velocity) {
  stopMotion();
  if (!ensureLink()) return;
  motion_ = Motion::Decelerating;
  velocity_ = velocity;
  lastStep_ = dispatch::nowSeconds();
}

void ScrollView::step(double timestamp) {
  if (motion_ == Motion::Animating) {
    const double t = (timestamp - motionStart_) / kAnimationDuration;
    if (t >= 1) {
      // The last step sets the exact targets instead of interpolated values. The motion is stopped
      // before the delegate is told, so an animation it starts there is not cancelled.
      if (toZoom_ != zoomScale_) applyZoom(toZoom_);
      moveTo(toOffset_);
      stopMotion();
      setIndicatorsVisible(false);
      if (auto d = delegate()) d->scrollViewDidEndScrollingAnimation(*this);
      return;
    }
    const double p = TimingFunction::easeInOut().evaluate(t);
    const double zoom = fromZoom_ + (toZoom_ - fromZoom_) * p;
    if (zoom != zoomScale_) applyZoom(zoom);
    moveTo({fromOffset_.x + (toOffset_.x - fromOffset_.x) * p, fromOffset_.y + (toOffset_.y - fromOffset_.y) * p});
    return;
  }
  if (motion_ == Motion::Decelerating) {
    const double dt = timestamp - lastStep_;
    lastStep_ = timestamp;
    if (dt <= 0) return;
    // The decay depends on elapsed time, not on the number of frames: at a rate of 0.998 a 16 ms
    // step keeps 0.998^16, about 0.97 of the speed.
    const double decay = std::pow(decelerationRate_, dt * 1000);
    velocity_ = {velocity_.x * decay, velocity_.y * decay};
    const gfx::Point offset = contentOffset();
    const gfx::Point wanted = {offset.x + velocity_.x * dt, offset.y + velocity_.y * dt};
    const gfx::Point allowed = clampedOffset(wanted);
    // An edge stops the content on that axis: there is no bounce.
    if (allowed.x != wanted.x) velocity_.x = 0;
    if (allowed.y != wanted.y) velocity_.y = 0;
    moveTo(allowed);
    if (std::hypot(velocity_.x, velocity_.y) < kMinimumCoastSpeed) {
      stopMotion();
      setIndicatorsVisible(false);
      if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
    }
  }
}

// ---- Indicators

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
  showsHorizontalIndicator_ = shows;
  updateIndicators();
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
  showsVerticalIndicator_ = shows;
  updateIndicators();
}

void ScrollView::layoutSubviews() { updateIndicators(); }

// Creates each indicator when first needed and places it in bounds coordinates, adding the offset
// so that it stays put on screen. Hidden marks an axis with nothing to scroll; alpha is left to
// setIndicatorsVisible().
void ScrollView::updateIndicators() {
  const gfx::Rect b = bounds();
  const gfx::Point room = maximumContentOffset();
  auto place = [&](std::shared_ptr<View>& indicator, bool shows, bool horizontal) {
    const double spare = horizontal ? room.x : room.y;
    if (!shows || !(spare > 0)) {
      if (indicator) indicator->setHidden(true);
      return;
    }
    if (!indicator) {
      indicator = std::make_shared<View>();
      indicator->setBackgroundColor({0, 0, 0, 0.35});
      indicator->setOpaque(false);
      indicator->setCornerRadius(kIndicatorThickness / 2);
      indicator->setUserInteractionEnabled(false);
      indicator->setAlpha(0);
      addSubview(indicator);
    }
    indicator->setHidden(false);
    const double shown = horizontal ? b.width() : b.height();
    const double content = horizontal ? contentSize_.width : contentSize_.height;
    const double track = std::max(0.0, shown - 2 * kIndicatorInset);
    // The visible share of the track, at least kIndicatorMinimumLength but no longer than the
    // track. With 205 shown of 410 the track is 200 and the length 100; at offset 102.5 of 205 the
    // indicator starts at 0.5 * 100 + 2.5 = 52.5.
    const double length = std::min(track, std::max(kIndicatorMinimumLength, track * shown / content));
    const double offset = horizontal ? b.minX() : b.minY();
    const double along = std::clamp(offset / spare, 0.0, 1.0) * (track - length) + kIndicatorInset;
    if (horizontal) {
      indicator->setFrame(gfx::makeRect(b.minX() + along, b.maxY() - kIndicatorInset - kIndicatorThickness, length,
                                        kIndicatorThickness));
    } else {
      indicator->setFrame(gfx::makeRect(b.maxX() - kIndicatorInset - kIndicatorThickness, b.minY() + along,
                                        kIndicatorThickness, length));
    }
    bringSubviewToFront(indicator.get());
  };
  place(horizontalIndicator_, showsHorizontalIndicator_, true);
  place(verticalIndicator_, showsVerticalIndicator_, false);
}

void ScrollView::setIndicatorsVisible(bool visible) {
  for (View* indicator : {horizontalIndicator_.get(), verticalIndicator_.get()}) {
    if (!indicator) continue;
    if (visible) {
      // Appears at once even when called inside an animation; only the way out fades.
      performWithoutAnimation([indicator] { indicator->setAlpha(1); });
    } else if (indicator->alpha() > 0) {
      animate(kIndicatorFadeDuration, [indicator] { indicator->setAlpha(0); });
    }
  }
}

}  // namespace ui
