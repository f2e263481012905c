#pragma once
// The launched editor for the panel suites: the art, overlay and history
// classes registered, a photo opened, panels reached through the menus or a
// history row, touches, renders settled on the virtual clock, goldens of the
// screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/choosable_item_group.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "panels/art/register_art_panels.h"
#include "panels/overlay/register_overlay_panels.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/tool_menus.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace panelstest {

using testsupport::findItem;

inline void registerClasses() {
  registerArtPanelClasses();
  registerOverlayPanelClasses();
  registerHistoryClasses();
}

class PanelsTest : public testsupport::LaunchedEditorTest {
 protected:
  PanelsTest() : LaunchedEditorTest(registerClasses) {}

  std::shared_ptr<PXImageWrapper> previewResult() const {
    return PXCoreDataManager::sharedSingleton().previewResultImage();
  }
  std::shared_ptr<PXImageWrapper> onScreen() const {
    return PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper();
  }
  PXTopPanelViewController& bar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }

  // Undo through the menu's folding toolbar, its re-render waited out.
  void undoFromTheMenu() {
    tap(*bar().actionBar()->controlButton());
    advanceBy(0.5);
    tap(*bar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
    ASSERT_TRUE(dispatch::runUntil([] { return !ActivityIndicator::isCurrentIndicatorShowing(); }, 60));
    advanceBy(1.0);
  }

  void tapGadget(PXPanelViewController& panel, const char* name) {
    auto button = findItem(*panel.panelGadget()->view(), name);
    ASSERT_NE(button, nullptr) << name;
    tap(*button);
  }
  // The group's menu, then the tool's item (scrolled into view); the panel
  // is pushed (its first render, if any, not yet due).
  template <class T>
  std::shared_ptr<T> openFromMenu(const std::string& group, const std::string& internalName) {
    const auto& stack = root->panelViewControllerStack();
    auto menuOnTop = [&] {
      if (stack.empty()) return false;
      auto menu = std::dynamic_pointer_cast<PXToolMenuPanelViewController>(stack.back());
      return menu && menu->group() == group;
    };
    if (!menuOnTop()) {
      auto item = bar().groupItem(group);
      EXPECT_NE(item, nullptr) << group;
      if (!item) return nullptr;
      tap(*item);
      advanceBy(0.5);
    }
    if (!menuOnTop()) return nullptr;
    auto menu = stack.back();
    auto item = findItem(*menu->view(), internalName);
    EXPECT_NE(item, nullptr) << internalName;
    if (!item) return nullptr;
    if (auto scroll = std::dynamic_pointer_cast<PXActionBar>(menu->view())->scrollView()) {
      scroll->scrollRectToVisible(item->frame(), false);
    }
    tap(*item);
    advanceBy(0.1);
    return std::dynamic_pointer_cast<T>(root->panelViewControllerStack().back());
  }
  template <class T>
  std::shared_ptr<T> openFromArtMenu(const std::string& internalName) {
    return openFromMenu<T>("art", internalName);
  }

  // Opened and its first render shown.
  template <class T>
  std::shared_ptr<T> openAndRender(const std::string& internalName) {
    auto panel = openFromArtMenu<T>(internalName);
    if (!panel) return nullptr;
    advanceBy(0.3);
    settle();
    EXPECT_EQ(panel->renderCount(), 1);
    return panel;
  }

  // A recorded step re-edited from the history sheet; the panel is pushed.
  template <class T>
  std::shared_ptr<T> reEditFromHistory(const std::shared_ptr<PXFilter>& step) {
    edits().addFilter(step);
    edits().updatePreviewImage({});
    finishRenders();
    if (!tapSheetRow<PXHistoryViewController>("PXHistoryViewController", static_cast<int>(edits().count()))) {
      return nullptr;
    }
    advanceBy(0.1);
    return reEditPanel<T>();
  }

  // The end of a drag of that slider at `value`, as a finger lets it go.
  static void letGo(PXSlider& slider, double value) {
    slider.setValue(value);
    slider.sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
  }
  static gfx::Point thumbOf(const PXSlider& slider) {
    return slider.convertPointToView({slider.getThumbXPos(), slider.bounds().height() / 2}, nullptr);
  }
  static std::string shown(const PXSlider& slider) { return slider.label()->text(); }
  void tapColor(PXChoosableItemGroup& group, int tag) {
    const gfx::Rect r = group.convertRectToView(group.items()[static_cast<size_t>(tag)]->rect(), nullptr);
    tapAt({r.midX(), r.midY()});
  }
  void tapSegment(ui::SegmentedControl& control, int index) {
    const gfx::Rect r = control.convertRectToView(control.bounds(), nullptr);
    const double w = r.width() / control.numberOfSegments();
    tapAt({r.minX() + w * (index + 0.5), r.midY()});
  }

  // What the last render used (the working filter takes the settings of the
  // image on screen).
  static const PXFilterParameterValueContainer& rendered(const PXPanelViewController& panel) {
    return *panel.filter()->parameterValueContainer();
  }
  static float floatOf(const PXFilterParameterValueContainer& c, std::string_view name) {
    return c.getFloatValueForParameter(name);
  }
  static std::string stringOf(const PXFilterParameterValueContainer& c, std::string_view name) {
    return c.getStringValueForParameter(name).value_or("<none>");
  }

};

}  // namespace panelstest
