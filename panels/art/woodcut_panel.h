#pragma once
// PXWoodcutPanelViewController ("woodcut"): three sliders and the row of ink
// colours (first disc: the plain grey table; green on black by default);
// its cut size and detail are fixed.
//
// Main thread only.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "controls/choosable_item_group.h"
#include "panels/art/ink_colours.h"
#include "panels/shared/stylisation_panel.h"

class PXWoodcutFilter;

// The tables the woodcut writes as "style", in row order.
const std::array<std::string_view, 8>& woodcutLookTextures();

class PXWoodcutPanelViewController : public PXStylisationPanelViewController, public PXChoosableItemGroupDelegate {
 public:
  static constexpr float kCutSize = 0.009375f;  // 6 pixels of the 640-pixel reference width
  static constexpr float kDetail = 4.5f;
  static constexpr int kDefaultLookupTexIndex = 5;

  PXWoodcutPanelViewController();
  ~PXWoodcutPanelViewController() override;

  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  void resetAction() override;
  // The three sliders as recorded and the colour whose table the step names
  // (else it stays); cut size and detail are not read back.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const override;

  int currentLookupTexIndex() const { return currentLookupTexIndex_; }
  // How many line cuts the panel's render filter has made (waits for the
  // render queue).
  int renderCutBuildCount() const;
  const std::shared_ptr<PXChoosableItemGroup>& colorChoosableItemGroup() const { return colorGroup_; }

 protected:
  std::vector<std::string_view> sliderKeys() const override;
  double fieldValue(int tag) const override;
  void storeSliderValue(int tag, double value) override;
  void loadExtraControls() override;
  // Renders through one kept filter, so that a slider move reuses what the
  // slider does not change.
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override;

 private:
  std::shared_ptr<PXWoodcutFilter> renderFilter_;
  // Brightness, contrast, saturation.
  std::array<double, 3> values_;
  int currentLookupTexIndex_ = kDefaultLookupTexIndex;
  std::shared_ptr<PXChoosableItemGroup> colorGroup_;
};
