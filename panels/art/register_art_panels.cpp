/*
 * Adds a factory for each of six art panels to the shared class registry, under the panel's class
 * name.
 */
#include "panels/art/register_art_panels.h"

#include <memory>

#include "panels/art/absurd_panel.h"
#include "panels/art/halftone_panel.h"
#include "panels/art/hatching_panel.h"
#include "panels/art/woodcut_panel.h"
#include "panels/art/cartoon_panel.h"
#include "panels/art/pop_art_panel.h"
#include "platform/foundation/class_registry.h"

namespace {

template <class T>
void add(const char* name) {
  // The lambda runs when a panel is wanted, not at registration, and makes a new object on each
  // call. T must therefore have a default constructor and convert to the registry's panel type.
  fnd::ClassRegistry<PXPanelViewController>::shared().add(name, [] { return std::make_shared<T>(); });
}

}  // namespace

void registerArtPanelClasses() {
  add<PXCartoonPanelViewController>("PXCartoonPanelViewController");
  add<PXHatchingPanelViewController>("PXHatchingPanelViewController");
  add<PXWoodcutPanelViewController>("PXWoodcutPanelViewController");
  add<PXPopArtPanelViewController>("PXPopArtPanelViewController");
  add<PXHalftonePanelViewController>("PXHalftonePanelViewController");
  add<PXAbsurdPanelViewController>("PXAbsurdPanelViewController");
}
