#include "panels/adjust/channel_mixer_panel.h"

#include "filters/adjust/colour_filters.h"
#include "platform/foundation/localized.h"

PXChannelMixerPanelViewController::PXChannelMixerPanelViewController() {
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

PXColourRowsPanelViewController::Row PXChannelMixerPanelViewController::defaultRow(size_t row) const {
  Row values{0, 0, 0, 0};
  if (row < 3) values[row] = 1;
  return values;
}

PXColourRowsPanelViewController::SliderStyle PXChannelMixerPanelViewController::sliderStyle(
    int row, int value, double trackWidth) const {
  static const gfx::Color kTrackColors[4] = {gfx::Color::rgb(1, 0, 0, 1), gfx::Color::rgb(0, 1, 0, 1),
                                             gfx::Color::rgb(0, 0, 1, 1), gfx::Color::rgb(0.5, 0.5, 0.5, 1)};
  SliderStyle style = value < 3 ? SliderStyle{-1, 2, -100, 200, row == value ? 1.0 : 0.0, nullptr}
                                : SliderStyle{-1, 1, -100, 100, 0, nullptr};
  style.track = generateSliderTrackImageColor_width_height(kTrackColors[value & 3], trackWidth, 4);
  return style;
}

std::string PXChannelMixerPanelViewController::nameLabelText() const {
  return fnd::localizedString("Channel Mixer");
}
