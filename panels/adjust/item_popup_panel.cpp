/*
 * Runs the common life of a panel made of an item bar and slider popups. It shows the current
 * preview result, renders once after appearing and again after a value change, with a container
 * freshly built from the subclass's values. Reset takes another path: it drops the rendered image
 * and a pending render instead of starting one, and that state lets a confirm go through without a
 * render.
 */
#include "panels/adjust/item_popup_panel.h"

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"

PXItemPopupPanelViewController::PXItemPopupPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
}

PXItemPopupPanelViewController::~PXItemPopupPanelViewController() = default;

void PXItemPopupPanelViewController::makeActionBar(gfx::Size itemSize) {
  actionBar_ = makePopupItemBar(gfx::makeRect(0, 0, ui::mainScreen().size.width, 60), itemSize);
  setView(actionBar_);
}

void PXItemPopupPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
}

void PXItemPopupPanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  showNameLabel(nameLabelText());
}

void PXItemPopupPanelViewController::viewDidAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  processParameterValueChanged();
}

void PXItemPopupPanelViewController::valuesChanged() {
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  processParameterValueChanged();
}

bool PXItemPopupPanelViewController::confirmAction() {
  // The popup hides whether or not the confirm succeeds; close() waits for success, so a refused
  // confirm returns with the popups not yet closed.
  popups_->hidePopup();
  if (!commonConfirmAction()) return false;
  popups_->close();
  return true;
}

void PXItemPopupPanelViewController::cancelAction() {
  popups_->close();
  commonCancelAction();
}

void PXItemPopupPanelViewController::resetAction() {
  setDefaultValue();
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  // A render in flight would bring the old values back on screen.
  discardPendingRender();
  if (filter_) filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
  // Together with the discarded render this makes confirmsWithoutRender() true, so it has to
  // happen before the confirm button's state is updated.
  image_ = nullptr;
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  updateConfirmButtonState();
}

bool PXItemPopupPanelViewController::confirmsWithoutRender() const { return !image_ && !isRenderPending(); }
