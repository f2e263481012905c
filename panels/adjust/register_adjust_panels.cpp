#include "panels/adjust/register_adjust_panels.h"

#include "panels/adjust/auto_adjust_panel_view_controller.h"
#include "panels/adjust/channel_mixer_panel_view_controller.h"
#include "panels/adjust/color_balance_panel_view_controller.h"
#include "panels/adjust/curve_panel_view_controller.h"
#include "panels/adjust/selective_color_panel_view_controller.h"
#include "panels/adjust/shadows_highlights_panel_view_controller.h"
#include "panels/adjust/unsharp_mask_panel_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerAdjustPanelClasses() {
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
