#pragma once
// PXCartoonPanelViewController ("cartoon"): five sliders for the cartoon
// look, each shown 1 to 100.
//
// Main thread only.
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "panels/shared/stylisation_panel.h"


class PXCartoonPanelViewController : public PXStylisationPanelViewController {
 public:
  PXCartoonPanelViewController();

  void resetAction() override;
  // Reads the five values back as recorded (a missing one reads 0); no
  // render, no clamping.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const override;

 protected:
  std::vector<std::string_view> sliderKeys() const override;
  double fieldValue(int tag) const override;
  void storeSliderValue(int tag, double value) override;

 private:
  // Outline width, outline blackness, outline detail, quantization, detail.
  std::array<double, 5> values_;
};
