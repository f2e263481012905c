// Keys and typed text through the window to the focused view, the text
// field and the text view (clusters, selection, the clipboard, input
// methods), the segmented control, and the multiple-touch switch of views.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gesture.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/text_field.h"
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
