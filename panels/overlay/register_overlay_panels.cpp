/*
 * Lets panels and their shuffle providers be created by class name: registration stores factories
 * only, and an object is built when one of them is called.
 */
#include "panels/overlay/register_overlay_panels.h"

#include <memory>

#include "editor/edit_stack_services.h"
#include "panels/overlay/overlay_panels.h"
#include "platform/foundation/class_registry.h"

namespace {

template <class T>
void add(const char* name) {
  fnd::ClassRegistry<PXPanelViewController>::shared().add(name, [] { return std::make_shared<T>(); });
}

// The factory keeps a reference to `family`, and so does the provider it makes, so the family must
// outlive both; a temporary would dangle.
void addShuffle(const char* name, const PXOverlayFamily& family) {
  PXEditStackServices::shared().registerShuffleProvider(
      name, [&family] { return std::make_shared<PXDecorationShuffleProvider>(family); });
}

}  // namespace

void registerOverlayPanelClasses() {
  add<PXPaperPanelViewController>("PXPaperPanelViewController");
  add<PXNoisePanelViewController>("PXNoisePanelViewController");
  add<PXLightleakPanelViewController>("PXLightleakPanelViewController");
  add<PXVignettePanelViewController>("PXVignettePanelViewController");
  addShuffle("PXPaperPanelViewController", paperOverlayFamily());
  addShuffle("PXNoisePanelViewController", noiseOverlayFamily());
  addShuffle("PXLightleakPanelViewController", lightleakOverlayFamily());
}
