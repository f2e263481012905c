// Keys and typed text through the window to the focused view, the text
// field, the segmented control, and the multiple-touch switch of views.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/gesture.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/utf8.h"
#include "tests/platform/ui/ui_test_util.h"

namespace text_input_test {

using gfx::makeRect;
using ui::Key;
using ui::TouchPhase;

class FieldWatcher : public ui::TextFieldDelegate {
 public:
  void textFieldDidChange(ui::TextField& field) override { calls.push_back("change " + field.text()); }
  void textFieldDidReturn(ui::TextField&) override { calls.push_back("return"); }
  void textFieldDidEscape(ui::TextField&) override { calls.push_back("escape"); }
  std::vector<std::string> calls;
};

class TextInputTest : public uitest::UiTest {
 protected:
  TextInputTest() {
    window->addSubview(field);
    field->setDelegate(watcher);
  }
  // Typed text or a key, as a script.
  using Stroke = std::variant<std::string, Key>;
  void play(const std::vector<Stroke>& strokes) {
    for (const Stroke& stroke : strokes) {
      if (const auto* text = std::get_if<std::string>(&stroke)) {
        window->handleText(*text);
      } else {
        window->handleKey(std::get<Key>(stroke));
      }
    }
  }

  std::shared_ptr<ui::Window> window = makeWindow();
  std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>(makeRect(20, 40, 200, 30));
  std::shared_ptr<FieldWatcher> watcher = std::make_shared<FieldWatcher>();
};

TEST_F(TextInputTest, TypingEditsAtTheCaretOneCharacterAtATime) {
  const struct {
    const char* what;
    std::vector<Stroke> strokes;
    std::string text;
    size_t caret;
  } cases[] = {
      {"Backspace takes the whole é", {"Caf\u00e9", Key::Backspace}, "Caf", 3},
      {"Left steps over é", {"Caf\u00e9", Key::Left, Key::Backspace}, "Ca\u00e9", 2},
      {"Delete after two Lefts", {"Caf\u00e9", Key::Left, Key::Left, Key::Delete}, "Ca\u00e9", 2},
      {"three-byte characters", {"\u65e5\u672c", Key::Backspace}, "\u65e5", 3},
      {"four-byte characters", {"a\U0001F600", Key::Left, Key::Right, Key::Backspace}, "a", 1},
      {"Home then typing", {"Caf\u00e9", Key::Home, "x", Key::End, "!"}, "xCaf\u00e9!", 7},
      {"nothing to remove at the ends", {"ab", Key::Delete, Key::Right, Key::Home, Key::Backspace, Key::Left}, "ab", 0},
      {"Return and Escape change nothing", {"ab", Key::Return, Key::Escape}, "ab", 2},
  };
  for (const auto& c : cases) {
    field->setText("");
    ASSERT_TRUE(field->becomeFirstResponder());
    play(c.strokes);
    EXPECT_EQ(field->text(), c.text) << c.what;
    EXPECT_EQ(field->caretOffset(), c.caret) << c.what;
  }
}

TEST_F(TextInputTest, TheFieldNeverHoldsBrokenUTF8OrControlCharacters) {
  const struct {
    const char* what;
    std::string in;
    std::string kept;
  } cases[] = {
      {"a stray continuation byte", "a\x80" "b", "ab"},
      {"a cut sequence", "a\xC3", "a"},
      {"an over-long slash", "x\xC0\xAFy", "xy"},
      {"a surrogate", "x\xED\xA0\x80y", "xy"},
      {"past U+10FFFF", "x\xF4\x90\x80\x80y", "xy"},
      {"control characters", "a\nb\tc\x7F", "abc"},
      {"well-formed text stays", "Caf\u00e9 \U0001F600", "Caf\u00e9 \U0001F600"},
  };
  ASSERT_TRUE(field->becomeFirstResponder());
  fnd::LogCapture log;
  for (const auto& c : cases) {
    field->setText(c.in);
    EXPECT_EQ(field->text(), c.kept) << c.what << " (set)";
    field->setText("");
    window->handleText(c.in);
    EXPECT_EQ(field->text(), c.kept) << c.what << " (typed)";
    EXPECT_TRUE(ui::isValidUTF8(field->text())) << c.what;
  }
  // A sequence split between two deliveries loses its pieces, not the text.
  field->setText("");
  play({"Caf\xC3", "\xA9!"});
  EXPECT_EQ(field->text(), "Caf!");
  // The caret set between the bytes of a character steps back to its start.
  field->setText("\u00e9t\u00e9");
  field->setCaretOffset(4);
  EXPECT_EQ(field->caretOffset(), 3u);
}

TEST_F(TextInputTest, TheOwnerHearsEditsReturnAndEscapeButNotSetText) {
  int valueChanges = 0;
  field->addAction([&](ui::Control&) { ++valueChanges; }, ui::ControlEvent::ValueChanged);
  field->setText("pre-filled");
  EXPECT_EQ(field->text(), "pre-filled");
  EXPECT_EQ(field->caretOffset(), 10u);
  EXPECT_TRUE(watcher->calls.empty());
  ASSERT_TRUE(field->becomeFirstResponder());
  play({"!", Key::Left, Key::Return, Key::Backspace, Key::Escape, Key::Home, Key::Backspace});
  EXPECT_EQ(watcher->calls,
            (std::vector<std::string>{"change pre-filled!", "return", "change pre-fille!", "escape"}));
  EXPECT_EQ(valueChanges, 2);
}

// A responder above the field: keys the field does not take travel on.
// The text view keeps line breaks (Return inserts one, a CR LF or a lone CR
// becomes one), wraps at spaces to its width and breaks a word wider than a
// line, so nothing is hidden past its side; Home and End keep to the
// caret's line, and a tap puts the caret on the line under it.
TEST_F(TextInputTest, TheTextViewTakesLinesAndWrapsThem) {
  const ui::Font font = ui::Font::systemFont(15);
  const double room = ui::measureText("curves", font).width * 1.5;
  auto view = std::make_shared<ui::TextView>(makeRect(20, 100, room + 2 * ui::TextView::kTextInset + 2, 300));
  window->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  play({"line1", Key::Return, "second"});
  EXPECT_EQ(view->text(), "line1\nsecond");
  view->insertText("\r\nthird\rfourth\x01\t");
  EXPECT_EQ(view->text(), "line1\nsecond\nthird\nfourth");

  view->setText("curves curves curvescurvescurves\n\nend");
  const auto lines = view->shownLines();
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(ui::measureText(line, font).width, room) << line;
    joined += line + "|";
  }
  EXPECT_GE(lines.size(), 6u) << joined;
  EXPECT_EQ(lines.front(), "curves");
  EXPECT_EQ(lines[1], "curves");
  EXPECT_EQ(lines[lines.size() - 2], "") << "the empty line stays";
  EXPECT_EQ(lines.back(), "end");
  std::erase(joined, '|');
  EXPECT_EQ(joined, "curvescurvescurvescurvescurvesend") << "every character shown";

