// The editor at rest, as the window runs it: a photo shown and nothing
// touched arms no timer (the device's orientation is not sampled while it
// is still, and the frames' display link is paused); a change wakes the
// frames, which then come 60 times a second for as long as something moves,
// and stop again after.
//
// A process of its own: the shared preview controller and the busy
// indicator are made once per process, here for the default screen.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/dispatch/clock.h"
#include "platform/motion/simulated.h"
#include "platform/ui/animation.h"
#include "platform/ui/device.h"
#include "platform/ui/frame_pacer.h"
#include "shell/panel_view_controller.h"
#include "shell/preview_view_controller.h"
#include "shell/top_panel_view_controller.h"
#include "tests/support/launched_editor.h"

namespace editor_at_rest_test {

class EditorAtRestTest : public testsupport::LaunchedEditorTest {
 protected:
  void SetUp() override {
    LaunchedEditorTest::SetUp();
    // As the application's run loop has them.
    motion::SimulatedDevice::shared()->setQuarterTurns(0);
    ui::Device::current().beginGeneratingDeviceOrientationNotifications();
  }
  void TearDown() override {
    pacer.reset();
    ui::Device::current().endGeneratingDeviceOrientationNotifications();
    motion::SimulatedDevice::shared()->setQuarterTurns(0);
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    LaunchedEditorTest::TearDown();
  }

  // The host's frames drawn as the window draws them.
  void startFrames() {
    pacer = std::make_unique<ui::FramePacer>([this] { host_->renderFrameIfNeeded(); },
                                             [this] { return host_->frameDue(); });
  }
  static size_t armedTimers() { return dispatch::clock()->armedTimerCount(); }
  // Lets `seconds` pass; the ticks the frames had meanwhile.
  uint64_t ticksOver(double seconds) {
    const uint64_t before = pacer->tickCount();
    advanceBy(seconds);
    return pacer->tickCount() - before;
  }

  std::unique_ptr<ui::FramePacer> pacer;
};

TEST_F(EditorAtRestTest, NothingIsArmedAtRestAndFramesComeAt60HzOnlyWhileSomethingMoves) {
  openPhoto();
  startFrames();
  advanceBy(2.0);
  ASSERT_NE(host_->shownFrame(), nullptr) << "the photo was drawn";
  EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::Portrait) << "sampled once";
  EXPECT_FALSE(pacer->isRunning()) << "the frames' link runs at rest";
  EXPECT_EQ(armedTimers(), 0u) << "a timer is armed with the photo shown and nothing touched";
  EXPECT_EQ(ticksOver(10.0), 0u);

  // A turn of the device is still seen at the next sample, and then the
  // screen rests again.
  motion::SimulatedDevice::shared()->setQuarterTurns(1);
  EXPECT_EQ(armedTimers(), 1u) << "the turn's sample";
  advanceBy(ui::Device::kSampleInterval);
  EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::LandscapeRight);
  motion::SimulatedDevice::shared()->setQuarterTurns(0);
  advanceBy(2.0);
  EXPECT_FALSE(pacer->isRunning());
  EXPECT_EQ(armedTimers(), 0u);

  // A tap on the menu button: the menu unfolds, drawn frame by frame, and
  // once it is open everything rests again.
  auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  tap(*bar.actionBar()->controlButton());
  EXPECT_TRUE(pacer->isRunning()) << "the tap's change did not wake the frames";
  // The menu's own link moves it from its second frame on.
  advanceBy(2.0 / 60);
  EXPECT_EQ(ticksOver(0.1), 6u) << "a frame each 1/60 s while the menu unfolds";
  advanceBy(2.0);
  EXPECT_FALSE(bar.foldingToolbarViewController()->folded());
  EXPECT_FALSE(pacer->isRunning());
  EXPECT_EQ(armedTimers(), 0u);

  // An animation of a quarter of a second: 15 frames, then none.
  const auto photo = PXPanelViewController::commonPreviewViewController()->previewView();
  ui::animate(0.25, [&] { photo->setAlpha(0.5); });
  EXPECT_TRUE(pacer->isRunning());
  const uint64_t animated = ticksOver(0.25);
  EXPECT_GE(animated, 15u);
  EXPECT_LE(animated, 16u) << "the last frame shows the end";
  EXPECT_EQ(ticksOver(1.0), 0u) << "frames after the animation ended";
  EXPECT_FALSE(pacer->isRunning());
  EXPECT_EQ(armedTimers(), 0u);
}

}  // namespace editor_at_rest_test
