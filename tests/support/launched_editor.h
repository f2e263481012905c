#pragma once
// The editor launched headless on a virtual clock, in a home of its own,
// with the means to drive it the way a user does: touches, taps, drags,
// menus, a photo opened, renders finished. Screens and panels tests derive
// from it, naming the classes their launch registers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "filters/adjust/slider_adjustments.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/sliders_panel_view_controller.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace testsupport {

// The first bar item of that internal name in the view's tree.
inline std::shared_ptr<PXActionBarItem> findItem(const ui::View& view, std::string_view name) {
  for (const auto& sub : view.subviews()) {
    if (auto item = std::dynamic_pointer_cast<PXActionBarItem>(sub); item && item->internalName() == name) return item;
    if (auto found = findItem(*sub, name)) return found;
  }
  return nullptr;
}

template <class T>
void collectViews(const ui::View& view, std::vector<std::shared_ptr<T>>& out) {
  for (const auto& sub : view.subviews()) {
    if (auto found = std::dynamic_pointer_cast<T>(sub)) out.push_back(found);
    collectViews(*sub, out);
  }
}

// Every view of that class in the view's tree, depth first.
template <class T>
std::vector<std::shared_ptr<T>> allViews(const ui::View& view) {
  std::vector<std::shared_ptr<T>> out;
  collectViews(view, out);
  return out;
}

// Whether a label in the view's tree shows exactly that text.
inline bool showsLabel(const ui::View& view, std::string_view text) {
  for (const auto& label : allViews<ui::Label>(view)) {
    if (label->text() == text) return true;
  }
  return false;
}

class LaunchedEditorTest : public EngineGLTest {
 protected:
  // registerClasses: what the launch registers besides the shell's own
  // (panels, sheets); nullptr for nothing more.
  explicit LaunchedEditorTest(void (*registerClasses)() = nullptr)
      : delegate_(std::make_shared<PXAppDelegate>(registerClasses)) {}

  void SetUp() override {
    EngineGLTest::SetUp();
    dispatch::runPending();
    fnd::UserDefaults::shared().reload();
    beforeLaunch();
    app_->setDelegate(delegate_);
    ASSERT_TRUE(app_->launch());
    afterLaunch();
    window = delegate_->window();
    root = delegate_->rootViewController();
    host_ = ui::HeadlessHost::create(uiGLContext());
    host_->setWindow(window);
    advanceBy(0.3);
  }

  // What a test puts in place before the launch (files the launch reads),
  // and right after it (classes that stand in for the launch's own).
  virtual void beforeLaunch() {}
  virtual void afterLaunch() {}

  void TearDown() override {
    while (auto alert = ui::AlertView::visibleAlert()) {
      alert->clickButtonAtIndex(0);
      advanceBy(0.5);
    }
    ActivityIndicator::currentIndicator()->hide();
    settle();
    advanceBy(5.0);
    PXShellControllers::shared().setRootViewController(nullptr);
    PXCoreDataManager::sharedSingleton().reset();
    PXFilterManager::sharedSingleton().reset();
    // The photo has gone, a camera still with it.
    PXFilterManager::sharedSingleton().setPhotoKeptElsewhere(true);
    setApplicationWindow(nullptr);
  }

  void advanceBy(double seconds) { clock_->advance(seconds); }
  static PXFilterManager& edits() { return PXFilterManager::sharedSingleton(); }
  static double W() { return ui::mainScreen().size.width; }
  static double H() { return ui::mainScreen().size.height; }

