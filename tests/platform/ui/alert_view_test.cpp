#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "tests/platform/ui/ui_test_util.h"

namespace alert_view_test {

class Counting : public ui::View {
 public:
  using View::View;
  void touchesBegan(const ui::TouchSet&, const ui::Event&) override { ++began; }
  int began = 0;
};

class AlertViewTest : public uitest::UiTest {};

TEST_F(AlertViewTest, TheAlertTakesEveryTouchUntilAButtonAnswersItOnce) {
  auto window = makeWindow();
  auto below = std::make_shared<Counting>(window->bounds());
  below->setUserInteractionEnabled(true);
  window->addSubview(below);

  std::vector<int> answers;
  auto alert = std::make_shared<ui::AlertView>("Reset Edit History", "Are you sure you want to reset edit history?",
                                               "No", "Yes", [&](ui::AlertView&, int index) { answers.push_back(index); });
  ASSERT_TRUE(alert->show());
  EXPECT_EQ(ui::AlertView::visibleAlert(), alert);
  EXPECT_EQ(alert->frame(), window->bounds());
  ASSERT_EQ(alert->numberOfButtons(), 2);

  uitest::tap(*window, {20, 20});  // on the veil
  EXPECT_EQ(below->began, 0);
  EXPECT_TRUE(answers.empty());

  const gfx::Rect yes = alert->buttonFrameInWindow(1);
  const gfx::Rect no = alert->buttonFrameInWindow(0);
  EXPECT_LT(no.maxX(), yes.midX()) << "the cancel button stands first";
  uitest::tap(*window, {yes.midX(), yes.midY()});
  EXPECT_EQ(answers, std::vector<int>{1});
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);

  uitest::tap(*window, {yes.midX(), yes.midY()});
  alert->clickButtonAtIndex(0);
  EXPECT_EQ(answers, std::vector<int>{1}) << "an answered alert answers nothing more";
  EXPECT_EQ(below->began, 1) << "touches reach the screen again";
}

TEST_F(AlertViewTest, OneButtonAndNoWindow) {
  auto window = makeWindow();
  int calls = 0;
  auto notice = std::make_shared<ui::AlertView>("Cannot Open Photo", "Not a photo.", "OK", "",
                                                [&](ui::AlertView&, int index) { calls += 1 + index; });
  ASSERT_TRUE(notice->show());
  EXPECT_EQ(notice->numberOfButtons(), 1);
  notice->clickButtonAtIndex(1);  // no such button
  EXPECT_EQ(calls, 0);
  notice->clickButtonAtIndex(0);
  EXPECT_EQ(calls, 1);

  ui::Application::shared().setKeyWindow(nullptr);
  fnd::LogCapture log;
  auto lost = std::make_shared<ui::AlertView>("Title", "Message", "OK", "", nullptr);
  EXPECT_FALSE(lost->show());
  EXPECT_EQ(log.countContaining("no window"), 1u);
}

// The texts of the labels in the view's tree, in drawing order.
void collectTexts(const ui::View& view, std::vector<std::string>& texts) {
  for (const auto& sub : view.subviews()) {
    if (const auto label = std::dynamic_pointer_cast<ui::Label>(sub)) texts.push_back(label->text());
    collectTexts(*sub, texts);
  }
}

