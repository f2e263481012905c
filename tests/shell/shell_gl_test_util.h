/*
 * Puts a real root view controller in a window for the shell tests, with time moved by hand.
 * SetUp() fills the class registry first, because the root makes its top panel by name, and then
 * makes the window and the root. DummyPanel stands in for that top panel and records the calls it
 * gets. TearDown() lets running work finish on the virtual clock before it takes the root, the
 * preview and the window out of shared state.
 */
#pragma once
// The root screen on a window of the default screen, with GL contexts, a
// virtual clock and a stand-in main menu bar registered under the name the
// root screen makes it by.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "editor/filter_manager.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/panel_view_controller.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/shell_services.h"
#include "shell/window.h"
#include "tests/support/engine_gl_test.h"

namespace shelltest {

// A panel of a given height and colour that accepts (or refuses) confirm and
// notes what it is asked.
class DummyPanel : public PXPanelViewController {
 public:
  explicit DummyPanel(double height = 60, gfx::Color color = gfx::Color::rgb(0.1, 0.1, 0.1))
      : height_(height), color_(color) {}
  void loadView() override {
    auto v = std::make_shared<ui::View>(gfx::makeRect(0, 0, ui::mainScreen().size.width, height_));
    v->setBackgroundColor(color_);
    setView(v);
  }
  bool confirmAction() override {
    ++confirms;
    if (!acceptsConfirm) return false;
    // The filter manager's flag is read before hide(), so the test sees the state as it was during
    // the confirm. A refusal returns earlier and leaves the panel open.
    reEditingAtConfirm = PXFilterManager::sharedSingleton().isReEditingFilter();
    hide();
    return true;
  }
  // Its confirm is its own, not the render protocol's.
  bool canConfirm() const override { return acceptsConfirm && !isClosed(); }
  void cancelAction() override {
    ++cancels;
    cancellingAtCancel = PXFilterManager::sharedSingleton().isCancellingFilter();
    hide();
  }
  void updateNewMark() override { ++newMarkUpdates; }
  void resetAction() override { journal.push_back("reset"); }
  void compareDownAction() override {
    journal.push_back("compare down");
    PXPanelViewController::compareDownAction();
  }
  void compareUpAction() override {
    journal.push_back("compare up");
    PXPanelViewController::compareUpAction();
  }
  void helpAction() override { journal.push_back("help"); }
  void onSave(PXActionBarItem&) { journal.push_back("save"); }

  std::vector<std::string> journal;
  bool acceptsConfirm = true;
  int confirms = 0;
  int cancels = 0;
  int newMarkUpdates = 0;
  bool reEditingAtConfirm = false;
  bool cancellingAtCancel = false;

 private:
  double height_;
  gfx::Color color_;
};

class RootScreenTest : public EngineGLTest {
 protected:
  explicit RootScreenTest(const ui::ScreenProfile& profile = {}) : screen_(profile) {}

  void SetUp() override {
    EngineGLTest::SetUp();
    dispatch::runPending();
    registerShellClasses();
    // Must come before the root is made, and after registerShellClasses(), so that this factory is
    // the one in force under the name.
    fnd::ClassRegistry<PXPanelViewController>::shared().add(PXRootViewController::kTopPanelClassName, [] {
      return std::make_shared<DummyPanel>(60, gfx::Color::rgb(0.1, 0.1, 0.1));
    });
    window = std::make_shared<PXWindow>();
    setApplicationWindow(window);
    root = std::make_shared<PXRootViewController>();
    PXShellControllers::shared().setRootViewController(root);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }

  void TearDown() override {
    ActivityIndicator::currentIndicator()->hide();
    // Five virtual seconds let animations and timers run out while the window and root still
    // exist.
    clock_->advance(5.0);
    dispatch::runPending();
    PXShellControllers::shared().setRootViewController(nullptr);
    PXCoreDataManager::sharedSingleton().setPreviewResultImage(nullptr);
    setApplicationWindow(nullptr);
  }

  // Takes a time on the clock, not a step: at 0.25, advanceTo(1.0) moves it on by 0.75. The time
  // must not lie before now().
  void advanceTo(double seconds) { clock_->advance(seconds - clock_->nowSeconds()); }
  double now() const { return clock_->nowSeconds(); }
  double H() const { return ui::mainScreen().size.height; }
  // The unchecked cast holds only while SetUp()'s factory makes the top panel.
  DummyPanel& menuBar() const { return static_cast<DummyPanel&>(*root->topPanelViewController()); }

  // Members are destroyed in reverse order, so the clock and the screen override outlive the
  // window and the root.
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_;
  std::shared_ptr<PXWindow> window;
  std::shared_ptr<PXRootViewController> root;
};

}  // namespace shelltest
