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
#include "tests/support/launched_editor.h"
#include "tests/support/golden.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace adjusttest {

inline void registerClasses() {
  registerAdjustPanelClasses();
  registerHistoryClasses();
}

using testsupport::findItem;

template <class T>
std::vector<std::shared_ptr<T>> all(const ui::View& view) {
  return testsupport::allViews<T>(view);
}

inline std::vector<float> floatsOf(const PXFilterParameterValueContainer& c, std::string_view name) {
  const auto values = c.getFloat32CArrayValueForParameter(name);
  if (!values) return {};
  return {values->begin(), values->end()};
}

class AdjustPanelTest : public testsupport::LaunchedEditorTest {
 protected:
  AdjustPanelTest() : LaunchedEditorTest(registerClasses) {}

  // The tool's panel, opened from the adjust menu as a user does, its first
  // render done.
  template <class Panel>
  std::shared_ptr<Panel> openTool(const std::string& tool) {
    return LaunchedEditorTest::openTool<Panel>("adjust", tool);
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
    sheet_ = tapSheetRow<PXHistoryViewController>("PXHistoryViewController", static_cast<int>(edits().count()));
    if (!sheet_) return nullptr;
    advanceBy(0.5);
    settle();
    return reEditPanel<Panel>();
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

  std::shared_ptr<PXHistoryViewController> sheet_;
};

}  // namespace adjusttest
