/*
 * Works on a live panel from the outside: sliders are found by type and ordered by tag, moved with
 * the events of a finished drag, and the outcome is read from the parameters of the panel's filter
 * or from the shared preview. The fixture's open() comes first, as it loads the photo the panel
 * needs. tapMode waits for its own renders, but after move the caller has to settle and finish
 * them before reading.
 */
#pragma once
// What the shadows/highlights, unsharp mask and auto adjust panel suites
// share: the preview on screen, a panel's sliders and a slider move, and
// the shadows/highlights fixture the unsharp mask suite builds on.

#include <memory>
#include <string>
#include <vector>

#include "filters/adjust/shadows_highlights.h"
#include "panels/adjust/auto_adjust_panel.h"
#include "panels/adjust/shadows_highlights_panel.h"
#include "panels/adjust/unsharp_mask_panel.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "tests/panels/adjust_panel_test_util.h"

namespace tonetest {

using adjusttest::AdjustPanelTest;
using adjusttest::all;
using adjusttest::findItem;

inline std::shared_ptr<PXImageWrapper> onScreen() {
  return PXPanelViewController::commonPreviewViewController()->previewView()->imageWrapper();
}

inline std::vector<std::shared_ptr<PXSlider>> slidersIn(const ui::View& view) {
  auto sliders = all<PXSlider>(view);
  // Sorted by tag so that an index means the same slider whatever the order of the subviews.
  std::sort(sliders.begin(), sliders.end(), [](const auto& a, const auto& b) { return a->tag() < b->tag(); });
  return sliders;
}

// Both events go out in one call, so handlers for the change and for the lift both run.
inline void move(PXSlider& slider, double value) {
  slider.setValue(value);
  slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged | ui::ControlEvent::TouchUpInside);
}

class ShadowsHighlightsTest : public AdjustPanelTest {
 protected:
  std::shared_ptr<PXShadowsHighlightsPanelViewController> open() {
    openPhoto();
    return openTool<PXShadowsHighlightsPanelViewController>("shadowsHighlights");
  }
  static const PXFilterParameterValueContainer& rendered(const PXPanelViewController& panel) {
    return *panel.filter()->parameterValueContainer();
  }
  // Every setting of the container but the named ones is at its default.
  static void expectDefaultsBut(const PXFilterParameterValueContainer& c, std::vector<std::string_view> except) {
    using SH = PXShadowsHighlightsFilter;
    const std::pair<std::string_view, float> defaults[] = {
        {SH::kShadowsUpperBoundary, 85.0f / 255},     {SH::kHighlightsLowerBoundary, 170.0f / 255},
        {SH::kShadowsAmount, 0.5f},                   {SH::kShadowsTonalWidth, 0.5f},
        {SH::kShadowsRadiusToWidth, 5.0f / 640},      {SH::kMidtonesContrast, 0},
        {SH::kHighlightsAmount, 0},                   {SH::kHighlightsTonalWidth, 0.5f},
        {SH::kHighlightsRadiusToWidth, 5.0f / 640},
    };
    for (const auto& [name, value] : defaults) {
      // Named settings are skipped, not checked, so the caller tests their values itself.
      if (std::find(except.begin(), except.end(), name) != except.end()) continue;
      EXPECT_EQ(c.getFloatValueForParameter(name), value) << name;
    }
  }
  void tapMode(PXTwoModePanelViewController& panel) {
    tap(*panel.uiModeButton());
    settle();
    advanceBy(0.3);
    finishRenders();
    settle();
  }
};

}  // namespace tonetest
