#pragma once
// What the bokeh panel suites share: the bokeh panels registered on the
// launched editor, the overlay menu's Bokeh opened and its callouts, the
// older four-tab screen pushed by class name, undo from the menu, and the
// sliders and grids found by tag.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "controls/choosable_item_group.h"
#include "filters/effect/bokeh.h"
#include "panels/bokeh/bokeh2_panel.h"
#include "panels/bokeh/bokeh_panel.h"
#include "panels/bokeh/bokeh_shuffle.h"
#include "panels/bokeh/register_bokeh_panels.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/image_named.h"
#include "platform/ui/segmented_control.h"
#include "shell/bottom_toolbar_view_controller.h"
#include "shell/folding_toolbar_view_controller.h"
#include "tests/panels/adjust_panel_test_util.h"

namespace bokehtest {

using adjusttest::all;
using adjusttest::findItem;

using testsupport::pixelsOf;

// The palette colour every light of the buffers and every glow shows.
inline void expectAllLightsIn(const PXBokeh2Filter& filter, int32_t swatch) {
  std::array<float, 4> primary{}, secondary{};
  ASSERT_TRUE(PXBokeh2Filter::paletteColor(swatch, primary, secondary));
  const auto buffers = filter.lightBuffers();
  const size_t n = filter.bokehCount() * PXBokeh2Filter::kVerticesPerLight;
  ASSERT_GT(n, 0u);
  for (size_t v = 0; v < n; ++v) {
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_FLOAT_EQ(buffers.primaryColorData[v * 4 + k], primary[k]) << "vertex " << v;
      ASSERT_FLOAT_EQ(buffers.glowColorData[v * 4 + k], primary[k]) << "glow vertex " << v;
    }
  }
}

class BokehPanelsTest : public adjusttest::AdjustPanelTest {
 protected:
  void SetUp() override {
    registerBokehPanelClasses();
    AdjustPanelTest::SetUp();
  }
  void TearDown() override {
    AdjustPanelTest::TearDown();
    PXEditStackServices::shared().removeAllShuffleProviders();
  }

  std::shared_ptr<PXBokeh2PanelViewController> openBokeh() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    if (root->panelViewControllerStack().size() < 2) {
      tap(*bar.actionBar()->controlButton());
      advanceBy(0.5);
      tap(*bar.groupItem("overlay"));
      advanceBy(0.5);
    }
    EXPECT_FALSE(root->panelViewControllerStack().empty());
    if (root->panelViewControllerStack().empty()) return nullptr;
    auto menu = root->panelViewControllerStack().back();
    auto item = findItem(*menu->view(), "bokeh2");
    EXPECT_NE(item, nullptr);
    if (!item) return nullptr;
    tap(*item);
    advanceBy(0.5);
    settle();
    finishRenders();
    return std::dynamic_pointer_cast<PXBokeh2PanelViewController>(root->panelViewControllerStack().back());
  }

  // The panel's bar button: a tap opens its callout.
  std::shared_ptr<PXPopupPanel> openCallout(PXBokeh2PanelViewController& panel, const std::string& name) {
    tapItem(*findItem(*panel.view(), name));
    advanceBy(0.5);
    return floatingPopup();
  }

  // The four-tab screen made by its class name and pushed, its first render
  // done.
  std::shared_ptr<PXBokehPanelViewController> pushFourTabScreen() {
    auto panel = std::dynamic_pointer_cast<PXBokehPanelViewController>(
        fnd::ClassRegistry<PXPanelViewController>::shared().make("PXBokehPanelViewController"));
    if (!panel) return nullptr;
    panel->view();
    root->pushPanel(panel);
    advanceBy(0.5);
    settle();
    finishRenders();
    return panel;
  }

  void undoFromMenu() {
    auto& bar = static_cast<PXTopPanelViewController&>(*root->topPanelViewController());
    tap(*bar.actionBar()->controlButton());
    advanceBy(0.5);
    tap(*bar.foldingToolbarViewController()->bottomToolbarViewController()->undoButton());
    settle();
    finishRenders();
    advanceBy(0.5);
  }

  std::shared_ptr<PXSlider> sliderTagged(const ui::View& view, int tag) {
    for (const auto& slider : all<PXSlider>(view)) {
      if (slider->tag() == tag) return slider;
    }
    return nullptr;
  }
  std::shared_ptr<PXChoosableItemGroup> gridTagged(const ui::View& view, int tag) {
    for (const auto& grid : all<PXChoosableItemGroup>(view)) {
      if (grid->tag() == tag) return grid;
    }
    return nullptr;
  }
  // A tap on the item of that tag in a grid.
  void tapGridItem(PXChoosableItemGroup& grid, int tag) {
    for (const auto& item : grid.items()) {
      if (item->tag() != tag) continue;
      const gfx::Rect r = grid.convertRectToView(item->rect(), nullptr);
      tapAt({r.midX(), r.midY()});
    }
  }
};

}  // namespace bokehtest
