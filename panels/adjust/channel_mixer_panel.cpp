/*
 * Supplies the shared colour rows panel with the channel mixer's filter, its three rows and its
 * slider tracks.
 */
#include "panels/adjust/channel_mixer_panel.h"

#include "filters/adjust/channel_mixer.h"
#include "platform/foundation/localized.h"

PXChannelMixerPanelViewController::PXChannelMixerPanelViewController() {
  // Called here and not in a base constructor, because setUp reads rowStyles(), and the override
  // below is reached only once construction has come to this class.
  setUp(std::make_shared<PXChannelMixerFilter>());
}

const std::vector<PXColourRowsPanelViewController::RowStyle>& PXChannelMixerPanelViewController::rowStyles() const {
  using F = PXChannelMixerFilter;
  static const std::vector<RowStyle> styles = {
      {F::kRowParameterNames[0], 218, 10, 22},
      {F::kRowParameterNames[1], 30, 200, 20},
      {F::kRowParameterNames[2], 50, 50, 200},
  };
  return styles;
}

std::shared_ptr<gfx::Image> PXChannelMixerPanelViewController::sliderTrack(int, int value, double trackWidth) const {
  static const gfx::Color kTrackColors[4] = {gfx::Color::rgb(1, 0, 0, 1), gfx::Color::rgb(0, 1, 0, 1),
                                             gfx::Color::rgb(0, 0, 1, 1), gfx::Color::rgb(0.5, 0.5, 0.5, 1)};
  // The mask keeps the index within the four colours; value 3, the fourth slider, gets the grey
  // track.
  return generateSliderTrackImageColor_width_height(kTrackColors[value & 3], trackWidth, 4);
}

std::string PXChannelMixerPanelViewController::nameLabelText() const {
  return fnd::localizedString("Channel Mixer");
}
