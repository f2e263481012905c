/*
 * Takes raw touches, keys and text for one window and passes them to its views. A batch of touch
 * changes first updates the stored touches, then goes out phase by phase, to gesture recognizers
 * before views, and only then are finished touches forgotten. Keys and text go to the focused
 * view; a key with no focused view goes to the window itself. State kept between calls links later
 * input to earlier input: the last tap for multi-taps, the held key for repeats.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/clock.h"
#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/gesture.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_editing.h"
#include "platform/ui/utf8.h"
#include "platform/ui/view_controller.h"

namespace ui {
namespace {

double touchDistance(gfx::Point a, gfx::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A hidden view hides its whole subtree. The child list is copied, so drawing code that changes
// the subviews does not disturb the loop.
void displayTree(View& view) {
  if (view.isHidden()) return;
  view.displayIfNeeded();
  const auto children = view.subviews();
  for (const auto& child : children) displayTree(*child);
}

}  // namespace

Window::Window() : Window(gfx::Rect{{0, 0}, mainScreen().size}) {}

Window::Window(const gfx::Rect& frame) : View(frame) {
  // As on the platform: a window shows once it is made key and visible.
  setHidden(true);
}

Window::~Window() = default;

void Window::setRootViewController(const std::shared_ptr<ViewController>& controller) {
  if (controller == rootViewController_) return;
  // The isViewLoaded check avoids loading the old controller's view just to remove it.
  if (rootViewController_ && rootViewController_->isViewLoaded()) {
    std::shared_ptr<View> old = rootViewController_->view();
    if (old->superview().get() == this) old->removeFromSuperview();
  }
  rootViewController_ = controller;
  if (!controller) return;
  std::shared_ptr<View> view = controller->view();
  view->setFrame(bounds());
  view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  // Index 0 places the root view before any subviews the window already has, such as a presented
  // controller's view.
  insertSubviewAt(view, 0);
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  Application::shared().setKeyWindow(std::static_pointer_cast<Window>(sharedView()));
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

std::shared_ptr<Responder> Window::nextResponder() const { return Application::shared().shared_from_this(); }

void Window::beginTouch(const TouchInput& input, double now, TouchSet& began) {
  if (touches_.count(input.finger)) {
    fnd::logf("ui: finger %d is already down; its second touch is ignored", input.finger);
    return;
  }
  auto touch = std::make_shared<Touch>(input.finger, input.location, now);
  // The new touch must begin soon enough after the last tap ended, and close enough to it. If that
  // tap had count 1, this one gets 2.
  if (now - lastTapTime_ <= kMultiTapInterval && touchDistance(input.location, lastTapLocation_) <= kMultiTapDistance) {
    touch->tapCount_ = lastTapCount_ + 1;
  }
  std::shared_ptr<View> hit = hitTest(input.location, nullptr);
  touch->view_ = hit;
  // Recognizers are gathered once, when the finger lands, from the hit view outwards through its
  // superviews. One enabled later does not join this touch here.
  for (std::shared_ptr<View> v = hit; v; v = v->superview()) {
    for (const auto& recognizer : v->gestureRecognizers()) {
      if (recognizer->isEnabled()) touch->recognizers_.push_back(recognizer);
    }
  }
  touches_[input.finger] = touch;
  began.push_back(std::move(touch));
}

void Window::handleTouches(const std::vector<TouchInput>& changes) {
  // Handlers run below may drop the last outside reference to the window.
  std::shared_ptr<View> keep = sharedView();
  const double now = dispatch::nowSeconds();
  // Resetting the phases lets each one show what has happened to its finger within this batch
  // alone.
  for (auto& entry : touches_) entry.second->phase_ = TouchPhase::Stationary;

  TouchSet began, moved, ended, cancelled;
  for (const TouchInput& change : changes) {
    if (change.phase == TouchPhase::Began) {
      beginTouch(change, now, began);
      continue;
    }
    if (change.phase == TouchPhase::Stationary) continue;
    auto it = touches_.find(change.finger);
    // A finger that began, ended or was cancelled in this batch takes no more changes from it. A
    // Began followed by a Moved for the same finger keeps the first location.
    if (it == touches_.end() || it->second->phase_ == TouchPhase::Began ||
        it->second->phase_ == TouchPhase::Ended || it->second->phase_ == TouchPhase::Cancelled) {
      fnd::logf("ui: finger %d is not down; its change is ignored", change.finger);
      continue;
    }
    Touch& touch = *it->second;
    touch.previous_ = touch.location_;
    touch.location_ = change.location;
    touch.timestamp_ = now;
    // Several moves in one batch list the touch once. With x going 10, 12, 15, the location ends
    // at 15 and the previous one at 12.
    const bool movedBefore = touch.phase_ == TouchPhase::Moved;
    touch.phase_ = change.phase;
    if (change.phase == TouchPhase::Moved) {
      if (!movedBefore) moved.push_back(it->second);
    } else {
      // A finger that moves and then lifts in one batch is reported as ended only, at its final
      // location.
      std::erase(moved, it->second);
      (change.phase == TouchPhase::Ended ? ended : cancelled).push_back(it->second);
    }
  }

  // The event carries every finger still stored, including stationary ones and those ending now.
  TouchSet all;
  for (const auto& entry : touches_) all.push_back(entry.second);
  const Event event(now, all);
  deliver(TouchPhase::Began, began, event);
  deliver(TouchPhase::Moved, moved, event);
  deliver(TouchPhase::Ended, ended, event);
  deliver(TouchPhase::Cancelled, cancelled, event);

  for (const auto& touch : ended) {
    // Only the start and end points are compared, so a finger that wanders and comes back still
    // counts as a tap. Cancelled touches leave the last tap as it was.
    if (touchDistance(touch->location_, touch->start_) <= kMultiTapDistance) {
      lastTapTime_ = now;
      lastTapLocation_ = touch->location_;
      lastTapCount_ = touch->tapCount_;
    } else {
      lastTapTime_ = -1e9;  // a drag is no tap
    }
  }
  // Erased only after delivery, so a finger lifting in this batch still occupies its view when
  // Began goes out. A second finger landing in the same batch on a view without multiple touch is
  // therefore not delivered.
  for (const auto& touch : ended) touches_.erase(touch->finger_);
  for (const auto& touch : cancelled) touches_.erase(touch->finger_);
}

void Window::deliver(TouchPhase phase, const TouchSet& touches, const Event& event) {
  if (touches.empty()) return;

  // Recognizers first, each with its own share of the touches.
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  for (const auto& touch : touches) {
    for (const auto& recognizer : touch->recognizers_) {
      if (std::find(recognizers.begin(), recognizers.end(), recognizer) == recognizers.end()) {
        recognizers.push_back(recognizer);
      }
    }
  }
  for (const auto& recognizer : recognizers) {
    TouchSet share;
    for (const auto& touch : touches) {
      const auto& list = touch->recognizers_;
      if (std::find(list.begin(), list.end(), recognizer) != list.end()) share.push_back(touch);
    }
    recognizer->deliver(phase, share, event);
  }

  // Then the views, each once with its own touches, in the order the
  // touches came.
  std::vector<std::pair<std::shared_ptr<View>, TouchSet>> groups;
  for (const auto& touch : touches) {
    // Checked after the recognizers have run, so a touch they cancel for its view is withheld in
    // this same pass.
    if (touch->cancelledForView_) continue;
    std::shared_ptr<View> view = touch->view();
    if (!view) continue;
    if (phase == TouchPhase::Began) {
      // A view without multiple touch hears only the first of its fingers.
      if (!view->isMultipleTouchEnabled() && viewHoldsDeliveredTouch(*view, *touch)) continue;
      // Marks the touch for its later phases: a view that was not given the start of a touch gets
      // none of the rest. It also makes a second finger in this same loop see the view as taken.
      touch->deliveredToView_ = true;
    } else if (!touch->deliveredToView_) {
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == view; });
    if (group == groups.end()) {
      groups.emplace_back(view, TouchSet{touch});
    } else {
      group->second.push_back(touch);
    }
  }
  // Groups are complete before the first handler runs, and they hold the views, so a handler that
  // removes a view does not upset the loop.
  for (const auto& [view, share] : groups) {
    switch (phase) {
      case TouchPhase::Began: view->touchesBegan(share, event); break;
      case TouchPhase::Moved: view->touchesMoved(share, event); break;
      case TouchPhase::Ended: view->touchesEnded(share, event); break;
      case TouchPhase::Cancelled: view->touchesCancelled(share, event); break;
      case TouchPhase::Stationary: break;
    }
  }
}

bool Window::viewHoldsDeliveredTouch(const View& view, const Touch& except) const {
  for (const auto& [finger, touch] : touches_) {
    if (touch.get() != &except && touch->deliveredToView_ && !touch->cancelledForView_ &&
        touch->view().get() == &view) {
      return true;
    }
  }
  return false;
}

void Window::cancelAllTouches() {
  // The changes are collected first because handleTouches erases from touches_. Going through it
  // gives recognizers and views their usual cancel calls.
  std::vector<TouchInput> changes;
  for (const auto& [finger, touch] : touches_) {
    changes.push_back({finger, TouchPhase::Cancelled, touch->locationInWindow()});
  }
  if (!changes.empty()) handleTouches(changes);
}

std::shared_ptr<View> Window::focusedView() const {
  std::shared_ptr<View> view = focused_.lock();
  // A view that has moved out of this window no longer counts as focused, even though focused_
  // still refers to it.
  if (!view || view->window() != this) return nullptr;
  return view;
}

void Window::handleKey(Key key, bool repeat) {
  // The window may be let go by what the key does.
  const std::shared_ptr<View> keep = sharedView();
  const std::shared_ptr<View> view = focusedView();
  if (repeat) {
    // A repeat counts only if the key and its target are those of the press. The window flag tells
    // a press that had no focused view from one whose view has since gone; in the latter case the
    // repeat is dropped.
    const bool samePress = heldKey_ && heldKey_->key == key &&
                           (heldKey_->window ? view == nullptr : view && heldKey_->view.lock() == view);
    if (!samePress) return;
  } else {
    heldKey_ = HeldKey{key, view, view == nullptr};
  }
  const bool outer = handlingRepeat_;
  // keyDown takes no repeat argument, so this member carries it. The outer value is restored
  // afterwards because a handler may call handleKey again.
  handlingRepeat_ = repeat;
  if (view) {
    view->keyDown(key);
  } else {
    keyDown(key);
  }
  handlingRepeat_ = outer;
}

// A first press is accepted even with nothing focused, but its repeats need a focused view, and
// the same one as at the press.
bool Window::acceptsTypingKey(int code, bool repeat) {
  const std::shared_ptr<View> view = focusedView();
  if (!repeat) {
    heldTypingKey_ = HeldTypingKey{code, view};
    return true;
  }
  return heldTypingKey_ && heldTypingKey_->code == code && view && heldTypingKey_->view.lock() == view;
}

void Window::keyDown(Key key) {
  // The window may be let go by what the key does.
  const std::shared_ptr<View> keep = sharedView();
  // A button acts once a press, however long the key is held.
  if (handlingRepeat_ || !performKeyEquivalent(key)) View::keyDown(key);
}

void Window::handleText(std::string_view utf8) {
  std::shared_ptr<View> view = focusedView();
  if (!view) return;
  // Valid but empty text inserts nothing.
  if (isValidUTF8(utf8)) {
    if (!utf8.empty()) view->insertText(utf8);
    return;
  }
  fnd::log("ui: typed text that is not UTF-8 shows U+FFFD for its broken bytes");
  view->insertText(repairedUTF8(utf8));
}

void Window::handleMarkedText(std::string_view utf8, size_t cursorCharacters) {
  const std::shared_ptr<View> view = focusedView();
  auto* client = dynamic_cast<TextInputClient*>(view.get());
  if (!client) return;
  // Repair comes before the cursor is worked out, since the offset must index the text actually
  // passed on.
  const std::string clean = repairedUTF8(utf8);
  size_t cursor = 0;
  // Turns a count of characters into a byte offset: in "éa", with é stored as two bytes, a count
  // of 1 gives 2. A count past the end stops at the end.
  for (size_t i = 0; i < cursorCharacters && cursor < clean.size(); ++i) cursor = nextCharacterOffset(clean, cursor);
  client->setMarkedText(clean, cursor);
}

bool Window::isEditingText() const { return dynamic_cast<const TextInputClient*>(focusedView().get()) != nullptr; }

std::optional<gfx::Rect> Window::textInputRect() const {
  const std::shared_ptr<View> view = focusedView();
  const auto* client = dynamic_cast<const TextInputClient*>(view.get());
  if (!client) return std::nullopt;
  // The caret is given in the view's own coordinates; callers get it in the window's.
  return view->convertRectToView(client->caretRect(), this);
}

void Window::layoutAndDisplayIfNeeded() {
  // Layout comes first so that views are drawn with their final frames. A hidden window is still
  // laid out, but displayTree draws nothing for it.
  layoutIfNeeded();
  displayTree(*this);
}

}  // namespace ui
