#pragma once
// PXAutoAdjustPanelViewController: two one-tap corrections of the preview,
// automatic contrast and automatic levels. Each tap starts again from the
// preview result, so taps do not add up. Confirm makes the corrected image
// the preview result and adds no step (it is gone at the next whole-chain
// render); cancel shows the preview result again; reset drops the corrected
// image. Made by name only: no menu opens it.
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "shell/panel_view_controller.h"

class PXAutoAdjustPanelViewController : public PXPanelViewController {
 public:
  PXAutoAdjustPanelViewController();
  ~PXAutoAdjustPanelViewController() override;

  void loadView() override;
  // Reset, compare, show/hide, help.
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;

  void autoContrast(PXActionBarItem& item);
  void autoLevel(PXActionBarItem& item);
  // Under the busy indicator: the filter runs over a clone of the preview
  // result, and the result becomes the working image and shows.
  void processAutoFilter(std::shared_ptr<PXFilter> filter);

  bool confirmAction() override;
  void cancelAction() override;
  void resetAction() override;
  void helpAction() override {}
  // Confirm always acts while the panel is open.
  bool canConfirm() const override;

 private:
  // Only the latest correction lands.
  uint64_t autoRenderToken_ = 0;
};
