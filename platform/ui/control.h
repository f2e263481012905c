#pragma once
// ui::Control: a view that turns touches into control events and sends them
// to registered targets (target-action).
//
// Tracking: a touch that lands on an enabled control starts tracking when
// beginTracking() agrees; the control is highlighted while the finger is
// inside its bounds and sends:
//   touch down (+ touch down repeat for a second tap), on landing;
//   drag inside / drag outside on each move, drag enter / drag exit when the
//   finger crosses the bounds;
//   touch up inside / touch up outside when the finger lifts;
//   touch cancel when the touch is taken away (a scroll view's drag).
// Subclasses with their own touch handling (sliders, items) override the
// touch handlers and send events with sendActionsForControlEvents().
//
// A disabled control receives no touches and swallows none: hit-testing
// skips it (and its subviews), so a touch reaches whatever lies behind it.
//
// Targets are held weakly: an action whose target has gone is dropped. The
// action is called with the control as its one argument. Registering the
// same target and action again adds the events to the registration.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

using ControlEvents = uint32_t;
namespace ControlEvent {
inline constexpr ControlEvents TouchDown = 1;
inline constexpr ControlEvents TouchDownRepeat = 2;
inline constexpr ControlEvents TouchDragInside = 4;
inline constexpr ControlEvents TouchDragOutside = 8;
inline constexpr ControlEvents TouchDragEnter = 16;
inline constexpr ControlEvents TouchDragExit = 32;
inline constexpr ControlEvents TouchUpInside = 64;
inline constexpr ControlEvents TouchUpOutside = 128;
inline constexpr ControlEvents TouchCancel = 256;
inline constexpr ControlEvents ValueChanged = 4096;
inline constexpr ControlEvents AllTouchEvents = 0x0FFF;
inline constexpr ControlEvents AllEvents = 0xFFFFFFFF;
}  // namespace ControlEvent

class Control : public View {
 public:
  using View::View;
  ~Control() override;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  bool isTracking() const { return tracking_; }
  // Whether the tracked finger is inside the bounds now.
  bool isTouchInside() const { return touchInside_; }

  template <class T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(Control& sender), ControlEvents events) {
    if (!target || !action) return;
    std::weak_ptr<T> weak = target;
    addEntry(std::weak_ptr<const void>(target), target.get(), std::make_shared<MemberAction<T>>(action),
             [weak, action](Control& sender) {
               if (auto t = weak.lock()) (t.get()->*action)(sender);
             },
             events);
  }
  // Removes `events` from the registration of this target and action; the
  // registration goes when no event is left.
  template <class T>
  void removeTarget(const std::shared_ptr<T>& target, void (T::*action)(Control& sender), ControlEvents events) {
    MemberAction<T> key(action);
    removeEntries(target.get(), &key, events);
  }
  // Every action of `target` (nullptr: of every target) for `events`.
  void removeTarget(const void* target, ControlEvents events) { removeEntries(target, nullptr, events); }
  // An action without a target: it lives as long as its registration.
  void addAction(std::function<void(Control& sender)> action, ControlEvents events);

  // The events some live registration listens for.
  ControlEvents allControlEvents() const;
  // Calls every action registered for any of `events`, in order of
  // registration, once each.
  void sendActionsForControlEvents(ControlEvents events);

  // Tracking hooks. begin/continue return whether to go on tracking.
  virtual bool beginTracking(const Touch& touch, const Event& event);
  virtual bool continueTracking(const Touch& touch, const Event& event);
  virtual void endTracking(const Touch& touch, const Event& event);
  virtual void cancelTracking(const Event& event);

  std::shared_ptr<View> hitTest(gfx::Point point, const Event* event) override;
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

 private:
  struct ActionKey {
    virtual ~ActionKey() = default;
    virtual bool same(const ActionKey& other) const = 0;
  };
  template <class T>
  struct MemberAction final : ActionKey {
    explicit MemberAction(void (T::*a)(Control&)) : action(a) {}
    bool same(const ActionKey& other) const override {
      auto* o = dynamic_cast<const MemberAction*>(&other);
      return o && o->action == action;
    }
    void (T::*action)(Control&);
  };
  struct Entry {
    bool hasTarget = false;
    std::weak_ptr<const void> target;
    const void* targetKey = nullptr;
    std::shared_ptr<ActionKey> actionKey;
    std::shared_ptr<std::function<void(Control&)>> invoke;
    ControlEvents events = 0;
  };

  void addEntry(std::weak_ptr<const void> target, const void* targetKey, std::shared_ptr<ActionKey> actionKey,
                std::function<void(Control&)> invoke, ControlEvents events);
  void removeEntries(const void* targetKey, const ActionKey* actionKey, ControlEvents events);
  void pruneDeadTargets();
  const Touch* trackedIn(const TouchSet& touches) const;

  std::vector<Entry> entries_;
  const Touch* trackedTouch_ = nullptr;  // identity only
  bool enabled_ = true;
  bool highlighted_ = false;
  bool selected_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
};

}  // namespace ui
