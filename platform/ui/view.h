#pragma once
// ui::View: a rectangle of the screen in a tree of views.
//
// Ownership: a view owns its subviews (std::shared_ptr); its superview is a
// weak reference. Views are made with std::make_shared (a view that is not
// owned by a shared_ptr cannot take part in the tree).
//
// Geometry: every view has its own coordinate space, its BOUNDS: the rectangle
// bounds() of that space that the view shows (the origin is the scroll
// offset: subviews move by minus the origin). The view stands in its
// superview's space with its CENTER at center() and its TRANSFORM applied
// about the center. frame() is derived: the rectangle of the superview's space
// the view covers (with a transform, the bounding box of the turned bounds).
// Setting the frame sets the center and the bounds' size. Coordinates are in
// points, origin top left, y down.
//
// Layer properties (corner radius, border, shadow, clipping) belong to the
// view itself: there is no separate layer object.
//
// Content: a view that overrides draw() draws with the 2D layer
// (gfx::BitmapContext) into a cached bitmap, contents(), at
// contentScaleFactor() pixels per point. The bitmap is redrawn by
// displayIfNeeded() only when the view was marked with setNeedsDisplay() or
// its size changed, or in part where it was marked with
// setNeedsDisplayInRect() (the rest of the bitmap kept as it was); each
// redraw bumps contentsGeneration(), so a compositor uploads only what
// changed. A view that does not override draw() has no
// bitmap of its own (an override must not call View::draw: that is how a
// view without content is told apart). Background colour, corner radius,
// border and shadow are not in the bitmap: the compositor draws them from the
// view's presentation values.
//
// Drawing the tree (the compositor's recipe): after the window's
// layoutAndDisplayIfNeeded(), walk from the window back to front, skipping
// hidden subtrees. A view's own space maps to the screen by
// presentationTransformToScreen() and its opacity is
// presentationAlphaToScreen(). In that space the view's rectangle is
// presentationBounds(): draw the shadow (when shadowOpacity() > 0), the
// presentation background colour rounded by cornerRadius(), then contents()
// stretched over the rectangle, then the subviews (cut to the rectangle when
// clipsToBounds()), then the border, inside the rectangle.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/graphics/transform.h"
#include "platform/ui/animation.h"
#include "platform/ui/responder.h"

namespace gfx {
class BitmapContext;
}

namespace ui {

class Window;
class ViewController;
class GestureRecognizer;

namespace detail {
struct RunningAnimation;
struct AnimationAccess;
}  // namespace detail

// How a view follows its superview when the superview's bounds change size:
// the flexible parts of each axis share the change in proportion to their
// current sizes (equally when those add up to 0); the fixed parts keep their
// size.
using AutoresizingMask = unsigned;
namespace Autoresizing {
inline constexpr AutoresizingMask None = 0;
inline constexpr AutoresizingMask FlexibleLeftMargin = 1;
inline constexpr AutoresizingMask FlexibleWidth = 2;
inline constexpr AutoresizingMask FlexibleRightMargin = 4;
inline constexpr AutoresizingMask FlexibleTopMargin = 8;
inline constexpr AutoresizingMask FlexibleHeight = 16;
inline constexpr AutoresizingMask FlexibleBottomMargin = 32;
}  // namespace Autoresizing

// Changes whenever something that is drawn may have changed (the tree,
// geometry, appearance, content, animations). A host that finds it unchanged
// since its last frame, and no animation running (runningAnimationCount()),
// need not draw a new frame.
uint64_t sceneRevision();
// Runs `observer` at each change of the scene (each move of sceneRevision),
// until it is removed by its key: for a host that sleeps while nothing
// changes. It runs inside the change, so it must not change the scene.
void addSceneObserver(const void* key, std::function<void()> observer);
void removeSceneObserver(const void* key);

class View : public Responder {
 public:
  View();
  explicit View(const gfx::Rect& frame);
  ~View() override;

  // ---- The tree
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // Back to front.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window at the root of this view's tree, or nullptr. Valid while the
  // tree holds the window.
  Window* window() const;
  // True for the view itself and for every view below it.
  bool isDescendantOf(const View* view) const;

