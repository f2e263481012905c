// A question too tall for its window, drawn by the headless host and held
// against tests/platform/ui/golden/tall_alert.png: the box within the window,
// the title at its top, the message cut by the view that scrolls it, and the
// three buttons below. FOTAVIA_UPDATE_GOLDEN=1 rewrites the golden (and
// fails, so that a new picture is looked at before it counts).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden_picture.h"

namespace alert_golden_test {

class TallAlertTest : public EngineGLTest {
 protected:
  TallAlertTest() : screen_(ui::ScreenProfile{{300, 320}, 2, 2}) { dispatch::runPending(); }
  ~TallAlertTest() override { dispatch::runPending(); }

  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
};

TEST_F(TallAlertTest, KeepsItsTitleAndButtonsInTheWindowAndScrollsTheMessage) {
  auto window = std::make_shared<ui::Window>(gfx::makeRect(0, 0, 300, 320));
  auto backdrop = std::make_shared<ui::View>(window->bounds());
  backdrop->setBackgroundColor(gfx::Color::rgb(0.24, 0.25, 0.27));
  window->addSubview(backdrop);
  window->makeKeyAndVisible();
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
  window->layoutAndDisplayIfNeeded();
  clock_->advance(0.5);
  auto host = ui::HeadlessHost::create(uiGLContext());
  host->setWindow(window);
  const auto shot = host->screenshot();
  ASSERT_NE(shot, nullptr);
  alert->clickButtonAtIndex(0);
  const std::filesystem::path golden = std::filesystem::path(FOTAVIA_UI_GOLDEN_DIR) / "tall_alert.png";
  // Antialiased edges may move by a shade between drivers; the picture may not.
  EXPECT_TRUE(testsupport::matchesGoldenPicture(*shot, golden, {.tolerance = 16, .offShare = 1.0 / 500}));
}

}  // namespace alert_golden_test
