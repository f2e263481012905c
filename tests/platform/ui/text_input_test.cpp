// Keys and typed text through the window to the focused view, the text
// field and the text view (clusters, selection, the clipboard, input
// methods), the segmented control, and the multiple-touch switch of views.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gesture.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_layout.h"
#include "platform/ui/text_view.h"
#include "platform/ui/utf8.h"
#include "tests/platform/ui/ui_pixels.h"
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

  // A text view beside the field, at (20, 100), for what both do alike.
  std::shared_ptr<ui::TextView> addTextView() {
    textView = std::make_shared<ui::TextView>(makeRect(20, 100, 300, 200));
    window->addSubview(textView);
    return textView;
  }
  // Runs `check(editor, name)` on the field, then on the text view.
  template <class Check>
  void forBoth(Check&& check) {
    if (!textView) addTextView();
    check(*field, "field");
    check(*textView, "text view");
  }
  // Where, in the window, a tap lands on the first line of either, `x`
  // points into its text.
  gfx::Point onFirstLine(const ui::TextField&, double x) const { return {20 + ui::TextField::kTextInset + x, 55}; }
  gfx::Point onFirstLine(const ui::TextView&, double x) const {
    return {20 + ui::TextView::kTextInset + x, 100 + ui::TextView::kTextInset + 5};
  }

  std::shared_ptr<ui::Window> window = makeWindow();
  std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>(makeRect(20, 40, 200, 30));
  std::shared_ptr<FieldWatcher> watcher = std::make_shared<FieldWatcher>();
  std::shared_ptr<ui::TextView> textView;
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

