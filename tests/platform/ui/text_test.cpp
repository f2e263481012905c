#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "platform/ui/text_layout.h"
#include "tests/platform/ui/ui_pixels.h"
#include "tests/support/golden_picture.h"
#include "tests/platform/ui/ui_test_util.h"

namespace text_test {

using gfx::makeRect;
using ui::Font;
using ui::TextAlignment;

constexpr const char* kCondensed = "AvenirNextCondensed-Regular";
constexpr const char* kMedium = "Futura-Medium";

class TextTest : public uitest::UiTest {
 protected:
  void SetUp() override { ASSERT_TRUE(Font().isUsable()) << "fontconfig finds no font (scripts/install-deps)"; }
};

TEST_F(TextTest, NamesChooseTheFaceAndUnknownNamesFallBackWithOneLine) {
  const std::string text = "Processing...";
  const Font condensed = Font::named(kCondensed, 20);
  const Font medium = Font::named(kMedium, 20);
  EXPECT_EQ(condensed.name(), kCondensed);
  EXPECT_EQ(medium.name(), kMedium);
  // Roboto Medium is a wider face than Roboto Condensed.
  EXPECT_GT(ui::measureText(text, medium).width, ui::measureText(text, condensed).width * 1.05);
  EXPECT_EQ(Font::systemFont(20), condensed);

  fnd::LogCapture log;
  const Font unknown = Font::named("Helvetica-Bold-Unknown", 20);
  Font::named("Helvetica-Bold-Unknown", 30);
  EXPECT_EQ(log.countContaining("Helvetica-Bold-Unknown"), 1u);
  EXPECT_EQ(unknown, condensed);
  EXPECT_EQ(ui::measureText(text, unknown), ui::measureText(text, condensed));

  log.clear();
  const Font broken = Font::named(kCondensed, std::nan(""));
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(broken.pointSize(), 0);
  EXPECT_EQ(ui::measureText(text, broken), (gfx::Size{0, 0}));
}

TEST_F(TextTest, MeasuringGrowsWithLengthAndSize) {
  const Font font = Font::named(kCondensed, 13);
  const std::string text = "Shadows Midtones";
  double previous = 0;
  for (size_t n = 1; n <= text.size(); ++n) {
    const double width = ui::measureText(text.substr(0, n), font).width;
    EXPECT_GT(width, previous) << n;
    previous = width;
  }

  gfx::Size before{0, 0};
  for (double size : {6.0, 13.0, 17.0, 20.0, 40.0}) {
    const gfx::Size measured = ui::measureText(text, font.withSize(size));
    EXPECT_GT(measured.width, before.width) << size;
    EXPECT_GT(measured.height, before.height) << size;
    before = measured;
  }
  // Unhinted layout: advances in proportion to the size, so a width measured
  // once holds at any size.
  EXPECT_NEAR(ui::measureText(text, font.withSize(26)).width / ui::measureText(text, font).width, 2.0, 0.01);
  EXPECT_NEAR(ui::measureText(text, font).height, font.lineHeight(), 1e-9);
  EXPECT_GT(font.ascender(), 0);
  EXPECT_LT(font.descender(), 0);
}

// A name from an older system, not UTF-8, is drawn whole: each bad byte as
// U+FFFD, the rest as it is, and nothing is logged.
TEST_F(TextTest, BytesThatAreNotUTF8ShowAPlaceholderEach) {
  const Font font = Font::named(kCondensed, 13);
  EXPECT_EQ(ui::measureText("", font), (gfx::Size{0, 0}));
  fnd::LogCapture log;
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"M\xFCller", "M\uFFFDller"},
      {"ab\xC3(cd", "ab\uFFFD(cd"},                        // a sequence cut short
      {"\xE5\x86\x99\xE5\x86", "\u5199\uFFFD\uFFFD"},  // its last character cut off
      {"\xC0\xAF/\xED\xA0\x80", "\uFFFD\uFFFD/\uFFFD\uFFFD\uFFFD"},  // over-long, a surrogate
      {"a\tb\x7F" "c", "a b c"},
      {"caf\xC3\xA9", "caf\u00E9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::shownText(c.text), c.shown) << c.text;
    EXPECT_EQ(ui::measureText(c.text, font), ui::measureText(c.shown, font)) << c.text;
    EXPECT_EQ(ui::inspectLine(c.text, font).unknownGlyphs, 0) << c.text;
  }
  const double placeholder = ui::measureText("\uFFFD", font).width;
  EXPECT_GT(placeholder, 3);
  EXPECT_NEAR(ui::measureText("M\xFCller", font).width, ui::measureText("Mller", font).width + placeholder, 1e-9);

