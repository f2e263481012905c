#pragma once
// PXChannelMixerPanelViewController: the "channelMixer" tool. A 3 x 4
// matrix: for each output channel (red, green, blue) the weights of the red,
// green and blue inputs (-1 to 2) and a fourth value (-1 to 1); the identity
// at first.
//
// Main thread only.

#include "panels/adjust/colour_rows_panel.h"

class PXChannelMixerPanelViewController : public PXColourRowsPanelViewController {
 public:
  PXChannelMixerPanelViewController();

 protected:
  const std::vector<RowStyle>& rowStyles() const override;
  int itemsAcross() const override { return 3; }
  std::shared_ptr<gfx::Image> sliderTrack(int row, int value, double trackWidth) const override;
  std::string nameLabelText() const override;
};
