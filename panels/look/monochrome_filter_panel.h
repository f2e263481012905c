#pragma once
// The panel of recorded "monochromeFilter" steps (an older monochrome tool,
// kept in saved DIY filters): reached only by re-editing such a step. It
// offers eighteen silver, sepia and black-and-white looks, each a filter
// class, with a blend slider.

#include <memory>
#include <string_view>

#include "panels/look/preset_list_panel.h"

class PXMonochromeFilterList : public PXPresetList {
 public:
  PXMonochromeFilterList();
  std::string_view internalName() const override { return "monochromeFilter"; }
  static std::shared_ptr<const PXMonochromeFilterList> shared();
  // Any of the eighteen at a blend r / 2147483647 (0 to 1). The dice never
  // asks this list.
  PXPresetChoice drawShuffleChoice() const override;

 protected:
  std::shared_ptr<PXFilter> makeFilter(const PXPresetChoice& choice) const override;
};

class PXMonochromeFilterPanelViewController : public PXPresetListPanelViewController {
 public:
  PXMonochromeFilterPanelViewController();

  // Back to "Original" at 1.0 without a render: the look of Original is the
  // preview result itself, and a confirm then records "Original" at once.
  void resetAction() override;
  // The shuffle as the pattern builds it (not registered with the dice).
  void shuffle(PXImageWrapper& image) const { list_->shuffle(image); }

 protected:
  bool confirmsWithoutRender() const override;
};