// Each byte that is not UTF-8 shows as U+FFFD, as in a name drawn on a
// label, rather than going unseen; line breaks and tabs become spaces.
TEST_F(TextInputTest, TheFieldNeverHoldsBrokenUTF8OrControlCharacters) {
  const struct {
    const char* what;
    std::string in;
    std::string kept;
  } cases[] = {
      {"a stray continuation byte", "a\x80" "b", "a\uFFFDb"},
      {"a cut sequence", "a\xC3", "a\uFFFD"},
      {"an over-long slash", "x\xC0\xAFy", "x\uFFFD\uFFFDy"},
      {"a surrogate", "x\xED\xA0\x80y", "x\uFFFD\uFFFD\uFFFDy"},
      {"past U+10FFFF", "x\xF4\x90\x80\x80y", "x\uFFFD\uFFFD\uFFFD\uFFFDy"},
      {"control characters", "a\nb\tc\x7F\x01\u0085d\u0090", "a b c d"},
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
  // A sequence split between two deliveries shows its pieces.
  field->setText("");
  play({"Caf\xC3", "\xA9!"});
  EXPECT_EQ(field->text(), "Caf\uFFFD\uFFFD!");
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
  EXPECT_EQ(view->text(), "line1\nsecond\nthird\nfourth\t");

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

// Whole clusters: typed code point by code point, each lands after what was
// typed; then Left, Right, Backspace and Delete never take half of one, and
// a tap anywhere over the text puts the caret at a cluster's boundary.
TEST_F(TextInputTest, EditingStepsOverWholeClustersInEveryScript) {
  const struct {
    const char* what;
    std::vector<std::string> codePoints;
    std::string afterBackspace;  // what one Backspace leaves of it
  } clusters[] = {
      {"a combining accent", {"e", "\u0301"}, ""},
      {"an emoji ZWJ sequence", {"\U0001F469", "\u200D", "\U0001F4BB"}, ""},
      {"an emoji with a skin tone", {"\U0001F44D", "\U0001F3FD"}, ""},
      {"a flag", {"\U0001F1EF", "\U0001F1F5"}, ""},
      {"a Hangul syllable in jamo", {"\u1100", "\u1161", "\u11A8"}, "\u1100\u1161"},
      {"Arabic with its vowel mark", {"\u0633", "\u064E"}, "\u0633"},
      {"plain ASCII", {"x"}, ""},
  };
  for (const auto& c : clusters) {
    std::string cluster;
    for (const std::string& codePoint : c.codePoints) cluster += codePoint;
    const std::string whole = "a" + cluster + "b";
    const size_t n = cluster.size();
    forBoth([&](auto& editor, const char* which) {
      SCOPED_TRACE(std::string(c.what) + " in the " + which);
      editor.setText("ab");
      ASSERT_TRUE(editor.becomeFirstResponder());
      editor.setCaretOffset(1);
      for (const std::string& codePoint : c.codePoints) window->handleText(codePoint);
      EXPECT_EQ(editor.text(), whole);
      EXPECT_EQ(editor.caretOffset(), 1 + n) << "the caret stands after what was typed";
      play({Key::Left});
      EXPECT_EQ(editor.caretOffset(), 1u);
      play({Key::Right});
      EXPECT_EQ(editor.caretOffset(), 1 + n);
      play({Key::Backspace});
      EXPECT_EQ(editor.text(), "a" + c.afterBackspace + "b");
      EXPECT_EQ(editor.caretOffset(), 1 + c.afterBackspace.size());
      editor.setText("ab");
      editor.setCaretOffset(1);
      play({cluster, Key::Left, Key::Delete});
      EXPECT_EQ(editor.text(), "ab");
      EXPECT_EQ(editor.caretOffset(), 1u);
      // The caret set inside the cluster steps back to its start.
      editor.setText(whole);
      editor.setCaretOffset(n);
      EXPECT_EQ(editor.caretOffset(), 1u);

      const double width = ui::measureText(whole, editor.font()).width;
      for (double x = -2; x < width + 4; x += 1.5) {
        uitest::tap(*window, onFirstLine(editor, x));
        const size_t at = editor.caretOffset();
        EXPECT_TRUE(at == 0 || at == 1 || at == 1 + n || at == 2 + n) << "a tap at " << x << " put it at " << at;
      }
    });
  }
}

// Backspace takes one character where Pango says it does
// (backspace_deletes_character: a Devanagari vowel sign or virama, an Arabic
// vowel mark), and elsewhere the whole cluster before the caret, as a
// desktop's text fields do; Delete always takes the whole cluster after it.
// (Backspace took the consonant with its vowel sign.)
TEST_F(TextInputTest, BackspaceTakesOneCharacterWherePangoSaysSo) {
  const struct {
    const char* what;
    std::string text;
    int backspaces;
    std::string left;
  } cases[] = {
      {"a Devanagari vowel sign", "\u0915\u094D\u0937\u093F", 1, "\u0915\u094D\u0937"},
      {"then the consonant", "\u0915\u094D\u0937\u093F", 2, "\u0915\u094D"},
      {"then the virama", "\u0915\u094D\u0937\u093F", 3, "\u0915"},
      {"an Arabic vowel mark", "\u0643\u0628\u0650", 1, "\u0643\u0628"},
      {"a Thai vowel", "\u0e01\u0e35", 1, "\u0e01"},
      {"a final jamo", "\u1112\u1161\u11AB", 1, "\u1112\u1161"},
      {"a precomposed Hangul syllable", "x\uD55C", 1, "x"},
      {"a Latin letter with its accent, as Pango says of Latin", "xe\u0301", 1, "x"},
      {"a precomposed letter", "x\u00e9", 1, "x"},
      {"a family emoji", "x\U0001F468\u200D\U0001F469\u200D\U0001F467", 1, "x"},
      {"a flag", "x\U0001F1EF\U0001F1F5", 1, "x"},
      {"an emoji with a skin tone", "x\U0001F44D\U0001F3FD", 1, "x"},
  };
  for (const auto& c : cases) {
    forBoth([&](auto& editor, const char* which) {
      SCOPED_TRACE(std::string(c.what) + " in the " + which);
      editor.setText(c.text);
      ASSERT_TRUE(editor.becomeFirstResponder());
      for (int i = 0; i < c.backspaces; ++i) play({Key::Backspace});
      EXPECT_EQ(editor.text(), c.left);
      EXPECT_EQ(editor.caretOffset(), c.left.size());
    });
  }
  forBoth([&](auto& editor, const char* which) {
    SCOPED_TRACE(which);
    editor.setText("\u0628\u0650x");
    ASSERT_TRUE(editor.becomeFirstResponder());
    play({Key::Home, Key::Delete});
    EXPECT_EQ(editor.text(), "x") << "Delete takes the letter with its mark";
  });
  // In a later paragraph, past a tab, and before another: the same, in
  // text offsets.
  textView->setText("one\ttwo\n\u0915\u094D\u0937\u093F\nthree");
  ASSERT_TRUE(textView->becomeFirstResponder());
  textView->setSelectedRange({20, 20});  // after the vowel sign
  play({Key::Backspace});
  EXPECT_EQ(textView->text(), "one\ttwo\n\u0915\u094D\u0937\nthree");
  EXPECT_EQ(textView->caretOffset(), 17u);
  play({Key::Backspace});
  EXPECT_EQ(textView->text(), "one\ttwo\n\u0915\u094D\nthree");
  textView->setSelectedRange({15, 15});  // at the last paragraph's start
  play({Key::Backspace});
  EXPECT_EQ(textView->text(), "one\ttwo\n\u0915\u094Dthree") << "the line break goes";
}

// Selection by the keys, and the clipboard: each case starts with the text
// set (the caret at its end) and the clipboard holding `before`.
TEST_F(TextInputTest, TheSelectingKeysAndTheClipboardEditTheSelection) {
  const std::string flag = "\U0001F1EF\U0001F1F5";
  const struct {
    const char* what;
    std::string start;
    std::string before;
    std::vector<Stroke> strokes;
    std::string text;
    ui::TextRange selection;
    size_t caret;  // the selection's end that moves
    std::string clipboard;
    int changes;  // value-changed events
  } cases[] = {
      {"Shift+Left selects whole clusters, Copy copies them", "ab" + flag, "clip",
       {Key::SelectLeft, Key::SelectLeft, Key::Copy}, "ab" + flag, {1, 10}, 1, "b" + flag, 0},
      {"Cut takes the selection", "ab\u0301c", "clip", {Key::Left, Key::SelectLeft, Key::Cut}, "ac", {1, 1}, 1,
       "b\u0301", 1},
      {"typing replaces the selection", "old", "clip", {Key::SelectAll, "new"}, "new", {3, 3}, 3, "clip", 1},
      {"Backspace and Delete take the selection alone", "abcd", "clip",
       {Key::Left, Key::SelectLeft, Key::Backspace, Key::SelectHome, Key::Delete}, "d", {0, 0}, 0, "clip", 2},
      {"Left and Right end a selection at its ends", "abc", "clip",
       {Key::SelectAll, Key::Left, "<", Key::SelectAll, Key::Right, ">"}, "<abc>", {5, 5}, 5, "clip", 2},
      {"Paste replaces the selection", "a-b", "\u65e5\u672c", {Key::Left, Key::SelectLeft, Key::Paste},
       "a\u65e5\u672cb", {7, 7}, 7, "\u65e5\u672c", 1},
      {"Shift+Right and Shift+End select onwards", "abc", "clip",
       {Key::Home, Key::SelectRight, Key::SelectEnd, Key::Copy}, "abc", {0, 3}, 3, "abc", 0},
      {"Copy and Cut without a selection do nothing", "abc", "clip", {Key::Copy, Key::Cut}, "abc", {3, 3}, 3, "clip",
       0},
      {"Select All in nothing", "", "clip", {Key::SelectAll, Key::Copy, Key::Backspace}, "", {0, 0}, 0, "clip", 0},
      {"an empty clipboard pastes nothing over the selection", "abc", "", {Key::SelectAll, Key::Paste}, "abc",
       {0, 3}, 3, "", 0},
      {"a clipboard's broken bytes paste as U+FFFD", "", "x\xC3y\x80", {Key::Paste}, "x\uFFFDy\uFFFD", {8, 8}, 8,
       "x\xC3y\x80", 1},
  };
  for (const auto& c : cases) {
    forBoth([&](auto& editor, const char* which) {
      SCOPED_TRACE(std::string(c.what) + " in the " + which);
      editor.setText(c.start);
      ASSERT_TRUE(editor.becomeFirstResponder());
      ui::clipboard().setText(c.before);
      int changes = 0;
      editor.addAction([&](ui::Control&) { ++changes; }, ui::ControlEvent::ValueChanged);
      play(c.strokes);
      editor.removeTarget(nullptr, ui::ControlEvent::ValueChanged);
      EXPECT_EQ(editor.text(), c.text);
      EXPECT_EQ(editor.selectedRange(), c.selection);
      EXPECT_EQ(editor.caretOffset(), c.caret);
      EXPECT_EQ(ui::clipboard().text(), c.clipboard);
      EXPECT_EQ(changes, c.changes);
    });
  }
}

// Two lines pasted: the field joins them with a space (whichever break
// ended the line), the text view keeps them; a tab is a space in the field
// and stays in the text view (it was dropped from both, "f<tab>g" became
// "fg"); other control characters go, as from typed text.
TEST_F(TextInputTest, PastedLinesBecomeOneLineInAFieldAndStayLinesInATextView) {
  auto view = addTextView();
  ui::clipboard().setText(
      "\u6771\u4eac\r\n\u0627\u0644\u0642\u0627\u0647\u0631\u0629\nb\rc\u2028d\u2029e\u0085f\tg\x01");
  ASSERT_TRUE(field->becomeFirstResponder());
  play({"[", Key::Paste, "]"});
  EXPECT_EQ(field->text(), "[\u6771\u4eac \u0627\u0644\u0642\u0627\u0647\u0631\u0629 b c d e f g]");
  ASSERT_TRUE(view->becomeFirstResponder());
  play({"[", Key::Paste, "]"});
  EXPECT_EQ(view->text(), "[\u6771\u4eac\n\u0627\u0644\u0642\u0627\u0647\u0631\u0629\nb\nc\nd\ne\nf\tg]");
  EXPECT_EQ(view->shownLines().size(), 7u);
  EXPECT_EQ(view->shownLines().back(), "f\tg]");
}

// A drag selects from where it began to where it is, focusing an unfocused
// editor; a tap then puts the caret down with nothing selected.
TEST_F(TextInputTest, ADragSelectsAndATapEndsTheSelection) {
  forBoth([&](auto& editor, const char* which) {
    SCOPED_TRACE(which);
    editor.setText("one two three");
    editor.resignFirstResponder();
    const ui::Font& font = editor.font();
    const double one = ui::measureText("one", font).width;
    const double oneTwo = ui::measureText("one two", font).width;
    window->handleTouch(0, TouchPhase::Began, onFirstLine(editor, oneTwo));
    for (const double x : {oneTwo - 5, one + 5, one}) window->handleTouch(0, TouchPhase::Moved, onFirstLine(editor, x));
    EXPECT_TRUE(editor.isFirstResponder());
    window->handleTouch(0, TouchPhase::Ended, onFirstLine(editor, one));
    EXPECT_EQ(editor.selectedText(), " two");
    EXPECT_EQ(editor.caretOffset(), 3u) << "the caret is where the drag ended";
    uitest::tap(*window, onFirstLine(editor, oneTwo));
    EXPECT_EQ(editor.selectedRange(), (ui::TextRange{7, 7}));
  });
  // Across lines of the text view, past its last character.
  textView->setText("first\nsecond");
  const double lineHeight = textView->font().lineHeight();
  const gfx::Point start = onFirstLine(*textView, ui::measureText("fir", textView->font()).width);
  window->handleTouch(0, TouchPhase::Began, start);
  window->handleTouch(0, TouchPhase::Moved, {start.x + 200, start.y + lineHeight});
  window->handleTouch(0, TouchPhase::Ended, {start.x + 200, start.y + lineHeight});
  EXPECT_EQ(textView->selectedText(), "st\nsecond");
}

// What an input method composes shows at the caret but is no part of the
// text: nothing is told, nothing is kept, until text typed ends it.
TEST_F(TextInputTest, ACompositionIsShownButEntersTheTextOnlyWhenTyped) {
  forBoth([&](auto& editor, const char* which) {
    SCOPED_TRACE(which);
    editor.setText("ab");
    ASSERT_TRUE(editor.becomeFirstResponder());
    play({Key::Left});
    int changes = 0;
    editor.addAction([&](ui::Control&) { ++changes; }, ui::ControlEvent::ValueChanged);
    const gfx::Rect before = *window->textInputRect();
    window->handleMarkedText("\u306b\u307b", 1);
    EXPECT_EQ(editor.text(), "ab");
    EXPECT_EQ(editor.markedText(), "\u306b\u307b");
    EXPECT_EQ(changes, 0);
    EXPECT_GT(window->textInputRect()->minX(), before.minX()) << "the caret stands at the composition's cursor";
    window->handleText("\u65e5\u672c");
    EXPECT_EQ(editor.text(), "a\u65e5\u672cb");
    EXPECT_EQ(editor.markedText(), "");
    EXPECT_EQ(editor.caretOffset(), 7u);
    EXPECT_EQ(changes, 1);

    // In place of a selection, which the typed text then replaces.
    play({Key::SelectAll});
    window->handleMarkedText("x", 1);
    EXPECT_EQ(editor.text(), "a\u65e5\u672cb");
    window->handleText("y");
    EXPECT_EQ(editor.text(), "y");
    // An empty composition ends it, and so does the focus going.
    window->handleMarkedText("zz", 2);
    window->handleMarkedText("", 0);
    EXPECT_EQ(editor.markedText(), "");
    window->handleMarkedText("zz", 2);
    editor.resignFirstResponder();
    EXPECT_EQ(editor.markedText(), "");
    EXPECT_EQ(editor.text(), "y");
    EXPECT_EQ(changes, 2);
    editor.removeTarget(nullptr, ui::ControlEvent::ValueChanged);
  });
  EXPECT_EQ(window->textInputRect(), std::nullopt) << "nothing focused";
}

// The caret's rectangle in the window, for the input method's candidate
// window: it follows the caret along a line and down the lines.
TEST_F(TextInputTest, TheWindowTellsWhereTheFocusedCaretStands) {
  auto view = addTextView();
  ASSERT_TRUE(field->becomeFirstResponder());
  window->handleText("ab");
  const double ab = ui::measureText("ab", field->font()).width;
  std::optional<gfx::Rect> caret = window->textInputRect();
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->minX(), 20 + ui::TextField::kTextInset + ab, 1);
  EXPECT_GE(caret->minY(), 40);
  EXPECT_LE(caret->maxY(), 70);
  ASSERT_TRUE(view->becomeFirstResponder());
  play({"ab", Key::Return, "c"});
  caret = window->textInputRect();
  ASSERT_TRUE(caret);
  EXPECT_NEAR(caret->minY(), 100 + ui::TextView::kTextInset + view->font().lineHeight(), 1) << "on the second line";
  EXPECT_NEAR(caret->minX(), 20 + ui::TextView::kTextInset + ui::measureText("c", view->font()).width, 1);
}

// The selection is a highlight in the tint behind the text; a composition
// is underlined.
TEST_F(TextInputTest, TheSelectionAndTheCompositionAreDrawn) {
  field->setText("ab xx");
  ASSERT_TRUE(field->becomeFirstResponder());
  const ui::Font& font = field->font();
  const double scale = ui::mainScreen().scale;
  const double top = 15 - font.lineHeight() / 2;  // the line box in the field's bounds
  const auto column = [&](std::string_view prefix) {
    return int((ui::TextField::kTextInset + ui::measureText(prefix, font).width) * scale);
  };
  // Above the letters' tops, inside the line box.
  const int highlightRow = int((top + 1) * scale);
  const auto highlighted = [&](const uitest::Pixels& p, int x) {
    const uint8_t* px = p.at(x, highlightRow);
    return px[2] > 200 && px[0] < 215;  // bluish, not white
  };
  field->setSelectedRange({3, 5});
  uitest::Pixels shown = uitest::drawn(*field);
  EXPECT_TRUE(highlighted(shown, (column("ab ") + column("ab x")) / 2));
  EXPECT_FALSE(highlighted(shown, column("a")));

  // The underline runs under the composition, not under the text before.
  field->setCaretOffset(5);
  window->handleMarkedText("xx", 2);
  shown = uitest::drawn(*field);
  const auto inkAlong = [&](int row, int from, int to) {
    int dark = 0;
    for (int x = from; x < to; ++x) dark += shown.at(x, row)[0] < 128 ? 1 : 0;
    return dark;
  };
  const int underline = int((top + font.ascender() + std::max(1.0, font.pointSize() / 16) + 0.5) * scale);
  const int from = column("ab xx") + 2;
  const int to = column("ab xxxx") - 2;
  EXPECT_EQ(inkAlong(underline, from, to), to - from) << "the composition is underlined";
  EXPECT_EQ(inkAlong(underline, column("ab ") + 2, column("ab xx") - 2), 0) << "the text is not";
}

// Left and Right move the caret the way they point as the text is drawn,
// over a right-to-left word too, and stop at the text's visual ends; Shift
// with them selects the same way.
TEST_F(TextInputTest, TheArrowsMoveTheWayTheyPointAsTheTextIsDrawn) {
  const std::string hebrew = "\u05D0\u05D1\u05D2";           // drawn ג ב א
  const std::string mixed = "ab \u05D0\u05D1 cd";            // drawn a b _ ב א _ c d
  const struct {
    const char* what;
    std::string text;
    size_t caret;
    Key key;
    size_t after;
    ui::TextRange selection;
  } cases[] = {
      {"Left in Latin", "abc", 3, Key::Left, 2, {2, 2}},
      {"Right in Latin", "abc", 0, Key::Right, 1, {1, 1}},
      {"Left in Hebrew goes on through the word", hebrew, 2, Key::Left, 4, {4, 4}},
      {"Right in Hebrew goes back", hebrew, 4, Key::Right, 2, {2, 2}},
      {"Left at the Hebrew word's end, its left, stays", hebrew, 6, Key::Left, 6, {6, 6}},
      {"Right at its start, its right, stays", hebrew, 0, Key::Right, 0, {0, 0}},
      {"Right into a Hebrew word inside Latin", mixed, 3, Key::Right, 5, {5, 5}},
      {"Right out of it", mixed, 5, Key::Right, 7, {7, 7}},
      {"Left into it from the right", mixed, 8, Key::Left, 7, {7, 7}},
      {"Shift+Left selects leftwards in Hebrew", hebrew, 2, Key::SelectLeft, 4, {2, 4}},
      {"Shift+Right selects rightwards in Hebrew", hebrew, 4, Key::SelectRight, 2, {2, 4}},
  };
  for (const auto& c : cases) {
    forBoth([&](auto& editor, const char* which) {
      SCOPED_TRACE(std::string(c.what) + " in the " + which);
      editor.setText(c.text);
      ASSERT_TRUE(editor.becomeFirstResponder());
      editor.setCaretOffset(c.caret);
      play({c.key});
      EXPECT_EQ(editor.caretOffset(), c.after);
      EXPECT_EQ(editor.selectedRange(), c.selection);
    });
  }
  // A selection collapses to its end on the side the key points to.
  forBoth([&](auto& editor, const char* which) {
    SCOPED_TRACE(which);
    editor.setText(hebrew);
    ASSERT_TRUE(editor.becomeFirstResponder());
    editor.setSelectedRange({0, 4});
    play({Key::Left});
    EXPECT_EQ(editor.caretOffset(), 4u) << "the selection's left end";
    editor.setSelectedRange({0, 4});
    play({Key::Right});
    EXPECT_EQ(editor.caretOffset(), 0u) << "its right end";
  });
}

// A text that reads right to left stands at the right of a field and of the
// composer, its full stop at its left: the caret after it stands there.
TEST_F(TextInputTest, ARightToLeftTextStandsAtTheRightWithItsFullStopAtItsLeft) {
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645.";
  forBoth([&](auto& editor, const char* which) {
    SCOPED_TRACE(which);
    ASSERT_TRUE(editor.becomeFirstResponder());
    editor.setText("");
    window->handleText(arabic);
    const double room = editor.bounds().width() - 2 * editor.kTextInset - 2;
    const double width = ui::measureText(arabic, editor.font()).width;
    const std::optional<gfx::Rect> caret = window->textInputRect();
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->minX(), 20 + editor.kTextInset + room - width, 1);
    play({Key::Home});
    EXPECT_NEAR(window->textInputRect()->minX(), 20 + editor.kTextInset + room, 1) << "its start at the right";
  });
}

