/*
 * Enters the geometry tools' panel and preview controllers in the class registry, each under its
 * base type and a string equal to its class name.
 */
#include "panels/geometry/register_geometry_panels.h"

#include "panels/geometry/crop2_panel.h"
#include "panels/geometry/rotate2_panel.h"
#include "panels/geometry/perspective_correction_panels.h"
#include "panels/geometry/straight_panel.h"
#include "platform/foundation/class_registry.h"

void registerGeometryPanelClasses() {
  fnd::registerClass<PXPanelViewController, PXCrop2PanelViewController>("PXCrop2PanelViewController");
  fnd::registerClass<PXPreviewViewController, PXCrop2PreviewViewController>("PXCrop2PreviewViewController");
  fnd::registerClass<PXPanelViewController, PXRotate2PanelViewController>("PXRotate2PanelViewController");
  // The rotate, straighten and perspective panels pass these preview names to
  // setPreviewViewControllerClassName in their constructors, so a renamed entry needs the same
  // change there.
  fnd::registerClass<PXPreviewViewController, PXRotate2PreviewViewController>("PXRotate2PreviewViewController");
  fnd::registerClass<PXPanelViewController, PXStraightPanelViewController>("PXStraightPanelViewController");
  fnd::registerClass<PXPreviewViewController, PXStraightPreviewViewController>("PXStraightPreviewViewController");
  fnd::registerClass<PXPanelViewController, PXHorizontalPerspectiveCorrectionPanelViewController>(
      "PXHorizontalPerspectiveCorrectionPanelViewController");
  fnd::registerClass<PXPanelViewController, PXVerticalPerspectiveCorrectionPanelViewController>(
      "PXVerticalPerspectiveCorrectionPanelViewController");
  // One preview entry serves both perspective panels; the type given by the panel decides which
  // way the view turns.
  fnd::registerClass<PXPreviewViewController, PXPerspectiveCorrectionPreviewViewController>(
      "PXPerspectiveCorrectionPreviewViewController");
}
