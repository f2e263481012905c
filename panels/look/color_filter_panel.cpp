/*
 * Pairs each colour look with a filter and its settings. An entry is either a table file, which
 * runs a common lookup filter class with the file name as a setting, or a class name made through
 * the registry. makeFilter picks the class and writeLookSettings supplies the table name, so both
 * must sort entries by the same test.
 */
#include "panels/look/color_filter_panel.h"

#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "filters/lut/lookup.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"

namespace {

constexpr std::string_view kLutPrefix = "lut_";

// An entry shorter than the prefix is fine: substr stops at its end and the comparison is false.
bool isTableEntry(std::string_view entry) { return entry.substr(0, kLutPrefix.size()) == kLutPrefix; }

}  // namespace

PXColorFilterList::PXColorFilterList() {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"PXOriginalFilter", "Original"},  {"lut_enhance.tex", "Brilliant"},   {"PXHDRFilter", "HDR"},
      {"lut_70s.tex", "70s"},            {"lut_instant.tex", "Instant"},     {"lut_japan1.tex", "Japan1"},
      {"lut_japan3.tex", "Japan2"},      {"lut_landscape.tex", "Landscape"}, {"lut_mood.tex", "Temple Street"},
      {"lut_moodgreen.tex", "Love Mood"}, {"lut_redscale.tex", "Redscale"},  {"lut_warm.tex", "Warm"},
      {"lut_softwarm1.tex", "Soft"},     {"lut_new.tex", "Sahara"},          {"lut_new1.tex", "Alaska"},
      {"lut_purple.tex", "Lavender"},    {"lut_xproc1.tex", "XProc I"},      {"lut_xproc2.tex", "XProc II"},
      {"lut_silver.tex", "XProc III"},   {"lut_green.tex", "Shade"},         {"lut_lemon.tex", "Lemon"},
      {"PXDawnFilter", "Dawn"},          {"PXCafeFilter", "Cafe"},
  };
  for (const auto& [entry, name] : kTable) entries_.push_back({std::string(entry), fnd::localizedString(name)});
}

std::shared_ptr<const PXColorFilterList> PXColorFilterList::shared() {
  static const auto list = std::make_shared<const PXColorFilterList>();
  return list;
}

std::shared_ptr<PXFilter> PXColorFilterList::makeFilter(const PXPresetChoice& choice) const {
  // The table is not chosen here: "lut_warm.tex" and "lut_lemon.tex" give the same filter until
  // writeLookSettings names the file.
  if (isTableEntry(choice.entry)) return std::make_shared<PXLookupFilter>();
  return fnd::ClassRegistry<PXFilter>::shared().make(choice.entry);
}

void PXColorFilterList::writeLookSettings(const PXPresetChoice& choice,
                                          PXFilterParameterValueContainer& settings) const {
  if (isTableEntry(choice.entry)) {
    settings.setStringValue_forParameter(choice.entry, "lutFilename");
  } else {
    // Takes out a table name that the container may still hold from a lookup entry.
    settings.removeParameter("lutFilename");
  }
}

PXColorFilterPanelViewController::PXColorFilterPanelViewController()
    : PXPresetListPanelViewController(PXColorFilterList::shared()) {}

std::string PXColorFilterPanelViewController::entryForRecordedEntry(std::string recorded) const {
  constexpr std::string_view kLut = ".lut";
  // "lut_warm.lut" becomes "lut_warm.tex"; a bare ".lut" or a class name comes back unchanged.
  if (recorded.size() > kLut.size() && recorded.ends_with(kLut)) {
    recorded.replace(recorded.size() - kLut.size(), kLut.size(), ".tex");
  }
  return recorded;
}