  auto context = gfx::BitmapContext::create(80, 20, gfx::PixelLayout::RGBAPremultiplied);
  ui::drawText(*context, "M\xFCller", font, gfx::Point{0, 0}, {0, 0, 0, 1});
  const auto pixels = context->pixelData();
  size_t inked = 0;
  for (size_t i = 3; i < pixels.size(); i += 4) inked += pixels[i] > 128;
  EXPECT_GT(inked, 40u);
  EXPECT_EQ(log.count(), 0u);
}

TEST_F(TextTest, TruncationKeepsWhatFitsAndAddsAnEllipsis) {
  const Font font = Font::named(kCondensed, 17);
  const std::string text = "DIY Filter saved to the album";
  const double full = ui::measureText(text, font).width;
  const double ellipsis = ui::measureText("\xE2\x80\xA6", font).width;

  EXPECT_EQ(ui::truncateTextToWidth(text, font, full), text);
  for (double width : {full - 1, full / 2, ellipsis + 1}) {
    const std::string cut = ui::truncateTextToWidth(text, font, width);
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6") << width;
    EXPECT_LE(ui::measureText(cut, font).width, width + 1e-9) << width;
    // The longest start that fits: one more character would not.
    const std::string kept = cut.substr(0, cut.size() - 3);
    if (kept.size() < text.size()) {
      EXPECT_GT(ui::measureText(text.substr(0, kept.size() + 1), font).width + ellipsis, width) << width;
    }
  }
  EXPECT_EQ(ui::truncateTextToWidth(text, font, ellipsis / 2), "");
  // A multi-byte character is never split.
  const std::string accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const std::string cut = ui::truncateTextToWidth(accented, font, ui::measureText(accented, font).width / 2);
  EXPECT_EQ((cut.size() - 3) % 2, 0u);
}

// ---- Labels

class LabelTest : public TextTest {
 protected:
  std::shared_ptr<ui::Label> label(double width, const std::string& text) {
    auto l = std::make_shared<ui::Label>(makeRect(0, 0, width, 30));
    l->setFont(Font::named(kCondensed, 17));
    l->setText(text);
    return l;
  }
};

TEST_F(LabelTest, AlignmentPlacesTheLineAcrossTheBounds) {
  struct Case {
    TextAlignment alignment;
    const char* name;
  };
  const std::string text = "HIH";
  const double textWidth = ui::measureText(text, Font::named(kCondensed, 17)).width * 2;  // pixels at scale 2
  for (const Case& c : {Case{TextAlignment::Left, "left"}, Case{TextAlignment::Center, "centre"},
                        Case{TextAlignment::Right, "right"}}) {
    auto l = label(200, text);
    l->setTextAlignment(c.alignment);
    const uitest::Pixels p = uitest::drawn(*l);
    ASSERT_EQ(p.width, 400) << c.name;
    const auto [first, last] = p.inkColumns(64);
    ASSERT_GE(first, 0) << c.name;
    // "H" has small side bearings: the ink nearly spans the advance.
    EXPECT_NEAR(last - first, textWidth, textWidth * 0.15) << c.name;
    switch (c.alignment) {
      case TextAlignment::Left: EXPECT_LT(first, 8) << c.name; break;
      case TextAlignment::Center: EXPECT_NEAR((first + last) / 2.0, 200, 3) << c.name; break;
      case TextAlignment::Right: EXPECT_GT(last, 392) << c.name; break;
    }
    // The line is centred vertically.
    const auto [top, bottom] = p.inkRows(64);
    EXPECT_GT(top, 4) << c.name;
    EXPECT_LT(bottom, 56) << c.name;
  }
}

TEST_F(LabelTest, FitToWidthShrinksALongTextIntoItsWidth) {
  const std::string text = "Processing the photo at full size";
  auto fitted = label(100, text);
  fitted->setAdjustsFontSizeToFitWidth(true);
  const Font font = fitted->fittedFont();
  EXPECT_LT(font.pointSize(), 17);
  EXPECT_LE(ui::measureText(text, font).width, 100);
  EXPECT_GT(ui::measureText(text, font).width, 95);  // shrunk no more than it takes
  // All of it is drawn, out to near the right edge.
  const auto [first, last] = uitest::drawn(*fitted).inkColumns(64);
  EXPECT_LT(first, 6);
  EXPECT_GT(last, 184);

  // A text that fits keeps its size.
  auto shortText = label(100, "Done");
  shortText->setAdjustsFontSizeToFitWidth(true);
  EXPECT_EQ(shortText->fittedFont().pointSize(), 17);

  // A floor on the scale: the rest is cut with an ellipsis, inside the bounds.
  auto floored = label(100, text);
  floored->setAdjustsFontSizeToFitWidth(true);
  floored->setMinimumScaleFactor(0.9);
  EXPECT_DOUBLE_EQ(floored->fittedFont().pointSize(), 17 * 0.9);
  EXPECT_GT(uitest::drawn(*floored).inkColumns(64).second, 150);

  // Without fitting the font stays and the text is cut.
  auto plain = label(100, text);
  EXPECT_EQ(plain->fittedFont().pointSize(), 17);
  const auto [plainFirst, plainLast] = uitest::drawn(*plain).inkColumns(64);
  EXPECT_LT(plainLast, 200);
  EXPECT_LT(plainFirst, 6);
}

