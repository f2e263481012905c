#pragma once
// ui::AlertView: a modal question or notice with a title, a message and one
// or more buttons (the cancel button is index 0, the other index 1, further
// buttons 2, ...). Shown on the key window over a dark veil that takes every
// touch until a button is touched; then the alert leaves and its callback
// hears the button's index. One or two buttons stand side by side; three or
// more stand one above the other, the cancel button last. The message
// starts a new line at each line break, and wraps at spaces to the box.
//
// The plain text-input style adds one text field under the message, which
// can be pre-filled before the alert shows and has the focus while it shows;
// Return and Escape in the field answer as they do anywhere on the alert.
//
// Every alert answers the keys the same way, with or without a field: Escape
// is its cancel button's (index 0), Return its Return button's, which is the
// other button (index 1, or the only button) unless the asker names another
// or none (setReturnButtonIndex). A question whose other button throws away
// what is kept nowhere else, or replaces or deletes a saved file, names its
// cancel button or none: no key alone may do that, only a touch. The Return
// button's title is the emphasised one, and with no Return button no title
// is. Only a key pressed while the alert shows answers it: a key's repeats,
// and a key held down from before it showed, answer nothing. While it shows
// it has the focus (its field, else the alert), so no key reaches what lies
// behind its veil; once it is answered the focus goes back to the view that
// had it, when that is still on the window, and the key that answered goes
// no further (its repeats reach nothing).
//
// The box is never taller than the window: a message too long for it
// scrolls between the title and the buttons, which stay on the screen.
//
// One alert shows at a time. An alert asked to show while another one shows
// (or while one's callback runs) waits its turn, in the order asked, and
// shows once the one before it has gone and its callback has run.
//
// Main thread only. Alerts are made with std::make_shared.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace ui {

class Button;
class Control;
class Label;
class ScrollView;
class TextField;

enum class AlertViewStyle { Default, PlainTextInput };

class AlertView : public View {
 public:
  using Callback = std::function<void(AlertView& alert, int buttonIndex)>;

  static constexpr double kWidth = 270;
  static constexpr double kButtonHeight = 44;
  static constexpr double kVeilAlpha = 0.4;
  // The room kept between a box bounded by the window and the window's top
  // and bottom edges.
  static constexpr double kWindowMargin = 20;
  // For setReturnButtonIndex: Return answers nothing.
  static constexpr int kNoButton = -1;

  // An empty other button title makes an alert with one button.
  AlertView(std::string title, std::string message, std::string cancelButtonTitle, std::string otherButtonTitle,
            Callback callback);
  ~AlertView() override;

  // Appends a button and returns its index; refused (-1, logged) once the
  // alert has been asked to show.
  int addButtonWithTitle(std::string title);

  // The button Return answers (kNoButton, or an index with no button: none);
  // refused (logged) once the alert has been asked to show.
  void setReturnButtonIndex(int index);
  int returnButtonIndex() const;

  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle style);
  // The text field of the text-input style, made on first use (so that it
  // can be pre-filled); nullptr in the default style.
  std::shared_ptr<TextField> textField();

  // On the key window, now or once the alerts before it have gone; false
  // (logged) when there is no key window to show it on.
  bool show();
  // True from show() until it is on the screen.
  bool isWaiting() const;
  // Answers the alert as a touch of that button would: it leaves, then the
  // callback runs once. Out-of-range indices do nothing.
  void clickButtonAtIndex(int index);
  // Answers the alert with that button without a touch, also while it waits
  // its turn (it then leaves the queue unseen): for a question that has
  // stopped being true. Out-of-range indices do nothing.
  void dismissWithClickedButtonIndex(int index);
  bool isVisible() const { return superview() != nullptr; }

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }
  const std::string& buttonTitleAtIndex(int index) const { return buttonTitles_.at(index); }
  // The buttons' frames in the window, for scripted touches.
  gfx::Rect buttonFrameInWindow(int index) const;
  // The box that holds the texts and buttons, in the window.
  gfx::Rect boxFrameInWindow() const;
  // The view that scrolls a message too long for the window; nullptr when
  // the whole message shows.
  std::shared_ptr<ScrollView> messageScrollView() const { return messageScroll_; }

  // The alert showing now on the key window (the last shown), if any.
  static std::shared_ptr<AlertView> visibleAlert();
  // Whether an alert shows, waits its turn or has its answer handled now.
  static bool anyAlertOpen();
  // Runs `work` once no alert is open (anyAlertOpen() false): after the
  // last one's callback has run. At once when none is open.
  static void afterAlertsAnswered(std::function<void()> work);

  bool canBecomeFirstResponder() const override { return isVisible(); }
  void keyDown(Key key) override;
  // Its own buttons only: the keys of what is behind the veil are not
  // looked for.
  bool performKeyEquivalent(Key key) override;

 private:
  void onButton(Control& sender);
  void build();
  bool present();
  void answer(int index);
  bool isKeyRepeat() const;
  static void showNextWaiting();
  class FieldDelegate;

  std::string title_;
  std::string message_;
  std::vector<std::string> buttonTitles_;
  Callback callback_;
  std::shared_ptr<View> box_;
  std::shared_ptr<ScrollView> messageScroll_;
  std::vector<std::shared_ptr<Button>> buttons_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::shared_ptr<TextField> textField_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  bool asked_ = false;
  std::optional<int> returnButton_;  // unset: the other button, or the only one
  std::weak_ptr<View> previousFocus_;
};

}  // namespace ui
