/*
 * Enters the two effect panels in the class registry, and with them the preview controller that
 * the tilt-shift panel asks for by name.
 */
#include "panels/effect/register_effect_panels.h"

#include "panels/effect/lens_blur_panel.h"
#include "panels/effect/tilt_shift_panel.h"
#include "platform/foundation/class_registry.h"

void registerEffectPanelClasses() {
  fnd::registerClass<PXPanelViewController, PXTiltShiftPanelViewController>("PXTiltShiftPanelViewController");
  fnd::registerClass<PXPanelViewController, PXLensBlurPanelViewController>("PXLensBlurPanelViewController");
  fnd::registerClass<PXPreviewViewController, PXTiltShiftPreviewViewController>("PXTiltShiftPreviewViewController");
}
