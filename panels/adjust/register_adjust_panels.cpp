#include "panels/adjust/register_adjust_panels.h"

#include "panels/adjust/curve_panel_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerAdjustPanelClasses() {
  fnd::registerClass<PXPanelViewController, PXCurvePanelViewController>("PXCurvePanelViewController");
}
