#pragma once
// The launched editor with the adjust panels and the history sheet
// registered, a photo opened, and the means to drive a panel the way a user
// does: open it from the adjust menu, tap items, drag sliders, confirm, and
// re-edit its step from the history sheet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/slider.h"
#include "controls/two_thumb_slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "panels/adjust/register_adjust_panels.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/panel_gadget.h"
#include "shell/popup_panel.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/engine_gl_test.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace adjusttest {

inline void registerClasses() {
  registerAdjustPanelClasses();
  registerHistoryClasses();
}

inline std::shared_ptr<PXActionBarItem> findItem(const ui::View& view, const std::string& name) {
  for (const auto& sub : view.subviews()) {
    if (auto item = std::dynamic_pointer_cast<PXActionBarItem>(sub); item && item->internalName() == name) return item;
    if (auto found = findItem(*sub, name)) return found;
  }
  return nullptr;
}

template <class T>
void collect(const ui::View& view, std::vector<std::shared_ptr<T>>& out) {
  for (const auto& sub : view.subviews()) {
    if (auto found = std::dynamic_pointer_cast<T>(sub)) out.push_back(found);
    collect(*sub, out);
  }
}

template <class T>
std::vector<std::shared_ptr<T>> all(const ui::View& view) {
  std::vector<std::shared_ptr<T>> out;
  collect(view, out);
  return out;
}

inline std::vector<float> floatsOf(const PXFilterParameterValueContainer& c, std::string_view name) {
  const auto values = c.getFloat32CArrayValueForParameter(name);
  if (!values) return {};
  return {values->begin(), values->end()};
}

class AdjustPanelTest : public EngineGLTest {
 protected:
  void SetUp() override {
    EngineGLTest::SetUp();
    dispatch::runPending();
    fnd::UserDefaults::shared().reload();
    app_->setDelegate(delegate_);
    ASSERT_TRUE(app_->launch());
    window = delegate_->window();
    root = delegate_->rootViewController();
    host_ = ui::HeadlessHost::create(uiGLContext());
    host_->setWindow(window);
    advanceBy(0.3);
  }

  void TearDown() override {
    if (auto alert = ui::AlertView::visibleAlert()) alert->clickButtonAtIndex(0);
    ActivityIndicator::currentIndicator()->hide();
    settle();
    advanceBy(5.0);
    PXCoreDataManager::sharedSingleton().setRootViewController(nullptr);
    PXCoreDataManager::sharedSingleton().reset();
    PXFilterManager::sharedSingleton().reset();
    setApplicationWindow(nullptr);
  }

  void advanceBy(double seconds) { clock_->advance(seconds); }
  PXFilterManager& edits() const { return PXFilterManager::sharedSingleton(); }
  static double W() { return ui::mainScreen().size.width; }