// A selection across a change of direction highlights its characters alone:
// of "abc אבג def" drawn "abc גבא def", "c א" is the c, the space and the
// rightmost Hebrew letter, not the two letters left of it.
TEST_F(TextInputTest, ASelectionAcrossDirectionsHighlightsOnlyItsCharacters) {
  field->setText("abc \u05D0\u05D1\u05D2 def");
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setSelectedRange({2, 6});
  const ui::Font& font = field->font();
  const double scale = ui::mainScreen().scale;
  const int row = int((15 - font.lineHeight() / 2 + 1) * scale);
  const uitest::Pixels shown = uitest::drawn(*field);
  const auto highlightedAt = [&](double x) {
    const uint8_t* px = shown.at(int((ui::TextField::kTextInset + x) * scale), row);
    return px[2] > 200 && px[0] < 215;
  };
  const auto width = [&](std::string_view text) { return ui::measureText(text, font).width; };
  const double run = width("abc ");
  const double gimel = width("\u05D2"), bet = width("\u05D1"), alef = width("\u05D0");
  EXPECT_TRUE(highlightedAt((width("ab") + width("abc")) / 2)) << "c";
  EXPECT_TRUE(highlightedAt(run + gimel + bet + alef / 2)) << "alef";
  EXPECT_FALSE(highlightedAt(run + gimel / 2)) << "gimel";
  EXPECT_FALSE(highlightedAt(run + gimel + bet / 2)) << "bet";
  EXPECT_FALSE(highlightedAt(width("ab") / 2)) << "a";
  EXPECT_FALSE(highlightedAt(width("abc \u05D0\u05D1\u05D2 d"))) << "d";
}