TEST_F(LabelTest, TextShadowIsDrawnAtItsOffset) {
  auto l = label(60, "I");
  l->setTextAlignment(TextAlignment::Center);
  l->setTextColor({1, 1, 1, 1});
  const uitest::Pixels plain = uitest::drawn(*l);
  // White text alone: every inked pixel is grey-free white.
  for (size_t i = 0; i < plain.rgba.size(); i += 4) ASSERT_EQ(plain.rgba[i], plain.rgba[i + 3]);
  const auto [first, last] = plain.inkColumns(200);
  ASSERT_GE(first, 0);

  l->setTextShadowColor({0, 0, 0, 1});
  l->setTextShadowOffset({3, 2});
  const uitest::Pixels shadowed = uitest::drawn(*l);
  // The stem's shadow lies 3 points (6 pixels) right and 2 (4 pixels) down:
  // dark and opaque in its middle.
  const auto [top, bottom] = plain.inkRows(200);
  const int x = (first + last) / 2, y = (top + bottom) / 2;
  ASSERT_GT(shadowed.width, x + 6);
  const uint8_t* px = shadowed.at(x + 6, y + 4);
  EXPECT_GT(px[3], 200);
  EXPECT_LT(px[0], 60);
  // The text itself is unchanged, and nothing lies left of it.
  EXPECT_EQ(shadowed.at(x, y)[0], plain.at(x, y)[0]);
  EXPECT_EQ(shadowed.alpha(first - 2, y), 0);
}

TEST_F(LabelTest, SizeThatFitsIsTheMeasuredTextRoundedUp) {
  auto l = label(10, "Futura");
  const gfx::Size measured = ui::measureText("Futura", l->font());
  EXPECT_EQ(l->sizeThatFits({}), (gfx::Size{std::ceil(measured.width), std::ceil(measured.height)}));
  l->sizeToFit();
  EXPECT_EQ(l->bounds().size, l->sizeThatFits({}));
  l->setText("");
  EXPECT_EQ(l->sizeThatFits({}), (gfx::Size{0, 0}));
  // Labels take no touches: a label over a control leaves it the touch.
  EXPECT_FALSE(l->isUserInteractionEnabled());
}

TEST_F(TextTest, WrappingBreaksAtNewlinesAndSpacesAndBreaksWordsWiderThanALine) {
  const ui::Font font = ui::Font::systemFont(14);
  const double word = ui::measureText("curves", font).width;
  struct Case {
    const char* text;
    double width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 100, {}},
      {"curves", word, {"curves"}},
      {"curves curves", word * 1.5, {"curves", "curves"}},
      {"curves curves", word * 3, {"curves curves"}},
      {"Edit history.\nYou can Delete", 1000, {"Edit history.", "You can Delete"}},
      {"a\n\nb", 1000, {"a", "", "b"}},
      {"curvescurves x", word, {"curves", "curves", "x"}},
      {"x curvescurves", word, {"x", "curves", "curves"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::wrapTextToWidth(c.text, font, c.width), c.lines) << c.text;

  // A folder's path too long for a line breaks after its slashes, and no
  // line runs over: every character can be read.
  const std::string path = "/home/a-person-with-a-long-name/Pictures/Fotavia/é";
  const double narrow = ui::measureText("/home/a-person-with-a-long-name/", font).width;
  const std::vector<std::string> lines = ui::wrapTextToWidth("Full: " + path, font, narrow);
  EXPECT_EQ(lines, (std::vector<std::string>{"Full:", "/home/a-person-with-a-long-name/", "Pictures/Fotavia/é"}));
  const std::vector<std::string> tight = ui::wrapTextToWidth(path, font, ui::measureText("Pictures/", font).width);
  std::string joined;
  for (const std::string& line : tight) {
    EXPECT_LE(ui::measureText(line, font).width, ui::measureText("Pictures/", font).width) << line;
    joined += line;
  }
  EXPECT_EQ(joined, path);

  auto label = std::make_shared<ui::Label>(gfx::makeRect(0, 0, word * 1.5, 40));
  label->setFont(font);
  label->setText("curves curves curves");
  label->setNumberOfLines(2);
  const auto shown = label->shownLines();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "curves");
  EXPECT_NE(shown[1].find("\xE2\x80\xA6"), std::string::npos) << "the cut line ends in an ellipsis";
}

