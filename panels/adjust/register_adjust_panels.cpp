/*
 * Enters the adjustment panels in the class registry, each as a PXPanelViewController under a
 * string name, so that code which knows just the name can make the panel without including its
 * header.
 */
#include "panels/adjust/register_adjust_panels.h"

#include "panels/adjust/auto_adjust_panel.h"
#include "panels/adjust/channel_mixer_panel.h"
#include "panels/adjust/color_balance_panel.h"
#include "panels/adjust/curve_panel.h"
#include "panels/adjust/selective_color_panel.h"
#include "panels/adjust/shadows_highlights_panel.h"
#include "panels/adjust/unsharp_mask_panel.h"
#include "platform/foundation/class_registry.h"

void registerAdjustPanelClasses() {
  // The string is the look-up key and is written by hand: the compiler does not check it against
  // the type beside it, so renaming a class leaves the old key in force until it is changed here.
  fnd::registerClass<PXPanelViewController, PXCurvePanelViewController>("PXCurvePanelViewController");
  fnd::registerClass<PXPanelViewController, PXColorBalancePanelViewController>("PXColorBalancePanelViewController");
  fnd::registerClass<PXPanelViewController, PXSelectiveColorPanelViewController>(
      "PXSelectiveColorPanelViewController");
  fnd::registerClass<PXPanelViewController, PXChannelMixerPanelViewController>("PXChannelMixerPanelViewController");
  fnd::registerClass<PXPanelViewController, PXShadowsHighlightsPanelViewController>(
      "PXShadowsHighlightsPanelViewController");
  fnd::registerClass<PXPanelViewController, PXUnsharpMaskPanelViewController>("PXUnsharpMaskPanelViewController");
  fnd::registerClass<PXPanelViewController, PXAutoAdjustPanelViewController>("PXAutoAdjustPanelViewController");
}