// A conjunct drawn as one glyph holds the cursor positions Pango gives it
// (Pango 1.50 gives "क्षि" two: after "क्" and at its end); Shift+Left from
// its end selects back to the first, and the highlight runs between the two
// carets, no further.
TEST_F(TextInputTest, AConjunctSelectsAndHighlightsAsPangoSays) {
  const std::string conjunct = "\u0915\u094D\u0937\u093F";
  EXPECT_EQ(ui::cursorPositions(conjunct), (std::vector<size_t>{0, 6, 12}));
  field->setText(conjunct);
  ASSERT_TRUE(field->becomeFirstResponder());
  const auto caretColumn = [&](size_t offset) {
    field->setCaretOffset(offset);
    return window->textInputRect()->minX() - 20;
  };
  const double middle = caretColumn(6), end = caretColumn(12);
  ASSERT_LT(middle, end);
  play({Key::SelectLeft});
  EXPECT_EQ(field->selectedRange(), (ui::TextRange{6, 12}));
  const double scale = ui::mainScreen().scale;
  // At the line box's foot, below the letters.
  const int row = int((15 + field->font().lineHeight() / 2 - 0.5) * scale);
  const uitest::Pixels shown = uitest::drawn(*field);
  int first = -1, last = -1;
  for (int x = 0; x < shown.width; ++x) {
    const uint8_t* px = shown.at(x, row);
    if (px[2] > 200 && px[0] < 215) {
      if (first < 0) first = x;
      last = x;
    }
  }
  EXPECT_NEAR(first, middle * scale, 2.5);
  EXPECT_NEAR(last + 1, end * scale, 2.5);
}