// A message's line breaks start new lines (a folder under the failure that
// names it), each part wrapped at spaces as before, and an empty one is an
// empty line, as in a label; they showed as a box in the middle of one line.
TEST_F(AlertViewTest, TheMessageStartsANewLineAtEachLineBreak) {
  auto window = makeWindow();
  const struct {
    const char* message;
    std::vector<std::string> lines;
  } cases[] = {
      {"Not saved.\nNot a directory: ~/Pictures", {"Not saved.", "Not a directory: ~/Pictures"}},
      {"Not saved.\n\nTwice.\n", {"Not saved.", "", "Twice.", ""}},
      {"One line, no break", {"One line, no break"}},
      {"The photo could not be saved to the album.\nNot a directory",
       {"The photo could not be saved to the", "album.", "Not a directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto alert = std::make_shared<ui::AlertView>("Title", c.message, "OK", "", nullptr);
    ASSERT_TRUE(alert->show());
    std::vector<std::string> texts;
    collectTexts(*alert, texts);
    std::vector<std::string> expected{"Title"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("OK");
    EXPECT_EQ(texts, expected);
    alert->clickButtonAtIndex(0);
  }
}

bool inside(const gfx::Rect& outer, const gfx::Rect& inner) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

// A message long enough to make the box taller than the window (an album
// folder of 1500 characters under the failure that names it): the box keeps
// to the window, the title and every button stay inside it and answer their
// touch, and the message scrolls between them to its last line. A message
// that fits shows whole, in a box as tall as before. (The box grew past the
// window's edges, its title and buttons out of reach.)
TEST_F(AlertViewTest, AMessageTooTallForTheWindowScrollsBetweenTheTitleAndTheButtons) {
  auto window = makeWindow();
  std::string folder = "~/Pictures";
  while (folder.size() < 1500) folder += "/a folder named at some length";
  folder = folder.substr(0, 1500) + "/Fotavia";
  const std::string tall = "The photo could not be saved to the album.\nThe folder cannot be written to: " + folder +
                           "\nIf you open it in place of the edit, the earlier camera photo and its edits are lost.";
  const struct {
    const char* name;
    std::vector<std::string> buttons;  // cancel first
    bool field;
  } cases[] = {
      {"three buttons", {"Try Again", "Open Photo", "Discard Photo"}, false},
      {"two buttons", {"Cancel", "Discard"}, false},
      {"a field", {"Cancel", "Save"}, true},
  };
  const gfx::Rect screen = window->bounds();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int touched = 0; touched < static_cast<int>(c.buttons.size()); ++touched) {
      std::vector<int> answers;
      auto alert = std::make_shared<ui::AlertView>("Photo Not Saved", tall, c.buttons[0], c.buttons[1],
                                                   [&](ui::AlertView&, int index) { answers.push_back(index); });
      for (size_t i = 2; i < c.buttons.size(); ++i) alert->addButtonWithTitle(c.buttons[i]);
      if (c.field) alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
      ASSERT_TRUE(alert->show());
      const gfx::Rect box = alert->boxFrameInWindow();
      EXPECT_GE(box.minY(), ui::AlertView::kWindowMargin);
      EXPECT_LE(box.maxY(), screen.height() - ui::AlertView::kWindowMargin);
      std::vector<std::shared_ptr<ui::Label>> labels;
      std::function<void(const ui::View&)> collect = [&](const ui::View& view) {
        for (const auto& sub : view.subviews()) {
          if (auto label = std::dynamic_pointer_cast<ui::Label>(sub)) labels.push_back(label);
          collect(*sub);
        }
      };
      collect(*alert);
      ASSERT_FALSE(labels.empty());
      ASSERT_EQ(labels.front()->text(), "Photo Not Saved");
      const gfx::Rect title = labels.front()->convertRectToView(labels.front()->bounds(), nullptr);
      EXPECT_TRUE(inside(box, title)) << "the title is cut";
      for (int i = 0; i < alert->numberOfButtons(); ++i) {
        EXPECT_TRUE(inside(box, alert->buttonFrameInWindow(i))) << "button " << i << " is off the box";
      }
      if (c.field) {
        const auto field = alert->textField();
        EXPECT_TRUE(inside(box, field->convertRectToView(field->bounds(), nullptr))) << "the field is cut";
      }

      // The message, in its scroll view: a drag up brings its last line in.
      const auto scroll = alert->messageScrollView();
      ASSERT_NE(scroll, nullptr);
      const gfx::Rect shown = scroll->convertRectToView(scroll->bounds(), nullptr);
      EXPECT_GE(shown.minY(), title.maxY());
      EXPECT_GT(scroll->contentSize().height, shown.height());
      std::shared_ptr<ui::Label> lastLine;
      for (const auto& sub : scroll->subviews()) {
        if (auto line = std::dynamic_pointer_cast<ui::Label>(sub)) lastLine = line;
      }
      ASSERT_NE(lastLine, nullptr);
      EXPECT_TRUE(tall.ends_with(lastLine->text())) << lastLine->text();
      auto lineOnScreen = [&] { return lastLine->convertRectToView(lastLine->bounds(), nullptr); };
      EXPECT_GT(lineOnScreen().minY(), shown.maxY()) << "the last line shows before any scrolling";
      const gfx::Point from{shown.midX(), shown.maxY() - 5};
      window->handleTouch(0, ui::TouchPhase::Began, from);
      for (double dy = 20; dy <= 2000; dy += 20) window->handleTouch(0, ui::TouchPhase::Moved, {from.x, from.y - dy});
      window->handleTouch(0, ui::TouchPhase::Ended, {from.x, from.y - 2000});
      EXPECT_TRUE(answers.empty()) << "the drag answered the alert";
      EXPECT_TRUE(inside(shown, lineOnScreen())) << "the message does not scroll to its end";

      const gfx::Rect button = alert->buttonFrameInWindow(touched);
      uitest::tap(*window, {button.midX(), button.midY()});
      EXPECT_EQ(answers, std::vector<int>{touched});
    }
  }

  // Whole, the message needs no scrolling and the box is as tall as its parts.
  auto fits = std::make_shared<ui::AlertView>("Discard Changes?", "The edits to this photo have not been saved.",
                                              "Cancel", "Discard", nullptr);
  ASSERT_TRUE(fits->show());
  EXPECT_EQ(fits->messageScrollView(), nullptr);
  EXPECT_EQ(fits->boxFrameInWindow().height(), 16 + 26 + 2 * 20 + 16 + ui::AlertView::kButtonHeight);
  fits->clickButtonAtIndex(0);
}

TEST_F(AlertViewTest, OneAlertAtATimeTheNextOnceTheOneBeforeHasGone) {
  auto window = makeWindow();
  std::vector<std::string> journal;
  std::shared_ptr<ui::AlertView> followUp;
  auto note = [&](const char* name) {
    return [&journal, name](ui::AlertView&, int index) { journal.push_back(name + std::to_string(index)); };
  };
  auto rating = std::make_shared<ui::AlertView>("Rate", "Do you like it?", "No", "Yes", [&](ui::AlertView&, int index) {
    journal.push_back("rating" + std::to_string(index));
    // Asked from inside the callback: it waits for the one already waiting.
    followUp = std::make_shared<ui::AlertView>("Thanks", "", "OK", "", note("thanks"));
    EXPECT_TRUE(followUp->show());
    EXPECT_FALSE(followUp->isVisible());
  });
  auto photo = std::make_shared<ui::AlertView>("Cannot Open Photo", "Not a photo.", "OK", "", note("photo"));
  ASSERT_TRUE(rating->show());
  ASSERT_TRUE(photo->show());
  ASSERT_TRUE(photo->show()) << "asking twice queues it once";

  auto alertsOnWindow = [&] {
    size_t count = 0;
    for (const auto& view : window->subviews()) count += std::dynamic_pointer_cast<ui::AlertView>(view) != nullptr;
    return count;
  };
  EXPECT_EQ(alertsOnWindow(), 1u);
  EXPECT_EQ(ui::AlertView::visibleAlert(), rating);
  EXPECT_TRUE(photo->isWaiting());
  photo->clickButtonAtIndex(0);
  EXPECT_TRUE(journal.empty()) << "a waiting alert cannot be answered";

  const gfx::Rect yes = rating->buttonFrameInWindow(1);
  uitest::tap(*window, {yes.midX(), yes.midY()});
  EXPECT_EQ(ui::AlertView::visibleAlert(), photo);
  EXPECT_EQ(alertsOnWindow(), 1u);

  const gfx::Rect ok = photo->buttonFrameInWindow(0);
  uitest::tap(*window, {ok.midX(), ok.midY()});
  ASSERT_NE(followUp, nullptr);
  EXPECT_EQ(ui::AlertView::visibleAlert(), followUp);
  followUp->clickButtonAtIndex(0);
  EXPECT_EQ(journal, (std::vector<std::string>{"rating1", "photo0", "thanks0"}));
  EXPECT_EQ(alertsOnWindow(), 0u);
  EXPECT_EQ(ui::AlertView::visibleAlert(), nullptr);
}

TEST_F(AlertViewTest, ATextAlertIsPrefilledAndAnswersReturnWithOneAndEscapeWithZero) {
  auto window = makeWindow();
  std::vector<std::pair<int, std::string>> answers;
  auto record = [&](ui::AlertView& alert, int index) { answers.emplace_back(index, alert.textField()->text()); };
  auto save = std::make_shared<ui::AlertView>("Save", "Curve name \"Sunset\" has been used.", "Cancel", "Save", record);
  save->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  save->textField()->setText("Sunset");
  ASSERT_TRUE(save->show());
  EXPECT_TRUE(save->textField()->isFirstResponder());
  window->handleText(" 2");
  window->handleKey(ui::Key::Return);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (std::pair<int, std::string>{1, "Sunset 2"}));
  EXPECT_FALSE(save->isVisible());
  window->handleKey(ui::Key::Return);
  EXPECT_EQ(answers.size(), 1u) << "keys after the answer go nowhere";

  auto rename = std::make_shared<ui::AlertView>("Rename", "Enter new curve name please.", "Cancel", "Rename", record);
  rename->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  ASSERT_TRUE(rename->show());
  window->handleText("Dusk");
  window->handleKey(ui::Key::Escape);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], (std::pair<int, std::string>{0, "Dusk"}));

  auto plain = std::make_shared<ui::AlertView>("Delete", "Sure?", "Cancel", "Delete", record);
  EXPECT_EQ(plain->textField(), nullptr) << "the default style has no field";
}

