// What the root screen looks like with a tool open: the preview with the
// logo, a panel on the band, its confirm/cancel bar over the main menu bar,
// the tool's name label and the busy indicator.

#include <gtest/gtest.h>

#include <memory>

#include "engine/image_wrapper.h"
#include "platform/ui/host_headless.h"
#include "shell/activity_indicator.h"
#include "shell/panel_gadget.h"
#include "tests/shell/shell_gl_test_util.h"
#include "tests/support/golden.h"

namespace {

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
  const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
  PXImageWrapper image;
  image.copyPixelData_width_height(pixels.data(), shot->pixelWidth(), shot->pixelHeight());
  EXPECT_TRUE(testsupport::matchesGolden(image, "root_screen", 3));
}

}  // namespace