// The composer is crossed by the keyboard: Up and Down between its drawn
// lines at the x the first of them started from, Page Up and Page Down a
// view's height of lines, Ctrl+Home and Ctrl+End to the text's ends, Home and
// End to a drawn line's; Shift with each selects from where the caret was.
TEST_F(TextInputTest, TheComposerIsCrossedByTheKeyboard) {
  auto view = addTextView();
  const ui::Font& font = view->font();
  const double pageLines = std::floor((200 - 2 * ui::TextView::kTextInset) / font.lineHeight());
  const std::string lines = "aaaaaa\naa\naaaaaa";  // lines start at 0, 7 and 10
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += i ? "\na" : "a";
  const auto page = size_t(pageLines) * 2;  // the tall text's lines start 2 bytes apart
  const std::string words = "aaaa aaaa aaaa aaaa";
  const std::string word(20, 'a');  // broken after its 8th and 16th letters
  const double eight = ui::measureText("aaaaaaaa", font).width + 2 * ui::TextView::kTextInset + 2 + 0.5;
  const double twoWords = ui::measureText("aaaa aaaa", font).width + 2 * ui::TextView::kTextInset + 2 + 1;
  const struct {
    const char* what;
    std::string text;
    double width;
    size_t caret;
    std::vector<Stroke> keys;
    size_t after;
    ui::TextRange selection;
  } cases[] = {
      {"Down past a short line keeps the x", lines, 300, 4, {Key::Down, Key::Down}, 14, {14, 14}},
      {"Down onto a short line stops at its end", lines, 300, 4, {Key::Down}, 9, {9, 9}},
      {"Up comes back to the same x", lines, 300, 14, {Key::Up, Key::Up}, 4, {4, 4}},
      {"Up on the first line goes to the start", lines, 300, 4, {Key::Up}, 0, {0, 0}},
      {"Down on the last line goes to the end", lines, 300, 12, {Key::Down}, 16, {16, 16}},
      {"typing forgets the x", lines, 300, 4, {Key::Down, "b", Key::Backspace, Key::Down}, 12, {12, 12}},
      {"Shift+Down selects", lines, 300, 4, {Key::SelectDown, Key::SelectDown}, 14, {4, 14}},
      {"Shift+Up selects upwards", lines, 300, 14, {Key::SelectUp}, 9, {9, 14}},
      {"Down moves between a paragraph's wrapped lines", words, twoWords, 2, {Key::Down}, 12, {12, 12}},
      {"End goes to the drawn line's end", words, twoWords, 2, {Key::End}, 9, {9, 9}},
      {"Home goes to the drawn line's start", words, twoWords, 12, {Key::Home}, 10, {10, 10}},
      {"Left out of a line that starts inside a word", word, eight, 8, {Key::Left}, 7, {7, 7}},
      {"Right into it", word, eight, 7, {Key::Right}, 8, {8, 8}},
      {"Right on along it", word, eight, 8, {Key::Right}, 9, {9, 9}},
      {"Down in a broken word", word, eight, 3, {Key::Down}, 11, {11, 11}},
      {"Ctrl+End", lines, 300, 4, {Key::TextEnd}, 16, {16, 16}},
      {"Ctrl+Home", lines, 300, 12, {Key::TextStart}, 0, {0, 0}},
      {"Shift+Ctrl+End selects to the end", lines, 300, 4, {Key::SelectTextEnd}, 16, {4, 16}},
      {"Shift+Ctrl+Home selects to the start", lines, 300, 12, {Key::SelectTextStart}, 0, {0, 12}},
      {"Page Down", tall, 300, 0, {Key::PageDown}, page, {page, page}},
      {"Page Up", tall, 300, page + 2, {Key::PageUp}, 2, {2, 2}},
      {"Page Down near the end goes to the end", tall, 300, tall.size() - 3, {Key::PageDown}, tall.size(),
       {tall.size(), tall.size()}},
      {"Shift+Page Down selects", tall, 300, 0, {Key::SelectPageDown}, page, {0, page}},
      {"Shift+Page Up selects", tall, 300, page, {Key::SelectPageUp}, 0, {0, page}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view->setFrame(makeRect(20, 100, c.width, 200));
    view->setText(c.text);
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setCaretOffset(c.caret);
    play(c.keys);
    EXPECT_EQ(view->caretOffset(), c.after);
    EXPECT_EQ(view->selectedRange(), c.selection);
  }
  // The keys the field has no use for travel on.
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setText("ab");
  play({Key::TextStart});
  EXPECT_EQ(field->caretOffset(), 0u);
  play({Key::SelectTextEnd});
  EXPECT_EQ(field->selectedRange(), (ui::TextRange{0, 2}));
}

// A click lands where Pango puts it, however long the field: in the left
// half of the space after a Hebrew word, before the space (not before the
// word's first letter, whose edge is the same); on the right half of the
// word's rightmost letter (its first), before it; on its left half, after it.
TEST_F(TextInputTest, AClickInALongFieldLandsWherePangoSays) {
  const std::string before = std::string(3000, 'x') + " abc ";
  field->setText(before + "\u05D0\u05D1\u05D2 def");
  ASSERT_TRUE(field->becomeFirstResponder());
  const size_t space = before.size() + 6;
  field->setCaretOffset(space);
  const double runEnd = window->textInputRect()->minX();  // the caret before the space: the word's right edge
  ASSERT_GT(runEnd, 20);
  ASSERT_LT(runEnd, 220);
  const double alef = ui::measureText("\u05D0", field->font()).width;
  const struct {
    const char* what;
    double x;
    size_t caret;
  } cases[] = {
      {"the space's left half", runEnd + 1, space},
      {"alef's right half", runEnd - alef / 4, before.size()},
      {"alef's left half", runEnd - alef * 3 / 4, before.size() + 2},
  };
  for (const auto& c : cases) {
    field->setCaretOffset(space);
    uitest::tap(*window, {c.x, 55});
    EXPECT_EQ(field->caretOffset(), c.caret) << c.what;
  }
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

// A text view that keeps the parts it was asked to draw.
class RecordingTextView : public ui::TextView {
 public:
  using TextView::TextView;
  void draw(gfx::BitmapContext& context, const gfx::Rect& rect) override {
    drawnRects.push_back(rect);
    TextView::draw(context, rect);
  }
  std::vector<gfx::Rect> drawnRects;
};

// Two composers take the same edits: one draws again only what each edit
// alters, over what it drew before; the other is drawn whole each time.
// Their bitmaps stay the same to the byte, through lines that wrap anew,
// join and split, scripts of either direction, colour emoji, marks stacked
// past their line's box, the selection, a composition and a scroll, at the
// screen's scale, at 3 and at one whose every edge falls between pixels.
class ComposerInPartsTest : public TextInputTest, public ::testing::WithParamInterface<double> {};

TEST_P(ComposerInPartsTest, AComposerDrawnInPartsMatchesOneDrawnWhole) {
  const std::string start =
      "Curves and levels, kindly: one more preset for warm light after sunset.\n"
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D, \xD7\x9E\xD7\x94 \xD7\xA0\xD7\xA9\xD7\x9E\xD7\xA2?\n"
      "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A 123 456 \xD9\x86\xD8\xB5 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\n"
      "Tall Z\xCC\x88\xCC\x8A\xCC\x8B\xCC\x8C\xCC\x8D\xCC\x8E\xCC\x8F\xCC\x90\xCC\x91\xCC\x92 and "
      "a\xCD\x93\xCD\x94\xCD\x95\xCD\x96\xCD\x99\xCD\x9A\xCD\x93\xCD\x94 below\n"
      "Emoji \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD and a flag \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\n"
      "last";
  struct Composer {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<RecordingTextView> view;
  };
  const auto makeComposer = [&] {
    Composer c{makeWindow(), std::make_shared<RecordingTextView>(makeRect(10, 80, 240, 150))};
    c.window->addSubview(c.view);
    c.view->setContentScaleFactor(GetParam());
    c.view->setText(start);
    EXPECT_TRUE(c.view->becomeFirstResponder());
    c.view->displayIfNeeded();
    return c;
  };
  Composer parts = makeComposer();
  Composer whole = makeComposer();
  const auto offsetOf = [](const Composer& c, const std::string& what) { return c.view->text().find(what); };
  using Edit = std::function<void(Composer&)>;
  const auto keys = [](std::vector<Stroke> strokes) {
    return [strokes](Composer& c) {
      for (const Stroke& stroke : strokes) {
        if (const auto* text = std::get_if<std::string>(&stroke)) {
          c.window->handleText(*text);
        } else {
          c.window->handleKey(std::get<Key>(stroke));
        }
      }
    };
  };
  const auto caretTo = [&](std::string what, size_t past) {
    return [&offsetOf, what, past](Composer& c) { c.view->setCaretOffset(offsetOf(c, what) + past); };
  };
  const struct {
    const char* what;
    Edit edit;
  } edits[] = {
      {"a letter at the end", keys({Key::TextEnd, "s"})},
      {"words that wrap the last line", keys({" and more words to wrap"})},
      {"the caret moved", keys({Key::Up, Key::Left, Key::Left})},
      {"a letter in the middle of a line", keys({"x"})},
      {"a letter that rewraps its paragraph", [&](Composer& c) {
         c.view->setCaretOffset(offsetOf(c, "Curves") + 1);
         c.window->handleText("wwwwwwww");
       }},
      {"a line break", keys({Key::Return})},
      {"a Backspace joining the lines again", keys({Key::Backspace})},
      {"a Backspace joining two paragraphs", [&](Composer& c) {
         c.view->setCaretOffset(offsetOf(c, "last"));
         c.window->handleKey(Key::Backspace);
       }},
      {"a selection", keys({Key::SelectLeft, Key::SelectLeft, Key::SelectUp})},
      {"the selection collapsed", keys({Key::Right})},
      {"a letter in the right-to-left line", caretTo("\xD7\xA2", 2)},
      {"", keys({"\xD7\x90"})},
      {"a letter between Arabic and digits", caretTo(" 123", 0)},
      {"", keys({"\xD8\xA8"})},
      {"a letter beside the stacked marks", caretTo(" and a", 0)},
      {"", keys({"q"})},
      {"the stacked letter taken", keys({Key::Left, Key::Backspace})},
      {"an emoji typed", caretTo(" and a flag", 0)},
      {"", keys({"\xF0\x9F\x8E\x89"})},
      {"a composition", [](Composer& c) { c.window->handleMarkedText("\xE3\x81\xAB\xE3\x81\xBB", 6); }},
      {"the composition grows", [](Composer& c) {
         c.window->handleMarkedText("\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93", 9);
       }},
      {"the composition typed", keys({"\xE6\x97\xA5\xE6\x9C\xAC"})},
      {"lines added past the bottom scroll", keys({Key::TextEnd, Key::Return, "one", Key::Return, "two",
                                                  Key::Return, "three", Key::Return, "four"})},
      {"a letter on the last line, scrolled", keys({"!"})},
      {"back to the top", keys({Key::TextStart})},
      {"the focus gone", [](Composer& c) { c.view->resignFirstResponder(); }},
      {"the focus back", [](Composer& c) { c.view->becomeFirstResponder(); }},
      {"all selected", keys({Key::SelectAll})},
      {"all replaced", keys({"z"})},
  };
  size_t drawnInPart = 0;
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    e.edit(parts);
    e.edit(whole);
    ASSERT_EQ(parts.view->text(), whole.view->text());
    const size_t draws = parts.view->drawnRects.size();
    parts.view->displayIfNeeded();
    whole.view->setNeedsDisplay();
    whole.view->displayIfNeeded();
    if (parts.view->drawnRects.size() > draws && !(parts.view->drawnRects.back() == parts.view->bounds())) {
      ++drawnInPart;
    }
    const gfx::Image& a = *parts.view->contents();
    const gfx::Image& b = *whole.view->contents();
    ASSERT_EQ(a.pixelHeight(), b.pixelHeight());
    const size_t bytes = a.stride() * size_t(a.pixelHeight());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), bytes), 0);
  }
  // Most of the edits were drawn in part: the comparison saw those.
  EXPECT_GE(drawnInPart, std::size(edits) * 2 / 3);
}

