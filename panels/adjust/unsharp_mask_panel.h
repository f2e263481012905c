#pragma once
// PXUnsharpMaskPanelViewController: the "unsharpMask" tool ("Sharp"). The
// simple mode has one amount slider; the advanced mode amount, radius and
// threshold in the panel itself. The radius is whole pixels of a
// 640-pixel-wide reference image, stored as a fraction of the width.
//
// Main thread only.

#include <memory>

#include "panels/adjust/two_mode_panel.h"

class PXSlider;
namespace ui {
class Control;
}

class PXUnsharpMaskPanelViewController : public PXTwoModePanelViewController {
 public:
  static constexpr double kPanelHeight = 150;
  static constexpr int kSimpleAmountTag = 100;

  PXUnsharpMaskPanelViewController();
  ~PXUnsharpMaskPanelViewController() override;

  void setDefaultValue();
  std::shared_ptr<PXFilterParameterValueContainer> createFilterParameterValueContainer() const;

  void loadView() override;
  void createSimpleModeUI();
  void sliderUpAction(ui::Control& sender);

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  bool confirmAction() override;
  void cancelAction() override;
  void resetAction() override;
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  double amountValue() const { return amountValue_; }
  double radiusValue() const { return radiusValue_; }
  double thresholdValue() const { return thresholdValue_; }
  const std::shared_ptr<PXSlider>& simpleAmountSlider() const { return simpleAmountSlider_; }
  const std::shared_ptr<PXSlider>& amountSlider() const { return amountSlider_; }
  const std::shared_ptr<PXSlider>& radiusSlider() const { return radiusSlider_; }
  const std::shared_ptr<PXSlider>& thresholdSlider() const { return thresholdSlider_; }

 protected:
  void createAdvanceModeUI() override;

 private:
  void valuesChanged();

  std::shared_ptr<PXSlider> simpleAmountSlider_;
  // In slider units (the radius in pixels of the 640-pixel reference); the
  // filter's rows' defaults until a slider moves.
  double amountValue_ = 0;
  double radiusValue_ = 0;
  double thresholdValue_ = 0;
  std::shared_ptr<PXSlider> amountSlider_;
  std::shared_ptr<PXSlider> radiusSlider_;
  std::shared_ptr<PXSlider> thresholdSlider_;
};
