#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/label.h"
#include "platform/ui/text.h"
#include "tests/platform/ui/ui_pixels.h"
#include "tests/platform/ui/ui_test_util.h"

namespace text_test {

using gfx::makeRect;
using ui::Font;
using ui::TextAlignment;

constexpr const char* kCondensed = "AvenirNextCondensed-Regular";
constexpr const char* kMedium = "Futura-Medium";

class TextTest : public uitest::UiTest {
 protected:
  void SetUp() override { ASSERT_TRUE(Font().isUsable()) << "fonts-roboto-unhinted is not installed"; }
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

TEST_F(TextTest, EmptyAndBrokenTextMeasureNothing) {
  const Font font = Font::named(kCondensed, 13);
  EXPECT_EQ(ui::measureText("", font), (gfx::Size{0, 0}));
  fnd::LogCapture log;
  EXPECT_EQ(ui::measureText("ab\xC3(cd", font), (gfx::Size{0, 0}));
  EXPECT_EQ(log.count(), 1u);

  // Drawing it leaves the bitmap untouched, with one line too.
  auto context = gfx::BitmapContext::create(40, 20, gfx::PixelLayout::RGBAPremultiplied);
  ui::drawText(*context, "ab\xC3(cd", font, gfx::Point{0, 0}, {0, 0, 0, 1});
  EXPECT_EQ(log.count(), 2u);
  for (uint8_t byte : context->pixelData()) ASSERT_EQ(byte, 0);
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

}  // namespace
