#pragma once
// ui::ViewController: the owner of a view subtree (its root view), with lazy
// loading, appearance callbacks, child controllers and modal presentation.
//
// Loading: view() loads the view on first use: loadView() (which must call
// setView; the default makes a plain view of the main screen's size with
// flexible width and height), then viewDidLoad().
//
// Appearance: the controller is told when its root view enters or leaves a
// window: viewWillAppear just before the view enters the window's tree,
// viewDidAppear just after; viewWillDisappear / viewDidDisappear likewise
// when it leaves. A controller whose view is inside another controller's
// view hears after the outer one (top down). Each call comes once per
// change: moving a view within one window tells nothing. The `animated`
// argument is false for tree moves and the presentation's flag for modal
// presentation.
//
// Children: addChildViewController / removeFromParentViewController keep the
// parent-child links (the parent holds its children; a child's parent is a
// weak reference) and call willMove/didMoveToParentViewController around the
// change. Placing the child's view is the parent's business.
//
// Modal presentation: presentViewController puts the controller's view on
// top of the presenting controller's window, filling it (sliding up from the
// bottom over 0.3 s when animated), and runs the completion when it is in
// place; dismissViewController slides it down and removes it. A controller
// presents one controller at a time.
//
// Responder chain: the controller is the next responder of its root view; its
// own next responder is the root view's superview.
//
// Controllers are made with std::make_shared. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/responder.h"

namespace ui {

class View;

class ViewController : public Responder {
 public:
  ViewController();
  ~ViewController() override;

  // Loads the view when needed.
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  // Makes `view` the root view (the previous one is released from the
  // controller, not removed from its superview).
  void setView(const std::shared_ptr<View>& view);

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  // True between viewDidAppear and viewWillDisappear.
  bool isAppeared() const { return appearance_ == Appearance::Appeared; }

  // A child that has another parent is moved.
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  virtual void willMoveToParentViewController(ViewController* parent) { (void)parent; }
  virtual void didMoveToParentViewController(ViewController* parent) { (void)parent; }

  // Refused with a log line (completion not run) when nothing is given, when
  // this controller already presents one, when `controller` is already
  // presented, or when this controller's view is in no window.
  void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion = {});
  // Dismisses the controller this one presents; a presented controller
  // asked to dismiss dismisses itself. Nothing presented: nothing happens.
  void dismissViewController(bool animated, std::function<void()> completion = {});
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }

  std::shared_ptr<Responder> nextResponder() const override;

  static constexpr double kPresentationDuration = 0.3;

 private:
  friend class View;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  void beginAppearance(bool appearing);
  void endAppearance(bool appearing);

  std::shared_ptr<View> view_;
  bool loading_ = false;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
  bool deferDidAppear_ = false;  // an animated presentation is under way
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  bool dismissing_ = false;
};

}  // namespace ui
