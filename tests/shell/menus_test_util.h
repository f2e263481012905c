/*
 * Puts up a root screen in its own window for tests and drives it by touch and by time. SetUp
 * registers the classes, clears the shared managers and shows a new window and root. The helpers
 * then tap views, move the virtual clock or put files into the pictures folder. TearDown lets
 * delayed work come due before it takes the root and the window out of the shared objects. A test
 * has to advance the clock itself for an animation or a delayed call to take effect.
 */
#pragma once
// The root screen with the real main menu bar, folding menu and toolbars,
// on a virtual clock, with $HOME and $FOTAVIA_HOME in a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "editor/filter_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/codec.h"
#include "platform/graphics/image.h"
#include "platform/foundation/file_io.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/photo_album.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/shell_services.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace shelltest {

class MenusTest : public EngineGLTest {
 protected:
  explicit MenusTest(const ui::ScreenProfile& profile = {}) : screen_(profile) {}

  void SetUp() override {
    // The shared objects outlive a test, so whatever is left on the main queue runs first. The
    // defaults are then read again because home_ is a new folder for each test.
    EngineGLTest::SetUp();
    dispatch::runPending();
    fnd::UserDefaults::shared().reload();
    registerShellClasses();
    registerMenuClasses();
    installShellServices();
    PXCoreDataManager::sharedSingleton().reset();
    PXFilterManager::sharedSingleton().reset();
    window = std::make_shared<PXWindow>();
    setApplicationWindow(window);
    root = std::make_shared<PXRootViewController>();
    PXShellControllers::shared().setRootViewController(root);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    advanceTo(0.3);
  }

  void TearDown() override {
    ActivityIndicator::currentIndicator()->hide();
    // Work still due within five seconds runs here, while the root is still registered and the
    // managers still hold their state.
    clock_->advance(5.0);
    dispatch::runPending();
    PXShellControllers::shared().setRootViewController(nullptr);
    PXCoreDataManager::sharedSingleton().reset();
    PXFilterManager::sharedSingleton().reset();
    setApplicationWindow(nullptr);
  }

  // Takes an absolute clock time and advances by the difference: at 0.3, advanceTo(0.5) moves 0.2.
  // A target before the present time would give a negative step.
  void advanceTo(double seconds) { clock_->advance(seconds - clock_->nowSeconds()); }
  void advanceBy(double seconds) { clock_->advance(seconds); }
  double H() const { return ui::mainScreen().size.height; }

  PXTopPanelViewController& bar() const {
    // The cast is unchecked, so it holds only while the root's top panel is of this class.
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }
  PXFoldingToolbarViewController& menu() const { return *bar().foldingToolbarViewController(); }

  void tapAt(gfx::Point p) {
    window->handleTouch(0, ui::TouchPhase::Began, p);
    window->handleTouch(0, ui::TouchPhase::Ended, p);
  }
  // A tap at the middle of the view as it stands on the screen.
  void tap(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    tapAt({r.midX(), r.midY()});
  }
  // Taps "menu" and lets the unfold finish.
  void openMenu() {
    tap(*bar().actionBar()->controlButton());
    advanceBy(0.5);
  }

  // Writes a photo of that size into the pictures folder.
  std::filesystem::path writePhoto(const std::string& name, int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      // Red rises from 0 to 255 across a row and blue does the same down the rows: with w = 5,
      // column 2 gets 2 * 255 / 4 = 127. The max keeps a one-pixel side from dividing by zero.
      px[i] = uint8_t(i / 4 % w * 255 / std::max(1, w - 1));
      px[i + 1] = 120;
      px[i + 2] = uint8_t(i / 4 / w * 255 / std::max(1, h - 1));
      px[i + 3] = 255;
    }
    auto image = gfx::Image::createFromPixels(px.data(), size_t(w) * 4, w, h, gfx::PixelLayout::RGBX, 1);
    const std::filesystem::path dir = picturesFolder();
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    EXPECT_TRUE(fnd::writeFileAtomically(path, gfx::encodePNG(*image)));
    return path;
  }
  std::filesystem::path writeFile(const std::string& name, const fnd::Data& bytes) {
    const std::filesystem::path dir = picturesFolder();
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(fnd::writeFileAtomically(dir / name, bytes));
    return dir / name;
  }
  // Serves the main queue (the intake's worker posts to it) until the photo
  // is in or refused.
  void waitForIntake() {
    auto toolbar = PXShellControllers::shared().topToolbarViewController();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
    advanceBy(0.5);
  }

  // The order of these members matters: the folder must exist before the two variables name it,
  // and since members are destroyed in reverse, it outlives them and the window.
  testsupport::TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.path().string()};
  ScopedEnv fotaviaHomeEnv_{"FOTAVIA_HOME", (home_.path() / "fotavia").string()};
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<PXWindow> window;
  std::shared_ptr<PXRootViewController> root;
};

}  // namespace shelltest
