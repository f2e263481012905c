// The editor end to end, as a person uses it: launch, open the menu, pick a
// photo, open "adjust" and "brightness", drag the slider on the live
// preview, confirm, undo, redo and reset; and the screen drawn on the main
// thread while a long drag keeps the render queue busy; closing the window
// with a tool open.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "editor/filter_manager.h"
#include "engine/image_wrapper.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/photo_album.h"
#include "shell/photo_picker_view_controller.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/sliders_panel_view_controller.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/unsaved_edits.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace editor_end_to_end_test {

using testsupport::findItem;

class EditorTest : public testsupport::LaunchedEditorTest {
 protected:
  EditorTest() : LaunchedEditorTest(nullptr) {}

  void beforeLaunch() override {
    std::filesystem::create_directories(picturesFolder());
    std::filesystem::copy_file(testsupport::testdataDir() / "chelsea.png", picturesFolder() / "chelsea.png");
  }

  PXTopPanelViewController& bar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }
  PXFoldingToolbarViewController& menu() const { return *bar().foldingToolbarViewController(); }
  std::shared_ptr<PXImageWrapper> previewResult() const {
    return PXCoreDataManager::sharedSingleton().previewResultImage();
  }
  std::shared_ptr<PXImageWrapper> onScreen() const {
    return PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper();
  }

  void openMenu() {
    tap(*bar().actionBar()->controlButton());
    advanceBy(0.5);
  }
  void waitWhileBusy() {
    ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
    advanceBy(1.0);
  }
  // Every render queued so far done, its completion and repeat run.

  // Menu, photo, the picker's first picture; the photo is in.
  void openThePhoto() {
    openMenu();
    tap(*PXShellControllers::shared().topToolbarViewController()->photoButton());
    advanceBy(1.0);  // the menu folds, then the picker slides up
    auto picker = std::dynamic_pointer_cast<PXPhotoPickerViewController>(root->presentedViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->files().size(), 1u);
    ASSERT_TRUE(dispatch::runUntil([&] { return picker->thumbnailsLoaded() == 1; }, 30));
    tap(*picker->cellAtIndex(0));
    auto toolbar = PXShellControllers::shared().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
    advanceBy(1.0);
    ASSERT_NE(previewResult(), nullptr);
  }

  // "adjust", then "brightness" (scrolled into view); the panel is open.
  std::shared_ptr<PXSlidersPanelViewController> openBrightness() {
    tap(*bar().groupItem("adjust"));
    advanceBy(0.5);
    auto adjustMenu = root->panelViewControllerStack().back();
    auto brightness = findItem(*adjustMenu->view(), "brightness");
    EXPECT_NE(brightness, nullptr);
    if (!brightness) return nullptr;
    std::dynamic_pointer_cast<PXActionBar>(adjustMenu->view())->scrollView()->scrollRectToVisible(brightness->frame(),
                                                                                                   false);
    tap(*brightness);
    advanceBy(0.5);
    return std::dynamic_pointer_cast<PXSlidersPanelViewController>(root->panelViewControllerStack().back());
  }

  // The thumb of the slider, in window points.
  static gfx::Point thumbOf(const PXSlider& slider) {
    return slider.convertPointToView({slider.getThumbXPos(), slider.bounds().height() / 2}, nullptr);
  }

};

