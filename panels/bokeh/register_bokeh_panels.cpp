/*
 * Enters both bokeh panels and the shuffle provider as factories under their look-up names.
 */
#include "panels/bokeh/register_bokeh_panels.h"

#include <memory>

#include "editor/edit_stack_services.h"
#include "panels/bokeh/bokeh2_panel.h"
#include "panels/bokeh/bokeh_panel.h"
#include "panels/bokeh/bokeh_shuffle.h"
#include "platform/foundation/class_registry.h"

void registerBokehPanelClasses() {
  auto& panels = fnd::ClassRegistry<PXPanelViewController>::shared();
  panels.add("PXBokeh2PanelViewController", [] { return std::make_shared<PXBokeh2PanelViewController>(); });
  panels.add("PXBokehPanelViewController", [] { return std::make_shared<PXBokehPanelViewController>(); });
  // The factory makes a new provider on each call, so its fields begin at their defaults and carry
  // nothing over from an earlier shuffle.
  PXEditStackServices::shared().registerShuffleProvider("PXBokehPanelViewController",
                                                       [] { return std::make_shared<PXBokehShuffleProvider>(); });
}
