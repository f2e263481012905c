/*
 * Drives the launched editor through taps, slider events and a clock that moves only when told to,
 * and hands back the panel reached or the pixels to compare. A panel is reached from the menu,
 * from a row of the history or through the DIY filter editor; a confirm then puts its result on
 * the edit stack, where tests read the step and the preview. Taps are followed by clock time, and
 * by finishing renders where pixels matter, because the next tap needs the views the last one
 * brought in. Helpers that return a panel give null when the route breaks off, so callers check
 * before using it.
 */
#pragma once
// What the look panel suites share: the look panels registered on the
// launched editor, opening a tool from the menu's "filter" group, choosing
// an entry, moving a slider, confirming, undoing, re-editing from the
// history, the colour map's route through the DIY filter editor, and the
// golden fixture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/choosable_item_group.h"
#include "controls/slider.h"
#include "editor/edit_stack_services.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "filters/effect/color_map.h"
#include "filters/lut/lut_names.h"
#include "filters/register_filters.h"
#include "history/diy_filter_editor_view_controller.h"
#include "history/diy_filter_panel_view_controller.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "panels/look/analog_film_filter_panel.h"
#include "panels/look/color_filter_panel.h"
#include "panels/look/color_map_panel.h"
#include "panels/look/monochrome_filter2_panel.h"
#include "panels/look/monochrome_filter_panel.h"
#include "panels/look/register_look_panels.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/host_headless.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/app_delegate.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/panel_gadget.h"
#include "shell/popup_panel.h"
#include "shell/root_view_controller.h"
#include "shell/screens.h"
#include "shell/top_panel_view_controller.h"
#include "shell/top_toolbar_view_controller.h"
#include "shell/window.h"
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace looktest {

using Bytes = std::vector<uint8_t>;

using testsupport::findItem;

// Searches depth first and returns the first match: a subview is tested before its own children,
// and its whole branch before the next sibling. The view passed in is not tested itself.
template <class T>
std::shared_ptr<T> findView(const ui::View& view) {
  for (const auto& sub : view.subviews()) {
    if (auto found = std::dynamic_pointer_cast<T>(sub)) return found;
    if (auto found = findView<T>(*sub)) return found;
  }
  return nullptr;
}

// The most any byte of two equally long buffers differs; 255 for lengths
// that differ.
inline int maxDifference(const Bytes& a, const Bytes& b) {
  // Two empty buffers also count as 255, so a check for "unchanged" cannot pass on images that
  // gave no pixels.
  if (a.size() != b.size() || a.empty()) return 255;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// Copies the bytes into a vector, so the result outlives the local pixel data and can be kept for
// a later comparison.
inline Bytes bytesOf(const gfx::Image& image) {
  const fnd::Data data = image.copyPixels(gfx::PixelLayout::RGBX);
  return Bytes(data.data(), data.data() + data.size());
}

inline float floatOf(const PXFilter& step, std::string_view key) {
  return step.parameterValueContainer()->getFloatValueForParameter(key);
}
inline std::string stringOf(const PXFilter& step, std::string_view key) {
  return step.parameterValueContainer()->getStringValueForParameter(key).value_or("<none>");
}

class LookPanelsTest : public testsupport::LaunchedEditorTest {
 protected:
  // The unary plus turns the captureless lambda into a plain function pointer for the base class.
  // Both registrations are needed: the history for re-edits and the DIY editor, the look panels
  // for the tools.
  LookPanelsTest()
      : LaunchedEditorTest(+[] {
          registerHistoryClasses();
          registerLookPanelClasses();
        }) {}

  static std::shared_ptr<PXImageWrapper> previewResult() {
    return PXCoreDataManager::sharedSingleton().previewResultImage();
  }

  // The render on the queue done and its landing run, the clock standing still.
  void land() {
    // The empty block returns once the queue has worked through what was ahead of it; only then is
    // the landing on the main loop to be run. Timed follow-ups stay pending.
    filterQueue()->sync([] {});
    dispatch::runPending();
  }

  // The cast is unchecked: root's top panel has to be a PXTopPanelViewController.
  PXTopPanelViewController& menuBar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }
  // Menu, "filter", then the tool's item: the panel on top afterwards.
  template <class Panel>
  std::shared_ptr<Panel> openTool(const std::string& tool) {
    tap(*menuBar().actionBar()->controlButton());
    advanceBy(0.5);
    tap(*menuBar().groupItem("filter"));
    advanceBy(0.5);
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), tool);
    // EXPECT with an explicit return, since the ASSERT macros work only in functions returning
    // void. A panel of another class on top also gives null, through the cast at the end.
    EXPECT_NE(item, nullptr) << tool;
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    return std::dynamic_pointer_cast<Panel>(root->panelViewControllerStack().back());
  }
  // The menu's undo button.
  void tapUndo() {
    tap(*menuBar().actionBar()->controlButton());
    advanceBy(0.5);
    tap(*menuBar().foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
    advanceBy(0.3);
    finishRenders();
    advanceBy(0.5);
  }

  // A failed ASSERT here leaves this helper only, not the test that called it. The entry is
  // scrolled into view without animation, so the tap right after it hits the item where it now
  // lies.
  void choose(PXPresetListPanelViewController& panel, const std::string& entry) {
    auto item = panel.actionBar()->getChooseListItem(entry);
    ASSERT_NE(item, nullptr) << entry;
    if (auto strip = panel.actionBar()->scrollView()) {
      strip->scrollRectToVisible(item->convertRectToView(item->bounds(), strip.get()), false);
    }
    tap(*item);
    advanceBy(0.15);
  }
  // The value is set before the event goes out, so the panel's handler reads the new one.
  static void moveSlider(PXSlider& slider, double value) {
    slider.setValue(value);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
  }
  void tapConfirm(PXPanelViewController& panel) {
    tap(*findItem(*panel.panelGadget()->view(), "confirm"));
    settle();
    finishRenders();
    advanceBy(0.5);
  }

  // Wraps the host's picture in the image type the golden comparison takes; null when the host
  // gives no picture.
  std::shared_ptr<PXImageWrapper> screenshot() {
    const auto shot = host_->screenshot();
    if (!shot) return nullptr;
    const fnd::Data pixels = shot->copyPixels(gfx::PixelLayout::RGBX);
    auto image = std::make_shared<PXImageWrapper>();
    image->copyPixelData_width_height(pixels.data(), shot->pixelWidth(), shot->pixelHeight());
    return image;
  }

  // A step applied and rendered, as a confirm leaves it.
  void applyStep(std::shared_ptr<PXFilter> step) {
    // Goes straight to the edit stack without a panel, so a test can record settings no panel
    // would offer.
    edits().addFilter(std::move(step));
    edits().updatePreviewImage({});
    finishRenders();
  }
  // The history's tap on a step's row: the step's panel, pushed with the
  // step's settings.
  template <class Panel>
  std::shared_ptr<Panel> reEditFromHistory(int row) {
    // Row n is the nth step, counted from 1. The sheet is kept in sheet_ so that a test can hide
    // it later.
    sheet_ = tapSheetRow<PXHistoryViewController>("PXHistoryViewController", row);
    if (!sheet_) return nullptr;
    advanceBy(0.5);
    settle();
    return reEditPanel<Panel>();
  }

  // The colour map's only route: a saved DIY filter holding a colour map
  // member, chosen in the DIY filter panel from the menu, its editor opened
  // with the wrench, and the member's row tapped.
  std::shared_ptr<PXColorMapPanelViewController> openColourMapFromTheDIYEditor(float factor) {
    // The filter is saved before the panel opens, because the panel is expected to list it as its
    // second entry.
    auto member = std::make_shared<PXColorMapFilter>();
    member->parameterValueContainer()->setFloatValue_forParameter(factor, "factor");
    EXPECT_TRUE(PXFilterIOManager::sharedSingleton().saveFilterArray_ToFile({member}, "Mapped"));
    auto diyPanel = openTool<PXDIYFilterPanelViewController>("DIYFilter");
    EXPECT_NE(diyPanel, nullptr);
    if (!diyPanel) return nullptr;
    settle();
    finishRenders();
    // The count is tested again as a plain condition, since EXPECT does not stop the function and
    // entry 1 is read next.
    EXPECT_EQ(diyPanel->entries().size(), 2u);
    if (diyPanel->entries().size() != 2) return nullptr;
    tap(*diyPanel->entries()[1].item);
    advanceBy(0.2);
    finishRenders();
    settle();
    tap(*diyPanel->editButton());
    advanceBy(0.3);
    finishRenders();
    advanceBy(0.3);
    settle();
    diyEditor_ = diyPanel->editor();
    EXPECT_NE(diyEditor_, nullptr);
    if (!diyEditor_) return nullptr;
    // Laid out first so that the row asked for has a cell to tap.
    diyEditor_->tableView()->layoutIfNeeded();
    tap(*diyEditor_->tableView()->cellForRow({0, 0}));
    finishRenders();
    advanceBy(0.5);
    settle();
    return std::dynamic_pointer_cast<PXColorMapPanelViewController>(root->reEditFilterPanelViewController());
  }

  std::shared_ptr<PXHistoryViewController> sheet_;
  // Outlives the colour map panel, so a test can look at the editor and its members after the
  // confirm.
  std::shared_ptr<PXDIYFilterEditorViewController> diyEditor_;
};

class LookPanelGoldenTest : public LookPanelsTest {
 protected:
  // Lets animations and renders come to rest and gives the host one more tick before the picture
  // is taken; a shot in mid-animation would not be repeatable.
  void expectGolden(const char* name) {
    advanceBy(1.0);
    settle();
    host_->advance(0.1);
    auto shot = screenshot();
    ASSERT_NE(shot, nullptr);
    EXPECT_TRUE(testsupport::matchesGolden(*shot, name, 3));
  }
};

}  // namespace looktest
