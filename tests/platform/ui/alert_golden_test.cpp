// A question too tall for its window, drawn by the headless host and held
// against tests/platform/ui/golden/tall_alert.png: the box within the window,
// the title at its top, the message cut by the view that scrolls it, and the
// three buttons below. FOTAVIA_UPDATE_GOLDEN=1 rewrites the golden (and
// fails, so that a new picture is looked at before it counts).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/alert_view.h"
#include "tests/platform/ui/alert_golden.h"
#include "tests/support/golden_picture.h"

namespace alert_golden_test {

class TallAlertTest : public uitest::AlertGoldenTest {
 protected:
  TallAlertTest() : AlertGoldenTest({300, 320}) {}
};

TEST_F(TallAlertTest, KeepsItsTitleAndButtonsInTheWindowAndScrollsTheMessage) {
  auto alert = std::make_shared<ui::AlertView>(
      "Photo Not Saved",
      "The photo could not be saved to the album.\nThe folder cannot be written to: "
      "~/Pictures/a/long/way/down/through/folders/named/at/length/Fotavia\n"
      "If you open it in place of the edit, the earlier camera photo and its edits are lost.",
      "Try Again", "Open Photo", nullptr);
  alert->addButtonWithTitle("Discard Photo");
  alert->setReturnButtonIndex(0);
  ASSERT_TRUE(alert->show());
  ASSERT_NE(alert->messageScrollView(), nullptr);
  const auto shot = screenshot();
  ASSERT_NE(shot, nullptr);
  alert->clickButtonAtIndex(0);
  const std::filesystem::path golden = std::filesystem::path(FOTAVIA_UI_GOLDEN_DIR) / "tall_alert.png";
  // Antialiased edges may move by a shade between drivers; the picture may not.
  EXPECT_TRUE(testsupport::matchesGoldenPicture(*shot, golden, {.tolerance = 16, .offShare = 1.0 / 500}));
}

}  // namespace alert_golden_test