  view->setText("ab\ncd");
  play({Key::Home, "x", Key::End, "!"});
  EXPECT_EQ(view->text(), "ab\nxcd!");
  const double lineHeight = font.lineHeight();
  uitest::tap(*window, {21 + ui::TextView::kTextInset, 100 + ui::TextView::kTextInset + 0.5 * lineHeight});
  EXPECT_EQ(view->caretOffset(), 0u);
  uitest::tap(*window, {21 + ui::TextView::kTextInset, 100 + ui::TextView::kTextInset + 1.5 * lineHeight});
  EXPECT_EQ(view->caretOffset(), 3u) << "the start of the second line";
}

class KeyCatcher : public ui::View {
 public:
  using View::View;
  void keyDown(Key key) override { keys.push_back(key); }
  std::vector<Key> keys;
};

TEST_F(TextInputTest, KeysReachOnlyTheFocusedViewAndWithoutOneGoNowhere) {
  auto box = std::make_shared<KeyCatcher>(makeRect(0, 300, 300, 100));
  auto second = std::make_shared<ui::TextField>(makeRect(10, 10, 200, 30));
  window->addSubview(box);
  box->addSubview(second);

  // Nobody focused: nothing happens, nothing breaks.
  play({"lost", Key::Backspace, Key::Tab});
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(box->keys.empty());
  EXPECT_EQ(window->focusedView(), nullptr);

  // A tap focuses a field; a tap on another moves the focus.
  uitest::tap(*window, {100, 55});
  EXPECT_TRUE(field->isFirstResponder());
  play({"one"});
  uitest::tap(*window, {100, 325});
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_TRUE(second->isFirstResponder());
  play({"two", Key::Tab, Key::Up});
  EXPECT_EQ(field->text(), "one");
  EXPECT_EQ(second->text(), "two");
  EXPECT_EQ(box->keys, (std::vector<Key>{Key::Tab, Key::Up})) << "keys the field does not take travel on";

  // A tap near the start puts the caret there.
  uitest::tap(*window, {12, 325});
  EXPECT_EQ(second->caretOffset(), 0u);

  // A focused view that left the window hears nothing more.
  box->removeFromSuperview();
  play({"gone", Key::Backspace});
  EXPECT_EQ(second->text(), "two");
  EXPECT_EQ(window->focusedView(), nullptr);

  // A disabled field takes no focus; disabling a focused one ends its focus.
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setEnabled(false);
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(field->becomeFirstResponder());
  play({"x"});
  EXPECT_EQ(field->text(), "one");
  // A view that takes no focus cannot be given it.
  EXPECT_FALSE(std::make_shared<ui::View>()->becomeFirstResponder());
}