// Every script comes out in real glyphs, from whichever installed font has
// them (scripts/install-deps installs small ones for the scripts the
// interface faces lack), on as many lines as the text has.
TEST_F(LabelTest, EveryScriptIsDrawnWithRealGlyphs) {
  struct Case {
    const char* script;
    std::string text;
    size_t lines;
  };
  const Case cases[] = {
      {"Latin", "My Photos", 1},
      {"accented", "caf\u00E9 M\u00FCller \u00F1", 1},
      {"Greek", "\u03A6\u03C9\u03C4\u03BF\u03B3\u03C1\u03B1\u03C6\u03AF\u03B5\u03C2", 1},
      {"Cyrillic", "\u0424\u043E\u0442\u043E", 1},
      {"CJK", "My Photos \u5199\u771F", 1},
      {"Hangul", "\uC0AC\uC9C4", 1},
      {"Arabic", "\u0635\u0648\u0631 \u062C\u062F\u064A\u062F\u0629", 1},
      {"Hebrew", "\u05EA\u05DE\u05D5\u05E0\u05D5\u05EA", 1},
      {"Devanagari", "\u0924\u0938\u094D\u0935\u0940\u0930\u0947\u0902", 1},
      {"emoji", "\U0001F600 \U0001F4F7", 1},
      {"a Latin-1 byte", "M\xFCller", 1},
      {"U+2028", "one\u2028two", 2},
      {"a lone CR", "one\rtwo", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto l = label(300, c.text);
    l->setFrame(makeRect(0, 0, 300, 80));
    l->setNumberOfLines(0);
    const std::vector<std::string> lines = l->shownLines();
    EXPECT_EQ(lines.size(), c.lines);
    for (const std::string& line : lines) {
      const ui::LineInspection inspected = ui::inspectLine(line, l->font());
      EXPECT_GT(inspected.glyphs, 0) << line;
      EXPECT_EQ(inspected.unknownGlyphs, 0) << line;
    }
    const uitest::Pixels p = uitest::drawn(*l);
    EXPECT_GE(p.inkColumns(64).first, 0) << "drawn";
    const auto [top, bottom] = p.inkRows(64);
    if (c.lines == 2) {
      EXPECT_GT(bottom - top, 2 * 17) << "two lines, one below the other";
    }
  }
  // The bad byte shows as the placeholder, the rest of the name beside it.
  auto latin1 = label(300, "M\xFCller");
  latin1->setNumberOfLines(0);
  EXPECT_EQ(latin1->shownLines(), (std::vector<std::string>{"M\uFFFDller"}));
  // The faces fall back: the CJK characters come from another font.
  const ui::LineInspection mixed = ui::inspectLine("Photos \u5199\u771F", Font::named(kCondensed, 17));
  ASSERT_EQ(mixed.families.size(), 2u);
  EXPECT_EQ(mixed.families[0], "Roboto Condensed");
  EXPECT_NE(mixed.families[1], "Roboto Condensed");
}

TEST_F(TextTest, EveryLineBreakStartsALineWhereTextWraps) {
  const Font font = Font::systemFont(14);
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"LF", "one\ntwo", {"one", "two"}},
      {"CR LF", "one\r\ntwo", {"one", "two"}},
      {"CR", "one\rtwo", {"one", "two"}},
      {"NEL", "one\u0085two", {"one", "two"}},
      {"line separator", "one\u2028two", {"one", "two"}},
      {"paragraph separator", "one\u2029two", {"one", "two"}},
      {"CR LF twice", "one\r\n\r\ntwo", {"one", "", "two"}},
      {"LF CR", "one\n\rtwo", {"one", "", "two"}},
      {"a tab", "one\ttwo", {"one two"}},
      {"other controls", "one\x01two\u0090three", {"one two three"}},
      {"a bad byte", "one\xFFtwo\rthree", {"one\uFFFDtwo", "three"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::wrapTextToWidth(c.text, font, 1000), c.lines) << c.what;
    EXPECT_EQ(ui::textLines(c.text), c.lines) << c.what;
  }
  // A word of characters with no spaces between them breaks between them.
  const std::string two = "\u5199\u771F";
  const std::vector<std::string> broken = ui::wrapTextToWidth(two + two + two, font, ui::measureText(two, font).width);
  EXPECT_EQ(broken, (std::vector<std::string>{two, two, two}));
}

