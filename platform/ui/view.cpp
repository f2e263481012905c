/*
 * Keeps a tree of views, maps points between their coordinates, finds the view under a touch,
 * draws views into bitmaps and animates their properties. A parent holds its subviews strongly and
 * they hold it weakly, so a view must be owned by a shared_ptr before it can take subviews.
 * Setters of animatable properties store the final value at once; changeProperty may add an
 * animation, which the presentation functions read to tell what is seen meanwhile. Layout and
 * drawing are only marked by a change, and layoutIfNeeded and displayIfNeeded do the marked work
 * later.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/pixel_pool.h"
#include "platform/ui/animation_internal.h"
#include "platform/ui/gesture.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

using gfx::AffineTransform;

// The right and bottom edges are outside, so two views side by side do not both claim a point on
// their shared edge.
bool rectContains(const gfx::Rect& r, gfx::Point p) {
  return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

// One axis of autoresizing: the flexible parts share `delta` in proportion to
// their sizes (equally when those add up to nothing).
void resizeAxis(double& position, double& length, double oldTotal, double delta, bool flexibleBefore,
                bool flexibleLength, bool flexibleAfter) {
  // With an old total of 100, a position of 20, a length of 60 and a delta of 50, a flexible
  // length and a flexible part after it weigh 60 and 20: the length grows by 50 * 60 / 80 = 37.5
  // and the remaining 12.5 falls to the space after, which is not stored.
  const int flexible = int(flexibleBefore) + int(flexibleLength) + int(flexibleAfter);
  if (delta == 0 || flexible == 0) return;
  // Parts below zero count as nothing, so a view that sticks out of its superview does not get a
  // share of the wrong sign.
  const double before = std::max(0.0, position);
  const double size = std::max(0.0, length);
  const double after = std::max(0.0, oldTotal - position - length);
  const double sum = (flexibleBefore ? before : 0) + (flexibleLength ? size : 0) + (flexibleAfter ? after : 0);
  auto share = [&](bool isFlexible, double part) {
    if (!isFlexible) return 0.0;
    return sum > 0 ? delta * part / sum : delta / flexible;
  };
  position += share(flexibleBefore, before);
  length = std::max(0.0, length + share(flexibleLength, size));
}

uint64_t& revision() {
  static uint64_t value = 0;
  return value;
}

std::vector<std::pair<const void*, std::function<void()>>>& sceneObservers() {
  static std::vector<std::pair<const void*, std::function<void()>>> observers;
  return observers;
}

void sceneChanged() {
  // Counted before the observers are told, so that one asking for sceneRevision already gets the
  // new number.
  ++revision();
  // By index: the list may change while it is told.
  auto& observers = sceneObservers();
  for (size_t i = 0; i < observers.size(); ++i) observers[i].second();
}

}  // namespace

uint64_t sceneRevision() { return revision(); }

void addSceneObserver(const void* key, std::function<void()> observer) {
  // One observer for each key: adding again replaces the earlier one, and adding an empty function
  // just removes it.
  removeSceneObserver(key);
  if (observer) sceneObservers().emplace_back(key, std::move(observer));
}

void removeSceneObserver(const void* key) {
  std::erase_if(sceneObservers(), [key](const auto& entry) { return entry.first == key; });
}

View::View() = default;

View::View(const gfx::Rect& frame) {
  // A view keeps its center and bounds, not its frame: a frame at (10, 20) of 100 x 40 gives the
  // center (60, 40) and bounds of 100 x 40 at the origin.
  center_ = {frame.midX(), frame.midY()};
  bounds_ = gfx::makeRect(0, 0, frame.width(), frame.height());
}

View::~View() {
  // Running animations finish on their own time (their timers hold them), so
  // completions still run; only the link back to this view goes.
  for (auto& recognizer : recognizers_) recognizer->view_.reset();
}

std::shared_ptr<View> View::sharedView() const {
  // Null while no shared_ptr owns the view, which is also the case inside its constructor and
  // destructor; callers that need an owner check for it.
  return std::static_pointer_cast<View>(std::const_pointer_cast<Responder>(weak_from_this().lock()));
}

// ---- The tree

Window* View::window() const {
  const View* root = this;
  for (auto up = root->superview_.lock(); up; up = up->superview_.lock()) root = up.get();
  // The topmost view is the window only if it is a Window; a tree that hangs in none gives
  // nullptr.
  return dynamic_cast<Window*>(const_cast<View*>(root));
}

bool View::becomeFirstResponder() {
  Window* w = window();
  if (!w || !canBecomeFirstResponder()) return false;
  std::shared_ptr<View> self = sharedView();
  if (!self) return false;
  std::shared_ptr<View> previous = w->focused_.lock();
  if (previous == self) return true;
  // The focus moves before either view is told, so a view that asks isFirstResponder in its
  // callback gets the new answer. `previous` and `self` hold both views through those calls.
  w->focused_ = self;
  w->heldKey_.reset();
  w->heldTypingKey_.reset();
  if (previous) previous->didResignFirstResponder();
  didBecomeFirstResponder();
  return true;
}

void View::resignFirstResponder() {
  Window* w = window();
  // Only the view that has the focus can give it up; for another one the call does nothing and no
  // callback runs.
  if (!w || w->focused_.lock().get() != this) return;
  w->focused_.reset();
  w->heldKey_.reset();
  w->heldTypingKey_.reset();
  didResignFirstResponder();
}

bool View::isFirstResponder() const {
  Window* w = window();
  return w && w->focused_.lock().get() == this;
}

bool View::isDescendantOf(const View* view) const {
  if (!view) return false;
  // A view counts as its own descendant. insertSubviewInternal relies on this to refuse adding a
  // view to itself with the same test that refuses adding an ancestor.
  if (view == this) return true;
  for (auto up = superview_.lock(); up; up = up->superview_.lock()) {
    if (up.get() == view) return true;
  }
  return false;
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubviewAt(view, subviews_.size()); }

void View::insertSubviewAt(const std::shared_ptr<View>& view, size_t index) { insertSubviewInternal(view, index); }

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
  if (view.get() == sibling) return;
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
  if (it == subviews_.end()) {
    fnd::log("ui: insert above a view that is not a subview; the view goes on top");
    insertSubviewInternal(view, subviews_.size());
    return;
  }
  size_t index = size_t(it - subviews_.begin()) + 1;
  // The view may be a subview already, below the sibling: it leaves its slot first.
  auto own = std::find(subviews_.begin(), subviews_.end(), view);
  // Moving A above B in [A, B, C]: B stands at 1, so the index is 2, but A leaves slot 0 first and
  // the index becomes 1, which gives [B, A, C].
  if (own != subviews_.end() && own < it) --index;
  insertSubviewInternal(view, index);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
  if (view.get() == sibling) return;
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == sibling; });
  if (it == subviews_.end()) {
    fnd::log("ui: insert below a view that is not a subview; the view goes on top");
    insertSubviewInternal(view, subviews_.size());
    return;
  }
  size_t index = size_t(it - subviews_.begin());
  auto own = std::find(subviews_.begin(), subviews_.end(), view);
  // Moving A below C in [A, B, C]: C stands at 2, less one for A's own slot gives 1, and the
  // result is [B, A, C].
  if (own != subviews_.end() && own < it) --index;
  insertSubviewInternal(view, index);
}

void View::insertSubviewInternal(const std::shared_ptr<View>& view, size_t index) {
  if (!view) {
    fnd::log("ui: cannot add a null view");
    return;
  }
  // A cycle would make the climbs along superview_ endless and keep the views in it alive through
  // each other.
  if (isDescendantOf(view.get())) {
    fnd::log("ui: a view cannot be added to itself or below itself");
    return;
  }
  std::shared_ptr<View> self = sharedView();
  if (!self) {
    fnd::log("ui: a view that is not owned by a shared_ptr cannot take subviews");
    return;
  }
  std::shared_ptr<View> keep = view;
  std::shared_ptr<View> oldSuperview = view->superview();
  // Within the same parent the call only changes the order: no superview or window hook runs and
  // no layout is asked for.
  const bool sameParent = oldSuperview == self;
  Window* oldWindow = view->window();
  Window* newWindow = window();

  // The "will" hooks run while the tree is still as it was, the "did" hooks once the list and
  // superview_ agree on the new place.
  if (!sameParent) view->willMoveToSuperview(this);
  if (oldWindow != newWindow) view->notifyWillMoveToWindow(newWindow);
  if (oldSuperview) {
    if (!sameParent) oldSuperview->willRemoveSubview(view.get());
    auto& siblings = oldSuperview->subviews_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), view));
  }
  // Clamped after the erase, since taking the view out of this same list shortens it: adding A
  // again to [A, B] asks for index 2, which becomes 1 and gives [B, A].
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), view);
  view->superview_ = self;
  if (oldWindow != newWindow) view->notifyDidMoveToWindow(oldWindow, newWindow);
  sceneChanged();
  if (!sameParent) {
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
  }
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // The last subview is the front one. The rotation moves just this view and keeps the others in
  // order: bringing B forward in [A, B, C, D] gives [A, C, D, B].
  std::rotate(it, it + 1, subviews_.end());
  sceneChanged();
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  std::rotate(subviews_.begin(), it, it + 1);
  sceneChanged();
}

void View::removeFromSuperview() {
  std::shared_ptr<View> parent = superview();
  if (!parent) return;
  auto& siblings = parent->subviews_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& v) { return v.get() == this; });
  if (it == siblings.end()) return;
  // The parent's list may hold the last reference to the view; this one keeps it alive until the
  // last hook has returned.
  std::shared_ptr<View> keep = *it;
  Window* oldWindow = window();

  willMoveToSuperview(nullptr);
  if (oldWindow) notifyWillMoveToWindow(nullptr);
  parent->willRemoveSubview(this);
  // Searched for again, because the hooks just called can change the list and make `it` stale.
  siblings.erase(std::find(siblings.begin(), siblings.end(), keep));
  superview_.reset();
  sceneChanged();
  if (oldWindow) notifyDidMoveToWindow(oldWindow, nullptr);
  didMoveToSuperview();
}

void View::notifyWillMoveToWindow(Window* newWindow) {
  willMoveToWindow(newWindow);
  if (auto controller = viewController_.lock()) controller->beginAppearance(newWindow != nullptr);
  // Walks a copy, because a hook may add or remove subviews. The view and its controller are told
  // before the views below them.
  const auto children = subviews_;
  for (const auto& child : children) child->notifyWillMoveToWindow(newWindow);
}

void View::notifyDidMoveToWindow(Window* oldWindow, Window* newWindow) {
  didMoveToWindow();
  if (auto controller = viewController_.lock()) controller->endAppearance(newWindow != nullptr);
  const auto children = subviews_;
  for (const auto& child : children) child->notifyDidMoveToWindow(oldWindow, newWindow);
}

void View::willMoveToSuperview(View*) {}
void View::didMoveToSuperview() {}
void View::willMoveToWindow(Window*) {}
void View::didMoveToWindow() {}
void View::didAddSubview(View*) {}
void View::willRemoveSubview(View*) {}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Searches depth first, the view itself before its subviews and those from back to front; the
  // first match wins when a tag is used twice.
  if (tag_ == tag) return sharedView();
  for (const auto& child : subviews_) {
    if (auto found = child->viewWithTag(tag)) return found;
  }
  return nullptr;
}

// ---- Geometry

AffineTransform View::mappingToSuperview(gfx::Point center, const gfx::Rect& bounds,
                                         const AffineTransform& transform) const {
  // Moves the middle of the bounds to zero, applies the transform there and then moves to the
  // center, so a rotation or scale works around the view's middle. With bounds of 100 x 40 at the
  // origin, the center (60, 40) and no transform, the corner (0, 0) goes to (-50, -20) and then to
  // (10, 20). A bounds origin other than zero shifts the subviews the opposite way.
  const AffineTransform toOrigin = AffineTransform::makeTranslation(-bounds.midX(), -bounds.midY());
  return AffineTransform::concat(AffineTransform::concat(toOrigin, transform),
                                 AffineTransform::makeTranslation(center.x, center.y));
}

AffineTransform View::transformToSuperview() const { return mappingToSuperview(center_, bounds_, transform_); }

AffineTransform View::transformToWindow() const {
  // Steps are joined from the view upward, and the topmost view's own mapping is left out: window
  // coordinates are those of the root's bounds, and a view without a superview gets the identity.
  AffineTransform m;
  const View* v = this;
  for (auto up = v->superview_.lock(); up; up = up->superview_.lock()) {
    m = AffineTransform::concat(m, v->transformToSuperview());
    v = up.get();
  }
  return m;
}

gfx::Rect View::frame() const {
  const double w = bounds_.width(), h = bounds_.height();
  if (transform_.isIdentity()) return gfx::makeRect(center_.x - w / 2, center_.y - h / 2, w, h);
  return transformToSuperview().apply(bounds_);
}

void View::setFrame(const gfx::Rect& frame) {
  setCenter({frame.midX(), frame.midY()});
  // The bounds keep their origin, so setting a frame does not undo a scroll.
  setBounds(gfx::makeRect(bounds_.minX(), bounds_.minY(), frame.width(), frame.height()));
}

void View::setBounds(const gfx::Rect& bounds) {
  // Read before the new value is stored: if an animation is under way this is the value seen right
  // now, and the next animation starts from there instead of jumping.
  const AnimationValue before = presentationValue(AnimatableProperty::Bounds, bounds_);
  const gfx::Size oldSize = bounds_.size;
  bounds_ = bounds;
  changeProperty(AnimatableProperty::Bounds, before, bounds_);
  // A change of the origin alone moves the subviews but asks for no layout, redraw or resizing.
  if (!(oldSize == bounds_.size)) boundsSizeChanged(oldSize);
}

void View::setCenter(gfx::Point center) {
  const AnimationValue before = presentationValue(AnimatableProperty::Position, center_);
  center_ = center;
  changeProperty(AnimatableProperty::Position, before, center_);
}

void View::setTransform(const AffineTransform& transform) {
  const AnimationValue before = presentationValue(AnimatableProperty::Transform, transform_);
  transform_ = transform;
  changeProperty(AnimatableProperty::Transform, before, transform_);
}

void View::boundsSizeChanged(gfx::Size oldSize) {
  setNeedsLayout();
  setNeedsDisplay();
  if (!autoresizesSubviews_) return;
  const auto children = subviews_;
  for (const auto& child : children) child->resizeWithOldSuperviewSize(oldSize, bounds_.size);
}

void View::resizeWithOldSuperviewSize(gfx::Size oldSize, gfx::Size newSize) {
  const AutoresizingMask mask = autoresizingMask_;
  if (mask == Autoresizing::None) return;
  gfx::Rect f = frame();
  double x = f.minX(), y = f.minY(), w = f.width(), h = f.height();
  resizeAxis(x, w, oldSize.width, newSize.width - oldSize.width, mask & Autoresizing::FlexibleLeftMargin,
             mask & Autoresizing::FlexibleWidth, mask & Autoresizing::FlexibleRightMargin);
  resizeAxis(y, h, oldSize.height, newSize.height - oldSize.height, mask & Autoresizing::FlexibleTopMargin,
             mask & Autoresizing::FlexibleHeight, mask & Autoresizing::FlexibleBottomMargin);
  const gfx::Rect resized = gfx::makeRect(x, y, w, h);
  // An unchanged frame is not set again, which would start or end animations for nothing.
  if (!(resized == f)) setFrame(resized);
}

// ---- Conversion

gfx::Point View::convertPointToView(gfx::Point point, const View* view) const {
  // Goes by way of the window's coordinates, so both views must stand under the same root for the
  // result to mean anything.
  const gfx::Point inWindow = transformToWindow().apply(point);
  return view ? view->transformToWindow().inverted().apply(inWindow) : inWindow;
}

gfx::Point View::convertPointFromView(gfx::Point point, const View* view) const {
  const gfx::Point inWindow = view ? view->transformToWindow().apply(point) : point;
  return transformToWindow().inverted().apply(inWindow);
}

gfx::Rect View::convertRectToView(const gfx::Rect& rect, const View* view) const {
  AffineTransform m = transformToWindow();
  // The two mappings are joined first, so the rect is mapped once and not turned into an upright
  // box in window coordinates on the way.
  if (view) m = AffineTransform::concat(m, view->transformToWindow().inverted());
  return m.apply(rect);
}

gfx::Rect View::convertRectFromView(const gfx::Rect& rect, const View* view) const {
  AffineTransform m = view ? view->transformToWindow() : AffineTransform{};
  m = AffineTransform::concat(m, transformToWindow().inverted());
  return m.apply(rect);
}

// ---- Appearance

void View::setAlpha(double alpha) {
  // clamp lets NaN through, as its comparisons with NaN are false, so NaN is made 0 beforehand.
  if (std::isnan(alpha)) alpha = 0;
  const AnimationValue before = presentationValue(AnimatableProperty::Alpha, alpha_);
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  changeProperty(AnimatableProperty::Alpha, before, alpha_);
}

void View::setBackgroundColor(const gfx::Color& color) {
  const AnimationValue before = presentationValue(AnimatableProperty::BackgroundColor, backgroundColor_);
  backgroundColor_ = color;
  changeProperty(AnimatableProperty::BackgroundColor, before, backgroundColor_);
}

void View::setHidden(bool hidden) {
  hidden_ = hidden;
  sceneChanged();
}

void View::setOpaque(bool opaque) {
  opaque_ = opaque;
  sceneChanged();
}

void View::setClipsToBounds(bool clips) {
  clipsToBounds_ = clips;
  sceneChanged();
}

void View::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  sceneChanged();
}

void View::setBorderWidth(double width) {
  borderWidth_ = width;
  sceneChanged();
}

void View::setBorderColor(const gfx::Color& color) {
  borderColor_ = color;
  sceneChanged();
}

void View::setShadowColor(const gfx::Color& color) {
  shadowColor_ = color;
  sceneChanged();
}

void View::setShadowOpacity(double opacity) {
  shadowOpacity_ = opacity;
  sceneChanged();
}

void View::setShadowOffset(gfx::Size offset) {
  shadowOffset_ = offset;
  sceneChanged();
}

void View::setShadowRadius(double radius) {
  shadowRadius_ = radius;
  sceneChanged();
}

// ---- Layout

void View::setNeedsLayout() {
  needsLayout_ = true;
  sceneChanged();
}

void View::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before the call, so that a setNeedsLayout made during layoutSubviews stays for the
    // next pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Subviews come after their parent: one that the parent has just resized is marked by that and
  // laid out in this same pass. Unmarked views are walked through too, since a mark is not passed
  // up to ancestors.
  const auto children = subviews_;
  for (const auto& child : children) child->layoutIfNeeded();
}

// Unless overridden, the present size is the fitting one, and sizeToFit changes nothing.
gfx::Size View::sizeThatFits(gfx::Size) const { return bounds_.size; }

void View::sizeToFit() {
  const gfx::Size size = sizeThatFits(bounds_.size);
  setBounds(gfx::makeRect(bounds_.minX(), bounds_.minY(), size.width, size.height));
}

// ---- Content

double View::contentScaleFactor() const { return contentScale_ > 0 ? contentScale_ : mainScreen().scale; }

void View::setContentScaleFactor(double scale) {
  // The negated comparison also refuses NaN, which a plain `scale <= 0` would let pass.
  if (!(scale > 0) || !std::isfinite(scale)) {
    fnd::log("ui: a content scale must be a positive number");
    return;
  }
  if (scale == contentScale_) return;
  contentScale_ = scale;
  setNeedsDisplay();
}

// The flag tells displayIfNeeded that the view draws nothing of its own, after which it gets no
// bitmap. An override that draws must therefore not call this one.
void View::draw(gfx::BitmapContext&, const gfx::Rect&) { baseDrawReached_ = true; }

void View::setNeedsDisplay() {
  needsDisplay_ = true;
  displayAll_ = true;
  sceneChanged();
}

void View::setNeedsDisplayInRect(const gfx::Rect& rect) {
  const bool finite = std::isfinite(rect.minX()) && std::isfinite(rect.minY()) && std::isfinite(rect.maxX()) &&
                      std::isfinite(rect.maxY());
  // An infinite or NaN edge would spoil the union for the other marks made before the next redraw.
  if (!finite || gfx::isEmptyRect(rect)) return;
  needsDisplay_ = true;
  // One rect holds all marks: small ones at (0, 0) and (90, 90), each 10 x 10, redraw the whole
  // 100 x 100 around them.
  dirty_ = gfx::unionRect(dirty_, rect);
  sceneChanged();
}

void View::setNeedsDisplayCheck() {
  // Names no area: willDisplay, which runs before the marks are read, is where a view can work out
  // what changed and mark it.
  needsDisplay_ = true;
  sceneChanged();
}

void View::setContents(std::shared_ptr<const gfx::Image> image) {
  contents_ = std::move(image);
  // An image set from outside is no base for a partial redraw, as the view's own drawing did not
  // make it.
  contentsDrawn_ = false;
  ++contentsGeneration_;
  sceneChanged();
}

void View::keepDrawing(std::shared_ptr<const gfx::Image> image, double scale) {
  // Comes first, because setContents clears contentsDrawn_. The scale and origin noted after it
  // let displayIfNeeded tell whether the bitmap still matches the view.
  setContents(std::move(image));
  contentsDrawn_ = true;
  drawnScale_ = scale;
  drawnOrigin_ = bounds_.origin;
}

namespace {

// Whole pixels of a bitmap at `scale` over `bounds`, every one `rect` touches.
struct PixelBox {
  double x0, y0, x1, y1;
};
// Rounds outward from the bounds' origin: at scale 2, with bounds at zero, x from 10.3 to 20.2 is
// 20.6 to 40.4 in pixels and becomes 20 to 41.
PixelBox pixelsAround(const gfx::Rect& rect, const gfx::Rect& bounds, double scale) {
  return {std::floor((rect.minX() - bounds.minX()) * scale), std::floor((rect.minY() - bounds.minY()) * scale),
          std::ceil((rect.maxX() - bounds.minX()) * scale), std::ceil((rect.maxY() - bounds.minY()) * scale)};
}

}  // namespace

gfx::Rect View::wholePixelsAround(const gfx::Rect& rect) const {
  const double scale = contentScaleFactor();
  const PixelBox p = pixelsAround(rect, bounds_, scale);
  // Back in points, so the pixels 20 to 41 of a view at scale 2 read as 10 to 20.5.
  return gfx::makeRect(bounds_.minX() + p.x0 / scale, bounds_.minY() + p.y0 / scale, (p.x1 - p.x0) / scale,
                       (p.y1 - p.y0) / scale);
}

// Redraws one part on a copy of the last bitmap. The caller must have checked that contents_
// exists and was drawn at this size, scale and origin.
void View::displayPart(const gfx::Rect& part, double scale) {
  const gfx::Rect& b = bounds_;
  const double width = contents_->pixelWidth();
  const double height = contents_->pixelHeight();
  const PixelBox p = pixelsAround(part, b, scale);
  const double x0 = std::clamp(p.x0, 0.0, width);
  const double y0 = std::clamp(p.y0, 0.0, height);
  const double x1 = std::clamp(p.x1, 0.0, width);
  const double y1 = std::clamp(p.y1, 0.0, height);
  if (!(x1 > x0 && y1 > y0)) return;
  // A copy: the bitmap shown may still be read (a compositor compares the
  // next one with it).
  const auto context = gfx::BitmapContext::createWithCopyOf(*contents_);
  if (!context) return;
  const gfx::Rect pixels = gfx::makeRect(x0, y0, x1 - x0, y1 - y0);
  // Cut to the part below any state the drawing saves and restores.
  context->clipToRect(pixels);
  // Without clearing, anything translucent would be laid over its own earlier drawing and grow
  // darker each time. The clip and this rect are in pixels, so both come before the scale is set.
  context->clearRect(pixels);
  context->scaleCTM(scale, scale);
  // Puts the bounds' origin on the bitmap's first pixel, so that draw works in the view's own
  // coordinates even when scrolled.
  context->translateCTM(-b.minX(), -b.minY());
  baseDrawReached_ = false;
  // The rect handed over is the one widened to whole pixels, because all of it was cleared and
  // must be filled again.
  draw(*context, gfx::makeRect(b.minX() + x0 / scale, b.minY() + y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale));
  keepDrawing(context->takeImage(scale), scale);
}

void View::displayIfNeeded() {
  if (!needsDisplay_ || contentKind_ == ContentKind::None) return;
  // Must come before the marks are copied below, so that what it marks is drawn in this pass.
  willDisplay();
  // What is marked is taken now: a mark made while drawing is for the next
  // redraw.
  const bool all = displayAll_;
  const gfx::Rect part = dirty_;
  needsDisplay_ = false;
  displayAll_ = false;
  dirty_ = {};
  const double scale = contentScaleFactor();
  // The small allowance keeps a rounding error from adding a pixel: 200.0000000001 stays 200,
  // while 200.5 still becomes 201.
  const double width = std::ceil(bounds_.width() * scale - 1e-6);
  const double height = std::ceil(bounds_.height() * scale - 1e-6);
  if (!(width >= 1 && height >= 1)) {
    // Nothing to draw at this size; the next size change marks the view again.
    if (contentKind_ == ContentKind::Drawn && contents_) setContents(nullptr);
    return;
  }
  // The marks are already cleared here, so a view that is too large is logged once for each time
  // it is marked, not at each pass.
  if (!gfx::imageSizeAllowed(int64_t(width), int64_t(height))) {
    fnd::logf("ui: a view of %.0f x %.0f pixels is too large to draw", width, height);
    return;
  }
  // Old pixels can be reused only if the view drew them at the same pixel size, scale and bounds
  // origin; after a scroll, for instance, they would stand in the wrong place, and the whole view
  // is drawn.
  const bool keepsBitmap = contentKind_ == ContentKind::Drawn && contentsDrawn_ && contents_ &&
                           contents_->pixelWidth() == int(width) && contents_->pixelHeight() == int(height) &&
                           drawnScale_ == scale && drawnOrigin_ == bounds_.origin;
  if (!all && keepsBitmap) {
    displayPart(part, scale);
    return;
  }
  auto drawInto = [&](int pixelWidth, int pixelHeight) {
    auto context = gfx::BitmapContext::create(pixelWidth, pixelHeight, gfx::PixelLayout::RGBAPremultiplied);
    if (!context) return context;
    context->scaleCTM(scale, scale);
    context->translateCTM(-bounds_.minX(), -bounds_.minY());
    baseDrawReached_ = false;
    draw(*context, bounds_);
    return context;
  };
  // Whether a view draws is known only once its draw has run. Most large
  // views (windows, containers, the GL preview) draw nothing: one not yet
  // known to draw is tried on a single pixel first, so that it never costs
  // a bitmap of its size, faulted in and cleared for nothing.
  if (contentKind_ == ContentKind::Unknown && width * height * 4 >= double(gfx::PixelPool::kMinPooledBytes)) {
    // A view that does draw has its draw run twice this first time, on the one pixel and then in
    // full, so a draw must not count on running once per display.
    if (!drawInto(1, 1)) return;
    if (baseDrawReached_) {
      contentKind_ = ContentKind::None;
      return;
    }
  }
  const auto context = drawInto(int(width), int(height));
  if (!context) return;
  // Views below the size limit are found out here instead: the bitmap is dropped, and later calls
  // return at the top.
  if (baseDrawReached_) {
    contentKind_ = ContentKind::None;
    return;
  }
  contentKind_ = ContentKind::Drawn;
  keepDrawing(context->takeImage(scale), scale);
}

// ---- Touches

bool View::pointInside(gfx::Point point, const Event*) const { return rectContains(bounds_, point); }

std::shared_ptr<View> View::hitTest(gfx::Point point, const Event* event) {
  // Tests the stored values, not those seen during an animation, so a view fading in can be
  // touched from the start and one that moves is hit at its final place.
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
  // A subview is hit only within its parent's bounds, even where it is drawn beyond them.
  if (!pointInside(point, event)) return nullptr;
  const auto children = subviews_;  // an override may change the tree
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const AffineTransform toChild = (*it)->transformToSuperview();
    // A subview scaled to nothing has no inverse mapping and covers no point.
    if (!toChild.isInvertible()) continue;
    if (auto hit = (*it)->hitTest(toChild.inverted().apply(point), event)) return hit;
  }
  return sharedView();
}

bool View::performKeyEquivalent(Key key) {
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return false;
  const auto children = subviews_;  // an action may change the tree
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    // Subviews are asked from front to back and the first to take the key ends the search.
    if ((*it)->performKeyEquivalent(key)) return true;
  }
  return false;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer belongs to one view at a time, so adding it here takes it from its former owner.
  if (auto owner = recognizer->view(); owner && owner.get() != this) owner->removeGestureRecognizer(recognizer.get());
  if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  recognizers_.push_back(recognizer);
  recognizer->view_ = sharedView();
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                         [&](const auto& r) { return r.get() == recognizer; });
  if (it == recognizers_.end()) return;
  (*it)->view_.reset();
  recognizers_.erase(it);
}

std::shared_ptr<Responder> View::nextResponder() const {
  // A view with a controller hands on to that controller in place of its superview.
  if (auto controller = viewController_.lock()) return controller;
  return superview();
}

// ---- Animation

AnimationValue View::presentationValue(AnimatableProperty property, AnimationValue model) const {
  if (animations_.empty()) return model;
  const dispatch::TimePoint now = dispatch::now();
  for (const auto& animation : animations_) {
    if (animation->property != property) continue;
    // Later animations win: two with different keys may run on one property, and the one added
    // last sets the value. One that has no value for this moment leaves what stood before it.
    if (auto value = animation->valueAt(now)) model = std::move(*value);
  }
  return model;
}

gfx::Point View::presentationCenter() const {
  return std::get<gfx::Point>(presentationValue(AnimatableProperty::Position, center_));
}

gfx::Rect View::presentationBounds() const {
  return std::get<gfx::Rect>(presentationValue(AnimatableProperty::Bounds, bounds_));
}

AffineTransform View::presentationTransform() const {
  return std::get<AffineTransform>(presentationValue(AnimatableProperty::Transform, transform_));
}

double View::presentationAlpha() const {
  return std::clamp(std::get<double>(presentationValue(AnimatableProperty::Alpha, alpha_)), 0.0, 1.0);
}

gfx::Color View::presentationBackgroundColor() const {
  return std::get<gfx::Color>(presentationValue(AnimatableProperty::BackgroundColor, backgroundColor_));
}

AffineTransform View::presentationTransformToSuperview() const {
  return mappingToSuperview(presentationCenter(), presentationBounds(), presentationTransform());
}

gfx::Rect View::presentationFrame() const {
  const gfx::Rect b = presentationBounds();
  const AffineTransform t = presentationTransform();
  const gfx::Point c = presentationCenter();
  if (t.isIdentity()) return gfx::makeRect(c.x - b.width() / 2, c.y - b.height() / 2, b.width(), b.height());
  return mappingToSuperview(c, b, t).apply(b);
}

AffineTransform View::presentationTransformToScreen() const {
  AffineTransform m = presentationTransformToSuperview();
  // Unlike transformToWindow, this also applies the topmost view's own mapping.
  for (auto up = superview_.lock(); up; up = up->superview_.lock()) {
    m = AffineTransform::concat(m, up->presentationTransformToSuperview());
  }
  return m;
}

double View::presentationAlphaToScreen() const {
  double alpha = presentationAlpha();
  // Alphas multiply up the tree: 0.5 inside a parent at 0.5 is seen at 0.25.
  for (auto up = superview_.lock(); up; up = up->superview_.lock()) alpha *= up->presentationAlpha();
  return alpha;
}

void View::changeProperty(AnimatableProperty property, const AnimationValue& before, const AnimationValue& after) {
  sceneChanged();
  const detail::AnimationContext* context = detail::currentAnimationContext();
  if (!context || context->disabled || context->duration <= 0) {
    // A change made without animation must show at once, so the property's running view animation
    // is dropped; one added through addAnimation stays.
    if (!animations_.empty()) detail::AnimationAccess::detach(*this, detail::viewAnimationKey(property), true);
    return;
  }
  auto animation = std::make_shared<detail::RunningAnimation>();
  animation->key = detail::viewAnimationKey(property);
  animation->property = property;
  animation->from = before;
  animation->to = after;
  animation->begin = dispatch::now() + dispatch::fromSeconds(context->delay);
  // At least one nanosecond, so that a pass has a length even when a tiny duration rounds to zero.
  animation->pass = std::max(dispatch::Nanoseconds{1}, dispatch::fromSeconds(context->duration));
  animation->passes = 1;
  animation->end = animation->begin + animation->pass;
  animation->timing = context->timing;
  // The view already holds the new value, so during a delay the old one has to be shown until the
  // animation begins.
  animation->fillsBackwards = true;
  animation->isViewAnimation = true;
  animation->group = context->group;
  // Raised before attach, which lowers it again if this replaces an animation of the same group:
  // the count then goes 1, 2, 1 and does not touch 0 in between.
  ++context->group->pending;
  detail::AnimationAccess::attach(*this, std::move(animation));
}

void View::addAnimation(const BasicAnimation& request, const std::string& key) {
  // The presentation functions take the value out by the property's type, and std::get throws on
  // another one, so a misfit is refused here.
  if (!valueFits(request.property, request.fromValue) || !valueFits(request.property, request.toValue)) {
    fnd::log("ui: an animation's values do not fit its property; not added");
    return;
  }
  auto animation = std::make_shared<detail::RunningAnimation>();
  animation->key = key;
  animation->property = request.property;
  animation->from = request.fromValue;
  animation->to = request.toValue;
  const double duration = request.duration > 0 && std::isfinite(request.duration) ? request.duration : 0.25;
  animation->begin = dispatch::now();
  animation->pass = std::max(dispatch::Nanoseconds{1}, dispatch::fromSeconds(duration));
  const double repeats = request.repeatCount > 0 ? request.repeatCount : 1;  // NaN too
  // Three repeats that also run backwards are 6 passes; at 0.5 seconds each they end after 3
  // seconds.
  animation->passes = repeats * (request.autoreverses ? 2 : 1);
  animation->end = animation->begin + dispatch::fromSeconds(duration * animation->passes);
  animation->timing = request.timingFunction;
  animation->autoreverses = request.autoreverses;
  animation->removedOnCompletion = request.removedOnCompletion;
  animation->didStop = request.didStop;
  detail::AnimationAccess::attach(*this, std::move(animation));
  sceneChanged();
}

void View::removeAnimation(const std::string& key) {
  // Animations without a key do not replace each other and cannot be named here;
  // removeAllAnimations takes them off.
  if (key.empty()) return;
  sceneChanged();
  detail::AnimationAccess::detach(*this, key, false);
}

void View::removeAllAnimations() {
  sceneChanged();
  // Taken out of the view first, so that whatever ending them sets off finds an empty list and can
  // add to it.
  auto removed = std::move(animations_);
  animations_.clear();
  for (auto& animation : removed) detail::noteAnimationEnded(*animation, false, true);
}

std::vector<std::string> View::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& animation : animations_) keys.push_back(animation->key);
  return keys;
}

namespace detail {

void AnimationAccess::attach(View& view, std::shared_ptr<RunningAnimation> animation) {
  std::shared_ptr<RunningAnimation> replaced;
  if (!animation->key.empty()) {
    auto it = std::find_if(view.animations_.begin(), view.animations_.end(),
                           [&](const auto& a) { return a->key == animation->key; });
    if (it != view.animations_.end()) {
      replaced = *it;
      view.animations_.erase(it);
    }
  }
  view.animations_.push_back(animation);
  noteAnimationStarted();
  // The timer holds the animation but not the view, so a long animation does not keep a removed
  // view alive, and it still ends as completed when the view is gone.
  std::weak_ptr<View> weakView = view.sharedView();
  const dispatch::Nanoseconds untilEnd = animation->end - dispatch::now();
  animation->endTimer = dispatch::Timer::schedule(dispatch::mainQueue(), dispatch::toSeconds(untilEnd), 0,
                                                  [animation, weakView] {
                                                    if (auto owner = weakView.lock()) {
                                                      reachEnd(*owner, animation);
                                                    } else {
                                                      noteAnimationEnded(*animation, true, false);
                                                    }
                                                  });
  if (replaced) {
    // A change made twice in one animate() call is one change to that call.
    if (replaced->group && replaced->group == animation->group) {
      --replaced->group->pending;
      // The count was lowered just above; without its group the replaced animation cannot be
      // counted off a second time when it is noted as ended.
      replaced->group.reset();
    }
    noteAnimationEnded(*replaced, false, true);
  }
}

void AnimationAccess::detach(View& view, const std::string& key, bool viewAnimationsOnly) {
  auto it = std::find_if(view.animations_.begin(), view.animations_.end(), [&](const auto& a) {
    // With viewAnimationsOnly, an animation from addAnimation that happens to have the same key is
    // left alone.
    return a->key == key && (!viewAnimationsOnly || a->isViewAnimation);
  });
  if (it == view.animations_.end()) return;
  std::shared_ptr<RunningAnimation> removed = *it;
  view.animations_.erase(it);
  noteAnimationEnded(*removed, false, true);
}

void AnimationAccess::reachEnd(View& view, const std::shared_ptr<RunningAnimation>& animation) {
  auto it = std::find(view.animations_.begin(), view.animations_.end(), animation);
  if (it != view.animations_.end()) {
    // The last frame drawn may have come before the end, however late: the
    // final values make a frame of their own.
    sceneChanged();
    if (animation->removedOnCompletion) {
      view.animations_.erase(it);
    } else {
      // Kept in the list, where presentationValue goes on asking it for a value until it is
      // replaced or removed.
      animation->reachedEnd = true;
    }
  }
  noteAnimationEnded(*animation, true, false);
}

}  // namespace detail
void setOriginY(View& view, double y) {
  gfx::Rect frame = view.frame();
  frame.origin.y = y;
  // Goes through setFrame, so inside an animation the move is animated like any other.
  view.setFrame(frame);
}

}  // namespace ui
