#pragma once
// PXItemPopupPanelViewController: the colour adjustment panels whose view is
// an item bar and whose sliders stand in popups (colour balance, selective
// colour, channel mixer). It holds what they share: the bar and the popup
// toggle, the reset/compare/show-hide buttons, one render on opening, and
// confirm, cancel and reset.
//
// Reset puts the defaults back and shows the photo before the tool without
// rendering; an open popup keeps its sliders where they were, and the next
// move renders that one value over the defaults. Confirmed in that state,
// the step holds the defaults and the preview result stays as it is.
//
// Main thread only.

#include <memory>
#include <string>

#include "panels/shared/item_popups.h"
#include "shell/panel_view_controller.h"

class PXItemPopupPanelViewController : public PXPanelViewController {
 public:
  PXItemPopupPanelViewController();
  ~PXItemPopupPanelViewController() override;

  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  const std::shared_ptr<PXItemPopups>& popups() const { return popups_; }

  // Reset, compare, show/hide.
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  // The first render.
  void viewDidAppear(bool animated) override;
  // An open popup closes first.
  bool confirmAction() override;
  void cancelAction() override;
  void resetAction() override;

 protected:
  virtual void setDefaultValue() = 0;
  // A new container holding every value of the panel.
  virtual std::shared_ptr<PXFilterParameterValueContainer> createFilterParameterValueContainer() const = 0;
  virtual std::string nameLabelText() const = 0;
  // A value changed: a new container, and a render.
  void valuesChanged();
  // Nothing rendered and nothing pending (after a reset): the step of the
  // current values goes in without a render.
  bool confirmsWithoutRender() const override;
  // The bar, at (0, 0), screen width x 60, with items of `itemSize`.
  void makeActionBar(gfx::Size itemSize);

  std::shared_ptr<PXActionBar> actionBar_;
  std::shared_ptr<PXItemPopups> popups_ = std::make_shared<PXItemPopups>();
};
