/*
 * Supplies what the shared colour rows panel needs for this tool: the filter, the style of each
 * row, the slider tracks and the title. The constructor hands the filter to setUp.
 */
#include "panels/adjust/selective_color_panel.h"

#include "filters/adjust/selective_color.h"
#include "platform/foundation/localized.h"

namespace {

// Start and end hue of the first three values' tracks.
constexpr double kHues[3][2] = {{180, 0}, {300, 120}, {60, 240}};

}  // namespace

PXSelectiveColorPanelViewController::PXSelectiveColorPanelViewController() {
  setUp(std::make_shared<PXSelectiveColorFilter>());
}

const std::vector<PXColourRowsPanelViewController::RowStyle>& PXSelectiveColorPanelViewController::rowStyles()
    const {
  using F = PXSelectiveColorFilter;
  // Entries follow the index order of kRangeParameterNames, 0 to 8. The table is static, so it is
  // built once and the returned reference outlives the call.
  static const std::vector<RowStyle> styles = {
      {F::kRangeParameterNames[0], 218, 10, 22},   {F::kRangeParameterNames[1], 235, 232, 35},
      {F::kRangeParameterNames[2], 0, 80, 0},      {F::kRangeParameterNames[3], 43, 185, 233},
      {F::kRangeParameterNames[4], 0, 0, 80},      {F::kRangeParameterNames[5], 182, 10, 181},
      {F::kRangeParameterNames[6], 235, 235, 235}, {F::kRangeParameterNames[7], 121, 121, 121},
      {F::kRangeParameterNames[8], 0, 0, 0},
  };
  return styles;
}

std::shared_ptr<gfx::Image> PXSelectiveColorPanelViewController::sliderTrack(int, int value, double trackWidth) const {
  // kHues has just three entries, so the fourth value (index 3) gets a flat grey track. Value 1,
  // for example, runs from hue 300 to hue 120.
  return value < 3 ? generateSliderTrackImage_endHue_width_height(kHues[value][0], kHues[value][1], trackWidth, 4)
                   : generateSliderTrackImageColor_width_height(gfx::Color::rgb(0.5, 0.5, 0.5, 1), trackWidth, 4);
}

std::string PXSelectiveColorPanelViewController::nameLabelText() const {
  return fnd::localizedString("Selective Color");
}
