#include "shell/preview_view_controller.h"

#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

PXPreviewViewController::PXPreviewViewController() = default;
PXPreviewViewController::~PXPreviewViewController() = default;

gfx::Rect PXPreviewViewController::previewFrame() {
  return gfx::makeRect(0, 0, ui::mainScreen().size.width, previewAreaHeight());
}

void PXPreviewViewController::loadView() {
  const gfx::Rect frame = previewFrame();
  if (auto view = PXGLPreviewView::initWithFrame(frame)) {
    setView(view);
    return;
  }
  fnd::log("PXPreviewViewController: no GL preview view could be made; the preview stays empty");
  setView(std::make_shared<ui::View>(frame));
}

std::shared_ptr<PXGLPreviewView> PXPreviewViewController::previewView() {
  return std::dynamic_pointer_cast<PXGLPreviewView>(view());
}

void PXPreviewViewController::updateDataBeforeShowing() {
  auto image = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!image) return;
  if (auto preview = previewView()) preview->setImage(std::move(image));
}

void PXPreviewViewController::show() {
  const std::shared_ptr<PXRootViewController> root = PXShellControllers::shared().rootViewController();
  if (!root) {
    fnd::log("PXPreviewViewController: no root view controller to show the preview in");
    return;
  }
  const std::shared_ptr<ui::View> own = view();
  // The root controller's re-edit transition fades a preview's view to 0, and a view left that way
  // would come back invisible.
  own->setAlpha(1);
  root->addChildViewController(std::static_pointer_cast<ui::ViewController>(shared_from_this()));
  root->view()->addSubview(own);
  // addSubview puts the view in front, where it would cover the panels and bars until it is sent
  // back.
  root->view()->sendSubviewToBack(own.get());
}

void PXPreviewViewController::hideCompletion(std::function<void()> completion) {
  // The delayed block does not keep the controller alive; if it is gone by then, nothing is left
  // to do. A completion that looks at the root view still finds this view there, because it runs
  // before the removal.
  std::weak_ptr<ui::Responder> weak = shared_from_this();
  dispatch::after(0.001, dispatch::mainQueue(), [weak] {
    auto self = std::static_pointer_cast<PXPreviewViewController>(weak.lock());
    if (!self) return;
    if (self->isViewLoaded()) self->view()->removeFromSuperview();
    self->removeFromParentViewController();
  });
  if (completion) completion();
}

void registerPreviewViewControllerClasses() {
  fnd::registerClass<PXPreviewViewController, PXPreviewViewController>("PXPreviewViewController");
}
