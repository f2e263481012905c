/*
 * Builds the list of film looks once and turns a chosen entry into a filter: a numbered entry is
 * loaded from its resource file, the first entry becomes a plain filter object. The panel hands
 * the shared list to its base.
 */
#include "panels/look/analog_film_filter_panel.h"

#include <cstdio>

#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "platform/foundation/localized.h"

PXAnalogFilmFilterList::PXAnalogFilmFilterList() {
  entries_.push_back({"PXOriginalFilter", fnd::localizedString("Original")});
  for (int i = 1; i <= 18; ++i) {
    // Room for two digits and the terminator: i = 7 gives "07", both file stem and localization
    // key.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", i);
    entries_.push_back({std::string(digits) + std::string(PXFilterIOManager::kFileExtension), fnd::localizedString(digits)});
  }
}

std::shared_ptr<const PXAnalogFilmFilterList> PXAnalogFilmFilterList::shared() {
  static const auto list = std::make_shared<const PXAnalogFilmFilterList>();
  return list;
}

std::shared_ptr<PXFilter> PXAnalogFilmFilterList::makeFilter(const PXPresetChoice& choice) const {
  // Only the list's own entries: a recorded name never picks a file or a
  // class of its own.
  if (indexOfEntry(choice.entry) < 0) return nullptr;
  // The list holds one entry without this extension, so the last return needs no test.
  if (choice.entry.ends_with(PXFilterIOManager::kFileExtension)) return PXFilterIOManager::sharedSingleton().loadQTFFileFromResourceDir(choice.entry);
  return std::make_shared<PXOriginalFilter>();
}

PXAnalogFilmFilterPanelViewController::PXAnalogFilmFilterPanelViewController()
    : PXPresetListPanelViewController(PXAnalogFilmFilterList::shared()) {}