// Clusters stay whole: the caret, truncation and wrapping step over a letter
// with its marks, an emoji with its modifier, a syllable of jamo; a bad byte
// is a character of its own.
TEST_F(TextTest, CursorPositionsAreClusterBoundaries) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<size_t> positions;
  };
  const Case cases[] = {
      {"plain", "ab", {0, 1, 2}},
      {"a combining accent", "e\u0301x", {0, 3, 4}},
      {"a Devanagari vowel sign", "\u0915\u093F\u0915", {0, 6, 9}},
      {"an emoji with a skin tone", "\U0001F44D\U0001F3FD!", {0, 8, 9}},
      {"Hangul jamo", "\u1100\u1161\u11A8", {0, 9}},
      {"CR LF", "a\r\nb", {0, 1, 3, 4}},
      {"bad bytes", "a\xFF\xFE" "b", {0, 1, 2, 3, 4}},
      {"empty", "", {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::cursorPositions(c.text), c.positions) << c.what;

  const Font font = Font::named(kCondensed, 17);
  const std::string syllables = "\u0915\u093F\u0915\u093F\u0915\u093F\u0915\u093F";
  const std::string cut = ui::truncateTextToWidth(syllables, font, ui::measureText(syllables, font).width * 0.7);
  ASSERT_GT(cut.size(), 3u);
  EXPECT_EQ((cut.size() - 3) % 6, 0u) << "cut between syllables";
}

// The caret on one line laid out by TextLayout: before each character where
// drawText puts it, at either edge of a right-to-left run as its direction
// has it, and a click lands on the nearest cursor position.
TEST_F(TextTest, CaretPlacesFollowTheDrawnLineInEitherDirection) {
  const Font font = Font::named(kCondensed, 17);
  const auto laidOut = [&](std::string_view text, double width = 1000) {
    auto layout = std::make_unique<ui::TextLayout>();
    layout->setText(text, font, width, false, false);
    return layout;
  };
  const std::string latin = "Fotavia e\u0301";
  const auto latinLayout = laidOut(latin);
  for (size_t i : ui::cursorPositions(latin)) {
    EXPECT_DOUBLE_EQ(latinLayout->caretX(i), ui::measureText(latin.substr(0, i), font).width) << i;
    EXPECT_EQ(latinLayout->offsetAt(0, latinLayout->caretX(i) + 0.4), i) << i;
  }
  EXPECT_EQ(latinLayout->lineOf(latin.size() - 1), 0u);
  EXPECT_EQ(latinLayout->offsetAt(0, -20), 0u);
  EXPECT_EQ(latinLayout->offsetAt(0, 1e4), latin.size());

  // Arabic reads right to left: its first character stands at the right,
  // and the line at the box's right edge.
  const std::string arabic = "\u0635\u0648\u0631";
  const double width = ui::measureText(arabic, font).width;
  const auto arabicLayout = laidOut(arabic, 300);
  EXPECT_TRUE(arabicLayout->isRightToLeft(0));
  EXPECT_NEAR(arabicLayout->lineLeft(0), 300 - width, 1e-9);
  EXPECT_NEAR(arabicLayout->caretX(0), 300, 1e-9);
  EXPECT_NEAR(arabicLayout->caretX(arabic.size()), 300 - width, 1e-9);
  EXPECT_GT(arabicLayout->caretX(2), arabicLayout->caretX(4));
  EXPECT_EQ(arabicLayout->offsetAt(0, 305), 0u);
  // Letters join: the word is not its letters set side by side.
  double apart = 0;
  for (size_t i = 0; i < arabic.size(); i += 2) apart += ui::measureText(arabic.substr(i, 2), font).width;
  EXPECT_GT(std::fabs(width - apart), 0.5);

  // Mixed directions keep their order: a Hebrew word inside a Latin line is
  // drawn right to left between the Latin words around it.
  const std::string mixed = "abc \u05D0\u05D1\u05D2 def";
  const auto mixedLayout = laidOut(mixed);
  EXPECT_FALSE(mixedLayout->isRightToLeft(0));
  const double alefBet = mixedLayout->caretX(6);
  const double gimel = mixedLayout->caretX(8);
  const double hebrewRight = ui::measureText("abc \u05D0\u05D1\u05D2", font).width;
  EXPECT_GT(hebrewRight, alefBet);
  EXPECT_GT(alefBet, gimel);
  EXPECT_GT(gimel, ui::measureText("abc ", font).width - 1e-9);
  EXPECT_NEAR(mixedLayout->caretX(mixed.size()), ui::measureText(mixed, font).width, 1e-9);

  // Offsets into text with a bad byte are offsets into the text as given.
  const std::string bad = "M\xFCller";
  const auto badLayout = laidOut(bad);
  EXPECT_EQ(ui::cursorPositions(bad), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_NEAR(badLayout->caretX(2) - badLayout->caretX(1), ui::measureText("\uFFFD", font).width, 1e-9);
  EXPECT_EQ(badLayout->offsetAt(0, badLayout->caretX(2)), 2u);
}

// A paragraph reads in the direction of its first strong character: a
// Hebrew or Arabic one, or a name that starts in Arabic and holds Latin and
// digits, right to left, its first character at the right and its full stop
// at the left; one that starts in Latin left to right, a name it quotes
// keeping its place inside it.
TEST_F(TextTest, AParagraphReadsInTheDirectionOfItsFirstStrongCharacter) {
  const Font font = Font::named(kCondensed, 17);
  constexpr double kBox = 400;
  struct Case {
    const char* what;
    std::string text;
    bool rightToLeft;
    std::vector<std::string> order;  // pieces of the text, from the right of the line to its left
  };
  const Case cases[] = {
      {"a Hebrew name", "\u05E9\u05DC\u05D5\u05DD.", true, {"\u05E9\u05DC\u05D5\u05DD", "."}},
      {"an Arabic paragraph", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645.", true,
       {"\u0645\u0631\u062D\u0628\u0627", "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", "."}},
      {"a mixed name", "\u0641\u0644\u062A\u0631 Sunset 2024 \u0631\u0642\u0645 3 \u062C\u062F\u064A\u062F", true,
       {"\u0641\u0644\u062A\u0631", "Sunset 2024", "\u0631\u0642\u0645", "3", "\u062C\u062F\u064A\u062F"}},
      {"Latin quoting Arabic", "Saved \"\u0635\u0648\u0631\".", false, {".", "\"\u0635\u0648\u0631\"", "Saved"}},
      {"digits alone", "2024.", false, {".", "2024"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::TextLayout layout;
    layout.setText(c.text, font, kBox, false, false);
    ASSERT_EQ(layout.lineCount(), 1u);
    EXPECT_EQ(layout.isRightToLeft(0), c.rightToLeft);
    const double left = layout.lineLeft(0), right = left + layout.lineWidth(0);
    EXPECT_NEAR(c.rightToLeft ? right : left, c.rightToLeft ? kBox : 0, 1e-9) << "the line stands on its side";
    // The caret before the first character stands at the line's start.
    EXPECT_NEAR(layout.caretX(0), c.rightToLeft ? right : left, 1e-6);
    // Each piece lies left of the one before it.
    double previous = right + 1;
    for (const std::string& piece : c.order) {
      const size_t at = c.text.find(piece);
      ASSERT_NE(at, std::string::npos) << piece;
      const std::vector<ui::TextLayout::Span> spans = layout.rangeSpans(at, at + piece.size());
      ASSERT_EQ(spans.size(), 1u) << piece;
      EXPECT_LE(spans[0].x1, previous + 1e-6) << piece;
      EXPECT_GT(spans[0].x1 - spans[0].x0, 1) << piece;
      previous = spans[0].x0;
    }
    EXPECT_NEAR(previous, left, 1e-6) << "the last piece ends the line on the left";
  }
}

// Lines wrap within their paragraph's direction: a right-to-left paragraph's
// lines stand at the right, its continuation starting on the right too; a
// line drawn alone keeps its paragraph's direction by a mark.
TEST_F(TextTest, WrappedLinesKeepTheirParagraphsDirection) {
  const Font font = Font::named(kCondensed, 17);
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
  const std::string text = arabic + " Sunset " + arabic + " " + arabic + ".";
  const double width = ui::measureText(arabic + " Sunset", font).width + 2;
  const std::vector<std::string> lines = ui::wrapTextToWidth(text, font, width);
  ASSERT_EQ(lines, (std::vector<std::string>{arabic + " Sunset", arabic + " " + arabic + "."}));
  const std::vector<std::string> latinFirst = ui::wrapTextToWidth("Sunset " + arabic + " words", font, width / 2);
  ASSERT_GE(latinFirst.size(), 2u);
  EXPECT_EQ(latinFirst[1], "\u200E" + arabic) << "left to right, as its paragraph";
  const std::vector<std::string> latinSecond =
      ui::wrapTextToWidth(arabic + " " + arabic + " Sunset", font, ui::measureText(arabic + " " + arabic, font).width + 1);
  EXPECT_EQ(latinSecond, (std::vector<std::string>{arabic + " " + arabic, "\u200FSunset"}));

  ui::TextLayout layout;
  layout.setText(text, font, width, true, false);
  ASSERT_EQ(layout.lineCount(), 2u);
  for (size_t line = 0; line < 2; ++line) {
    EXPECT_TRUE(layout.isRightToLeft(line));
    EXPECT_NEAR(layout.lineLeft(line) + layout.lineWidth(line), width, 1e-9) << line;
  }
  EXPECT_EQ(layout.lineRange(0).end, arabic.size() + 7);
  EXPECT_EQ(layout.lineRange(1).start, arabic.size() + 8) << "the space broken at is no line's";
  // The full stop ends the last line at its left.
  EXPECT_NEAR(layout.caretX(text.size()), layout.lineLeft(1), 1e-6);
}

// A line keeps its id across an edit that leaves it drawn alike, wherever
// it moves; one that draws otherwise (its glyphs, its paragraph's direction,
// the width) takes a new id.
TEST_F(TextTest, ALineKeepsItsIdWhileAnEditLeavesItDrawnAlike) {
  const Font font = Font::systemFont(15);
  const std::string alef = "\u05D0";
  const double width = ui::measureText("curves curves curves curves " + alef, font).width;
  const std::string text = "curves curves curves curves curves\nsecond\nthird";
  const struct {
    const char* what;
    std::string text;
    double width;
    std::vector<int> kept;  // per line, the line whose id it keeps, or -1
  } cases[] = {
      {"the same text", text, width, {0, 1, 2, 3}},
      {"a letter at a paragraph's end", "curves curves curves curves curvesX\nsecond\nthird", width, {0, -1, 2, 3}},
      {"a letter in another paragraph", "curves curves curves curves curves\nsecondX\nthird", width, {0, 1, -1, 3}},
      {"a paragraph put in above", "new\n" + text, width, {-1, 0, 1, 2, 3}},
      {"a paragraph taken away", "curves curves curves curves curves\nthird", width, {0, 1, 3}},
      {"the paragraph turned right to left", alef + text, width, {-1, -1, 2, 3}},
      {"another width", text, width + 1, {-1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui::TextLayout layout;
    layout.setText(text, font, width, true, false);
    ASSERT_EQ(layout.lineCount(), 4u);
    std::vector<uint64_t> before;
    for (size_t line = 0; line < 4; ++line) before.push_back(layout.lineId(line));
    layout.setText(c.text, font, c.width, true, false);
    ASSERT_EQ(layout.lineCount(), c.kept.size());
    for (size_t line = 0; line < c.kept.size(); ++line) {
      const uint64_t id = layout.lineId(line);
      if (c.kept[line] >= 0) {
        EXPECT_EQ(id, before[size_t(c.kept[line])]) << "line " << line;
      } else {
        EXPECT_EQ(std::count(before.begin(), before.end(), id), 0) << "line " << line;
      }
    }
  }
}

// A line's ink: about its glyphs, past its box where marks stack on a
// letter, and none for an empty line.
TEST_F(TextTest, ALinesInkHoldsWhatItsGlyphsPaint) {
  const Font font = Font::systemFont(15);
  ui::TextLayout layout;
  const std::string stacked = "Z\u0308\u030A\u030B\u030C\u030D\u030E\u030F\u0310\u0311\u0312";
  layout.setText("curves\n\n" + stacked, font, 300, true, false);
  ASSERT_EQ(layout.lineCount(), 3u);
  const gfx::Rect word = layout.lineInk(0);
  EXPECT_GT(word.minX(), -1);
  EXPECT_LT(word.maxX(), ui::measureText("curves", font).width + 1);
  EXPECT_GT(word.minY(), 0);
  EXPECT_LT(word.maxY(), font.lineHeight());
  EXPECT_TRUE(gfx::isEmptyRect(layout.lineInk(1)));
  EXPECT_LT(layout.lineInk(2).minY(), 2 * font.lineHeight() - font.lineHeight() / 2) << "the marks reach up a line";
}

// A name too long for its room is cut at its end in its own direction: a
// right-to-left name's "…" stands at its left.
TEST_F(TextTest, ARightToLeftNameIsCutWithTheEllipsisAtItsLeft) {
  const Font font = Font::named(kCondensed, 17);
  const std::string name = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D2\u05D3\u05D5\u05DC";
  const double width = ui::measureText(name, font).width * 0.6;
  const std::string cut = ui::truncateTextToWidth(name, font, width);
  ASSERT_GT(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_EQ(name.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0) << "its start kept";
  EXPECT_LE(ui::measureText(cut, font).width, width + 1e-9);
  ui::TextLayout layout;
  layout.setText(cut, font, 300, false, false);
  const std::vector<ui::TextLayout::Span> ellipsis = layout.rangeSpans(cut.size() - 3, cut.size());
  ASSERT_EQ(ellipsis.size(), 1u);
  EXPECT_NEAR(ellipsis[0].x0, layout.lineLeft(0), 1e-6);
}

// A Hebrew name with its full stop and a name of Arabic, Latin and digits,
// as a list shows them (black on white, left-aligned), against goldens.
TEST_F(LabelTest, RightToLeftNamesLookAsTheirGoldens) {
  struct Case {
    const char* golden;
    std::string name;
  };
  const Case cases[] = {
      {"name_hebrew", "\u05E9\u05DC\u05D5\u05DD."},
      {"name_arabic_latin_digits", "\u0641\u0644\u062A\u0631 Sunset 2024 \u0631\u0642\u0645 3 \u062C\u062F\u064A\u062F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    auto l = label(220, c.name);
    auto context = gfx::BitmapContext::create(440, 60, gfx::PixelLayout::RGBAPremultiplied);
    context->scaleCTM(2, 2);
    context->setFillColor(gfx::Color::white(1));
    context->fillRect(l->bounds());
    l->draw(*context, l->bounds());
    const auto picture = context->makeImage();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(testsupport::matchesGoldenPicture(
        *picture, std::filesystem::path(FOTAVIA_UI_GOLDEN_DIR) / (std::string(c.golden) + ".png"),
        {.tolerance = 16, .offShare = 1.0 / 500}));
  }
}

// Where tabs are kept (the composer), a tab stands at the next stop, every
// eight spaces' width from the line's start, on a wrapped line's too.
TEST_F(TextTest, TabsStandAtTabStops) {
  const Font font = Font::systemFont(15);
  const double stop = ui::measureText("        ", font).width;
  ui::TextLayout layout;
  layout.setText("a\tb\tc", font, 1000, true, true);
  EXPECT_NEAR(layout.caretX(2), stop, 0.01);
  EXPECT_NEAR(layout.caretX(4), 2 * stop, 0.01);
  // Without tabs kept, a tab is a space.
  layout.setText("a\tb", font, 1000, true, false);
  EXPECT_NEAR(layout.caretX(2), ui::measureText("a ", font).width, 1e-9);
  // Wrapped, the second line's tab counts from that line's start.
  const std::string words = "aaaa aaaa";
  layout.setText(words + " \tb", font, ui::measureText(words, font).width + 1, true, true);
  ASSERT_EQ(layout.lineCount(), 2u);
  EXPECT_NEAR(layout.caretX(words.size() + 2), stop, 0.01);
}

// Whether the text engine's libraries are in the process.
bool textEngineLoaded() {
  void* pango = dlopen("libpango-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (pango) dlclose(pango);
  return pango != nullptr;
}

// In a process of its own: fonts are made, copied, compared and asked their
// names and sizes, and an empty text is measured, with no text machinery
// loaded; the first text measured loads it. Any other end than 0 names the
// step that loaded it too early or not at all.
[[noreturn]] void makeFontsThenMeasure() {
  if (textEngineLoaded()) std::_Exit(10);
  const Font system;
  const Font condensed = Font::named(kCondensed, 20);
  const Font medium = Font::named(kMedium, 13).withSize(20);
  if (Font::systemFont(17) != system || condensed == medium || medium.name() != kMedium ||
      medium.pointSize() != 20) {
    std::_Exit(11);
  }
  if (ui::measureText("", medium) != gfx::Size{0, 0} || textEngineLoaded()) std::_Exit(12);
  if (!(ui::measureText("Ag", medium).width > 0) || !textEngineLoaded()) std::_Exit(13);
  std::fputs("loaded by the first text\n", stderr);
  std::_Exit(0);
}

// A start that draws no text before its first frame loads no text
// machinery: making the fonts of the views it builds loads nothing.
TEST(TextLoading, TheFirstTextMeasuredLoadsTheTextMachineryNotAFontMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(makeFontsThenMeasure(), ::testing::ExitedWithCode(0), "loaded by the first text");
}

}  // namespace
