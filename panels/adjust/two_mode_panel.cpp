/*
 * Switches a panel between its simple and advanced views, either from the mode button or from a
 * re-edited step. Both paths make the advanced view when it is first needed and then cross-fade;
 * only the button path resets the settings.
 */
#include "panels/adjust/two_mode_panel.h"

#include "controls/action_bar.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_named.h"
#include "shell/panel_gadget.h"

void PXTwoModePanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  uiModeButton_ = gadget->addButtonInternalName_action("ui_mode", &PXTwoModePanelViewController::uiModeAction);
  updateModeButtonImage();
}

void PXTwoModePanelViewController::updateModeButtonImage() {
  if (!uiModeButton_) return;
  uiModeButton_->setImage(ui::imageNamed(isSimpleUIMode_ ? "ui_advance" : "ui_simple"));
}

void PXTwoModePanelViewController::uiModeAction(PXActionBarItem&) {
  // Called before the flip, while isSimpleUIMode_ still names the mode being left. The reset comes
  // last, because it works on the new mode and on the views made for it.
  willSwitchMode();
  isSimpleUIMode_ = !isSimpleUIMode_;
  updateModeButtonImage();
  if (!isSimpleUIMode_ && !advanceModeView_) createAdvanceModeUI();
  switchUI(isSimpleUIMode_);
  resetAction();
}

void PXTwoModePanelViewController::switchUI(bool simple) {
  // Local copies let the animation block hold the views themselves rather than the panel.
  auto simpleView = simpleModeView_;
  auto advanceView = advanceModeView_;
  ui::animate(kSwitchDuration, [simple, simpleView, advanceView] {
    if (simpleView) simpleView->setAlpha(simple ? 1 : 0);
    if (advanceView) advanceView->setAlpha(simple ? 0 : 1);
  });
}

void PXTwoModePanelViewController::takeRecordedMode(bool simple) {
  if (simple != isSimpleUIMode_) willSwitchMode();
  isSimpleUIMode_ = simple;
  if (!simple && !advanceModeView_) createAdvanceModeUI();
  switchUI(simple);
  updateModeButtonImage();
}
