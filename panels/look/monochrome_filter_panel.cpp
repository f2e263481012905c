/*
 * Lists the single-colour looks as filter class names and makes the chosen one through the class
 * registry. Unlike a panel that renders on reset, this one builds the plain step directly and
 * shows the existing preview result. confirmsWithoutRender recognises that state, so it depends on
 * what resetAction leaves in image_, filter_ and the chosen entry.
 */
#include "panels/look/monochrome_filter_panel.h"

#include <cstdlib>

#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"

PXMonochromeFilterList::PXMonochromeFilterList() {
  entries_.push_back({"PXOriginalFilter", fnd::localizedString("Original")});
  entries_.push_back({"PXLightSilverFilter", fnd::localizedString("Light Silver")});
  entries_.push_back({"PXSilver1Filter", fnd::localizedString("Silver")});
  entries_.push_back({"PXSilverFilter", fnd::localizedString("Vintage Silver")});
  for (int i = 1; i <= 8; ++i) {
    // The number goes into both strings: i = 3 gives class "PXSepia3Filter" under the key
    // "Sepia3".
    entries_.push_back({"PXSepia" + std::to_string(i) + "Filter", fnd::localizedString("Sepia" + std::to_string(i))});
  }
  for (int i = 1; i <= 6; ++i) {
    entries_.push_back({"PXBW" + std::to_string(i) + "Filter", fnd::localizedString("BW" + std::to_string(i))});
  }
}

std::shared_ptr<const PXMonochromeFilterList> PXMonochromeFilterList::shared() {
  static const auto list = std::make_shared<const PXMonochromeFilterList>();
  return list;
}

std::shared_ptr<PXFilter> PXMonochromeFilterList::makeFilter(const PXPresetChoice& choice) const {
  // Names outside the list are turned away before the registry is asked, even if a class is
  // registered under them.
  if (indexOfEntry(choice.entry) < 0) return nullptr;
  return fnd::ClassRegistry<PXFilter>::shared().make(choice.entry);
}

PXPresetChoice PXMonochromeFilterList::drawShuffleChoice() const {
  const int32_t n = static_cast<int32_t>(entries_.size());
  if (n == 0) return {};
  // One draw for the entry and one for its blend, which runs from 0 (not
  // from a half) to full.
  const PXPresetEntry& drawn = entries_[static_cast<size_t>(randomIntInRange(0, n - 1))];
  // The division is done in double: a draw of 1073741823 gives a blend of about 0.5.
  const float blend = static_cast<float>(static_cast<double>(std::rand()) / 2147483647.0);
  return {drawn.entry, drawn.displayName, blend, 0};
}

PXMonochromeFilterPanelViewController::PXMonochromeFilterPanelViewController()
    : PXPresetListPanelViewController(PXMonochromeFilterList::shared()) {}

void PXMonochromeFilterPanelViewController::resetAction() {
  chooseEntry(0, list_->entries()[0].displayName);
  if (blendFactorSlider_) blendFactorSlider_->setValue(defaultBlend());
  image_ = nullptr;
  // A render still under way belongs to the look before the reset and must not arrive over it.
  discardPendingRender();
  // Built after the entry and slider are set, because currentChoice() describes the panel as it
  // stands now.
  filter_ = list_->makeStep(currentChoice());
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  updateConfirmButtonState();
}

// A rendered image, another entry or a missing step each rule this out. The name stored in the
// step is compared too, so a step left from another look does not pass as the plain one.
bool PXMonochromeFilterPanelViewController::confirmsWithoutRender() const {
  // After a reset nothing is rendered: the preview result is the look.
  return !image_ && currentFilterClassName_ == originalEntry() && filter_ &&
         filter_->parameterValueContainer()->getStringValueForParameter(PXPresetCurrentFilterClassName) ==
             std::string(originalEntry());
}