INSTANTIATE_TEST_SUITE_P(Scales, ComposerInPartsTest, ::testing::Values(2.0, 3.0, 1.1));

// A letter typed, a Backspace and a caret move in a long text draw again
// one line, not the view: a part of about a line's height, and as many
// lines of text.
TEST_F(TextInputTest, ALetterTypedInALongTextDrawsItsLineAlone) {
  std::string words;
  for (int i = 0; words.size() < 3000; ++i) words += i % 7 ? "word " : "curves, ";
  auto view = std::make_shared<RecordingTextView>(makeRect(10, 80, 355, 300));
  window->addSubview(view);
  view->setText(words + "\nand the end");
  ASSERT_TRUE(view->becomeFirstResponder());
  view->displayIfNeeded();
  const double lineHeight = view->font().lineHeight();
  const auto shownLines = size_t(std::floor((300 - 2 * ui::TextView::kTextInset) / lineHeight));
  const struct {
    const char* what;
    Stroke stroke;
  } strokes[] = {
      {"a letter typed at the end", std::string("s")},
      {"a Backspace", Key::Backspace},
      {"the caret moved", Key::Left},
      {"a letter typed in the last line", std::string("d")},
  };
  for (const auto& s : strokes) {
    SCOPED_TRACE(s.what);
    const uint64_t linesBefore = ui::TextLayout::drawnLineCount();
    play({s.stroke});
    view->displayIfNeeded();
    ASSERT_FALSE(view->drawnRects.empty());
    const gfx::Rect& part = view->drawnRects.back();
    EXPECT_LE(part.height(), 1.5 * lineHeight);
    EXPECT_GE(part.minY(), view->bounds().maxY() - ui::TextView::kTextInset - 2 * lineHeight);
    EXPECT_LE(ui::TextLayout::drawnLineCount() - linesBefore, 1u);
  }
  // Drawn whole, the view draws every line it shows.
  const uint64_t linesBefore = ui::TextLayout::drawnLineCount();
  view->setNeedsDisplay();
  view->displayIfNeeded();
  EXPECT_GE(ui::TextLayout::drawnLineCount() - linesBefore, shownLines);
}

}  // namespace
