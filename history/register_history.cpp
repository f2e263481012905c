/*
 * Adds a factory that builds a new history sheet each time it runs, then has the DIY filter panel
 * register itself.
 */
#include "history/register_history.h"

#include <memory>

#include "history/diy_filter_panel_view_controller.h"
#include "history/history_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerHistoryClasses() {
  fnd::ClassRegistry<PXShowableScreen>::shared().add(
      "PXHistoryViewController", [] { return std::make_shared<PXHistoryViewController>(); });
  registerDIYFilterPanelClasses();
}
