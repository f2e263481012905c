#pragma once
// The Analog Film tool: "Original" and the eighteen film chains of the
// bundle ("01.qtf" ... "18.qtf"), each run as one DIY filter blended over
// the photo. A chain is read from the bundle on every use (thumbnails,
// render, confirm, shuffle); nothing is cached.

#include <memory>
#include <string_view>

#include "panels/look/preset_list_panel.h"

class PXAnalogFilmFilterList : public PXPresetList {
 public:
  PXAnalogFilmFilterList();
  std::string_view internalName() const override { return "analogFilmFilter"; }
  static std::shared_ptr<const PXAnalogFilmFilterList> shared();

 protected:
  std::shared_ptr<PXFilter> makeFilter(const PXPresetChoice& choice) const override;
};

class PXAnalogFilmFilterPanelViewController : public PXPresetListPanelViewController {
 public:
  PXAnalogFilmFilterPanelViewController();
};
