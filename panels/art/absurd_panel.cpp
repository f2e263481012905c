#include "panels/art/absurd_panel.h"

#include <algorithm>
#include <cmath>

#include "controls/slider.h"
#include "engine/filter_parameter.h"
#include "filters/effect/misc_effects.h"

namespace {

// A whole number of pixels from a recorded value, whatever the record held.
int32_t wholePixels(double value, bool nearest) {
  if (!std::isfinite(value)) return 0;
  value = std::clamp(value, -1.0e6, 1.0e6);
  return static_cast<int32_t>(nearest ? std::lround(value) : std::trunc(value));
}

}  // namespace

PXAbsurdPanelViewController::PXAbsurdPanelViewController()
    : PXStylisationPanelViewController("Absurd", std::make_shared<PXAbsurdFilter>(), 150, 60) {}

std::vector<PXStylisationPanelViewController::SliderRow> PXAbsurdPanelViewController::sliderRows() const {
  return {
      {"Absurd", 0, 1, 1, 100},
      {"Blur", 0, 20, 0, 20},
      {"Saturation", 0, 1, 0, 100},
  };
}

double PXAbsurdPanelViewController::fieldValue(int tag) const {
  switch (tag) {
    case 0: return sizeValue_;
    case 1: return blurValue_;
    case 2: return saturationValue_;
    default: return 0;
  }
}

void PXAbsurdPanelViewController::storeSliderValue(int tag, double value) {
  switch (tag) {
    case 0: sizeValue_ = value; break;
    case 1: blurValue_ = wholePixels(value, false); break;
    case 2: saturationValue_ = value; break;
    default: break;
  }
}

std::shared_ptr<PXFilterParameterValueContainer> PXAbsurdPanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  settings->setFloatValue_forParameter(static_cast<float>(sizeValue_ / kReferenceWidth),
                                       PXAbsurdFilter::kDilationStrengthToWidth);
  settings->setFloatValue_forParameter(static_cast<float>(blurValue_ / kReferenceWidth),
                                       PXAbsurdFilter::kBlurRadiusToWidth);
  settings->setFloatValue_forParameter(static_cast<float>(saturationValue_), PXAbsurdFilter::kSaturation);
  return settings;
}

void PXAbsurdPanelViewController::resetAction() {
  sizeValue_ = kSizeDefault;
  blurValue_ = kBlurDefault;
  saturationValue_ = kSaturationDefault;
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(fieldValue(static_cast<int>(i)));
  renderAfterReset();
}

void PXAbsurdPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  sizeValue_ = static_cast<double>(recorded.getFloatValueForParameter(PXAbsurdFilter::kDilationStrengthToWidth)) *
               kReferenceWidth;
  blurValue_ = wholePixels(
      static_cast<double>(recorded.getFloatValueForParameter(PXAbsurdFilter::kBlurRadiusToWidth)) * kReferenceWidth,
      true);
  saturationValue_ = recorded.getFloatValueForParameter(PXAbsurdFilter::kSaturation);
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(fieldValue(static_cast<int>(i)));
}
