#pragma once
// PXSelectiveColorPanelViewController: the "selectiveColor" tool. Nine
// colour ranges (red, yellow, green, cyan, blue, magenta, white, neutral,
// black), each with four values from -1 to 1 (cyan-red, magenta-green,
// yellow-blue, black), all 0 at first.
//
// Main thread only.

#include "panels/adjust/colour_rows_panel.h"

class PXSelectiveColorPanelViewController : public PXColourRowsPanelViewController {
 public:
  PXSelectiveColorPanelViewController();

 protected:
  const std::vector<RowStyle>& rowStyles() const override;
  int itemsAcross() const override { return 9; }
  std::shared_ptr<gfx::Image> sliderTrack(int row, int value, double trackWidth) const override;
  std::string nameLabelText() const override;
};