TEST_F(EditorTest, PhotoBrightnessConfirmUndoRedoReset) {
  openThePhoto();
  EXPECT_EQ(edits().count(), 0u);
  const std::vector<uint8_t> afterIntake = testsupport::pixelsOf(*previewResult());
  ASSERT_FALSE(afterIntake.empty());

  auto panel = openBrightness();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->filterInternalName(), "brightness");
  settle();
  ASSERT_NE(panel->image(), nullptr) << "the first render, with the defaults";
  ASSERT_EQ(panel->sliderArray().size(), 1u);

  // Drag the thumb 80 points to the right, a move per frame.
  const PXSlider& slider = *panel->sliderArray()[0];
  const double before = slider.value();
  const gfx::Point from = thumbOf(slider);
  touch(ui::TouchPhase::Began, from);
  for (int i = 1; i <= 16; ++i) {
    touch(ui::TouchPhase::Moved, {from.x + 5.0 * i, from.y});
    advanceBy(1.0 / 60);
  }
  touch(ui::TouchPhase::Ended, {from.x + 80, from.y});
  settle();
  EXPECT_GT(slider.value(), before);
  EXPECT_FLOAT_EQ(panel->filter()->parameterValueContainer()->getFloatValueForParameter(panel->sliderItems()[0]->internalName()),
                  static_cast<float>(slider.value()))
      << "the image on screen was rendered with where the slider stands";
  EXPECT_EQ(onScreen(), panel->image());
  EXPECT_NE(testsupport::pixelsOf(*panel->image()), afterIntake);
  advanceBy(1.0);  // the slider's value label settles
  {
    const auto shot = host_->screenshot();
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(testsupport::matchesGolden(*shot, "brightness_panel", 3));
  }

  // Confirm: one step, its image is the new preview result.
  const auto confirmed = panel->image();
  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  advanceBy(0.5);
  EXPECT_EQ(edits().count(), 1u);
  EXPECT_EQ(previewResult(), confirmed);
  EXPECT_EQ(root->panelViewControllerStack().size(), 1u) << "back on the adjust menu";
  const std::vector<uint8_t> brightened = testsupport::pixelsOf(*previewResult());

  // Undo and redo re-render the chain from the full-size photo.
  openMenu();
  auto& tools = *menu().bottomToolbarViewController();
  tap(*tools.undoButton());
  waitWhileBusy();
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_EQ(edits().redoFilterArray().size(), 1u);
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), afterIntake);
  tap(*tools.redoButton());
  waitWhileBusy();
  EXPECT_EQ(edits().count(), 1u);
  EXPECT_TRUE(edits().redoFilterArray().empty());
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), brightened);

  // Reset, answered "Yes".
  tap(*tools.resetButton());
  const auto alert = ui::AlertView::visibleAlert();
  ASSERT_NE(alert, nullptr);
  const gfx::Rect yes = alert->buttonFrameInWindow(1);
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "Yes");
  tapAt({yes.midX(), yes.midY()});
  waitWhileBusy();
  EXPECT_EQ(edits().count(), 0u);
  EXPECT_TRUE(edits().redoFilterArray().empty());
  EXPECT_EQ(testsupport::pixelsOf(*previewResult()), afterIntake) << "the preview is the photo as it came in";
}

// Under load the frames come late and some not at all: whatever the menus
// and panels do, the frame left on the screen once they are done is their
// final state (compared with a frame composed afresh).
TEST_F(EditorTest, MenusAndPanelsComeToRestHoweverLateOrFewTheFrames) {
  openThePhoto();
  host_->renderFrame();
  // Half a second of uneven steps, a frame shown after some of them only.
  auto playUnevenly = [&] {
    const double steps[] = {0.007, 0.043, 0.11, 0.019, 0.071, 0.033, 0.09, 0.013, 0.12};
    const bool shown[] = {true, false, true, false, false, true, false, true, true};
    for (size_t i = 0; i < std::size(steps); ++i) {
      advanceBy(steps[i]);
      if (shown[i]) host_->renderFrameIfNeeded();
    }
  };
  auto expectAtRest = [&](const std::string& what) {
    const auto left = host_->shownFrame();
    const auto fresh = host_->screenshot();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(left->copyPixels(gfx::PixelLayout::RGBX) == fresh->copyPixels(gfx::PixelLayout::RGBX)) << what;
  };

  // The second-level menus, opened and closed again and again.
  for (int round = 0; round < 3; ++round) {
    for (const char* group : {"art", "adjust"}) {
      tap(*bar().groupItem(group));
      playUnevenly();
      expectAtRest(std::string(group) + " menu opened");
      const auto menuView = root->panelViewControllerStack().back()->view();
      EXPECT_EQ(menuView->presentationFrame().maxY(), ui::mainScreen().size.height - 60) << group;
      EXPECT_EQ(menuView->presentationAlpha(), 1) << group;
    }
    tap(*bar().groupItem("adjust"));
    playUnevenly();
    expectAtRest("adjust menu closed");
  }

  // The slider panel hidden and shown again: the slider comes back to its
  // place, and while hidden nothing of it (its value label) shows.
  auto panel = openBrightness();
  ASSERT_NE(panel, nullptr);
  settle();
  playUnevenly();
  const gfx::Rect shownAt = panel->view()->frame();
  for (int round = 0; round < 2; ++round) {
    tap(*findItem(*panel->panelGadget()->view(), "showhide"));
    playUnevenly();
    expectAtRest("panel hidden");
    EXPECT_EQ(panel->view()->presentationAlphaToScreen(), 0);
    tap(*findItem(*panel->panelGadget()->view(), "showhide"));
    playUnevenly();
    expectAtRest("panel shown");
    EXPECT_EQ(panel->view()->presentationFrame(), shownAt);
    EXPECT_EQ(panel->view()->presentationAlpha(), 1);
  }
}