  void touch(ui::TouchPhase phase, gfx::Point p) { window->handleTouch(0, phase, p); }
  void tapAt(gfx::Point p) {
    touch(ui::TouchPhase::Began, p);
    touch(ui::TouchPhase::Ended, p);
  }
  void tap(const ui::View& view) {
    const gfx::Rect r = view.convertRectToView(view.bounds(), nullptr);
    tapAt({r.midX(), r.midY()});
  }
  // A drag from `from` by dx, a move per frame.
  void drag(gfx::Point from, double dx, int steps = 12) {
    touch(ui::TouchPhase::Began, from);
    for (int i = 1; i <= steps; ++i) {
      touch(ui::TouchPhase::Moved, {from.x + dx * i / steps, from.y});
      advanceBy(1.0 / 60);
    }
    touch(ui::TouchPhase::Ended, {from.x + dx, from.y});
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
  void settle() {
    for (int i = 0; i < 6; ++i) {
      filterQueue()->sync([] {});
      dispatch::runPending();
      advanceBy(0.02);
    }
  }

  void openPhoto(const char* file = "chelsea.png") {
    ASSERT_TRUE(openPhotoFile((testsupport::testdataDir() / file).string()));
    auto toolbar = PXCoreDataManager::sharedSingleton().topToolbarViewController();
    ASSERT_TRUE(dispatch::runUntil([&] { return !toolbar->isTakingPhoto(); }, 30));
    advanceBy(1.0);
    ASSERT_NE(PXCoreDataManager::sharedSingleton().previewResultImage(), nullptr);
  }

  // The tool's panel, opened from the adjust menu as a user does, its first
  // render done.
  template <class Panel>
  std::shared_ptr<Panel> openTool(const std::string& tool) {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    if (root->panelViewControllerStack().size() < 2) {
      tap(*bar.actionBar()->controlButton());
      advanceBy(0.5);
      tap(*bar.groupItem("adjust"));
      advanceBy(0.5);
    }
    auto adjustMenu = root->panelViewControllerStack().back();
    auto item = findItem(*adjustMenu->view(), tool);
    EXPECT_NE(item, nullptr) << tool;
    if (!item) return nullptr;
    std::dynamic_pointer_cast<PXActionBar>(adjustMenu->view())->scrollView()->scrollRectToVisible(item->frame(), false);
    tap(*item);
    advanceBy(0.5);
    settle();
    return std::dynamic_pointer_cast<Panel>(root->panelViewControllerStack().back());
  }

  // A tap on a bar item, its action run (100 ms later).
  void tapItem(const PXActionBarItem& item) {
    tap(item);
    advanceBy(0.11);
  }
  std::shared_ptr<PXPopupPanel> floatingPopup() const {
    return std::dynamic_pointer_cast<PXPopupPanel>(window->floatView());
  }

  void confirm(PXPanelViewController& panel) {
    tap(*findItem(*panel.panelGadget()->view(), "confirm"));
    settle();
    finishRenders();
    advanceBy(0.5);
  }

  // The last step re-edited from the history sheet: its panel as pushed.
  template <class Panel>
  std::shared_ptr<Panel> reEditLastStep() {
    EXPECT_TRUE(showScreenNamed("PXHistoryViewController"));
    advanceBy(0.3);
    settle();
    std::shared_ptr<PXHistoryViewController> sheet;
    for (const auto& child : root->childViewControllers()) {
      if (auto found = std::dynamic_pointer_cast<PXHistoryViewController>(child)) sheet = found;
    }
    EXPECT_NE(sheet, nullptr);
    if (!sheet) return nullptr;
    sheet_ = sheet;
    auto& table = *sheet->tableView();
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, static_cast<int>(edits().count())});
    EXPECT_NE(cell, nullptr);
    if (!cell) return nullptr;
    tap(*cell);
    finishRenders();
    advanceBy(0.5);
    settle();
    return std::dynamic_pointer_cast<Panel>(root->reEditFilterPanelViewController());
  }

  // The lower `points` of the screen, halved in each direction: the panel,
  // its popup and some of the photo above them.
  ::testing::AssertionResult screenMatchesGolden(const std::string& name, double points = 380) {
    const auto shot = host_->screenshot();
    if (!shot) return ::testing::AssertionFailure() << "no screenshot";
    const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
    const int w = shot->pixelWidth(), h = shot->pixelHeight();
    const int top = std::max(0, h - static_cast<int>(points * ui::mainScreen().scale));
    const int ow = w / 2, oh = (h - top) / 2;
    std::vector<uint8_t> half(static_cast<size_t>(ow) * oh * 4);
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        for (int k = 0; k < 4; ++k) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              sum += pixels.data()[(static_cast<size_t>(top + 2 * y + dy) * w + 2 * x + dx) * 4 + k];
            }
          }
          half[(static_cast<size_t>(y) * ow + x) * 4 + k] = static_cast<uint8_t>((sum + 2) / 4);
        }
      }
    }
    PXImageWrapper image;
    image.copyPixelData_width_height(half.data(), ow, oh);
    return testsupport::matchesGolden(image, name, 3);
  }

  testsupport::TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.path().string()};
  ScopedEnv fotaviaHomeEnv_{"FOTAVIA_HOME", (home_.path() / "fotavia").string()};
  dispatch::ScopedVirtualClock clock_;
  ui::ScopedScreenOverride screen_{ui::ScreenProfile{}};
  std::shared_ptr<ui::Application> app_ = ui::Application::create();
  std::shared_ptr<PXAppDelegate> delegate_ = std::make_shared<PXAppDelegate>(registerClasses);
  std::unique_ptr<ui::HeadlessHost> host_;
  std::shared_ptr<PXWindow> window;
  std::shared_ptr<PXRootViewController> root;
  std::shared_ptr<PXHistoryViewController> sheet_;
};

}  // namespace adjusttest
