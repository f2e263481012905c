/*
 * Edits an ink drawing with four sliders, a colour row and a two-way switch. The colour and switch
 * handlers update an index and call renderFields; settingsFromFields maps the indexes to the
 * strings the filter takes, and setReEditFilterData maps recorded strings back. The indexes are
 * used there without a check, so whatever sets them must keep them inside their tables. Index i
 * links kHatchingKeys, values_ and slider tag i.
 */
#include "panels/art/hatching_panel.h"

#include <algorithm>

#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "filters/art/hatching.h"
#include "filters/art/woodcut.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"

namespace {

constexpr std::array<std::string_view, 4> kHatchingKeys = {PXHatchingFilter::kBrightness, PXHatchingFilter::kContrast,
                                                            PXHatchingFilter::kDetail, PXHatchingFilter::kRotation};

}  // namespace


const std::array<std::string_view, 8>& hatchingLookTextures() {
  // Static storage keeps the returned reference valid after the call. The order must match the
  // discs of inkColourRow: position 4 is the green table and the disc with RGB 144, 172, 77.
  static constexpr std::array<std::string_view, 8> names = {
      PXHatchingFilter::kOriginal,     "lut_hatching_purple_brown.tex", "lut_hatching_blue_black.tex",
      "lut_hatching_brown.tex",        "lut_hatching_green.tex",        "lut_hatching_green_black.tex",
      "lut_hatching_purple.tex",       "lut_hatching_gray.tex"};
  return names;
}


PXHatchingPanelViewController::PXHatchingPanelViewController()
    : PXStylisationPanelViewController("Ink Drawing", std::make_shared<PXHatchingFilter>(), 300) {
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kHatchingKeys[i]);
}

std::vector<std::string_view> PXHatchingPanelViewController::sliderKeys() const {
  return {kHatchingKeys.begin(), kHatchingKeys.end()};
}

// A tag outside 0 to 3 throws std::out_of_range, while storeSliderValue ignores one.
double PXHatchingPanelViewController::fieldValue(int tag) const { return values_.at(static_cast<size_t>(tag)); }

void PXHatchingPanelViewController::storeSliderValue(int tag, double value) {
  if (tag >= 0 && tag < static_cast<int>(values_.size())) values_[static_cast<size_t>(tag)] = value;
}

void PXHatchingPanelViewController::loadExtraControls() {
  const double W = ui::mainScreen().size.width;
  // The row starts from currentLookupTexIndex_, so a colour re-edited before the view was built is
  // kept.
  colorGroup_ = makeColorRow(gfx::makeRect(0, 200, W, 40), inkColourRow(), currentLookupTexIndex_);
  colorGroup_->setDelegate(std::static_pointer_cast<PXHatchingPanelViewController>(shared_from_this()));
  currentStyleIndex_ = 0;
  segmentedCtrl_ = makeSwitch(gfx::makeRect(5, 250, W - 10, 40), {"Line", "Dot"}, 0);
  segmentedCtrl_->addTarget(std::static_pointer_cast<PXHatchingPanelViewController>(shared_from_this()),
                            &PXHatchingPanelViewController::segmentedControlAction, ui::ControlEvent::ValueChanged);
}

void PXHatchingPanelViewController::group_changeChoosedItem(PXChoosableItemGroup&, int tag) {
  // settingsFromFields indexes the table with this value, so a tag outside 0 to 7 must stop here.
  if (tag < 0 || tag >= static_cast<int>(hatchingLookTextures().size())) return;
  currentLookupTexIndex_ = tag;
  renderFields();
}

void PXHatchingPanelViewController::segmentedControlAction(ui::Control& sender) {
  const int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
  if (index < 0 || index >= static_cast<int>(PXHatchingFilter::kStyles.size()) || index == currentStyleIndex_) return;
  currentStyleIndex_ = index;
  renderFields();
}

std::shared_ptr<PXFilterParameterValueContainer> PXHatchingPanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  for (size_t i = 0; i < values_.size(); ++i) {
    const std::string_view key = kHatchingKeys[i];
    // The stroke size is inverted on the way out: a slider at 8 is written as detail 14, and
    // re-editing gives 22 - 14 = 8 again.
    settings->setFloatValue_forParameter(static_cast<float>(storedValue(key, values_[i])), key);
  }
  settings->setStringValue_forParameter(PXHatchingFilter::kStyles[static_cast<size_t>(currentStyleIndex_)],
                                        PXHatchingFilter::kStyle);
  settings->setStringValue_forParameter(hatchingLookTextures()[static_cast<size_t>(currentLookupTexIndex_)],
                                        PXHatchingFilter::kLutTexFile);
  return settings;
}

void PXHatchingPanelViewController::resetAction() {
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kHatchingKeys[i]);
  currentLookupTexIndex_ = 0;
  // Set before the switch moves: if the switch reports that move, segmentedControlAction finds the
  // index unchanged and does not render again.
  currentStyleIndex_ = 0;
  if (colorGroup_) colorGroup_->chooseItemByTag(0);
  moveSlidersToFields();
  if (segmentedCtrl_) segmentedCtrl_->setSelectedSegmentIndex(0);
  renderAfterReset();
}

void PXHatchingPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = recordedSliderValue(*filter, kHatchingKeys[i]);
  // Indexes values_ by slider, so there must be no more than four sliders, which is what
  // sliderKeys asks for.
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(values_[i]);

  const std::string style = recorded.getStringValueForParameter(PXHatchingFilter::kStyle).value_or("");
  // A name that is not in the list gives -1, and the test then keeps the former choice.
  if (const int index = inkRowIndexOf(PXHatchingFilter::kStyles, style); index >= 0) currentStyleIndex_ = index;
  if (segmentedCtrl_) segmentedCtrl_->setSelectedSegmentIndex(currentStyleIndex_);

  const std::string table = recorded.getStringValueForParameter(PXHatchingFilter::kLutTexFile).value_or("");
  if (const int index = inkRowIndexOf(hatchingLookTextures(), table); index >= 0) currentLookupTexIndex_ = index;
  if (colorGroup_) colorGroup_->chooseItemByTag(currentLookupTexIndex_);
}
