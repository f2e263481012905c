/*
 * Connects the shell to the layers below it through two entry points: one registers classes and a
 * fallback panel factory, the other installs small adapters. The adapters store no controller or
 * indicator; they look up their target on each call, so it may be created or replaced after they
 * are installed.
 */
#include "shell/shell_services.h"

#include <memory>

#include "controls/new_marks.h"
#include "editor/edit_stack_services.h"
#include "shell/activity_indicator.h"
#include "shell/new_path_manager.h"
#include "shell/panel_view_controller.h"
#include "shell/preview_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/top_panel_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/sliders_panel_view_controller.h"

namespace {

class BusyIndicatorService final : public PXBusyIndicator {
 public:
  void displayActivity(std::string_view text) override { ActivityIndicator::currentIndicator()->displayActivity(text); }
  void hide() override { ActivityIndicator::currentIndicator()->hide(); }
};

// Draws into the main menu bar's preview, even while an open tool shows a different one. Before a
// root controller is set, the common preview takes the image; with no controller or no view, the
// image is dropped.
class MainPreviewService final : public PXMainPreview {
 public:
  void setImage(std::shared_ptr<PXImageWrapper> image) override {
    const auto root = PXShellControllers::shared().rootViewController();
    const auto controller =
        root ? root->topPreviewViewController() : PXPanelViewController::commonPreviewViewController();
    if (auto view = controller ? controller->previewView() : nullptr) view->setImage(std::move(image));
  }
};

}  // namespace

void registerShellClasses() {
  registerPreviewViewControllerClasses();
  registerMenuClasses();
  // The factory passes on the nullptr it gets when the tool's filter class cannot be made.
  PXPanelViewController::setFallbackPanelFactory(
      [](std::string_view internalName) -> std::shared_ptr<PXPanelViewController> {
        return PXSlidersPanelViewController::initWithFilterInternalName(internalName);
      });
}

void installShellServices() {
  PXEditStackServices& services = PXEditStackServices::shared();
  services.setBusyIndicator(std::make_shared<BusyIndicatorService>());
  services.setMainPreview(std::make_shared<MainPreviewService>());
  setNewMarkSource(PXNewPathManager::sharedInstance());
}
