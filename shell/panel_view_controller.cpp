#include "shell/panel_view_controller.h"

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "shell/panel_gadget.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"

namespace {

std::shared_ptr<PXRootViewController> rootViewController() {
  return PXCoreDataManager::sharedSingleton().rootViewController();
}

}  // namespace

PXPanelViewController::PXPanelViewController() = default;
PXPanelViewController::~PXPanelViewController() = default;

std::shared_ptr<PXPreviewViewController> PXPanelViewController::commonPreviewViewController() {
  // Never released: the process keeps it, and its GL view is not torn down
  // at exit behind the contexts' backs.
  static auto* shared = new std::shared_ptr<PXPreviewViewController>();
  if (!*shared) {
    *shared = std::make_shared<PXPreviewViewController>();
    PXCoreDataManager::sharedSingleton().setCommonPreviewViewController(*shared);
  }
  return *shared;
}

void PXPanelViewController::showNameLabel(const std::string& text) {
  if (auto root = rootViewController()) root->showNameLabel(text);
}

const std::shared_ptr<PXPanelGadget>& PXPanelViewController::panelGadget() {
  if (!panelGadget_) {
    panelGadget_ = std::make_shared<PXPanelGadget>();
    panelGadget_->setDelegate(std::static_pointer_cast<PXPanelViewController>(shared_from_this()));
    loadPanelGadget();
  }
  return panelGadget_;
}

void PXPanelViewController::showPanelGadget() {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kShowPanelGadgetDelay, dispatch::mainQueue(), [weak] {
    if (auto self = std::static_pointer_cast<PXPanelViewController>(weak.lock())) self->panelGadget()->show();
  });
}

void PXPanelViewController::hidePanelGadget() { panelGadget()->hide(); }

void PXPanelViewController::compareDownAction() {
  auto preview = previewViewController();
  auto view = preview ? preview->previewView() : nullptr;
  if (view) view->setImage(PXCoreDataManager::sharedSingleton().previewResultImage());
}

void PXPanelViewController::compareUpAction() {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kCompareUpDelay, dispatch::mainQueue(), [weak] {
    auto self = std::static_pointer_cast<PXPanelViewController>(weak.lock());
    if (!self || !self->image_) return;
    auto preview = self->previewViewController();
    if (auto view = preview ? preview->previewView() : nullptr) view->setImage(self->image_);
  });
}

void PXPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>&) {
  fnd::log("ERROR!!! FilterPanelViewController must implement - (void)setReEditFilter:(PXFilter *)filter");
}

std::shared_ptr<PXPreviewViewController> PXPanelViewController::previewViewController() {
  if (previewViewController_) return previewViewController_;
  if (previewViewControllerClassName_ == kCommonPreviewViewControllerClassName) {
    previewViewController_ = commonPreviewViewController();
    return previewViewController_;
  }
  previewViewController_ =
      fnd::ClassRegistry<PXPreviewViewController>::shared().make(previewViewControllerClassName_);
  if (!previewViewController_) {
    fnd::logf("previewViewControllerClassName[%s] isn't exist.", previewViewControllerClassName_.c_str());
  }
  return previewViewController_;
}

void PXPanelViewController::setPreviewViewController(std::shared_ptr<PXPreviewViewController> controller) {
  previewViewController_ = std::move(controller);
}

void PXPanelViewController::hide() {
  auto root = rootViewController();
  if (!root) return;
  root->popPanel();
  root->hideNameLabel();
}

void PXPanelViewController::updateNewMark() {
  if (!isViewLoaded()) return;  // nothing marked is on screen yet
  const std::shared_ptr<ui::View> own = view();
  if (auto bar = std::dynamic_pointer_cast<PXActionBar>(own)) {
    bar->updateNewMark();
    return;
  }
  for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(own->subviews())) {
    if (auto bar = std::dynamic_pointer_cast<PXActionBar>(subview)) bar->updateNewMark();
  }
}