TEST_F(AlertViewTest, AThirdButtonStandsWithTheOthersAndAnswersTwo) {
  auto window = makeWindow();
  std::vector<int> answers;
  auto alert = std::make_shared<ui::AlertView>("Overwrite", "Do you want to overwrite curve \"Sunset\"?", "Cancel",
                                               "Overwrite", [&](ui::AlertView&, int index) { answers.push_back(index); });
  EXPECT_EQ(alert->addButtonWithTitle("Save as new curve"), 2);
  ASSERT_TRUE(alert->show());
  ASSERT_EQ(alert->numberOfButtons(), 3);
  const gfx::Rect cancel = alert->buttonFrameInWindow(0);
  const gfx::Rect overwrite = alert->buttonFrameInWindow(1);
  const gfx::Rect saveAsNew = alert->buttonFrameInWindow(2);
  EXPECT_LT(overwrite.maxY(), saveAsNew.minY() + 1);
  EXPECT_LT(saveAsNew.maxY(), cancel.minY() + 1) << "stacked, the cancel button last";
  EXPECT_EQ(saveAsNew.width(), ui::AlertView::kWidth);
  fnd::LogCapture log;
  EXPECT_EQ(alert->addButtonWithTitle("Late"), -1);
  EXPECT_EQ(log.countContaining("no button is added"), 1u);
  uitest::tap(*window, {saveAsNew.midX(), saveAsNew.midY()});
  EXPECT_EQ(answers, std::vector<int>{2});
}