  void touch(ui::TouchPhase phase, gfx::Point p) { window->handleTouch(0, phase, p); }
  void tapAt(gfx::Point p) {
    touch(ui::TouchPhase::Began, p);
    touch(ui::TouchPhase::Ended, p);
  }
  void tap(const ui::View& view) { tapAt(centreOf(view)); }
  static gfx::Point centreOf(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.midX(), r.midY()};
  }
  // A drag from `from` by (dx, dy), a move per frame.
  void drag(gfx::Point from, double dx, double dy = 0, int steps = 12) {
    touch(ui::TouchPhase::Began, from);
    for (int i = 1; i <= steps; ++i) {
      touch(ui::TouchPhase::Moved, {from.x + dx * i / steps, from.y + dy * i / steps});
      advanceBy(1.0 / 60);
    }
    touch(ui::TouchPhase::Ended, {from.x + dx, from.y + dy});
  }
  static gfx::Point thumbOf(const PXSlider& slider) {
    return slider.convertPointToView({slider.getThumbXPos(), slider.bounds().height() / 2}, nullptr);
  }
  void dragSlider(const PXSlider& slider, double dx) { drag(thumbOf(slider), dx); }

  // Every render queued so far done and its completion run, the clock
  // standing still.
  void finishRenders() {
    ASSERT_TRUE(dispatch::runUntil(
        [] {
          filterQueue()->sync([] {});
          return !ActivityIndicator::isCurrentIndicatorShowing();
        },
        60));
    dispatch::runPending();
  }
  // A few frames for what the last touch started.
  void settle() {
    for (int i = 0; i < 6; ++i) {
      filterQueue()->sync([] {});
      dispatch::runPending();
      advanceBy(0.02);
    }
  }

  // The screen of that class name shown, slid up over the root screen and
  // found among its children; nullptr (a failure) without it.
  template <class Screen>
  std::shared_ptr<Screen> showScreen(const std::string& className) {
    EXPECT_TRUE(showScreenNamed(className));
    advanceBy(0.3);
    settle();
    std::shared_ptr<Screen> found;
    for (const auto& child : root->childViewControllers()) {
      if (auto screen = std::dynamic_pointer_cast<Screen>(child)) found = screen;
    }
    EXPECT_NE(found, nullptr) << className;
    return found;
  }
  // A row of a sheet's table (the sheet, of class Sheet, shown by that name)
  // tapped and the renders it asked for done; the sheet, or nullptr (a
  // failure) without it or the row.
  template <class Sheet>
  std::shared_ptr<Sheet> tapSheetRow(const std::string& className, int row) {
    auto sheet = showScreen<Sheet>(className);
    if (!sheet) return nullptr;
    sheet->tableView()->layoutIfNeeded();
    auto cell = sheet->tableView()->cellForRow({0, row});
    EXPECT_NE(cell, nullptr) << className << " row " << row;
    if (!cell) return nullptr;
    tap(*cell);
    finishRenders();
    return sheet;
  }
  // The panel the root screen holds for re-editing a step, as a Panel.
  template <class Panel>
  std::shared_ptr<Panel> reEditPanel() const {
    return std::dynamic_pointer_cast<Panel>(root->reEditFilterPanelViewController());
  }

  // The whole screen against the suite's golden picture of that name.
  ::testing::AssertionResult screenMatchesGolden(const std::string& name) {
    const auto shot = host_->screenshot();
    if (!shot) return ::testing::AssertionFailure() << "no screenshot";
    return matchesGolden(*shot, name, 3);
  }

  // A test photo opened as the picker opens one, its preview made.
  void openPhoto(const char* file = "chelsea.png") {
    ASSERT_TRUE(openPhotoFile((testdataDir() / file).string()));
    auto toolbar = PXShellControllers::shared().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
    advanceBy(1.0);
    ASSERT_NE(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);
  }

  // A slider adjustment step of that filter class, applied and rendered (so
  // it has its thumbnail).
  std::shared_ptr<PXFilter> addStep(const char* className, float value) {
    auto filter = fnd::ClassRegistry<PXFilter>::shared().make(className);
    EXPECT_NE(filter, nullptr) << className;
    if (!filter) return nullptr;
    filter->parameterValueContainer()->setFloatValue_forParameter(value, PXSliderAdjustmentParameter);
    edits().addFilter(filter);
    edits().updatePreviewImage({});
    finishRenders();
    return filter;
  }

  std::vector<std::string> stepNames() const {
    std::vector<std::string> names;
    for (const auto& step : edits().filterArray()) names.push_back(step->internalName());
    return names;
  }

  // A sliders panel's first slider let go at `value`, then its confirm, the
  // renders it asked for done.
  void slideFirstAndConfirm(PXSlidersPanelViewController& panel, double value) {
    panel.sliderArray()[0]->setValue(value);
    panel.sliderArray()[0]->sendActionsForControlEvents(ui::ControlEvent::ValueChanged |
                                                         ui::ControlEvent::TouchUpInside);
    settle();
    tap(*findItem(*panel.panelGadget()->view(), "confirm"));
    settle();
    finishRenders();
  }
  // Slider steps added as a person adds them: the menu unfolded, the group's
  // menu opened, then each tool's panel, its first slider at `value`,
  // confirmed. Stops at a tool it cannot open (a failure).
  void addSliderStepsFromMenu(std::string_view group, std::initializer_list<const char*> tools, double value) {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    tap(*bar.groupItem(std::string(group)));
    advanceBy(0.5);
    auto menu = root->panelViewControllerStack().back();
    for (const char* tool : tools) {
      auto item = findItem(*menu->view(), tool);
      ASSERT_NE(item, nullptr) << tool;
      std::dynamic_pointer_cast<PXActionBar>(menu->view())->scrollView()->scrollRectToVisible(item->frame(), false);
      tap(*item);
      advanceBy(0.5);
      auto panel = std::dynamic_pointer_cast<PXSlidersPanelViewController>(root->panelViewControllerStack().back());
      ASSERT_NE(panel, nullptr) << tool;
      slideFirstAndConfirm(*panel, value);
      advanceBy(0.5);
    }
  }
  // The history sheet (of class Sheet) as its button opens it: the menu
  // unfolded and the history button of the bottom toolbar tapped.
  template <class Sheet>
  std::shared_ptr<Sheet> openHistoryFromToolbar() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    tap(*bar.foldingToolbarViewController()->bottomToolbarViewController()->historyButton());
    advanceBy(1.0);
    settle();
    std::shared_ptr<Sheet> found;
    for (const auto& child : root->childViewControllers()) {
      if (auto sheet = std::dynamic_pointer_cast<Sheet>(child)) found = sheet;
    }
    return found;
  }

  // The tool's panel, opened from its group's menu ("adjust", "effect", …)
  // as a user does, its first render done.
  template <class Panel>
  std::shared_ptr<Panel> openTool(std::string_view group, std::string_view tool) {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    if (root->panelViewControllerStack().size() < 2) {
      tap(*bar.actionBar()->controlButton());
      advanceBy(0.5);
      tap(*bar.groupItem(std::string(group)));
      advanceBy(0.5);
    }
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), tool);
    EXPECT_NE(item, nullptr) << tool;
    if (!item) return nullptr;
    std::dynamic_pointer_cast<PXActionBar>(menu->view())->scrollView()->scrollRectToVisible(item->frame(), false);
    tap(*item);
    advanceBy(0.5);
    settle();
    return std::dynamic_pointer_cast<Panel>(root->panelViewControllerStack().back());
  }

  TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.path().string()};
  ScopedEnv fotaviaHomeEnv_{"FOTAVIA_HOME", (home_.path() / "fotavia").string()};
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_{ui::ScreenProfile{}};
  std::shared_ptr<ui::Application> app_ = ui::Application::create();
  std::shared_ptr<PXAppDelegate> delegate_;
  std::unique_ptr<ui::HeadlessHost> host_;
  std::shared_ptr<PXWindow> window;
  std::shared_ptr<PXRootViewController> root;
};

}  // namespace testsupport
