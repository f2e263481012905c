#pragma once
// The Color tool: 23 colour looks (look-up tables of the bundle and a few
// preset classes) over the photo, with a blend slider.

#include <memory>
#include <string>
#include <string_view>

#include "panels/look/preset_list_panel.h"

// Entry strings beginning "lut_" are bundle tables run by a lookup filter;
// the others are filter class names.
class PXColorFilterList : public PXPresetList {
 public:
  PXColorFilterList();
  std::string_view internalName() const override { return "colorFilter"; }
  static std::shared_ptr<const PXColorFilterList> shared();

 protected:
  std::shared_ptr<PXFilter> makeFilter(const PXPresetChoice& choice) const override;
  void writeLookSettings(const PXPresetChoice& choice, PXFilterParameterValueContainer& settings) const override;
};

class PXColorFilterPanelViewController : public PXPresetListPanelViewController {
 public:
  PXColorFilterPanelViewController();

 protected:
  // A table recorded under its ".lut" name is the ".tex" entry of the same name.
  std::string entryForRecordedEntry(std::string recorded) const override;
};
