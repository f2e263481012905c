#pragma once
// PXLensBlurPanelViewController: the lens blur over the whole photo, with an
// aperture and a brightness slider. No menu item or recorded step leads to
// it; it is made by its class name alone. The brightness is recorded with
// the step, though the lens blur itself reads only the aperture.
//
// Main thread only.

#include <memory>

#include "shell/panel_view_controller.h"

class PXSlider;
namespace ui {
class Control;
}

class PXLensBlurPanelViewController : public PXPanelViewController {
 public:
  static constexpr double kPanelHeight = 100;
  // The first render waits this long after the panel appears.
  static constexpr double kFirstRenderDelay = 0.25;
  enum : int { kSizeTag = 0, kBrightnessTag = 1 };

  PXLensBlurPanelViewController();
  ~PXLensBlurPanelViewController() override;

  void loadView() override;
  void loadPanelGadget() override;
  void resetAction() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void sliderUpAction(ui::Control& sender);
  bool confirmAction() override;
  void cancelAction() override;

  // "sampleRadiusFactor" and "brightness" from the fields.
  std::shared_ptr<PXFilterParameterValueContainer> createFilterParameterValueContainer() const;

  double sizeValue() const { return sizeValue_; }
  double brightnessValue() const { return brightnessValue_; }
  const std::shared_ptr<PXSlider>& sizeSlider() const { return sizeSlider_; }
  const std::shared_ptr<PXSlider>& brightnessSlider() const { return brightnessSlider_; }

 private:
  void settingsChanged();

  // The defaults of the filter's rows until a slider moves.
  double sizeValue_ = 0;
  double brightnessValue_ = 0;
  std::shared_ptr<PXSlider> sizeSlider_;
  std::shared_ptr<PXSlider> brightnessSlider_;
};
