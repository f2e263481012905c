/*
 * Drives a launched editor through its frame panels by touch and reads the results back from
 * filter parameters. Opening a panel, tapping an item and choosing a frame go through the window
 * as taps, with the clock advanced after each so that animations and renders can end. A photo has
 * to be open before a panel is opened or a step is re-edited. The readers turn a missing string or
 * array into a plain value, so a comparison fails with a message. Helpers that return a panel give
 * null when a step on the way fails, so callers assert on the result first.
 */
#pragma once
// What the frame panel suites share: the frame panels and the history
// registered on the launched editor, the frame panel opened from the
// overlay menu, a step re-edited from the history sheet, items tapped in
// scrolling bars, and the values of a step read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "controls/action_bar.h"
#include "controls/choosable_item_group.h"
#include "controls/slider.h"
#include "editor/edit_stack_services.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/frame/frame.h"
#include "filters/frame/frame2.h"
#include "filters/frame/frame2_masks.h"
#include "history/history_view_controller.h"
#include "history/register_history.h"
#include "panels/frame/frame2_panel.h"
#include "panels/frame/frame_panel.h"
#include "panels/frame/frame_preview.h"
#include "panels/frame/register_frame_panels.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/class_registry.h"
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

namespace frametest {

using testsupport::findItem;

// Walks the whole tree below the view and leaves the view itself out of the count. The cast also
// accepts subclasses of T, and a T nested inside another T counts as well, so both add one.
template <class T>
inline int countViews(const ui::View& view) {
  int n = 0;
  for (const auto& sub : view.subviews()) n += (std::dynamic_pointer_cast<T>(sub) ? 1 : 0) + countViews<T>(*sub);
  return n;
}

inline void registerClasses() {
  registerFramePanelClasses();
  registerHistoryClasses();
}

inline float floatOf(const PXFilter& f, std::string_view key) { return f.parameterValueContainer()->getFloatValueForParameter(key); }
inline int intOf(const PXFilter& f, std::string_view key) { return f.parameterValueContainer()->getIntValueForParameter(key); }
inline std::string stringOf(const PXFilter& f, std::string_view key) {
  return f.parameterValueContainer()->getStringValueForParameter(key).value_or("<none>");
}
// Copies the values out, so the result outlives later changes to the filter. A missing parameter
// gives an empty vector, which fails a comparison with expected values.
inline std::vector<float> floatsOf(const PXFilter& f, std::string_view key) {
  auto v = f.parameterValueContainer()->getFloat32CArrayValueForParameter(key);
  return v ? std::vector<float>(v->begin(), v->end()) : std::vector<float>{};
}

// Counts the reports only; which change caused one has to be told from the count before and after
// it.
struct DelegateRecorder : PXFramePreviewViewDelegate {
  int reports = 0;
  void valueChanged() override { ++reports; }
};

class FramePanelsTest : public testsupport::LaunchedEditorTest {
 protected:
  FramePanelsTest() : LaunchedEditorTest(registerClasses) {}

  static std::shared_ptr<PXImageWrapper> previewResult() {
    return PXCoreDataManager::sharedSingleton().previewResultImage();
  }
  // The cast is unchecked, so the root's top controller must exist and be of this type when this
  // is called.
  PXTopPanelViewController& bar() const {
    return static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
  }

  // Scrolled into view first when it sits in a scrolling bar.
  void tapItem(const ui::View& in, const std::string& name) {
    auto item = findItem(in, name);
    // In a helper, ASSERT leaves only the helper. The calling test goes on after a missing item,
    // with the failure already recorded.
    ASSERT_NE(item, nullptr) << name;
    if (auto bar = item->actionBar(); bar && bar->scrollView()) {
      // Scrolled without animation, then given a moment, so that the tap lands on the item's final
      // position.
      bar->scrollView()->scrollRectToVisible(item->frame(), false);
      advanceBy(0.1);
    }
    tap(*item);
  }
  void tapGadget(PXPanelViewController& panel, const char* name) { tapItem(*panel.panelGadget()->view(), name); }
  void tapInGroup(PXChoosableItemGroup& group, int tag) {
    // The tag serves as an index into the items, counted from 0 and not range checked. The null
    // target turns the item's rectangle into the coordinates that tapAt takes.
    const gfx::Rect r = group.convertRectToView(group.items()[static_cast<size_t>(tag)]->rect(), nullptr);
    tapAt({r.midX(), r.midY()});
  }

  // Overlay menu, then "Frame": the frame panel, pushed and appeared.
  std::shared_ptr<PXFrame2PanelViewController> openFramePanel() {
    auto group = bar().groupItem("overlay");
    // ASSERT needs a function returning void, so here EXPECT records the failure and null is
    // returned.
    EXPECT_NE(group, nullptr);
    if (!group) return nullptr;
    tap(*group);
    advanceBy(0.5);
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), "frame2");
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    settle();
    // Gives null when something other than the frame panel ended up on top of the stack.
    return std::dynamic_pointer_cast<PXFrame2PanelViewController>(root->panelViewControllerStack().back());
  }

  // A recorded step re-edited from the history sheet; the panel is pushed.
  template <class T>
  std::shared_ptr<T> reEditFromHistory(const std::shared_ptr<PXFilter>& step) {
    edits().addFilter(step);
    edits().updatePreviewImage({});
    finishRenders();
    // The row is the step count after adding: on an empty stack the new step makes it 1, so row 1
    // is tapped. The renders have to be finished before that.
    if (!tapSheetRow<PXHistoryViewController>("PXHistoryViewController", static_cast<int>(edits().count()))) {
      return nullptr;
    }
    advanceBy(0.5);
    settle();
    return reEditPanel<T>();
  }

  // The short advance and the settle let the choice take effect before the caller reads render
  // counts, sliders or parameters.
  void chooseFrame(PXFrame2PanelViewController& panel, const std::string& name) {
    tapItem(*panel.actionBar(), name);
    advanceBy(0.05);
    settle();
  }

};

}  // namespace frametest