  // Adding a view that already has a superview moves it (adding it to its own
  // superview again brings it to the front). A view cannot be added to itself
  // or below itself: that is refused with a log line.
  void addSubview(const std::shared_ptr<View>& view);
  // `index` is clamped to 0..subviews().size().
  void insertSubviewAt(const std::shared_ptr<View>& view, size_t index);
  // A sibling that is not a subview of this view: the view is added on top
  // (logged).
  void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
  void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
  // Nothing happens for a view that is not a subview.
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();

  // Hooks for subclasses, run on every change of the tree (the window ones
  // for each view of a moved subtree, top down).
  virtual void willMoveToSuperview(View* newSuperview);
  virtual void didMoveToSuperview();
  virtual void willMoveToWindow(Window* newWindow);
  virtual void didMoveToWindow();
  virtual void didAddSubview(View* subview);
  virtual void willRemoveSubview(View* subview);

  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view or the first view below it (depth first, back to front) with
  // the tag.
  std::shared_ptr<View> viewWithTag(int tag);

  // The controller whose root view this is, if any.
  std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }

  // ---- Geometry (model values)
  gfx::Rect frame() const;
  // With a transform other than the identity the frame's size is taken as the
  // bounds' size.
  void setFrame(const gfx::Rect& frame);
  gfx::Rect bounds() const { return bounds_; }
  void setBounds(const gfx::Rect& bounds);
  gfx::Point center() const { return center_; }
  void setCenter(gfx::Point center);
  const gfx::AffineTransform& transform() const { return transform_; }
  void setTransform(const gfx::AffineTransform& transform);

  AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
  // Whether subviews follow this view's size changes (on by default).
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

  // ---- Conversion between views (model values, through transforms).
  // A null view means the window's coordinates. Views of different trees meet
  // in their windows' coordinates.
  gfx::Point convertPointToView(gfx::Point point, const View* view) const;
  gfx::Point convertPointFromView(gfx::Point point, const View* view) const;
  // The bounding box of the converted rectangle.
  gfx::Rect convertRectToView(const gfx::Rect& rect, const View* view) const;
  gfx::Rect convertRectFromView(const gfx::Rect& rect, const View* view) const;

  // This view's space -> its superview's space.
  gfx::AffineTransform transformToSuperview() const;
  // This view's space -> the root view's space (the window's coordinates).
  gfx::AffineTransform transformToWindow() const;

