#pragma once
// ui::Window: the root of a view tree, the view that the hosts feed with
// touches, and the owner of the root view controller.
//
// Hosts (desktop, headless) call handleTouches() with each change of the
// fingers, in window coordinates (points), and, before drawing a frame,
// layoutAndDisplayIfNeeded(). The compositor then walks the tree from the
// window (see view.h for what each view offers it).
//
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

class ViewController;

// One finger's change, as a host reports it.
struct TouchInput {
  int finger = 0;  // stable for the life of the touch (0 for the mouse)
  TouchPhase phase = TouchPhase::Began;
  gfx::Point location;  // window coordinates
};

class Window : public View {
 public:
  // A window covering the main screen. Like every window it starts hidden
  // and takes no touches until makeKeyAndVisible().
  Window();
  explicit Window(const gfx::Rect& frame);
  ~Window() override;

  // The controller whose view fills the window. Setting it loads its view
  // (loadView, viewDidLoad), sizes it to the window (flexible width and
  // height) and puts it in place of the previous root controller's view.
  std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
  void setRootViewController(const std::shared_ptr<ViewController>& controller);

  // Shows the window and makes it the application's key window, the one the
  // hosts feed.
  void makeKeyAndVisible();
  bool isKeyWindow() const;

  // Delivers one change of one or more fingers (several fingers that move
  // together come in one call). Phases per finger: Began, then Moved any
  // number of times, then Ended or Cancelled. A Began lands on the view that
  // hitTest() finds; a touch that finds none is dropped until it ends. A
  // finger that is not down ignores Moved/Ended/Cancelled, and a second Began
  // of a finger that is down is ignored (both logged).
  void handleTouches(const std::vector<TouchInput>& changes);
  void handleTouch(int finger, TouchPhase phase, gfx::Point location) {
    handleTouches({TouchInput{finger, phase, location}});
  }
  // Cancels every touch that is down (the host lost its input).
  void cancelAllTouches();
  size_t activeTouchCount() const { return touches_.size(); }

  // Keys. The focused view (the first responder) hears them first, then its
  // chain. A key that reaches the window (no view of the chain took it, or
  // nothing has the focus) goes to the buttons it belongs to
  // (performKeyEquivalent: Return presses a default button, Escape a cancel
  // button), and from there on to the application. Text goes to the focused
  // view alone, each byte of it that is not UTF-8 a U+FFFD.
  //
  // A key held down repeats (`repeat`: the keyboard's repeats of a press).
  // A repeat goes to the view that had the key's first press only, while
  // that view still has the focus and has had it all along; any change of
  // the focus since (a question shown, answered, a field left) ends the
  // press, and its repeats go nowhere. A repeat presses no button.
  std::shared_ptr<View> focusedView() const;
  void handleKey(Key key, bool repeat = false);
  // True while the key being handled is a repeat, for a view that acts once
  // a press.
  bool isHandlingKeyRepeat() const { return handlingRepeat_; }
  void handleText(std::string_view utf8);
  // A key that types text (`code`: the keyboard's own number for it) went
  // down, or repeated: whether the text it types may go on to the focused
  // view. Its repeats type on only as a key's repeats go on (see above):
  // a letter held from before a question showed types nothing into it.
  bool acceptsTypingKey(int code, bool repeat);
  // Text an input method is composing, for the focused view when it edits
  // text (TextInputClient), its broken bytes made U+FFFD as typed text's; the
  // cursor is counted in characters (code points) of the text, as input
  // methods count it. Empty ends the composition.
  void handleMarkedText(std::string_view utf8, size_t cursorCharacters);
  // Whether the focused view edits text (TextInputClient): the hosts' input
  // method is on only while one does.
  bool isEditingText() const;
  // The focused view's caret in window coordinates, when that view edits
  // text: where an input method's candidate window goes.
  std::optional<gfx::Rect> textInputRect() const;
  void keyDown(Key key) override;

  // Lays out and then redraws every view of the tree that needs it
  // (hidden subtrees are not redrawn until shown).
  void layoutAndDisplayIfNeeded();

  // The application.
  std::shared_ptr<Responder> nextResponder() const override;

  // Multi-tap detection: a finger that lands within this time and distance
  // of where the previous tap lifted continues its tap count.
  static constexpr double kMultiTapInterval = 0.35;  // seconds
  static constexpr double kMultiTapDistance = 25;    // points

 private:
  void deliver(TouchPhase phase, const TouchSet& touches, const Event& event);
  void beginTouch(const TouchInput& input, double now, TouchSet& began);
  bool viewHoldsDeliveredTouch(const View& view, const Touch& except) const;

  friend class View;  // focus changes
  std::shared_ptr<ViewController> rootViewController_;
  std::weak_ptr<View> focused_;
  std::map<int, std::shared_ptr<Touch>> touches_;
  double lastTapTime_ = -1e9;
  gfx::Point lastTapLocation_;
  int lastTapCount_ = 0;
  // The key last pressed and where it went; reset by a change of the focus.
  struct HeldKey {
    Key key;
    std::weak_ptr<View> view;  // the focused view, unless the window had it
    bool window = false;
  };
  std::optional<HeldKey> heldKey_;
  // The key last pressed that types text, and the view focused then.
  struct HeldTypingKey {
    int code;
    std::weak_ptr<View> view;
  };
  std::optional<HeldTypingKey> heldTypingKey_;
  bool handlingRepeat_ = false;
};

}  // namespace ui
