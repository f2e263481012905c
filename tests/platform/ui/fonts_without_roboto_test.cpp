// The interface faces on a machine without Roboto: fontconfig is given
// fonts_without_roboto.conf (FONTCONFIG_FILE), the system's fonts less
// Roboto and Roboto Condensed. The medium face must still be bold and the
// condensed one condensed, so that a question's Return button stands out
// and long texts fit where the interface has room for them.
// FOTAVIA_UPDATE_GOLDEN=1 rewrites the golden (and fails).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/text.h"
#include "tests/platform/ui/alert_golden.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/golden_picture.h"

namespace fonts_without_roboto_test {

using ui::Font;

constexpr const char* kCondensed = "AvenirNextCondensed-Regular";
constexpr const char* kMedium = "Futura-Medium";

bool anyRoboto(const ui::LineInspection& inspected) {
  for (const std::string& family : inspected.families) {
    if (family.find("Roboto") != std::string::npos) return true;
  }
  return false;
}

// The widest run of inked pixels across the middle row of an "l": its stem.
int stemWidth(const Font& font) {
  auto context = gfx::BitmapContext::create(100, 100, gfx::PixelLayout::Gray);
  if (!context) return 0;
  ui::drawText(*context, "l", font, gfx::Point{10, 10}, gfx::Color::rgb(1, 1, 1));
  const fnd::Data gray = context->pixelData();
  const int y = 10 + int(font.ascender() / 2);
  int widest = 0, run = 0;
  for (int x = 0; x < 100; ++x) {
    run = gray[size_t(y) * 100 + size_t(x)] >= 128 ? run + 1 : 0;
    widest = std::max(widest, run);
  }
  return widest;
}

class WithoutRobotoTest : public uitest::AlertGoldenTest {
 protected:
  WithoutRobotoTest() : AlertGoldenTest({300, 200}) {}

  void SetUp() override {
    AlertGoldenTest::SetUp();
    ASSERT_TRUE(Font().isUsable()) << "fontconfig finds no font (scripts/install-deps)";
    ASSERT_FALSE(anyRoboto(ui::inspectLine("Done", Font::named(kMedium, 17))))
        << "the suite's fontconfig file hides no Roboto (FONTCONFIG_FILE)";
  }
};

// fontconfig finds no Roboto Medium: the medium face is the system's bold (or
// semibold) sans, not its regular one, and the condensed face the system's
// condensed sans (DejaVu Sans Condensed, from fonts-dejavu-extra).
TEST_F(WithoutRobotoTest, TheMediumFaceIsBoldAndTheCondensedFaceCondensed) {
  const Font medium = Font::named(kMedium, 40);
  const Font condensed = Font::named(kCondensed, 40);
  // As drawn: the bold stem is thicker, and the condensed text narrower.
  EXPECT_GE(stemWidth(medium), stemWidth(condensed) * 4 / 3);
  const std::string text = "About Fotavia Lite v1.0";
  EXPECT_LT(ui::measureText(text, condensed).width, ui::measureText(text, medium).width * 0.85);

  const ui::LineInspection bold = ui::inspectLine("Discard Changes?", medium);
  const ui::LineInspection narrow = ui::inspectLine(text, condensed);
  ASSERT_EQ(bold.weights.size(), 1u);
  ASSERT_EQ(narrow.weights.size(), 1u);
  EXPECT_GE(bold.weights[0], 600) << bold.families[0];
  EXPECT_EQ(bold.widths[0], 100) << bold.families[0];
  EXPECT_EQ(narrow.weights[0], 400) << narrow.families[0];
  EXPECT_LT(narrow.widths[0], 100) << narrow.families[0];
}

// The question that asks before edits are thrown away: its title and its
// Return button (Cancel) in the bold face, the message and Discard in the
// condensed one. Held against golden/alert_without_roboto.png.
TEST_F(WithoutRobotoTest, AQuestionShowsItsTitleAndReturnButtonInBold) {
  auto alert = std::make_shared<ui::AlertView>("Discard Changes?", "The edits to this photo have not been saved.",
                                               "Cancel", "Discard", nullptr);
  alert->setReturnButtonIndex(0);
  ASSERT_TRUE(alert->show());
  EXPECT_EQ(uitest::boldButtons(*alert), std::vector<int>{0});
  const auto shot = screenshot();
  ASSERT_NE(shot, nullptr);
  alert->clickButtonAtIndex(1);
  const std::filesystem::path golden = std::filesystem::path(FOTAVIA_UI_GOLDEN_DIR) / "alert_without_roboto.png";
  EXPECT_TRUE(testsupport::matchesGoldenPicture(*shot, golden, {.tolerance = 16, .offShare = 1.0 / 500}));
}

}  // namespace fonts_without_roboto_test
