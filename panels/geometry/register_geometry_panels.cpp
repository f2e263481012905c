#include "panels/geometry/register_geometry_panels.h"

#include "panels/geometry/crop_panel.h"
#include "platform/foundation/class_registry.h"

void registerGeometryPanelClasses() {
  fnd::registerClass<PXPanelViewController, PXCrop2PanelViewController>("PXCrop2PanelViewController");
  fnd::registerClass<PXPreviewViewController, PXCrop2PreviewViewController>("PXCrop2PreviewViewController");
}
