/*
 * Runs an automatic contrast or level filter over a copy of the preview result and shows the
 * outcome without storing it. A tap goes through processAutoFilter, which renders on the filter
 * queue and puts the result in image_. Confirm hands image_ to the core data manager, while cancel
 * and reset drop it and show the stored preview again. These paths share autoRenderToken_, which
 * each of them raises so that a render begun earlier cannot land afterwards.
 */
#include "panels/adjust/auto_adjust_panel.h"

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/image_wrapper.h"
#include "filters/adjust/cpu_corrections.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/panel_gadget.h"

PXAutoAdjustPanelViewController::PXAutoAdjustPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
}

PXAutoAdjustPanelViewController::~PXAutoAdjustPanelViewController() = default;

void PXAutoAdjustPanelViewController::loadView() {
  auto bar = PXActionBar::initWithFrame(gfx::makeRect(0, 0, ui::mainScreen().size.width, 60));
  auto self = std::static_pointer_cast<PXAutoAdjustPanelViewController>(shared_from_this());
  bar->addButtonItemInternalName_displayName_action_target("autoContrast", "Auto Contrast",
                                                           &PXAutoAdjustPanelViewController::autoContrast, self);
  bar->addButtonItemInternalName_displayName_action_target("autoLevel", "Auto Level",
                                                           &PXAutoAdjustPanelViewController::autoLevel, self);
  setView(bar);
}

void PXAutoAdjustPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  gadget->addHelpButton();
}

void PXAutoAdjustPanelViewController::viewWillAppear(bool) { showPanelGadget(); }

void PXAutoAdjustPanelViewController::autoContrast(PXActionBarItem&) {
  processAutoFilter(std::make_shared<PXAutoContrastFilter>());
}

void PXAutoAdjustPanelViewController::autoLevel(PXActionBarItem&) {
  processAutoFilter(std::make_shared<PXAutoLevelFilter>());
}

void PXAutoAdjustPanelViewController::processAutoFilter(std::shared_ptr<PXFilter> filter) {
  if (!filter || isClosed_) return;
  const std::shared_ptr<PXImageWrapper> source = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!source || source->isEmpty()) {
    fnd::log("processAutoFilter: no preview image to correct");
    return;
  }
  ActivityIndicator::currentIndicator()->displayActivity("Processing...");
  // With two quick taps the renders carry, say, tokens 1 and 2; when the first one finishes, 1 no
  // longer equals the member's 2 and its image is dropped.
  const uint64_t token = ++autoRenderToken_;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  renderOnFilterQueue(
      [filter = std::move(filter), image = source->clone()]() mutable -> std::shared_ptr<PXImageWrapper> {
        filter->processGuarded(*image);
        filter.reset();  // its GL objects go while the render context is current
        return std::move(image);
      },
      [weak, token](std::shared_ptr<PXImageWrapper> image) {
        // Hidden before the checks below, so a result that is dropped, or a panel that is gone,
        // still takes its busy indicator down.
        ActivityIndicator::currentIndicator()->hide();
        auto self = std::static_pointer_cast<PXAutoAdjustPanelViewController>(weak.lock());
        if (!self || self->isClosed_ || token != self->autoRenderToken_ || !image || image->isEmpty()) return;
        self->image_ = std::move(image);
        self->showInPreview(self->image_);
      });
}

bool PXAutoAdjustPanelViewController::canConfirm() const { return !isClosed_; }

bool PXAutoAdjustPanelViewController::confirmAction() {
  if (isClosed_) return false;
  // Drops a correction still rendering: what is confirmed is the image that has already landed.
  // With none landed, the stored preview result is left alone and the panel just closes.
  ++autoRenderToken_;
  if (image_) {
    PXCoreDataManager::sharedSingleton().setPreviewResultImage(image_);
    image_ = nullptr;
  }
  hide();
  return true;
}

void PXAutoAdjustPanelViewController::cancelAction() {
  ++autoRenderToken_;
  image_ = nullptr;
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  hide();
}

void PXAutoAdjustPanelViewController::resetAction() {
  ++autoRenderToken_;
  image_ = nullptr;
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
}
