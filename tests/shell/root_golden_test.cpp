// What the root screen looks like with a tool open: the preview with the
// logo, a panel on the band, its confirm/cancel bar over the main menu bar,
// the tool's name label and the busy indicator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/image_wrapper.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/text.h"
#include "shell/activity_indicator.h"
#include "shell/message_box.h"
#include "shell/panel_gadget.h"
#include "tests/shell/shell_gl_test_util.h"
#include "tests/support/golden.h"

namespace root_golden_test {

class RootGoldenTest : public shelltest::RootScreenTest {
 protected:
  RootGoldenTest() : RootScreenTest(ui::ScreenProfile{{320, 480}, 2, 2}) {}
};

class GadgetPanel : public shelltest::DummyPanel {
 public:
  GadgetPanel() : DummyPanel(100, gfx::Color::rgb(0.16, 0.22, 0.3)) {}
  void loadPanelGadget() override {
    panelGadget()->addResetButton();
    panelGadget()->addCompareButton();
    panelGadget()->addShowHidePanelButton();
  }
};

TEST_F(RootGoldenTest, ARootScreenWithAToolOpen) {
  auto host = ui::HeadlessHost::create(uiGLContext());
  auto panel = std::make_shared<GadgetPanel>();
  root->pushPanel(panel);
  panel->showPanelGadget();
  panel->showNameLabel("Brightness");
  ActivityIndicator::currentIndicator()->displayActivity("Processing...");
  advanceTo(0.5);

  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->pixelWidth(), 640);
  EXPECT_TRUE(testsupport::matchesGolden(*shot, "root_screen", 3));
}

// Two message strips on a narrow screen: one over the path of the file it
// tells of, shrunk to fit rather than cut, and a long one-line message
// wrapped at its own size in a strip grown for it, rather than shrunk past
// reading.
TEST_F(RootGoldenTest, MessageStripsFitTheirTextAndPath) {
  auto host = ui::HeadlessHost::create(uiGLContext());
  PXMessageNotificationBox::sharedSingleton().showMessage(
      "Saved to the album\n~/Pictures/Fotavia/20261215-102514-8f202ed7.jpg");
  advanceTo(0.5);
  const auto first = root->view()->subviews().back();
  PXMessageNotificationBox::sharedSingleton().showMessage(
      "The photo could not be shared: Twitter cannot be reached (there is no network)");
  advanceTo(0.8);
  // The second strip slides over the first: move the first below it.
  const double below = root->view()->subviews().back()->frame().height();
  first->setFrame(gfx::makeRect(0, below, first->frame().width(), first->frame().height()));
  advanceTo(0.9);
  const int rows = int(std::ceil((below + first->frame().height()) * 2)) + 10;
  ASSERT_LE(rows, 300);

  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
  PXImageWrapper image;
  image.copyPixelData_width_height(pixels.data(), shot->pixelWidth(), rows);
  EXPECT_TRUE(testsupport::matchesGolden(image, "message_strips", 3));
}

// A failure over why over the folder: three lines, each a line of its own,
// and the strip grown to hold them.
TEST_F(RootGoldenTest, AMessageStripOfThreeLines) {
  auto host = ui::HeadlessHost::create(uiGLContext());
  PXMessageNotificationBox::sharedSingleton().showMessage(
      "Save Original could not be saved.\nIt holds until Fotavia is closed.\n"
      "The settings folder cannot be written to: ~/.config/fotavia");
  advanceTo(0.5);

  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
  PXImageWrapper image;
  image.copyPixelData_width_height(pixels.data(), shot->pixelWidth(), 160);
  EXPECT_TRUE(testsupport::matchesGolden(image, "message_strip_three_lines", 3));
}

// A strip naming a file whose name holds emoji: each in its own colours,
// the family and the flag one picture each, on the strip's line.
TEST_F(RootGoldenTest, AMessageStripWithEmojiShowsThemInColour) {
  ASSERT_EQ(ui::inspectLine("\U0001F3D6\uFE0F", ui::Font::systemFont(17)).families,
            std::vector<std::string>{"Noto Color Emoji"})
      << "scripts/install-deps installs fonts-noto-color-emoji";
  auto host = ui::HeadlessHost::create(uiGLContext());
  PXMessageNotificationBox::sharedSingleton().showMessage(
      "Saved to the album\n~/Pictures/Fotavia/Beach \U0001F3D6\uFE0F \U0001F468\u200D\U0001F469\u200D\U0001F467"
      " \U0001F1EF\U0001F1F5.jpg");
  advanceTo(0.5);

  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
  PXImageWrapper image;
  image.copyPixelData_width_height(pixels.data(), shot->pixelWidth(), 120);
  EXPECT_TRUE(testsupport::matchesGolden(image, "message_strip_emoji", 3));
}

// The "Cannot Open Photo" notice over the logo: a box clearly darker than the
// dimmed screen around it, through which nothing of the logo shows.
TEST_F(RootGoldenTest, AnAlertStandsOutFromTheDimmedScreen) {
  auto host = ui::HeadlessHost::create(uiGLContext());
  ASSERT_NE(root->logoView(), nullptr);
  auto alert = std::make_shared<ui::AlertView>("Cannot Open Photo", "This file is not a photo the editor can read.",
                                               "OK", "", nullptr);
  ASSERT_TRUE(alert->show());
  advanceTo(0.5);

  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
  const int width = shot->pixelWidth();
  auto at = [&](int x, int y) { return pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; };
  const gfx::Rect box = alert->boxFrameInWindow();
  const double scale = 2;
  // The dimmed screen beside the box, away from the logo.
  const uint8_t* beside = at(int((box.minX() - 10) * scale), int(box.minY() * scale));
  // The box's own shade: the commonest grey inside it (texts are few pixels).
  std::vector<int> greys(256);
  for (int y = int(box.minY() * scale) + 20; y < int(box.maxY() * scale) - 20; ++y) {
    for (int x = int(box.minX() * scale) + 20; x < int(box.maxX() * scale) - 20; ++x) ++greys[at(x, y)[0]];
  }
  const int shade = int(std::max_element(greys.begin(), greys.end()) - greys.begin());
  EXPECT_LE(shade + 12, int(beside[0])) << "the box is clearly darker than the dimmed screen";
  // Texts are white and the buttons' yellow stands apart from the texts'
  // rows; only the rows of the title and the message are probed here.
  int logoInText = 0;
  const int textTop = int(box.minY() * scale) + 20;
  const int textBottom = int(alert->buttonFrameInWindow(0).minY() * scale) - 4;
  for (int y = textTop; y < textBottom; ++y) {
    for (int x = int(box.minX() * scale) + 4; x < int(box.maxX() * scale) - 4; ++x) {
      const uint8_t* p = at(x, y);
      logoInText = std::max(logoInText, int(p[0]) - int(p[2]));
    }
  }
  EXPECT_LE(logoInText, 1) << "none of the logo's yellow shows through the box";

  EXPECT_TRUE(testsupport::matchesGolden(*shot, "alert_over_logo", 3));
  alert->clickButtonAtIndex(0);
}

}  // namespace
