/*
 * Loads a controller's root view on demand, steps it through its appearance states, and links
 * controllers as parent and child or as presenter and presented. Ownership runs one way: a parent
 * holds its children and a presenter holds what it presents, while the links back are weak. A
 * presentation puts the other controller's view straight into the window, and the flags set around
 * that step decide when the appearance callbacks fire. The links are built from weak_from_this, so
 * a controller has to be owned by a shared_ptr before it takes part in them.
 */
#include "platform/ui/view_controller.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace ui {
namespace {

std::shared_ptr<View> screenSizedView() {
  auto view = std::make_shared<View>(gfx::Rect{{0, 0}, mainScreen().size});
  view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  return view;
}

}  // namespace

ViewController::ViewController() = default;
ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
  // While loadView runs, loading_ makes a nested view() return null instead of recursing. It is
  // cleared before viewDidLoad, which can therefore call view() freely.
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) {
      fnd::log("ui: loadView made no view; a plain view stands in");
      setView(screenSizedView());
    }
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(const std::shared_ptr<View>& view) {
  if (view_ == view) return;
  // The old view's back link is cleared only if it still names this controller; another controller
  // may have taken the view since.
  if (view_ && view_->viewController_.lock().get() == this) view_->viewController_.reset();
  view_ = view;
  if (view_) view_->viewController_ = std::static_pointer_cast<ViewController>(weak_from_this().lock());
}

void ViewController::loadView() { setView(screenSizedView()); }

// The state changes before the callback, so a nested call for the same direction returns at once.
// Turning back midway is allowed: Appearing can go straight to Disappearing.
void ViewController::beginAppearance(bool appearing) {
  if (appearing) {
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
    appearance_ = Appearance::Appearing;
    viewWillAppear(appearanceAnimated_);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(appearanceAnimated_);
  }
}

void ViewController::endAppearance(bool appearing) {
  if (appearing) {
    // During an animated presentation deferDidAppear_ holds the state at Appearing, so
    // viewDidAppear waits for the animation's completion.
    if (appearance_ != Appearance::Appearing || deferDidAppear_) return;
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else {
    if (appearance_ != Appearance::Disappearing) return;
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  }
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this || child->parent_.lock().get() == this) return;
  auto self = std::static_pointer_cast<ViewController>(weak_from_this().lock());
  // Leaving the old parent comes first, so a moved child hears a full move to null before the move
  // to this controller.
  child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = self;
  child->didMoveToParentViewController(this);
}

void ViewController::removeFromParentViewController() {
  std::shared_ptr<ViewController> parent = parent_.lock();
  if (!parent) return;
  // Erasing from children_ may drop the last other reference to this controller; self keeps it
  // alive for the lines after.
  auto self = std::static_pointer_cast<ViewController>(weak_from_this().lock());
  willMoveToParentViewController(nullptr);
  std::erase(parent->children_, self);
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
  if (!controller) {
    fnd::log("ui: nothing to present");
    return;
  }
  if (presented_) {
    fnd::log("ui: a controller presents one controller at a time");
    return;
  }
  if (controller.get() == this || controller->presenting_.lock()) {
    fnd::log("ui: that controller is presented already");
    return;
  }
  Window* window = view_ ? view_->window() : nullptr;
  if (!window) {
    fnd::log("ui: a controller whose view is in no window cannot present");
    return;
  }
  auto self = std::static_pointer_cast<ViewController>(weak_from_this().lock());
  if (!self) {
    fnd::log("ui: a controller that is not owned by a shared_ptr cannot present");
    return;
  }
  // Both links are set before view() may load the view, so viewDidLoad can already see who
  // presents it.
  presented_ = controller;
  controller->presenting_ = self;

  std::shared_ptr<View> presentedView = controller->view();
  const gfx::Rect place = window->bounds();
  gfx::Rect start = place;
  // The slide starts one window height down: in a window 800 high, y goes from 800 to 0.
  if (animated) start.origin.y += place.height();
  presentedView->setFrame(start);
  presentedView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  controller->appearanceAnimated_ = animated;
  controller->deferDidAppear_ = animated;  // it has appeared once it is in place
  window->addSubview(presentedView);
  if (!animated) {
    if (completion) completion();
    return;
  }
  animate(
      kPresentationDuration, 0, AnimationCurve::EaseInOut, [&] { presentedView->setFrame(place); },
      [controller, completion = std::move(completion)](bool) {
        // The flag must be cleared first, or endAppearance would return without calling
        // viewDidAppear. If a dismissal has already begun, the state is no longer Appearing and
        // the call does nothing.
        controller->deferDidAppear_ = false;
        controller->endAppearance(true);
        controller->appearanceAnimated_ = false;
        if (completion) completion();
      });
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  if (!presented_) {
    if (auto presenting = presenting_.lock()) presenting->dismissViewController(animated, std::move(completion));
    return;
  }
  if (dismissing_) return;  // already on its way out
  dismissing_ = true;
  auto self = std::static_pointer_cast<ViewController>(weak_from_this().lock());
  std::shared_ptr<ViewController> controller = presented_;
  std::shared_ptr<View> presentedView = controller->view();
  // The captured pointers keep both controllers and the view alive until the slide ends. The links
  // are cleared before the completion runs, so it can present another controller.
  auto finish = [self, controller, presentedView, completion = std::move(completion)] {
    presentedView->removeFromSuperview();
    controller->appearanceAnimated_ = false;
    controller->presenting_.reset();
    self->presented_.reset();
    self->dismissing_ = false;
    if (completion) completion();
  };
  std::shared_ptr<View> container = presentedView->superview();
  if (!animated || !container) {
    finish();
    return;
  }
  controller->appearanceAnimated_ = true;
  // Called before the slide so that viewWillDisappear precedes it. A further
  // beginAppearance(false) when the view leaves the window finds Disappearing and returns.
  controller->beginAppearance(false);
  gfx::Rect gone = presentedView->frame();
  gone.origin.y += container->bounds().height();
  animate(
      kPresentationDuration, 0, AnimationCurve::EaseInOut, [&] { presentedView->setFrame(gone); },
      [finish = std::move(finish)](bool) { finish(); });
}

// Reads view_ directly, so walking the responder chain doesn't load a view.
std::shared_ptr<Responder> ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

}  // namespace ui
