#pragma once
// The ink drawing panel.
//
// PXHatchingPanelViewController ("hatching"): four sliders (the stroke size
// is written inverted, as "detail" = 22 - size), the colour row (first disc:
// the untinted drawing) and a Line/Dot switch.
//
// Main thread only.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/choosable_item_group.h"
#include "panels/art/ink_colours.h"
#include "panels/shared/stylisation_panel.h"

namespace ui {
class SegmentedControl;
}

// The tables the ink drawing writes as "lutTexFile", in row order.
const std::array<std::string_view, 8>& hatchingLookTextures();

class PXHatchingPanelViewController : public PXStylisationPanelViewController, public PXChoosableItemGroupDelegate {
 public:
  PXHatchingPanelViewController();

  // A colour tapped (also the chosen one): it is stored and renders.
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  // Another segment renders once; the selected one does nothing.
  void segmentedControlAction(ui::Control& sender);
  void resetAction() override;
  // Stroke size 22 - "detail", the three other sliders as recorded; a style
  // or a table the panel does not offer leaves its choice as it was.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const override;

  int currentStyleIndex() const { return currentStyleIndex_; }
  int currentLookupTexIndex() const { return currentLookupTexIndex_; }
  // How many line cuts the panel's render filter has made (waits for the
  // render queue).
  int renderCutBuildCount() const;
  const std::shared_ptr<PXChoosableItemGroup>& colorChoosableItemGroup() const { return colorGroup_; }
  const std::shared_ptr<ui::SegmentedControl>& segmentedControl() const { return segmentedCtrl_; }

 protected:
  std::vector<std::string_view> sliderKeys() const override;
  double fieldValue(int tag) const override;
  void storeSliderValue(int tag, double value) override;
  void loadExtraControls() override;

 private:
  // Brightness, contrast, stroke size, rotation.
  std::array<double, 4> values_;
  int currentStyleIndex_ = 0;
  int currentLookupTexIndex_ = 0;
  std::shared_ptr<PXChoosableItemGroup> colorGroup_;
  std::shared_ptr<ui::SegmentedControl> segmentedCtrl_;
};
