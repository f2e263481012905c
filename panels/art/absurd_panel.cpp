/*
 * Holds three slider values, dilation size, blur and saturation, and translates them between
 * slider units and the settings of an absurd filter. The tags 0, 1 and 2 mean the same field in
 * sliderKeys, fieldValue and storeSliderValue, so those orders must change together. Values enter
 * from the defaults, a slider or a recorded filter, and leave through settingsFromFields.
 */
#include "panels/art/absurd_panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/slider.h"
#include "engine/filter_parameter.h"
#include "filters/effect/absurd.h"

namespace {

// A whole number of pixels from a recorded value, whatever the record held.
int32_t wholePixels(double value, bool nearest) {
  // NaN and the infinities become 0, and the clamp keeps the rest far inside int32_t, since
  // converting an out-of-range double is undefined.
  if (!std::isfinite(value)) return 0;
  value = std::clamp(value, -1.0e6, 1.0e6);
  return static_cast<int32_t>(nearest ? std::lround(value) : std::trunc(value));
}

}  // namespace

PXAbsurdPanelViewController::PXAbsurdPanelViewController()
    : PXStylisationPanelViewController("Absurd", std::make_shared<PXAbsurdFilter>(), 150, 60) {
  setDefaults();
}

void PXAbsurdPanelViewController::setDefaults() {
  sizeValue_ = defaultSliderValue(PXAbsurdFilter::kDilationStrengthToWidth);
  blurValue_ = wholePixels(defaultSliderValue(PXAbsurdFilter::kBlurRadiusToWidth), true);
  saturationValue_ = defaultSliderValue(PXAbsurdFilter::kSaturation);
}

std::vector<std::string_view> PXAbsurdPanelViewController::sliderKeys() const {
  return {PXAbsurdFilter::kDilationStrengthToWidth, PXAbsurdFilter::kBlurRadiusToWidth, PXAbsurdFilter::kSaturation};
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
    // A slider at 4.9 gives 4 here, where a recorded 4.9 would give 5.
    case 1: blurValue_ = wholePixels(value, false); break;
    case 2: saturationValue_ = value; break;
    default: break;
  }
}

std::shared_ptr<PXFilterParameterValueContainer> PXAbsurdPanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  // double(blurValue_) gives the three pairs one type, which the braced list needs.
  for (const auto& [key, value] : {std::pair{PXAbsurdFilter::kDilationStrengthToWidth, sizeValue_},
                                    std::pair{PXAbsurdFilter::kBlurRadiusToWidth, double(blurValue_)},
                                    std::pair{PXAbsurdFilter::kSaturation, saturationValue_}}) {
    settings->setFloatValue_forParameter(static_cast<float>(storedValue(key, value)), key);
  }
  return settings;
}

void PXAbsurdPanelViewController::resetAction() {
  setDefaults();
  // The fields are reset first because the sliders take their positions from them.
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(fieldValue(static_cast<int>(i)));
  renderAfterReset();
}

void PXAbsurdPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  sizeValue_ = recordedSliderValue(*filter, PXAbsurdFilter::kDilationStrengthToWidth);
  // Rounds to nearest because the recorded fraction went through float: a 3 that comes back as
  // 2.9999 stays 3, where truncation would lose a pixel.
  blurValue_ = wholePixels(recordedSliderValue(*filter, PXAbsurdFilter::kBlurRadiusToWidth), true);
  saturationValue_ = recordedSliderValue(*filter, PXAbsurdFilter::kSaturation);
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(fieldValue(static_cast<int>(i)));
}
