/*
 * Edits a halftone screen through two sliders, size and rotation, and a two-segment switch that
 * selects the style string. The controls write to the fields, and settingsFromFields turns those
 * into a parameter container. The style is held as text instead of a segment index, so a recorded
 * style without a segment survives until the user picks one or resets. kSwitch links segment,
 * style and label.
 */
#include "panels/art/halftone_panel.h"

#include <cmath>
#include <utility>

#include "controls/slider.h"
#include "engine/filter_parameter.h"
#include "filters/art/halftone.h"
#include "platform/foundation/localized.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"

namespace {

// Segment, style written, size label.
struct HalftoneSwitchEntry {
  const char* item;
  std::string_view style;
  const char* sizeLabel;
};
// The row number is the segment index, and row 0 is the starting and reset style. The loops and
// the range check below use a literal 2, so another row means changing them too.
constexpr HalftoneSwitchEntry kSwitch[] = {
    {"Dot", "halftone_dot", "Dot Size"},
    {"Line", "halftone_line", "Line Size"},
};

}  // namespace

PXHalftonePanelViewController::PXHalftonePanelViewController()
    : PXStylisationPanelViewController("Halftone", std::make_shared<PXHalftoneFilter>(), 150),
      currentStyle_(kSwitch[0].style) {
  dotSizeValue_ = defaultSliderValue(PXHalftoneFilter::kDotSizeToWidth);
  rotationValue_ = defaultSliderValue(PXHalftoneFilter::kRotation);
}

std::vector<std::string_view> PXHalftonePanelViewController::sliderKeys() const {
  return {PXHalftoneFilter::kDotSizeToWidth, PXHalftoneFilter::kRotation};
}

double PXHalftonePanelViewController::fieldValue(int tag) const {
  return tag == 0 ? dotSizeValue_ : (tag == 1 ? rotationValue_ : 0);
}

void PXHalftonePanelViewController::storeSliderValue(int tag, double value) {
  if (tag == 0) {
    // 7.4 becomes 7 and 7.5 becomes 8.
    dotSizeValue_ = std::floor(value + 0.5);
  } else if (tag == 1) {
    rotationValue_ = value;
  }
}

void PXHalftonePanelViewController::loadExtraControls() {
  const double W = ui::mainScreen().size.width;
  segmentedCtrl_ = makeSwitch(gfx::makeRect(5, 100, W - 10, 40), {kSwitch[0].item, kSwitch[1].item}, 0);
  // shared_from_this() needs a panel already owned by a shared_ptr, so this step cannot move into
  // the constructor.
  segmentedCtrl_->addTarget(std::static_pointer_cast<PXHalftonePanelViewController>(shared_from_this()),
                            &PXHalftonePanelViewController::segmentedControlAction, ui::ControlEvent::ValueChanged);
  // The switch follows a style set before the view was built.
  for (int i = 0; i < 2; ++i) {
    if (currentStyle_ == kSwitch[i].style) showStyle(i);
  }
}

// Both guards let this run before the controls exist. The segment indexes kSwitch unchecked, so
// callers must pass 0 or 1.
void PXHalftonePanelViewController::showStyle(int segment) {
  if (segmentedCtrl_) segmentedCtrl_->setSelectedSegmentIndex(segment);
  if (!sliderLabels().empty()) sliderLabels()[0]->setText(fnd::localizedString(kSwitch[segment].sizeLabel));
}

void PXHalftonePanelViewController::segmentedControlAction(ui::Control& sender) {
  const int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
  if (index < 0 || index >= 2) return;
  currentStyle_ = kSwitch[index].style;
  showStyle(index);
  renderFields();
}

std::shared_ptr<PXFilterParameterValueContainer> PXHalftonePanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  for (const auto& [key, value] : {std::pair{PXHalftoneFilter::kDotSizeToWidth, dotSizeValue_},
                                    std::pair{PXHalftoneFilter::kRotation, rotationValue_}}) {
    settings->setFloatValue_forParameter(static_cast<float>(storedValue(key, value)), key);
  }
  settings->setStringValue_forParameter(currentStyle_, PXHalftoneFilter::kStyle);
  return settings;
}

void PXHalftonePanelViewController::resetAction() {
  dotSizeValue_ = defaultSliderValue(PXHalftoneFilter::kDotSizeToWidth);
  rotationValue_ = defaultSliderValue(PXHalftoneFilter::kRotation);
  currentStyle_ = kSwitch[0].style;
  moveSlidersToFields();
  showStyle(0);
  renderAfterReset();
}

void PXHalftonePanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  dotSizeValue_ = recordedSliderValue(*filter, PXHalftoneFilter::kDotSizeToWidth);
  rotationValue_ = recordedSliderValue(*filter, PXHalftoneFilter::kRotation);
  // A recorded fraction of 0.01 gives 6.4 here, and the field stays 6.4 until storeSliderValue
  // next rounds it.
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(fieldValue(static_cast<int>(i)));
  currentStyle_ = recorded.getStringValueForParameter(PXHalftoneFilter::kStyle).value_or("");
  for (int i = 0; i < 2; ++i) {
    // With a style outside the table no row matches, and the switch and label keep what they
    // showed.
    if (currentStyle_ == kSwitch[i].style) showStyle(i);
  }
}
