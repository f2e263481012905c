/*
 * Keeps a list of registered actions and turns the touches of one finger into calls on them. The
 * touch handlers follow a single touch from touchesBegan() until it lifts, is cancelled or
 * continueTracking() refuses, and update the tracking state and the highlight before they send an
 * event. Events go through sendActionsForControlEvents(), which picks entries by their event bits.
 * Entries whose target has died are swept out when a target is added or an event is sent.
 */
#include "platform/ui/control.h"

#include <algorithm>

namespace ui {

Control::~Control() = default;

void Control::addEntry(std::weak_ptr<const void> target, const void* targetKey, std::shared_ptr<ActionKey> actionKey,
                       std::function<void(Control&)> invoke, ControlEvents events) {
  // A dead target's address may be used again by a new object. A stale entry with the same key
  // would swallow this registration, so it has to go first.
  pruneDeadTargets();
  for (auto& entry : entries_) {
    if (entry.hasTarget && entry.targetKey == targetKey && entry.actionKey->same(*actionKey)) {
      entry.events |= events;
      return;
    }
  }
  Entry entry;
  entry.hasTarget = true;
  entry.target = std::move(target);
  entry.targetKey = targetKey;
  entry.actionKey = std::move(actionKey);
  entry.invoke = std::make_shared<std::function<void(Control&)>>(std::move(invoke));
  entry.events = events;
  entries_.push_back(std::move(entry));
}

void Control::addAction(std::function<void(Control& sender)> action, ControlEvents events) {
  if (!action) return;
  Entry entry;
  entry.invoke = std::make_shared<std::function<void(Control&)>>(std::move(action));
  entry.events = events;
  entries_.push_back(std::move(entry));
}

void Control::removeEntries(const void* targetKey, const ActionKey* actionKey, ControlEvents events) {
  for (auto& entry : entries_) {
    // A null targetKey matches every entry, those of addAction() included. Such entries have no
    // action key, so a removal that names an action passes them by.
    if (targetKey && (!entry.hasTarget || entry.targetKey != targetKey)) continue;
    if (actionKey && (!entry.actionKey || !entry.actionKey->same(*actionKey))) continue;
    entry.events &= ~events;
  }
  std::erase_if(entries_, [](const Entry& e) { return e.events == 0; });
}

void Control::pruneDeadTargets() {
  std::erase_if(entries_, [](const Entry& e) { return e.hasTarget && e.target.expired(); });
}

ControlEvents Control::allControlEvents() const {
  ControlEvents events = 0;
  for (const auto& entry : entries_) {
    // A const method can't prune, so entries of dead targets are skipped instead.
    if (!entry.hasTarget || !entry.target.expired()) events |= entry.events;
  }
  return events;
}

void Control::sendActionsForControlEvents(ControlEvents events) {
  // An action may drop the last outside reference to the control; this one holds it until the loop
  // ends.
  std::shared_ptr<View> keep = sharedView();
  pruneDeadTargets();
  // Actions may add or remove entries, which would upset a loop over entries_. The calls are
  // gathered first, and the shared pointers keep each function alive, so an action removed by an
  // earlier one in this round still gets its call.
  std::vector<std::shared_ptr<std::function<void(Control&)>>> calls;
  for (const auto& entry : entries_) {
    if (entry.events & events) calls.push_back(entry.invoke);
  }
  for (const auto& call : calls) (*call)(*this);
}

bool Control::beginTracking(const Touch&, const Event&) { return true; }
bool Control::continueTracking(const Touch&, const Event&) { return true; }
void Control::endTracking(const Touch&, const Event&) {}
void Control::cancelTracking(const Event&) {}

std::shared_ptr<View> Control::hitTest(gfx::Point point, const Event* event) {
  if (!enabled_) return nullptr;
  return View::hitTest(point, event);
}

const Touch* Control::trackedIn(const TouchSet& touches) const {
  for (const auto& touch : touches) {
    if (touch.get() == trackedTouch_) return touch.get();
  }
  return nullptr;
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
  // While one finger is tracked, others that land are ignored.
  if (touches.empty() || tracking_) return;
  const Touch& touch = *touches.front();
  if (!beginTracking(touch, event)) return;
  tracking_ = true;
  trackedTouch_ = &touch;
  touchInside_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(ControlEvent::TouchDown);
  if (touch.tapCount() > 1) sendActionsForControlEvents(ControlEvent::TouchDownRepeat);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
  const Touch* tracked = tracking_ ? trackedIn(touches) : nullptr;
  if (!tracked) return;
  const Touch& touch = *tracked;
  const bool wasInside = touchInside_;
  touchInside_ = pointInside(touch.locationInView(this), &event);
  setHighlighted(touchInside_);
  if (!continueTracking(touch, event)) {
    tracking_ = false;
    trackedTouch_ = nullptr;
    return;
  }
  // A crossing sends two events: a finger that comes back in gives TouchDragEnter, then
  // TouchDragInside.
  if (touchInside_) {
    if (!wasInside) sendActionsForControlEvents(ControlEvent::TouchDragEnter);
    sendActionsForControlEvents(ControlEvent::TouchDragInside);
  } else {
    if (wasInside) sendActionsForControlEvents(ControlEvent::TouchDragExit);
    sendActionsForControlEvents(ControlEvent::TouchDragOutside);
  }
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
  const Touch* tracked = tracking_ ? trackedIn(touches) : nullptr;
  if (!tracked) return;
  const Touch& touch = *tracked;
  touchInside_ = pointInside(touch.locationInView(this), &event);
  // Tracking is over before the hook and the actions run, so they see isTracking() false, while
  // isTouchInside() still tells where the finger lifted.
  tracking_ = false;
  trackedTouch_ = nullptr;
  setHighlighted(false);
  endTracking(touch, event);
  sendActionsForControlEvents(touchInside_ ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
  touchInside_ = false;
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (!tracking_ || !trackedIn(touches)) return;
  tracking_ = false;
  trackedTouch_ = nullptr;
  touchInside_ = false;
  setHighlighted(false);
  cancelTracking(event);
  sendActionsForControlEvents(ControlEvent::TouchCancel);
}

}  // namespace ui