// The main thread draws the screen, a frame every 1/30 s, while a three-second
// drag keeps the render queue busy with the panel's renders.
TEST_F(EditorTest, TheScreenIsDrawnWhileADragKeepsTheRenderQueueBusy) {
  openThePhoto();
  auto panel = openBrightness();
  ASSERT_NE(panel, nullptr);
  settle();
  const PXSlider& slider = *panel->sliderArray()[0];
  const gfx::Rect track = slider.convertRectToView(slider.bounds(), nullptr);
  gfx::Point at = thumbOf(slider);
  // Renders counted as changes of the image on screen: a finished render's
  // wrapper may reuse the address of one let go before, so a set of
  // addresses would undercount them.
  size_t shown = 0;
  std::shared_ptr<PXImageWrapper> last = onScreen();
  touch(ui::TouchPhase::Began, at);
  for (int frame = 0; frame < 90; ++frame) {
    // Back and forth across the track, once a second.
    const double phase = (frame % 30) / 30.0;
    const double x = track.minX() + 20 + (track.width() - 40) * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
    at = {x, at.y};
    touch(ui::TouchPhase::Moved, at);
    host_->advance(1.0 / 30);
    ASSERT_TRUE(host_->renderFrame());
    if (auto image = onScreen(); image && image != last) {
      ++shown;
      last = std::move(image);
    }
  }
  touch(ui::TouchPhase::Ended, at);
  settle();
  EXPECT_GT(shown, 2u) << "renders reached the screen during the drag";
  EXPECT_EQ(onScreen(), panel->image());
  EXPECT_FLOAT_EQ(panel->filter()->parameterValueContainer()->getFloatValueForParameter(panel->sliderItems()[0]->internalName()),
                  static_cast<float>(slider.value()));
  tap(*findItem(*panel->panelGadget()->view(), "cancel"));
  advanceBy(0.5);
  EXPECT_EQ(edits().count(), 0u);
}

// A tool's settings live only on the screen until its confirm: closing the
// window while one is open asks first, even when the edit itself holds
// nothing unsaved. The group menus (no confirm/cancel bar) hold nothing.
TEST_F(EditorTest, ClosingTheWindowWithAToolOpenAsksFirst) {
  openThePhoto();
  auto panel = openBrightness();
  ASSERT_NE(panel, nullptr);
  settle();
  const PXSlider& slider = *panel->sliderArray()[0];
  const gfx::Point from = thumbOf(slider);
  touch(ui::TouchPhase::Began, from);
  touch(ui::TouchPhase::Moved, {from.x + 60, from.y});
  touch(ui::TouchPhase::Ended, {from.x + 60, from.y});
  settle();
  const double moved = slider.value();
  ASSERT_FALSE(edits().hasUnsavedEdits()) << "nothing confirmed yet";

  auto close = [&](const char* expectedMessage) -> bool {
    if (app_->requestTermination()) return true;
    settle();
    const auto question = ui::AlertView::visibleAlert();
    EXPECT_NE(question, nullptr);
    if (!question) return false;
    EXPECT_EQ(question->title(), kDiscardEditsTitle);
    EXPECT_EQ(question->message(), expectedMessage);
    const gfx::Rect cancel = question->buttonFrameInWindow(0);
    tapAt({cancel.midX(), cancel.midY()});
    settle();
    return false;
  };

  EXPECT_FALSE(close(kDiscardToolMessage)) << "the open tool is asked about";
  EXPECT_FALSE(app_->isTerminated());
  EXPECT_EQ(root->panelViewControllerStack().back(), panel) << "cancelled, the tool stays open";
  EXPECT_TRUE(panel->panelGadget()->isShowing());
  EXPECT_EQ(slider.value(), moved);

  tap(*findItem(*panel->panelGadget()->view(), "confirm"));
  advanceBy(0.5);
  ASSERT_EQ(edits().count(), 1u);
  EXPECT_FALSE(close(kDiscardEditsMessage)) << "the confirmed step is asked about";

  edits().undo();
  finishRenders();
  EXPECT_EQ(root->panelViewControllerStack().size(), 1u) << "the adjust menu is open";
  EXPECT_TRUE(close(kDiscardEditsMessage)) << "nothing to lose: the window closes at once";
  EXPECT_TRUE(app_->isTerminated());
  dispatch::run();  // takes the quit the termination asked for
}

}  // namespace
