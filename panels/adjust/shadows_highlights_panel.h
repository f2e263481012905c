#pragma once
// PXShadowsHighlightsPanelViewController: the "shadowsHighlights" tool. The
// simple mode has two sliders (shadows and highlights amount); the advanced
// mode a bar of four items whose callouts hold the shadows, midtones and
// highlights sliders and the tone range split. Radii are pixels of a
// 640-pixel-wide reference image, stored as fractions of the width.
//
// Main thread only.

#include <array>
#include <memory>
#include <string>

#include "controls/two_thumb_slider.h"
#include "panels/shared/item_popups.h"
#include "panels/adjust/two_mode_panel.h"

class PXSlider;
namespace ui {
class Control;
}

class PXShadowsHighlightsPanelViewController : public PXTwoModePanelViewController,
                                               public PXTwoThumbSliderDelegate {
 public:
  static constexpr double kPanelHeight = 255;
  static constexpr double kTonesCalloutHeight = 190;
  static constexpr double kMidtonesCalloutHeight = 90;
  static constexpr double kRangeCalloutHeight = 100;
  static constexpr int kSimpleShadowsTag = 100;
  static constexpr int kSimpleHighlightsTag = 101;

  PXShadowsHighlightsPanelViewController();
  ~PXShadowsHighlightsPanelViewController() override;

  void setDefaultValue();
  std::shared_ptr<PXFilterParameterValueContainer> createDefaultFilterParameterValueContainer() const;

  void loadView() override;
  void createSimpleModeView();

  void shadowsAction(PXActionBarItem& item);
  void midtonesAction(PXActionBarItem& item);
  void highlightsAction(PXActionBarItem& item);
  void rangeAction(PXActionBarItem& item);
  // Row 0 shadows or 2 highlights.
  std::shared_ptr<ui::View> createTonesSlidersView(int row);
  std::shared_ptr<ui::View> createMidtonesSlidersView();
  std::shared_ptr<ui::View> createRangeSliderView();

  void sliderUpAction(ui::Control& sender);
  void thumb1ValueChanged(double value) override;
  void thumb2ValueChanged(double value) override;
  void setShadowsUpperBoundary(double value);
  void setHighlightLowerBoundary(double value);

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  bool confirmAction() override;
  void cancelAction() override;
  void resetAction() override;
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  double shadowsUpperBoundary() const { return shadowsUpperBoundary_; }
  double highlightsLowerBoundary() const { return highlightsLowerBoundary_; }
  const std::array<std::array<double, 3>, 3>& tonesSlidersValue() const { return tonesSlidersValue_; }
  const std::shared_ptr<PXSlider>& simpleModeShadowsSlider() const { return simpleModeShadowsSlider_; }
  const std::shared_ptr<PXSlider>& simpleModeHighlightsSlider() const { return simpleModeHighlightsSlider_; }
  std::shared_ptr<PXActionBar> advanceModeBar() const;
  const std::shared_ptr<PXItemPopups>& popups() const { return popups_; }

 protected:
  void createAdvanceModeUI() override;
  void willSwitchMode() override;

 private:
  // The slider of a setting ([row][column]: rows shadows, midtones,
  // highlights; columns amount, or contrast for the midtones, tonal width,
  // radius) from the filter's row for it.
  // nullptr, logged by makeSlider, when the filter declares no such row.
  std::shared_ptr<PXSlider> settingSlider(const gfx::Rect& frame, int row, int column, double value, int tag);
  // The row's display name, localized, as its slider's label.
  std::string rowLabel(int row, int column) const;

  void toggleCallout(PXActionBarItem& item, double height, std::shared_ptr<ui::View> (*make)(
                                                               PXShadowsHighlightsPanelViewController&));
  void valuesChanged();

  std::shared_ptr<PXSlider> simpleModeShadowsSlider_;
  std::shared_ptr<PXSlider> simpleModeHighlightsSlider_;
  // Levels 0 to 255 on the range slider; the rows' defaults from the
  // constructor on.
  double shadowsUpperBoundary_ = 0;
  double highlightsLowerBoundary_ = 0;
  std::array<std::array<double, 3>, 3> tonesSlidersValue_{};
  std::shared_ptr<PXItemPopups> popups_ = std::make_shared<PXItemPopups>();
};
