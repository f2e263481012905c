// Every tool's own panel, built as the launch builds it: each of its sliders
// comes from a row of its filter, and a step re-edited from the history
// reads only keys its filter declares, so that a saved record is held to
// its bounds before a panel sees it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "engine/filter_descriptor.h"
#include "filters/register_filters.h"
#include "history/register_history.h"
#include "panels/adjust/register_adjust_panels.h"
#include "panels/art/register_art_panels.h"
#include "panels/bokeh/register_bokeh_panels.h"
#include "panels/effect/register_effect_panels.h"
#include "panels/frame/register_frame_panels.h"
#include "panels/geometry/register_geometry_panels.h"
#include "panels/look/register_look_panels.h"
#include "panels/overlay/register_overlay_panels.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "shell/panel_view_controller.h"
#include "tests/support/launched_editor.h"

namespace panel_reedit_test {

void registerEveryPanel() {
  registerAdjustPanelClasses();
  registerArtPanelClasses();
  registerBokehPanelClasses();
  registerEffectPanelClasses();
  registerFramePanelClasses();
  registerGeometryPanelClasses();
  registerLookPanelClasses();
  registerOverlayPanelClasses();
  registerHistoryClasses();
}

// The class of the steps a tool row without a class of its own makes.
const std::map<std::string, std::string, std::less<>> kToolStepClasses = {
    {"crop2", "PXCropFilter"},
    {"rotate2", "PXRotateFilter"},
    {"horizontalPerspectiveCorrection", "PXPerspectiveCorrectionFilter"},
    {"verticalPerspectiveCorrection", "PXPerspectiveCorrectionFilter"},
    {"analogFilmFilter", "PXDIYFilter"},
    {"colorFilter", "PXLookupFilter"},
    {"monochromeFilter2", "PXMonochromeFilter"},
    {"paper", "PXOverlayFilter"},
    {"noise", "PXOverlayFilter"},
    {"lightleak", "PXOverlayFilter"},
    {"vignette", "PXOverlayFilter"},
    {"frame2", "PXFrameSquareFilter"},
};

class PanelReEdit : public testsupport::LaunchedEditorTest {
 protected:
  PanelReEdit() : LaunchedEditorTest(registerEveryPanel) {}
};

TEST_F(PanelReEdit, EverySliderHasItsRowAndARecordIsReadOnlyThroughDeclaredKeys) {
  openPhoto();
  std::set<std::string> undeclared;
  int panels = 0;
  for (const PXFilterFamily& family : allFilterFamilies()) {
    if (family.name.empty()) continue;
    for (const PXFilterDescriptor& row : family.rows) {
      if (row.menu.group.empty() || !row.menu.ownPanel) continue;
      const std::string tool(row.internalName);
      std::string panelName = tool;
      panelName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(panelName[0])));
      panelName = "PX" + panelName + "PanelViewController";
      fnd::LogCapture log;
      const auto panel = fnd::ClassRegistry<PXPanelViewController>::shared().make(panelName);
      ASSERT_NE(panel, nullptr) << panelName;
      panel->view();
      EXPECT_EQ(log.countContaining("declares no number"), 0u) << tool << ": a slider without its row";
      ++panels;

      const auto stepClass = kToolStepClasses.find(tool);
      const std::string className = row.make ? std::string(row.className) : stepClass->second;
      const auto step = fnd::ClassRegistry<PXFilter>::shared().make(className);
      ASSERT_NE(step, nullptr) << className;
      // What the panel writes into a step, as a record would bring it back.
      if (const auto& written = panel->filterParameterValueContainer()) {
        step->setParameterValueContainer(written->clone());
      }
      std::vector<std::string> declared;
      for (const PXParameterRow& declaration : step->recordDeclarations()) {
        declared.emplace_back(declaration.internalName);
      }
      step->parameterValueContainer()->reportReadsOutside(declared, [&, tool](std::string_view name) {
        undeclared.insert(tool + " re-edit reads \"" + std::string(name) + "\"");
      });
      const auto reEdited = fnd::ClassRegistry<PXPanelViewController>::shared().make(panelName);
      reEdited->view();
      reEdited->setReEditFilterData(step);
    }
  }
  EXPECT_GE(panels, 25) << "every tool with a panel of its own";
  for (const std::string& read : undeclared) ADD_FAILURE() << read;
}

}  // namespace
