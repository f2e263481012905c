// The faces the interface's names find, and how glyphs are drawn: a colour
// font's in their own colours, a character no font has as a box in the line.
// The emoji come from Noto Color Emoji (scripts/install-deps installs it).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/text.h"
#include "tests/platform/ui/ui_pixels.h"

namespace fonts_test {

using gfx::makeRect;
using ui::Font;

constexpr const char* kCondensed = "AvenirNextCondensed-Regular";
constexpr const char* kMedium = "Futura-Medium";
constexpr const char* kEmojiFont = "Noto Color Emoji";

// One line drawn with its line box's top-left corner at `origin` (points)
// into a transparent context of w x h points at `scale` pixels a point, with
// whatever `prepare` sets on the context first.
template <typename Prepare>
uitest::Pixels drawLine(const std::string& text, const Font& font, int w, int h, double scale, gfx::Point origin,
                        Prepare prepare, const ui::TextShadow* shadow = nullptr) {
  auto context = gfx::BitmapContext::create(int(w * scale), int(h * scale), gfx::PixelLayout::RGBAPremultiplied);
  uitest::Pixels p;
  if (!context) return p;
  context->scaleCTM(scale, scale);
  prepare(*context);
  ui::drawText(*context, text, font, origin, gfx::Color::rgb(0, 0, 0), shadow);
  p.width = context->width();
  p.height = context->height();
  const fnd::Data data = context->pixelData();
  p.rgba.assign(data.begin(), data.end());
  return p;
}

uitest::Pixels drawLine(const std::string& text, const Font& font, int w, int h, double scale = 2,
                        gfx::Point origin = {4, 4}, const ui::TextShadow* shadow = nullptr) {
  return drawLine(text, font, w, h, scale, origin, [](gfx::BitmapContext&) {}, shadow);
}

// How far a pixel is from grey: its colour's widest spread between channels.
int hue(const uint8_t* px) { return std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}); }

int mostHue(const uitest::Pixels& p) {
  int most = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) most = std::max(most, hue(p.at(x, y)));
  return most;
}

int mostAlpha(const uitest::Pixels& p) {
  int most = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) most = std::max(most, int(p.alpha(x, y)));
  return most;
}

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Font().isUsable()) << "fontconfig finds no font (scripts/install-deps)"; }

  // Stops the test unless fontconfig gives the emoji from the colour font.
  static ::testing::AssertionResult emojiFontInstalled() {
    const ui::LineInspection emoji = ui::inspectLine("\U0001F600", Font::named(kCondensed, 20));
    if (emoji.families.size() == 1 && emoji.families[0] == kEmojiFont) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the emoji come from "
                                         << (emoji.families.empty() ? "no font" : emoji.families[0]) << ", not "
                                         << kEmojiFont << " (scripts/install-deps installs fonts-noto-color-emoji)";
  }
};

// Where Roboto is installed the names find it as they always have: Roboto
// Condensed at its regular weight, Roboto Medium.
TEST_F(FontsTest, TheInterfaceNamesFindRobotoWhereItIsInstalled) {
  const ui::LineInspection condensed = ui::inspectLine("Save", Font::named(kCondensed, 17));
  const ui::LineInspection medium = ui::inspectLine("Save", Font::named(kMedium, 17));
  ASSERT_EQ(condensed.families, std::vector<std::string>{"Roboto Condensed"}) << "scripts/install-deps";
  ASSERT_EQ(medium.families, std::vector<std::string>{"Roboto"});
  EXPECT_EQ(condensed.weights, std::vector<int>{400});
  EXPECT_EQ(medium.weights, std::vector<int>{500});
}

// An emoji from a colour font keeps its colours whatever the text's colour;
// the Latin letters beside it are drawn exactly as they are without it.
TEST_F(FontsTest, AColourEmojiIsDrawnInItsOwnColours) {
  ASSERT_TRUE(emojiFontInstalled());
  const Font font = Font::named(kCondensed, 20);
  const ui::LineInspection inspected = ui::inspectLine("Beach \U0001F3D6\uFE0F", font);
  EXPECT_EQ(inspected.unknownGlyphs, 0);
  EXPECT_EQ(inspected.colourGlyphs, 1);

  const uitest::Pixels latin = drawLine("Beach", font, 120, 40);
  const uitest::Pixels mixed = drawLine("Beach \U0001F3D6\uFE0F", font, 120, 40);
  EXPECT_LE(mostHue(latin), 0) << "black text is grey";
  EXPECT_GE(mostHue(mixed), 120) << "the emoji has colours of its own";
  const int latinRight = latin.inkColumns().second;
  ASSERT_GT(latinRight, 0);
  const int emojiLeft = int(2 * (4 + ui::measureText("Beach ", font).width));
  EXPECT_GT(mixed.inkColumns(64).second, emojiLeft + 20) << "the emoji is drawn after the word";
  for (int y = 0; y < latin.height; ++y) {
    for (int x = 0; x <= std::min(latinRight, emojiLeft - 1); ++x) {
      ASSERT_EQ(std::vector<uint8_t>(latin.at(x, y), latin.at(x, y) + 4),
                std::vector<uint8_t>(mixed.at(x, y), mixed.at(x, y) + 4))
          << "the word's pixel at " << x << ", " << y;
    }
  }
  // Within the line: between the line box's top and bottom.
  const auto [top, bottom] = mixed.inkRows(32);
  EXPECT_GE(top, 2 * 4);
  EXPECT_LE(bottom, 2 * (4 + font.lineHeight()));
}

