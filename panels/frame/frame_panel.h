#pragma once
// PXFramePanelViewController ("frame"): the older frame tool, opened only to
// re-edit "frame" steps. Ten frames drawn by PXFrameFilter and "None", with
// an opacity slider that renders when the finger lifts; each render runs
// under the busy indicator. Its preview controller is the frame preview,
// used as a plain preview.
//
// A recorded "frameInternalName" the table does not hold shows as "None";
// confirming "None" records nothing, so such a step stays as it was.
//
// Main thread only. Made with std::make_shared.

#include <memory>
#include <string>

#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarChooseListItem;
class PXSlider;
namespace ui {
class Control;
}  // namespace ui

class PXFramePanelViewController : public PXPanelViewController {
 public:
  static constexpr double kPanelHeight = 116;
  static constexpr double kSliderHeight = 40;
  // The frame's opacity row's default.
  static double defaultOpacity();

  // One row of the frame table.
  struct FrameRow {
    const char* internalName;
    const char* displayName;  // a string-table key
    const char* selectorName;
  };
  static constexpr int kRowCount = 11;
  static const FrameRow kFrameRows[kRowCount];
  // The row of that internal name, -1 for none.
  static int rowOfInternalName(const std::string& name);

  PXFramePanelViewController();
  ~PXFramePanelViewController() override;

  void loadView() override;
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void resetAction() override;
  bool confirmAction() override;
  void cancelAction() override;
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  void chooseItem(PXActionBarItem& item);
  // The finger lifted from the slider: one render.
  void blendFactorSliderAction(ui::Control& sender);

  const std::shared_ptr<PXSlider>& blendFactorSlider() const { return blendFactorSlider_; }
  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  // The chosen row, 0 ("None") when nothing else is chosen.
  int currentRow() const { return currentRow_; }
  int renderCount() const { return renderCount_; }

 protected:
  bool confirmsWithoutRender() const override { return currentRow_ == 0; }
  void processFilter() override;
  bool rendersAtPreviewSize() const override { return true; }
  void commonActionWhenBackToParentLevel() override;

 private:
  void chooseRow(int row);
  // The step of the chosen row at the slider's opacity; nullptr for "None".
  std::shared_ptr<PXFilter> makeStep() const;

  std::shared_ptr<PXSlider> blendFactorSlider_;
  std::shared_ptr<PXActionBar> actionBar_;
  std::shared_ptr<PXActionBarChooseListItem> currentChooseItem_;
  int currentRow_ = 0;
  double blendFactor_;
  int renderCount_ = 0;
};
