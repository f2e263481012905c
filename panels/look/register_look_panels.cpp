/*
 * Fills two registries: panels by class name, and shuffle providers under the names of the panels
 * they belong to. registerLookPanelClasses does it through two templates, one for each registry.
 */
#include "panels/look/register_look_panels.h"

#include <memory>

#include "editor/edit_stack_services.h"
#include "panels/look/analog_film_filter_panel.h"
#include "panels/look/color_filter_panel.h"
#include "panels/look/color_map_panel.h"
#include "panels/look/monochrome_filter2_panel.h"
#include "panels/look/monochrome_filter_panel.h"
#include "platform/foundation/class_registry.h"

namespace {

template <class Panel>
void addPanel(const char* className) {
  // The factory makes a new panel on each call, so no state carries over from one to the next.
  fnd::ClassRegistry<PXPanelViewController>::shared().add(className, [] { return std::make_shared<Panel>(); });
}

template <class List>
void addShuffle(const char* panelClassName) {
  // The table is built here, on the main thread, not by the first shuffle.
  List::shared();
  // The provider is made when it is asked for and wraps the list built above. Nothing but the
  // spelling of the name ties a provider to its panel, so a change here has to be made in both
  // calls.
  PXEditStackServices::shared().registerShuffleProvider(
      panelClassName, [] { return std::make_shared<PXPresetShuffleProvider>(List::shared()); });
}

}  // namespace

void registerLookPanelClasses() {
  addPanel<PXColorFilterPanelViewController>("PXColorFilterPanelViewController");
  addPanel<PXMonochromeFilter2PanelViewController>("PXMonochromeFilter2PanelViewController");
  addPanel<PXAnalogFilmFilterPanelViewController>("PXAnalogFilmFilterPanelViewController");
  addPanel<PXMonochromeFilterPanelViewController>("PXMonochromeFilterPanelViewController");
  addPanel<PXColorMapPanelViewController>("PXColorMapPanelViewController");
  // The legacy monochrome panel has a shuffle too, but the dice never asks it.
  addShuffle<PXColorFilterList>("PXColorFilterPanelViewController");
  addShuffle<PXMonochromeFilter2List>("PXMonochromeFilter2PanelViewController");
  addShuffle<PXAnalogFilmFilterList>("PXAnalogFilmFilterPanelViewController");
}
