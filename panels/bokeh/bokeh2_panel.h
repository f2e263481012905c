#pragma once
// PXBokeh2PanelViewController ("bokeh2", the overlay menu's Bokeh): shaped,
// coloured light spots over the photo. A 60-point bar of four buttons opens
// callouts made anew from the working filter each time: shape and colours,
// placement and band width, amount, size and rotation, distortion and
// aberration. The gadget adds reset, compare, show/hide and the dice.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/choosable_item_group.h"
#include "panels/bokeh/bokeh_panel_base.h"

class PXActionBar;
class PXActionBarButtonItem;
class PXActionBarItem;
namespace gfx {
class Image;
}
namespace ui {
class Control;
class View;
}

class PXBokeh2PanelViewController : public PXBokehRenderingPanel, public PXChoosableItemGroupDelegate {
 public:
  static constexpr double kBarHeight = 60;
  static constexpr double kShapeCalloutHeight = 200;
  static constexpr double kDistributionCalloutHeight = 145;
  static constexpr double kParametersCalloutHeight = 190;
  static constexpr double kLensEffectCalloutHeight = 140;

  PXBokeh2PanelViewController();
  ~PXBokeh2PanelViewController() override;

  void loadView() override;
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  void resetAction() override;

  void shapeAction(PXActionBarItem& item);
  void distributionAction(PXActionBarItem& item);
  void parametersAction(PXActionBarItem& item);
  void advanceAction(PXActionBarItem& item);
  void sliderUpAction(ui::Control& sender);
  void group_changeChoosedItem(PXChoosableItemGroup& group, int tag) override;
  void shuffleAction(PXActionBarItem& item);

  // A round swatch of the palette entry, 30 points.
  static std::shared_ptr<gfx::Image> createColorIcon(int32_t swatch);

  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  const std::shared_ptr<PXActionBarButtonItem>& shapeItem() const { return shapeItem_; }
  const std::shared_ptr<PXActionBarButtonItem>& distributionItem() const { return distributionItem_; }

 protected:
  void updateUI() override;

 private:
  // A new callout under `item`, filled by `content` of (W, height).
  void openCallout(PXActionBarItem& item, double height, const std::shared_ptr<ui::View>& content);
  // The labelled slider of the filter's number `key` at `y` in a callout,
  // showing the stored value `stored`.
  void addSlider(ui::View& content, double y, std::string_view key, double stored);

  std::shared_ptr<PXActionBar> actionBar_;
  std::shared_ptr<PXActionBarButtonItem> shapeItem_;
  std::shared_ptr<PXActionBarButtonItem> distributionItem_;
};
