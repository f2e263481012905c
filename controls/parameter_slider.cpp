/*
 * Turns a filter's parameter rows into configured sliders and lays out the label and slider of a
 * panel row. The lookups by key check the row and log a failure, then share one builder, so
 * sliders for whole parameters and for array elements are set up alike.
 */
#include "controls/parameter_slider.h"

#include <cmath>

#include "controls/control_style.h"
#include "controls/slider.h"
#include "engine/filter.h"
#include "platform/foundation/log.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"

namespace {

// False for an absent row as well, so callers may dereference the row once this passes.
bool isNumber(const std::optional<PXParameterRow>& row) {
  return row && (row->type == PXFilterParameterValueTypeFloat || row->type == PXFilterParameterValueTypeInt);
}

// Dereferences the row unchecked: callers must pass one that is present.
std::shared_ptr<PXSlider> sliderOfRow(const std::optional<PXParameterRow>& row, const gfx::Rect& frame) {
  auto slider = PXSlider::initWithFrame(frame);
  slider->setMinimumValue(row->sliderMinimum());
  slider->setMaximumValue(row->sliderMaximum());
  slider->setDisplayAsFloat(row->shownForm == PXShownForm::Decimal);
  slider->setDisplayMinimumValue(row->minDisplayValue);
  slider->setDisplayMaximumValue(row->maxDisplayValue);
  // Defaults are kept in stored units and must be converted to the slider's scale before use.
  const double defaultValue = row->sliderFromStored(row->defaultValue);
  slider->setValue(defaultValue);
  slider->setDefaultValue(defaultValue);
  return slider;
}

}  // namespace

std::shared_ptr<PXSlider> makeSlider(const PXFilter& filter, std::string_view key, const gfx::Rect& frame) {
  const std::optional<PXParameterRow> row = filter.parameterRow(key);
  if (!isNumber(row)) {
    // A string_view need not end in a null character, hence the copy for %s.
    fnd::logf("makeSlider: %s declares no number [%s]", filter.className(), std::string(key).c_str());
    return nullptr;
  }
  return sliderOfRow(row, frame);
}

std::shared_ptr<PXSlider> makeSlider(const PXParameterRow& row, const gfx::Rect& frame) {
  return sliderOfRow(row, frame);
}

std::optional<PXParameterRow> elementRow(const PXFilter& filter, std::string_view key, size_t index) {
  const std::optional<PXParameterRow> row = filter.parameterRow(key);
  // For an array row maxValue serves as the element count: with 3, index 2 is accepted and 3 gives
  // nothing.
  if (!row || row->type != PXFilterParameterValueTypeFloat32CArray || !row->elementRows ||
      index >= static_cast<size_t>(row->maxValue)) {
    return std::nullopt;
  }
  return row->elementRows[index];
}

std::shared_ptr<PXSlider> makeElementSlider(const PXFilter& filter, std::string_view key, size_t index,
                                            const gfx::Rect& frame) {
  const std::optional<PXParameterRow> row = elementRow(filter, key, index);
  if (!row) {
    fnd::logf("makeElementSlider: %s declares no slider for [%s] %zu", filter.className(), std::string(key).c_str(),
              index);
    return nullptr;
  }
  return sliderOfRow(row, frame);
}

double defaultSliderValue(const PXFilter& filter, std::string_view key) {
  const std::optional<PXParameterRow> row = filter.parameterRow(key);
  if (!isNumber(row)) {
    fnd::logf("defaultSliderValue: %s declares no number [%s]", filter.className(), std::string(key).c_str());
    // Callers cannot tell this 0 from a real default of 0 except by the log.
    return 0;
  }
  return row->sliderFromStored(row->defaultValue);
}

// The result stays in stored units. With limits 0 to 1 and default 0.5, a record of 1.7 gives 1,
// while a missing, NaN or infinite one gives 0.5.
double sliderValueFromRecord(const PXParameterRow& row, std::optional<double> recorded) {
  double v = recorded.value_or(row.defaultValue);
  if (!std::isfinite(v)) v = row.defaultValue;
  if (v > row.maxValue) return row.maxValue;
  if (v < row.minValue) return row.minValue;
  return v;
}

gfx::Rect PXSliderRowLayout::sliderFrame() const {
  const double width = ui::mainScreen().size.width;
  // A label width of 80 on a 320 wide screen gives x = 85 and width 225, leaving 10 at the right
  // edge.
  return gfx::makeRect(labelWidth + 5, y, width - labelWidth - 15, kSliderHeight);
}

gfx::Rect PXSliderRowLayout::labelRoom() const {
  constexpr double kLabelGap = 2;
  // Ends the label 2 points before the slider: with labelX 10 and labelWidth 80 it is 73 wide and
  // stops at 83.
  return gfx::makeRect(labelX, y + 10, labelWidth + 5 - kLabelGap - labelX, 20);
}

std::shared_ptr<ui::Label> addSliderRowLabel(ui::View& view, const PXSliderRowLayout& layout, const std::string& text) {
  auto label = controls::makePhotoLabel(layout.labelRoom(), text);
  view.addSubview(label);
  return label;
}
