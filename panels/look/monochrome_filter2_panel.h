#pragma once
// The Monochrome tool: twelve grey tone tables ("none" the plain
// conversion) in one of sixteen tints, blended over the photo. The tint is
// chosen in a popup of colour discs and redraws every thumbnail.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/choosable_item_group.h"
#include "panels/look/preset_list_panel.h"
#include "platform/graphics/color.h"

class PXActionBarButtonItem;
class PXPopupPanel;

class PXMonochromeFilter2List : public PXPresetList {
 public:
  static constexpr int32_t kTintCount = 16;
  // The disc colours, in tint order.
  static const std::array<gfx::Color, kTintCount>& tintColors();

  PXMonochromeFilter2List();
  std::string_view internalName() const override { return "monochromeFilter2"; }
  static std::shared_ptr<const PXMonochromeFilter2List> shared();
  // The grey table at random; a coloured tint (1 to 15) in 6 of 11 draws,
  // else tint 0.
  PXPresetChoice drawShuffleChoice() const override;

 protected:
  std::shared_ptr<PXFilter> makeFilter(const PXPresetChoice& choice) const override;
  void writeLookSettings(const PXPresetChoice& choice, PXFilterParameterValueContainer& settings) const override;
};

class PXMonochromeFilter2PanelViewController : public PXPresetListPanelViewController,
                                               public PXChoosableItemGroupDelegate {
 public:
  static constexpr double kPanelHeight = 146;
  static constexpr double kDefaultBlend = 0.8;

  PXMonochromeFilter2PanelViewController();

  // Panel (0, H - 206, W, 146): the tint button (5, 0, 50, 60), the slider
  // (75, 0, W - 85, 60), the row (0, 60, W, 86); "none" marked, named
  // "Original".
  void loadView() override;
  // Opens a new tint popup over the tint button.
  void tintAction(PXActionBarItem& sender);
  // A disc: the tint, every thumbnail again, a render; the popup stays.
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  // "none" named "Original" at 0.8, rendered; the tint stays.
  void resetAction() override;
  // Also takes the recorded tint (one outside 0 to 15 counts as 0, logged).
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  PXPresetChoice currentChoice() const override;
  int32_t currentTintIndex() const { return currentTintIndex_; }
  const std::shared_ptr<PXActionBarButtonItem>& tintButton() const { return tintButton_; }
  std::shared_ptr<PXPopupPanel> colorPopupPanel() const { return colorPopupPanel_.lock(); }

 protected:
  std::string_view originalEntry() const override { return {}; }
  double defaultBlend() const override { return kDefaultBlend; }

 private:
  std::shared_ptr<PXActionBarButtonItem> tintButton_;
  std::weak_ptr<PXPopupPanel> colorPopupPanel_;
  int32_t currentTintIndex_ = 0;
};
