#pragma once
// PXColorBalancePanelViewController: the "colorBalance" tool. Shifts the
// colours of the shadows, midtones and highlights separately along three
// axes (cyan-red, magenta-green, yellow-blue), with a movable split between
// the three tone ranges. Its bar holds "shadows", "midtones", "highlights"
// (three sliders each) and "shadowshighlightsrange" (the two-thumb split).
//
// Main thread only.

#include <array>
#include <memory>

#include "controls/two_thumb_slider.h"
#include "panels/adjust/item_popup_panel.h"

namespace ui {
class Control;
}

class PXColorBalancePanelViewController : public PXItemPopupPanelViewController, public PXTwoThumbSliderDelegate {
 public:
  static constexpr double kToneSlidersPopupHeight = 190;
  static constexpr double kRangePopupHeight = 100;

  PXColorBalancePanelViewController();
  ~PXColorBalancePanelViewController() override;

  void loadView() override;
  void shadowsAction(PXActionBarItem& item);
  void midtonesAction(PXActionBarItem& item);
  void highlightsAction(PXActionBarItem& item);
  void rangeAction(PXActionBarItem& item);

  // The three sliders of a tone (0 shadows, 1 midtones, 2 highlights), at
  // (0, 20) in the popup.
  std::shared_ptr<ui::View> createColorBalanceSlidersView(int tone);
  std::shared_ptr<ui::View> createRangeSliderView();

  void thumb1ValueChanged(double value) override;
  void thumb2ValueChanged(double value) override;
  void setShadowsUpperBoundary(double value);
  void setHighlightLowerBoundary(double value);
  // Any tone slider: entry [tag / 3][tag % 3].
  void colorBalanceSliderUpAction(ui::Control& sender);

  // Takes the recorded values as stored, unclamped.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  double shadowsUpperBoundary() const { return shadowsUpperBoundary_; }
  double highlightsLowerBoundary() const { return highlightsLowerBoundary_; }
  const std::array<std::array<double, 3>, 3>& tonesColorBalanceSlidersValue() const {
    return tonesColorBalanceSlidersValue_;
  }

 protected:
  void setDefaultValue() override;
  std::shared_ptr<PXFilterParameterValueContainer> createFilterParameterValueContainer() const override;
  std::string nameLabelText() const override;

 private:
  void toggleToneSliders(PXActionBarItem& item, int tone);

  // Levels 0 to 255 on the range slider; the rows' defaults from the
  // constructor on.
  double shadowsUpperBoundary_ = 0;
  double highlightsLowerBoundary_ = 0;
  // [tone][axis]
  std::array<std::array<double, 3>, 3> tonesColorBalanceSlidersValue_{};
};
