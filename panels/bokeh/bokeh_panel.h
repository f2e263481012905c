#pragma once
// PXBokehPanelViewController: the older bokeh screen, four tabs of sliders
// and item grids over the same filter as the bokeh panel. Nothing in the
// editor opens it; it is registered by class name and reached by that
// alone. Its steps carry the name "bokeh2" and so re-edit in the bokeh
// panel. The random look's bokeh is its shuffle (PXBokehShuffleProvider),
// which works with its fields and no view.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/choosable_item_group.h"
#include "panels/bokeh/bokeh_panel_base.h"
#include "panels/bokeh/bokeh_shuffle.h"

class PXActionBarItem;
class PXSlider;
namespace gfx {
struct Color;
class Image;
}
namespace ui {
class Control;
class SegmentedControl;
class View;
}

class PXBokehPanelViewController : public PXBokehRenderingPanel, public PXChoosableItemGroupDelegate {
 public:
  static constexpr double kViewHeight = 340;
  static constexpr double kTabLine = 310;
  static constexpr double kTabSlideDuration = 0.25;

  PXBokehPanelViewController();
  ~PXBokehPanelViewController() override;

  void loadView() override;
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  void resetAction() override;
  // The fields are read back from the recorded filter, then every control.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  std::shared_ptr<ui::View> createLightSpot1View();
  std::shared_ptr<ui::View> createLightSpot2View();
  std::shared_ptr<ui::View> createGlowView();
  // The background tab: its settings change nothing the filter draws, so
  // the screen never builds it.
  std::shared_ptr<ui::View> createBackgroundView();

  void sliderUpAction(ui::Control& sender);
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  void blurModeSegmentedControlAction(ui::Control& sender);
  void blendModeSegmentedControlAction(ui::Control& sender);
  void segmentedControlAction(ui::Control& sender);
  // A square swatch: black at alpha 0.5, the colour inset by a pixel.
  static std::shared_ptr<gfx::Image> generateColorIcon(const gfx::Color& color, double width, double height);
  void shuffleAction(PXActionBarItem& item);

  const PXBokehPanelFields& fields() const { return fields_; }
  const std::shared_ptr<ui::SegmentedControl>& segmentedCtrl() const { return segmentedCtrl_; }
  const std::array<std::shared_ptr<ui::View>, 4>& containerView() const { return containerView_; }
  long segmentedCtrlCurrentSelectedIndex() const { return segmentedCtrlCurrentSelectedIndex_; }
  // The sliders by tag, for the tabs built (nullptr otherwise).
  std::shared_ptr<PXSlider> sliderWithTag(int tag) const;
  const std::shared_ptr<PXChoosableItemGroup>& shapeGroup() const { return shapeChoosableItemGroup_; }
  const std::shared_ptr<PXChoosableItemGroup>& distributionGroup() const { return distributionChoosableItemGroup_; }
  const std::shared_ptr<PXChoosableItemGroup>& colorGroup() const { return colorChoosableItemGroup_; }
  const std::shared_ptr<PXChoosableItemGroup>& glowColorGroup() const { return glowColorChoosableItemGroup_; }
  const std::shared_ptr<ui::SegmentedControl>& blendModeSegmentedCtrl() const { return blendModeSegmentedCtrl_; }

 protected:
  // Every field into its control; the grids from the filter.
  void updateUI() override;

 private:
  // The slider row of the filter's number `key`, `value` in slider units,
  // kept by its tag.
  std::shared_ptr<PXSlider> addSlider(ui::View& container, double y, std::string_view key, double value);
  std::shared_ptr<PXChoosableItemGroup> makeSwatchGrid(const gfx::Rect& frame, int tag);
  double fieldForTag(int tag) const;

  PXBokehPanelFields fields_;
  std::shared_ptr<ui::SegmentedControl> blendModeSegmentedCtrl_;
  std::shared_ptr<PXChoosableItemGroup> colorChoosableItemGroup_, shapeChoosableItemGroup_,
      distributionChoosableItemGroup_, glowColorChoosableItemGroup_;
  std::array<std::shared_ptr<PXSlider>, 23> sliders_{};
  std::shared_ptr<ui::SegmentedControl> blurModeSegmentedCtrl_;
  std::array<std::shared_ptr<ui::View>, 4> containerView_{};
  std::shared_ptr<ui::SegmentedControl> segmentedCtrl_;
  long segmentedCtrlCurrentSelectedIndex_ = 0;
};