// The colour glyphs are drawn through the context like any shape: its
// transform, alpha, clip and the text's shadow apply to them.
TEST_F(FontsTest, AColourEmojiFollowsTheContextsTransformAlphaClipAndShadow) {
  ASSERT_TRUE(emojiFontInstalled());
  const Font font = Font::named(kCondensed, 20);
  const std::string emoji = "\U0001F600";
  const uitest::Pixels once = drawLine(emoji, font, 40, 40, 1);
  const uitest::Pixels twice = drawLine(emoji, font, 40, 40, 2);
  const auto [left1, right1] = once.inkColumns(64);
  const auto [left2, right2] = twice.inkColumns(64);
  ASSERT_GT(right1, left1);
  EXPECT_NEAR(right2 - left2, 2 * (right1 - left1), 3) << "twice the transform's scale, twice as wide";
  EXPECT_EQ(mostAlpha(twice), 255);

  const uitest::Pixels faint =
      drawLine(emoji, font, 40, 40, 2, {4, 4}, [](gfx::BitmapContext& c) { c.setAlpha(0.5); });
  EXPECT_NEAR(mostAlpha(faint), 128, 2);
  EXPECT_GE(mostHue(faint), 60);

  const double half = 4 + ui::measureText(emoji, font).width / 2;
  const uitest::Pixels clipped = drawLine(emoji, font, 40, 40, 2, {4, 4}, [half](gfx::BitmapContext& c) {
    c.clipToRect(makeRect(0, 0, half, 40));
  });
  EXPECT_LE(clipped.inkColumns().second, int(2 * half));
  EXPECT_GT(clipped.inkColumns(64).second, int(2 * half) - 4);

  const ui::TextShadow shadow{gfx::Color::rgb(0, 0, 1), {0, 5}, 0};
  const uitest::Pixels shadowed = drawLine(emoji, font, 40, 40, 2, {4, 4}, &shadow);
  const int bottom = twice.inkRows(64).second;
  EXPECT_GE(shadowed.inkRows(64).second, bottom + 2 * 5 - 2) << "the shadow lies 5 points below";
  // Below the emoji only the shadow's blue shows.
  const uint8_t* below = shadowed.at((left2 + right2) / 2, bottom + 5);
  EXPECT_GT(below[3], 200);
  EXPECT_GT(below[2], 200);
  EXPECT_LT(below[0], 30);
}

// Emoji sequences shaped whole are the font's one glyph for them, whichever
// characters they are made of (a base from the Basic Multilingual Plane
// included).
TEST_F(FontsTest, AnEmojiSequenceIsOneGlyph) {
  ASSERT_TRUE(emojiFontInstalled());
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a family", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"a flag", "\U0001F1EF\U0001F1F5"},
      {"a flag of tags", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
      {"a skin tone", "\U0001F44D\U0001F3FD"},
      {"a skin tone on a BMP hand", "\u261D\U0001F3FD"},
      {"a keycap", "1\uFE0F\u20E3"},
      {"a heart in colour", "\u2764\uFE0F"},
      {"a joined heart", "\u2764\uFE0F\u200D\U0001F525"},
      {"a rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308"},
  };
  const Font font = Font::named(kCondensed, 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& around : {std::string(), std::string("a")}) {
      const ui::LineInspection inspected = ui::inspectLine(around + c.text + around, font);
      EXPECT_EQ(inspected.glyphs, 1 + 2 * int(around.size()));
      EXPECT_EQ(inspected.unknownGlyphs, 0);
      EXPECT_EQ(inspected.colourGlyphs, 1);
    }
  }
}

// A character that no installed font has is a box that stays within the
// line box, whatever its advance.
TEST_F(FontsTest, ACharacterNoFontHasIsABoxWithinTheLine) {
  for (const char* name : {kCondensed, kMedium}) {
    SCOPED_TRACE(name);
    const Font font = Font::named(name, 20);
    for (const std::string& text : {std::string("\U0010FFFD"), std::string("a\U0010FFFDb")}) {
      ASSERT_GE(ui::inspectLine(text, font).unknownGlyphs, 1);
      const uitest::Pixels p = drawLine(text, font, 120, 60, 2, {4, 10});
      const auto [top, bottom] = p.inkRows();
      ASSERT_GE(top, 0) << "the box is drawn";
      EXPECT_GE(top, 2 * 10);
      EXPECT_LE(bottom, 2 * (10 + font.lineHeight()));
      EXPECT_GT(bottom - top, font.lineHeight()) << "a box the line's height, more or less";
    }
  }
}

}  // namespace fonts_test