// ---- Segmented control

TEST_F(TextInputTest, ASegmentedControlTellsOnlyOfAChangedSelection) {
  auto control = ui::SegmentedControl::initWithTitles({"Small", "Medium", "Large"});
  control->setFrame(makeRect(10, 200, 300, 40));  // segments 100 wide
  window->addSubview(control);
  std::vector<int> told;
  control->addAction([&](ui::Control& c) { told.push_back(static_cast<ui::SegmentedControl&>(c).selectedSegmentIndex()); },
                     ui::ControlEvent::ValueChanged);
  EXPECT_EQ(control->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);

  uitest::tap(*window, {160, 220});  // Medium
  uitest::tap(*window, {160, 220});  // again: no change
  uitest::tap(*window, {20, 220});   // Small
  // Landing on Large and lifting on Medium chooses nothing.
  window->handleTouch(0, TouchPhase::Began, {260, 220});
  window->handleTouch(0, TouchPhase::Moved, {160, 220});
  window->handleTouch(0, TouchPhase::Ended, {160, 220});
  EXPECT_EQ(told, (std::vector<int>{1, 0}));
  EXPECT_EQ(control->selectedSegmentIndex(), 0);

  // In code: no event; an index outside the segments is none.
  control->setSelectedSegmentIndex(2);
  control->setSelectedSegmentIndex(7);
  EXPECT_EQ(control->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);
  control->setSelectedSegmentIndex(1);
  // A segment inserted before the selection keeps it on its segment.
  control->insertSegment({"Tiny", nullptr}, 0);
  EXPECT_EQ(control->selectedSegmentIndex(), 2);
  EXPECT_EQ(control->titleForSegment(2), "Medium");
  control->removeSegment(2);
  EXPECT_EQ(control->selectedSegmentIndex(), ui::SegmentedControl::kNoSegment);

  // Disabled, it takes no touches.
  control->setEnabled(false);
  uitest::tap(*window, {100, 220});
  EXPECT_EQ(told, (std::vector<int>{1, 0}));
  EXPECT_EQ(control->segmentAtPoint({-1, 20}), ui::SegmentedControl::kNoSegment);
}

// ---- Multiple touch

class FingerCounter : public ui::View {
 public:
  using View::View;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event&) override { began += int(touches.size()); }
  void touchesMoved(const ui::TouchSet& touches, const ui::Event&) override { moved += int(touches.size()); }
  void touchesEnded(const ui::TouchSet& touches, const ui::Event&) override { ended += int(touches.size()); }
  int began = 0, moved = 0, ended = 0;
};

TEST_F(TextInputTest, TwoFingersReachAViewAsOneUnlessItTakesMultipleTouches) {
  for (const bool multiple : {false, true}) {
    auto view = std::make_shared<FingerCounter>(makeRect(0, 400, 300, 200));
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    view->addGestureRecognizer(pan);
    view->setMultipleTouchEnabled(multiple);
    window->addSubview(view);
    // Together, then one more finger on its own.
    window->handleTouches({{0, TouchPhase::Began, {50, 450}}, {1, TouchPhase::Began, {150, 450}}});
    window->handleTouches({{2, TouchPhase::Began, {250, 450}}});
    EXPECT_EQ(pan->numberOfTouches(), 3u) << "recognizers see every finger";
    window->handleTouches({{0, TouchPhase::Moved, {51, 450}}, {1, TouchPhase::Moved, {151, 450}},
                           {2, TouchPhase::Moved, {251, 450}}});
    window->handleTouches({{0, TouchPhase::Ended, {51, 450}}, {1, TouchPhase::Ended, {151, 450}},
                           {2, TouchPhase::Ended, {251, 450}}});
    const int expected = multiple ? 3 : 1;
    EXPECT_EQ(view->began, expected) << multiple;
    EXPECT_EQ(view->moved, expected) << multiple;
    EXPECT_EQ(view->ended, expected) << multiple;
    // Once its finger lifted, the next first finger reaches it again.
    uitest::tap(*window, {100, 500});
    EXPECT_EQ(view->began, expected + 1) << multiple;
    view->removeFromSuperview();
  }
}

}  // namespace
