#pragma once
// The panel of a colour map step ("colorMap"), reached only by re-editing
// such a step inside a DIY filter: a factor slider that previews the
// red/blue split over the preview result, and a palette popup of 28
// colours. Its confirm takes the preview and records no step: the DIY
// member keeps its settings, and the editor renders the chain again from
// them.

#include <array>
#include <cstdint>
#include <memory>

#include "controls/choosable_item_group.h"
#include "platform/graphics/color.h"
#include "shell/panel_view_controller.h"

class PXPopupPanel;
class PXSlider;
namespace ui {
class Control;
}

class PXColorMapPanelViewController : public PXPanelViewController, public PXChoosableItemGroupDelegate {
 public:
  static constexpr int kColorCount = 28;

  PXColorMapPanelViewController();
  static const std::array<gfx::Color, kColorCount>& solidColorArray();

  // A transparent panel (0, H - 110, W, 50) holding the factor slider
  // (10, 0, W - 20, 50), 0 to 1, starting at 0.5.
  void loadView() override;
  // Reset, compare, show/hide, then the palette button "color".
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void sliderUpAction(ui::Control& sender);
  void colorAction(PXActionBarItem& sender);
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  // Renders again; no value changes.
  void resetAction() override;
  // The step's own settings are not read: the panel starts as it always does.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  // The rendered preview becomes the preview result; nothing is recorded.
  bool confirmAction() override;
  void cancelAction() override;
  bool canConfirm() const override;

  int32_t currentColorIndex() const { return currentColorIndex_; }
  double factorValue() const { return factorValue_; }
  const std::shared_ptr<PXSlider>& factorSlider() const { return factorSlider_; }
  std::shared_ptr<PXPopupPanel> colorPopupPanel() const { return colorPopupPanel_.lock(); }

 protected:
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override;
  void renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                       std::shared_ptr<PXFilterParameterValueContainer> settings) override;

 private:
  std::weak_ptr<PXPopupPanel> colorPopupPanel_;
  int32_t currentColorIndex_ = 0;
  std::shared_ptr<PXSlider> factorSlider_;
  double factorValue_;
  bool confirmWaiting_ = false;
};
