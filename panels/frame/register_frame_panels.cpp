/*
 * Registers the frame panels and their preview controller under name strings, so that other code
 * can ask for them by name, as frame_panel.cpp does for its preview. The strings must match those
 * requests letter for letter, and registration must run before the first one.
 */
#include "panels/frame/register_frame_panels.h"

#include <memory>

#include "editor/edit_stack_services.h"
#include "panels/frame/frame2_panel.h"
#include "panels/frame/frame_panel.h"
#include "panels/frame/frame_preview.h"
#include "platform/foundation/class_registry.h"

void registerFramePanelClasses() {
  fnd::registerClass<PXPanelViewController, PXFrame2PanelViewController>("PXFrame2PanelViewController");
  fnd::registerClass<PXPanelViewController, PXFramePanelViewController>("PXFramePanelViewController");
  fnd::registerClass<PXPanelViewController, PXFrameClassicPanelViewController>("PXFrameClassicPanelViewController");
  fnd::registerClass<PXPanelViewController, PXFrameSquarePanelViewController>("PXFrameSquarePanelViewController");
  fnd::registerClass<PXPreviewViewController, PXFramePreviewViewController>("PXFramePreviewViewController");
  // Each call makes a new provider.
  PXEditStackServices::shared().registerShuffleProvider(
      "PXFrame2PanelViewController", [] { return std::make_shared<PXFrame2ShuffleProvider>(); });
}