  // ---- Appearance
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);  // clamped to 0..1
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // Clear (no background) by default.
  gfx::Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const gfx::Color& color);
  // A hint for the compositor: the view fills its bounds with opaque pixels.
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque);
  // Subviews (and the content) are cut to the bounds (with the corner
  // radius); off by default.
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  gfx::Color borderColor() const { return borderColor_; }  // opaque black by default
  void setBorderColor(const gfx::Color& color);
  // The shadow is drawn when its opacity is above 0 (0 by default): the
  // shape of the view's background (or content), moved by the offset (points,
  // +y down; (0, -3) by default) and blurred by the radius (3 by default).
  gfx::Color shadowColor() const { return shadowColor_; }  // opaque black by default
  void setShadowColor(const gfx::Color& color);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity);
  gfx::Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(gfx::Size offset);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius);

  // ---- Layout
  // Marks the view; layoutIfNeeded() then runs layoutSubviews() once. A change
  // of the bounds' size marks the view.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (when marked) and then every view below it (when
  // marked), top down.
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  // The size that suits the view within `size`: by default its current size.
  virtual gfx::Size sizeThatFits(gfx::Size size) const;
  // Resizes the bounds to sizeThatFits(current size).
  void sizeToFit();

  // ---- Content
  // Marks the whole bitmap to be drawn again.
  void setNeedsDisplay();
  // Marks a part of it, a rectangle of the bounds: the next redraw draws
  // that part again (grown to whole pixels) and keeps the rest of the
  // bitmap as it is. Parts marked before a redraw add up to the box around
  // them. The whole is drawn instead when there is no bitmap to keep yet, or
  // the view's size, scale or bounds' origin changed since it was drawn.
  // What is drawn within a part comes out as drawn whole only where the cut
  // changes nothing: a shadow or blur that reaches across its edge does not,
  // nor quite does an antialiased outline it cuts (cairo samples the rows
  // where a cut edge starts otherwise). A view that must match to the byte
  // marks parts no such drawing crosses.
  void setNeedsDisplayInRect(const gfx::Rect& rect);
  bool needsDisplay() const { return needsDisplay_; }
  // Redraws the bitmap when the view is marked (this view only).
  void displayIfNeeded();
  // Draws the content. The context is the whole bitmap, scaled so that one
  // unit is one point, with the bounds' origin at its top-left corner.
  // `rect` is the part to draw: the bounds, with the context transparent;
  // or, on a redraw of a part, that part, which the context is cut to and
  // which starts transparent while the rest holds the last drawing. What
  // lies wholly outside `rect` need not be drawn.
  virtual void draw(gfx::BitmapContext& context, const gfx::Rect& rect);
  // The cached bitmap: native premultiplied pixels (cairo's B, G, R, A bytes on
  // this little-endian machine) at contentScaleFactor() pixels per point, its
  // first row the top of the bounds, meant to be stretched over the bounds.
  // nullptr when the view has nothing to show.
  const std::shared_ptr<const gfx::Image>& contents() const { return contents_; }
  // Shows an image as the content without drawing (an image view, say). A
  // view that draws replaces it at its next redraw.
  void setContents(std::shared_ptr<const gfx::Image> image);
  // Bumped each time contents() changes.
  uint64_t contentsGeneration() const { return contentsGeneration_; }
  // The main screen's scale unless set.
  double contentScaleFactor() const;
  void setContentScaleFactor(double scale);

  // ---- Touches
  // Whether the view and its subviews can receive touches (on by default).
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  // The deepest view under `point` (in this view's coordinates) that takes
  // touches: none when this view is hidden, has an alpha below 0.01, has
  // interaction off, or the point is outside pointInside(); otherwise the
  // subviews are asked front to back, then this view answers. `event` may be
  // null.
  virtual std::shared_ptr<View> hitTest(gfx::Point point, const Event* event);
  // By default: inside the bounds (left and top edges in, right and bottom
  // edges out).
  virtual bool pointInside(gfx::Point point, const Event* event) const;

  // Off by default: the view hears only the first finger that lands on it
  // while that finger is down; further fingers on it are not handed to the
  // view (nor to the chain above it), though its gesture recognizers and
  // those of its ancestors see every finger. On: the view hears them all.
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

  // ---- Keys: the window's focused view hears them first.
  // Whether the view takes the focus (off by default).
  virtual bool canBecomeFirstResponder() const { return false; }
  // Makes the view its window's focused view (the previous one resigns).
  // False when it cannot take the focus or is in no window.
  bool becomeFirstResponder();
  // Gives up the focus, when the view has it.
  void resignFirstResponder();
  bool isFirstResponder() const;
  // Hooks, called after the change.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
  // A key that no focused view took (Return, Escape), offered to the
  // controls of this view's tree, front to back: the first that owns it
  // (a button that has it as its key) acts, and the search ends. Views that
  // take no touches (hidden, nearly transparent, interaction off) are passed
  // over with their subviews. True when something took the key.
  virtual bool performKeyEquivalent(Key key);

  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  // The controller when this is its root view, else the superview.
  std::shared_ptr<Responder> nextResponder() const override;

  // ---- Animation (see animation.h)
  // Presentation values: what is on screen now, which the compositor draws.
  gfx::Point presentationCenter() const;
  gfx::Rect presentationBounds() const;
  gfx::AffineTransform presentationTransform() const;
  double presentationAlpha() const;
  gfx::Color presentationBackgroundColor() const;
  gfx::Rect presentationFrame() const;
  gfx::AffineTransform presentationTransformToSuperview() const;
  // This view's space -> the screen, through every ancestor, the root view's
  // own frame included (for a window filling the screen, the same as the
  // window's coordinates).
  gfx::AffineTransform presentationTransformToScreen() const;
  // The product of the presentation alphas of this view and its ancestors.
  double presentationAlphaToScreen() const;

  // Adds a layer animation. A key names it, so that it can be removed, and
  // replaces an animation of the same key; an empty key makes it anonymous.
  // An animation whose values do not fit its property is refused (logged).
  // The keys "position", "bounds", "transform", "opacity" and
  // "backgroundColor" are those of view animations.
  void addAnimation(const BasicAnimation& animation, const std::string& key = {});
  void removeAnimation(const std::string& key);
  // View animations included.
  void removeAllAnimations();
  // The keys of the animations present (anonymous ones as "").
  std::vector<std::string> animationKeys() const;
  bool hasAnimations() const { return !animations_.empty(); }

 protected:
  // This view as a shared_ptr (empty when it is not owned by one).
  std::shared_ptr<View> sharedView() const;

  // Marks the view for the next displayIfNeeded() without marking any part
  // of its bitmap: for a view that learns what it must draw again only once
  // laid out, which it marks in willDisplay().
  void setNeedsDisplayCheck();
  // Runs in displayIfNeeded() while the view is marked, before it is drawn:
  // the place to mark (setNeedsDisplayInRect, setNeedsDisplay) what a change
  // seen only now alters. Marking nothing there draws nothing.
  virtual void willDisplay() {}
  // The box around the parts marked so far (empty for none; all may be
  // marked besides).
  const gfx::Rect& markedPart() const { return dirty_; }
  // The rectangle grown to the whole pixels of the bitmap it touches, at the
  // view's scale: what a redraw of it as a part draws.
  gfx::Rect wholePixelsAround(const gfx::Rect& rect) const;

 private:
  friend class ViewController;
  friend struct detail::AnimationAccess;

  void insertSubviewInternal(const std::shared_ptr<View>& view, size_t index);
  void notifyWillMoveToWindow(Window* newWindow);
  void notifyDidMoveToWindow(Window* oldWindow, Window* newWindow);
  void boundsSizeChanged(gfx::Size oldSize);
  void resizeWithOldSuperviewSize(gfx::Size oldSize, gfx::Size newSize);
  gfx::AffineTransform mappingToSuperview(gfx::Point center, const gfx::Rect& bounds,
                                          const gfx::AffineTransform& transform) const;
  // Sets the model value and starts (or drops) the property's view animation.
  void changeProperty(AnimatableProperty property, const AnimationValue& before, const AnimationValue& after);
  // Draws the part of the kept bitmap again, over a copy of it.
  void displayPart(const gfx::Rect& part, double scale);
  // Shows a bitmap draw() made at that scale.
  void keepDrawing(std::shared_ptr<const gfx::Image> image, double scale);
  AnimationValue presentationValue(AnimatableProperty property, AnimationValue model) const;

  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<ViewController> viewController_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;

  gfx::Point center_;
  gfx::Rect bounds_;
  gfx::AffineTransform transform_;
  AutoresizingMask autoresizingMask_ = Autoresizing::None;
  bool autoresizesSubviews_ = true;

  double alpha_ = 1;
  bool hidden_ = false;
  gfx::Color backgroundColor_ = gfx::Color::clear();
  bool opaque_ = true;
  bool clipsToBounds_ = false;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  gfx::Color borderColor_ = {0, 0, 0, 1};
  gfx::Color shadowColor_ = {0, 0, 0, 1};
  double shadowOpacity_ = 0;
  gfx::Size shadowOffset_ = {0, -3};
  double shadowRadius_ = 3;
  int tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;

  bool needsLayout_ = true;
  // Marked for displayIfNeeded(): all of the bitmap (displayAll_), or the
  // part dirty_ (which may be empty: nothing known to draw yet).
  bool needsDisplay_ = true;
  bool displayAll_ = true;
  gfx::Rect dirty_;
  enum class ContentKind { Unknown, None, Drawn };
  ContentKind contentKind_ = ContentKind::Unknown;
  bool baseDrawReached_ = false;
  std::shared_ptr<const gfx::Image> contents_;
  uint64_t contentsGeneration_ = 0;
  double contentScale_ = 0;  // 0: the main screen's
  // What contents_ was drawn at, when draw() drew it (not setContents): a
  // part can be drawn over it only while these hold.
  bool contentsDrawn_ = false;
  double drawnScale_ = 0;
  gfx::Point drawnOrigin_;

  std::vector<std::shared_ptr<detail::RunningAnimation>> animations_;
};

// Moves the view up or down to that top edge, its x and size kept.
void setOriginY(View& view, double y);

}  // namespace ui
