/*
 * Moves a controller's view between its resting height and just below the screen's bottom edge,
 * and keeps the view and the controller attached to the root screen for as long as the sheet
 * shows.
 */
#include "shell/bottom_sheet.h"

#include <string>

#include "shell/root_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "shell/shell_controllers.h"

namespace sheet {

bool slideUp(const std::shared_ptr<ui::ViewController>& controller, double height, double duration,
             std::string_view who) {
  const auto root = PXShellControllers::shared().rootViewController();
  if (!root) {
    fnd::logf("%s: no root screen to show it on", std::string(who).c_str());
    return false;
  }
  const double bottom = ui::mainScreen().size.height;
  const std::shared_ptr<ui::View> view = controller->view();
  // Placed off screen before it is added, so it cannot flash at its old position. On a screen 568
  // high with a height of 200, the top moves from 568 to 368.
  ui::setOriginY(*view, bottom);
  root->view()->addSubview(view);
  root->addChildViewController(controller);
  ui::animate(duration, [&] { ui::setOriginY(*view, bottom - height); });
  return true;
}

void slideDown(const std::shared_ptr<ui::ViewController>& controller, double duration) {
  if (!controller->isViewLoaded()) return;
  const std::shared_ptr<ui::View> view = controller->view();
  // The completion holds its own reference to the controller.
  ui::animate(
      duration, [&] { ui::setOriginY(*view, ui::mainScreen().size.height); },
      [controller](bool) {
        controller->view()->removeFromSuperview();
        controller->removeFromParentViewController();
      });
}

}  // namespace sheet
