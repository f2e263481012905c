#pragma once
// The simple/advanced two-mode panel of shadows/highlights and sharpen: a
// simple view and an advanced view (made on first need) cross-fade in the
// panel, switched by the "ui_mode" button of the confirm/cancel bar, whose
// icon names the other mode ("ui_advance" while simple, "ui_simple" while
// advanced). Every switch returns the settings to their defaults and renders
// again (the panel's resetAction). A step records its mode as the int
// "isSimpleUIMode" (1 simple, 0 advanced), and a re-edit opens in that mode.
//
// Main thread only.

#include <memory>
#include <string_view>

#include "engine/filter_parameter.h"
#include "shell/panel_view_controller.h"

class PXActionBarButtonItem;
namespace ui {
class View;
}

class PXTwoModePanelViewController : public PXPanelViewController {
 public:
  static constexpr std::string_view kIsSimpleUIMode = kPXSimpleUIModeRow.internalName;
  static constexpr double kSwitchDuration = 0.25;

  bool isSimpleUIMode() const { return isSimpleUIMode_; }
  const std::shared_ptr<PXActionBarButtonItem>& uiModeButton() const { return uiModeButton_; }
  const std::shared_ptr<ui::View>& simpleModeView() const { return simpleModeView_; }
  const std::shared_ptr<ui::View>& advanceModeView() const { return advanceModeView_; }

  // Reset, compare, show/hide, then the mode button.
  void loadPanelGadget() override;
  // Flips the mode, makes the advanced view when it is missing, cross-fades
  // and resets.
  void uiModeAction(PXActionBarItem& sender);
  // YES: the simple view shows and the advanced one fades out; NO the
  // reverse (0.25 s).
  void switchUI(bool simple);

 protected:
  // Makes advanceModeView_ and adds it to the panel's view.
  virtual void createAdvanceModeUI() = 0;
  // Before a switch of mode: what belongs to the mode that goes (an open
  // callout) goes with it.
  virtual void willSwitchMode() {}
  // A re-edited step's mode: the views and the mode button follow it.
  void takeRecordedMode(bool simple);
  void updateModeButtonImage();

  bool isSimpleUIMode_ = true;
  std::shared_ptr<PXActionBarButtonItem> uiModeButton_;
  std::shared_ptr<ui::View> simpleModeView_;
  std::shared_ptr<ui::View> advanceModeView_;
};