// Escape chooses the cancel button of every alert; Return the button its
// asker names, or none when it names none (a question whose other button
// throws work away), else the other button or the only one: the same
// whether the alert or its text field has the focus. (Return always chose
// the other button.)
TEST_F(AlertViewTest, ReturnAnswersWithTheButtonNamedForItAndEscapeWithTheCancelButton) {
  auto window = makeWindow();
  constexpr int kStays = -1;  // no answer: the alert still shows
  const std::vector<std::string> two{"Cancel", "Discard"}, one{"OK"}, three{"Try Again", "Open", "Discard"};
  const struct {
    const char* name;
    std::vector<std::string> buttons;  // cancel first
    std::optional<int> returnButton;   // unset: not named
    bool field;
    ui::Key key;
    int answer;
  } cases[] = {
      {"two buttons, Return", two, {}, false, ui::Key::Return, 1},
      {"two buttons, Escape", two, {}, false, ui::Key::Escape, 0},
      {"one button, Return", one, {}, false, ui::Key::Return, 0},
      {"one button, Escape", one, {}, false, ui::Key::Escape, 0},
      {"three buttons, Return", three, {}, false, ui::Key::Return, 1},
      {"three buttons, Escape", three, {}, false, ui::Key::Escape, 0},
      {"Return named on the cancel button", two, 0, false, ui::Key::Return, 0},
      {"Return named on the third button", three, 2, false, ui::Key::Return, 2},
      {"Return named on none", two, ui::AlertView::kNoButton, false, ui::Key::Return, kStays},
      {"Return named on none, Escape", two, ui::AlertView::kNoButton, false, ui::Key::Escape, 0},
      {"Return named on a button there is not", two, 2, false, ui::Key::Return, kStays},
      {"field, Return", two, {}, true, ui::Key::Return, 1},
      {"field, Return named on the cancel button", two, 0, true, ui::Key::Return, 0},
      {"field, Return named on none", two, ui::AlertView::kNoButton, true, ui::Key::Return, kStays},
      {"field, Return named on none, Escape", two, ui::AlertView::kNoButton, true, ui::Key::Escape, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> answers;
    auto alert = std::make_shared<ui::AlertView>("Title", "Message", c.buttons[0], c.buttons.size() > 1 ? c.buttons[1] : "",
                                                 [&](ui::AlertView&, int index) { answers.push_back(index); });
    if (c.returnButton) alert->setReturnButtonIndex(*c.returnButton);
    for (size_t i = 2; i < c.buttons.size(); ++i) alert->addButtonWithTitle(c.buttons[i]);
    if (c.field) alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    ASSERT_TRUE(alert->show());
    if (c.field) {
      EXPECT_TRUE(alert->textField()->isFirstResponder());
    }
    window->handleKey(ui::Key::Left);  // not an alert's key: nothing
    EXPECT_TRUE(answers.empty());
    window->handleKey(c.key);
    if (c.answer == kStays) {
      EXPECT_TRUE(answers.empty());
      EXPECT_TRUE(alert->isVisible());
      window->handleKey(ui::Key::Escape);
      EXPECT_EQ(answers, std::vector<int>{0}) << "Escape still answers";
      continue;
    }
    EXPECT_EQ(answers, std::vector<int>{c.answer});
    EXPECT_FALSE(alert->isVisible());
    window->handleKey(c.key);
    EXPECT_EQ(answers.size(), 1u) << "keys after the answer go nowhere";
  }

  // Named once the alert shows, too late: Return keeps the button it had.
  std::vector<int> answers;
  auto late = std::make_shared<ui::AlertView>("Title", "Message", "Cancel", "Delete",
                                              [&](ui::AlertView&, int index) { answers.push_back(index); });
  ASSERT_TRUE(late->show());
  fnd::LogCapture log;
  late->setReturnButtonIndex(0);
  EXPECT_EQ(log.countContaining("its Return button stays"), 1u);
  EXPECT_EQ(late->returnButtonIndex(), 1);
  window->handleKey(ui::Key::Return);
  EXPECT_EQ(answers, std::vector<int>{1});
}

// The emphasised (bold) title is the Return button's, and none where Return
// answers nothing. (Every button but the cancel button was bold where the
// asker named none, so a third button was bold beside the second.)
TEST_F(AlertViewTest, TheBoldButtonIsTheOneReturnGives) {
  auto window = makeWindow();
  const std::vector<std::string> one{"OK"}, two{"Cancel", "Delete"}, three{"Cancel", "Overwrite", "Save as new"};
  const struct {
    const char* name;
    std::vector<std::string> buttons;
    std::optional<int> returnButton;
    std::vector<int> bold;
  } cases[] = {
      {"one button", one, {}, {0}},
      {"two buttons", two, {}, {1}},
      {"three buttons", three, {}, {1}},
      {"Return on the cancel button of two", two, 0, {0}},
      {"Return on the cancel button of three", three, 0, {0}},
      {"Return on the third button", three, 2, {2}},
      {"Return on none", three, ui::AlertView::kNoButton, {}},
      {"Return on a button there is not", two, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto alert = std::make_shared<ui::AlertView>("Title", "Message", c.buttons[0], c.buttons.size() > 1 ? c.buttons[1] : "",
                                                 [](ui::AlertView&, int) {});
    for (size_t i = 2; i < c.buttons.size(); ++i) alert->addButtonWithTitle(c.buttons[i]);
    if (c.returnButton) alert->setReturnButtonIndex(*c.returnButton);
    ASSERT_TRUE(alert->show());
    EXPECT_EQ(uitest::boldButtons(*alert), c.bold);
    alert->clickButtonAtIndex(0);
  }
}

// Only a key pressed while an alert shows answers it: not the repeats of a
// key held down from before it showed (here the press that asked it), nor
// the repeats of the key that answered it, which reach nothing beneath. A
// repeat presses no button; a view that had a key's first press hears its
// repeats. (Repeats were presses like any other.)
TEST_F(AlertViewTest, OnlyAKeyPressedWhileTheAlertShowsAnswersIt) {
  auto window = makeWindow();
  auto composer = std::make_shared<ui::TextView>(gfx::makeRect(10, 10, 200, 100));
  window->addSubview(composer);
  auto defaultButton = std::make_shared<ui::Button>(gfx::makeRect(10, 150, 80, 40));
  defaultButton->addKeyEquivalent(ui::Key::Return);
  window->addSubview(defaultButton);
  int pressed = 0;
  std::function<void()> alsoAsk;
  defaultButton->addAction(
      [&](ui::Control&) {
        ++pressed;
        if (alsoAsk) alsoAsk();
      },
      ui::ControlEvent::TouchUpInside);

  // With nothing focused Return presses the window's default button, once
  // a press.
  window->handleKey(ui::Key::Return, true);
  EXPECT_EQ(pressed, 0) << "a repeat with no press before it";
  window->handleKey(ui::Key::Return);
  window->handleKey(ui::Key::Return, true);
  window->handleKey(ui::Key::Return, true);
  EXPECT_EQ(pressed, 1);

  // The press that asks the question is held down: its repeats answer
  // nothing, with or without a field; a new press answers, and its repeats
  // go nowhere once it has.
  for (const bool field : {false, true}) {
    SCOPED_TRACE(field ? "with a field" : "without a field");
    std::vector<int> answers;
    std::shared_ptr<ui::AlertView> alert;
    alsoAsk = [&] {
      alert = std::make_shared<ui::AlertView>("Overwrite", "Sure?", "Cancel", "Overwrite",
                                              [&](ui::AlertView&, int index) { answers.push_back(index); });
      if (field) alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
      alert->show();
    };
    window->handleKey(ui::Key::Return);
    alsoAsk = nullptr;
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->isVisible());
    const int pressedBefore = pressed;
    for (int i = 0; i < 3; ++i) window->handleKey(ui::Key::Return, true);
    window->handleKey(ui::Key::Escape, true);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(alert->isVisible());
    if (field) {
      window->handleText("ab");
      window->handleKey(ui::Key::Backspace);
      window->handleKey(ui::Key::Backspace, true);
      EXPECT_EQ(alert->textField()->text(), "") << "the field hears the repeats of its own press";
    }
    window->handleKey(ui::Key::Return);
    EXPECT_EQ(answers, std::vector<int>{1}) << "a new press answers";
    window->handleKey(ui::Key::Return, true);
    EXPECT_EQ(pressed, pressedBefore) << "the answering press goes no further";
  }

  // Return answers a question over a text view with text and goes no
  // further: its repeats type nothing there. A press of the text view's own
  // repeats.
  ASSERT_TRUE(composer->becomeFirstResponder());
  window->handleText("Hello");
  std::vector<int> answers;
  auto discard = std::make_shared<ui::AlertView>("Discard Changes?", "Sure?", "Cancel", "Discard",
                                                 [&](ui::AlertView&, int index) { answers.push_back(index); });
  discard->setReturnButtonIndex(0);
  ASSERT_TRUE(discard->show());
  window->handleKey(ui::Key::Return);
  EXPECT_EQ(answers, std::vector<int>{0});
  ASSERT_TRUE(composer->isFirstResponder());
  for (int i = 0; i < 3; ++i) window->handleKey(ui::Key::Return, true);
  EXPECT_EQ(composer->text(), "Hello");
  window->handleKey(ui::Key::Return);
  window->handleKey(ui::Key::Return, true);
  window->handleKey(ui::Key::Backspace);
  window->handleKey(ui::Key::Backspace, true);
  window->handleKey(ui::Key::Backspace, true);
  EXPECT_EQ(composer->text(), "Hell");
}

TEST_F(AlertViewTest, KeysDoNotReachWhatIsBehindTheVeilAndTheFocusComesBack) {
  auto window = makeWindow();
  auto field = std::make_shared<ui::TextField>(gfx::makeRect(10, 10, 200, 30));
  window->addSubview(field);
  int behindPressed = 0;
  auto behind = std::make_shared<ui::Button>(gfx::makeRect(10, 50, 80, 40));
  behind->addKeyEquivalent(ui::Key::Return);
  behind->addAction([&](ui::Control&) { ++behindPressed; }, ui::ControlEvent::TouchUpInside);
  window->addSubview(behind);
  ASSERT_TRUE(field->becomeFirstResponder());

  std::vector<int> answers;
  auto alert = std::make_shared<ui::AlertView>("Delete", "Sure?", "Cancel", "Delete",
                                               [&](ui::AlertView&, int index) { answers.push_back(index); });
  ASSERT_TRUE(alert->show());
  window->handleText("typed");
  window->handleKey(ui::Key::Backspace);
  EXPECT_EQ(field->text(), "") << "the field behind the veil hears nothing";
  window->handleKey(ui::Key::Return);
  EXPECT_EQ(answers, std::vector<int>{1});
  EXPECT_EQ(behindPressed, 0) << "the alert's Return is the alert's alone";
  EXPECT_TRUE(field->isFirstResponder()) << "the focus goes back where it was";
  window->handleText("ok");
  EXPECT_EQ(field->text(), "ok");

  // Without a focus, Return presses the button that has it; not while it is
  // disabled or hidden.
  field->resignFirstResponder();
  window->handleKey(ui::Key::Return);
  EXPECT_EQ(behindPressed, 1);
  window->handleKey(ui::Key::Escape);
  EXPECT_EQ(behindPressed, 1) << "Escape is not its key";
  behind->setEnabled(false);
  window->handleKey(ui::Key::Return);
  behind->setEnabled(true);
  behind->setHidden(true);
  window->handleKey(ui::Key::Return);
  EXPECT_EQ(behindPressed, 1);
}

}  // namespace
