// The auto adjust panel, driven as a user does on the launched editor.

#include "tests/panels/tone_panel_test_util.h"

namespace auto_adjust_panel_test {

using namespace tonetest;

// Drives the panel made from the internal name "autoAdjust" by taps on the editor and compares its
// image with the preview that the data manager holds. open() loads a photo, pushes the panel and
// lets the push settle; if the name makes no panel of that class it records a failure and returns
// null, so callers assert on the result. tapAndWait() settles, finishes the renders and settles
// again, so that a correction has reached the panel and the screen before it is compared.
class AutoAdjustTest : public AdjustPanelTest {
 protected:
  std::shared_ptr<PXAutoAdjustPanelViewController> open() {
    openPhoto();
    auto panel = std::dynamic_pointer_cast<PXAutoAdjustPanelViewController>(
        PXPanelViewController::createPanelViewControllerFromInternalName("autoAdjust"));
    EXPECT_NE(panel, nullptr) << "made by name";
    if (!panel) return nullptr;
    root->pushPanel(panel);
    advanceBy(0.5);
    settle();
    return panel;
  }
  void tapAndWait(const PXActionBarItem& item) {
    tap(item);
    settle();
    finishRenders();
    settle();
  }
};

TEST_F(AutoAdjustTest, EachTapStartsFromThePreviewAndConfirmAddsNoStep) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->image(), nullptr) << "no render on opening";
  // Kept as the image itself, because the check after reset asks for this very object back on
  // screen, not for equal pixels.
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  auto contrast = findItem(*panel->view(), "autoContrast");
  auto level = findItem(*panel->view(), "autoLevel");
  ASSERT_NE(contrast, nullptr);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(contrast->displayName(), "Auto Contrast");

  tapAndWait(*contrast);
  ASSERT_NE(panel->image(), nullptr);
  const auto once = testsupport::pixelsOf(*panel->image());
  EXPECT_NE(once, testsupport::pixelsOf(*original));
  // Were the second tap to start from the corrected image, contrast would be applied twice and the
  // pixels could differ.
  tapAndWait(*contrast);
  EXPECT_EQ(testsupport::pixelsOf(*panel->image()), once) << "two taps give the image of one";
  EXPECT_EQ(onScreen(), panel->image());

  tapAndWait(*level);
  advanceBy(1.0);
  EXPECT_TRUE(screenMatchesGolden("auto_adjust", 520));

  tap(*findItem(*panel->panelGadget()->view(), "reset"));
  settle();
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_EQ(onScreen(), original);

  tapAndWait(*level);
  const auto corrected = panel->image();
  ASSERT_NE(corrected, nullptr);
  confirm(*panel);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), corrected);
  EXPECT_EQ(edits().count(), 0u) << "no step";
  EXPECT_TRUE(panel->isClosed());
}

TEST_F(AutoAdjustTest, CancelRestoresThePreviewAndALateResultIsDropped) {
  auto panel = open();
  ASSERT_NE(panel, nullptr);
  const auto original = PXCoreDataManager::sharedSingleton().previewResultImage();
  tap(*findItem(*panel->view(), "autoLevel"));
  // Cancelled before the correction lands (the busy indicator is gone as a
  // stand-in would leave it).
  panel->cancelAction();
  // The render started by the tap is finished after the cancel, so a late result gets its chance
  // to arrive and must change nothing.
  settle();
  finishRenders();
  settle();
  EXPECT_EQ(panel->image(), nullptr);
  EXPECT_EQ(onScreen(), original);
  EXPECT_EQ(PXCoreDataManager::sharedSingleton().previewResultImage(), original);
  EXPECT_FALSE(ActivityIndicator::isCurrentIndicatorShowing());
}

}  // namespace
