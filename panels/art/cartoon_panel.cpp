/*
 * Keeps five cartoon settings in one array and passes them to and from a filter's parameter
 * container. The key table fixes the order: index i is the slider tag, the position in values_ and
 * the recorded parameter. The numbers are written and read without conversion, so a slider at 40
 * is recorded as 40.
 */
#include "panels/art/cartoon_panel.h"

#include <algorithm>
#include <utility>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/art/cartoon.h"
#include "filters/art/pop_art.h"
#include "platform/foundation/localized.h"
#include "platform/ui/screen.h"

namespace {

constexpr std::array<std::string_view, 5> kCartoonParameters = {
    PXCartoonFilter::kOutlineWidth, PXCartoonFilter::kOutlineBlackness, PXCartoonFilter::kOutlineDetail,
    PXCartoonFilter::kBackgroundQuantization, PXCartoonFilter::kBackgroundDetail};

}  // namespace

PXCartoonPanelViewController::PXCartoonPanelViewController()
    : PXStylisationPanelViewController("Toon", std::make_shared<PXCartoonFilter>(), 250) {
  // values_ has no initializer in its declaration, so this loop must fill each entry before
  // anything reads it.
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kCartoonParameters[i]);
}

std::vector<std::string_view> PXCartoonPanelViewController::sliderKeys() const {
  return {kCartoonParameters.begin(), kCartoonParameters.end()};
}

// at() throws std::out_of_range for a tag outside 0 to 4; a negative tag turns into a huge index
// and throws too.
double PXCartoonPanelViewController::fieldValue(int tag) const { return values_.at(static_cast<size_t>(tag)); }

void PXCartoonPanelViewController::storeSliderValue(int tag, double value) {
  if (tag >= 0 && tag < static_cast<int>(values_.size())) values_[static_cast<size_t>(tag)] = value;
}

std::shared_ptr<PXFilterParameterValueContainer> PXCartoonPanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  for (size_t i = 0; i < values_.size(); ++i) {
    settings->setFloatValue_forParameter(static_cast<float>(values_[i]), kCartoonParameters[i]);
  }
  return settings;
}

void PXCartoonPanelViewController::resetAction() {
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kCartoonParameters[i]);
  moveSlidersToFields();
  renderAfterReset();
}

void PXCartoonPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  for (size_t i = 0; i < values_.size(); ++i) {
    values_[i] = recorded.getFloatValueForParameter(kCartoonParameters[i]);
    // The bound is tested here, not in the loop, so that the five fields are filled even when
    // fewer sliders exist.
    if (i < sliders().size()) sliders()[i]->setValue(values_[i]);
  }
}
