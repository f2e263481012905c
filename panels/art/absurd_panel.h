#pragma once
// PXAbsurdPanelViewController ("absurd"): reached only by re-editing an
// absurd step (they come from DIY filter files); three sliders, the blur
// kept in whole pixels of the 640-pixel reference width.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "panels/shared/stylisation_panel.h"

class PXAbsurdPanelViewController : public PXStylisationPanelViewController {
 public:
  PXAbsurdPanelViewController();

  void resetAction() override;
  // Size = "dilationStrengthToWidth" x 640, blur = the whole number nearest
  // "blurRadiusToWidth" x 640, saturation as recorded; no render.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const override;

  int32_t blurValue() const { return blurValue_; }

 protected:
  std::vector<std::string_view> sliderKeys() const override;
  double fieldValue(int tag) const override;
  // The blur is truncated toward zero.
  void storeSliderValue(int tag, double value) override;
  // The preview keeps its image until the first render.
  bool showsPreviewResultOnAppear() const override { return false; }

 private:
  void setDefaults();

  // In slider units: pixels of the 640-pixel reference, and the saturation.
  double sizeValue_ = 0;
  int32_t blurValue_ = 0;
  double saturationValue_ = 0;
};
