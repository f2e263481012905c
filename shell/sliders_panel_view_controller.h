#pragma once
// PXSlidersPanelViewController: the tool panel of every filter without a
// panel class of its own. It makes the filter by name ("PX<Name>Filter") and
// shows one labelled slider per float parameter of the filter's registry,
// 50 points a row, standing on the bottom band; moving a slider renders
// through the panel base's render protocol.
//
// Each slider keeps the registry item it was made for, so a registry item of
// another type (which gets an empty row) never shifts which parameter a
// slider writes.
//
// Main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/panel_view_controller.h"

class PXFloatFilterParameterRegistryItem;
class PXSlider;
namespace ui {
class Control;
}

class PXSlidersPanelViewController : public PXPanelViewController {
  struct Key {
    explicit Key() = default;
  };

 public:
  static constexpr double kRowHeight = 50;
  static constexpr double kLabelWidth = 60;
  static constexpr double kSliderHeight = 40;

  // nullptr (one log line) when no filter class exists for the name.
  static std::shared_ptr<PXSlidersPanelViewController> initWithFilterInternalName(std::string_view internalName);
  PXSlidersPanelViewController(Key, std::string internalName, std::shared_ptr<PXFilter> filter);
  ~PXSlidersPanelViewController() override;

  // The registered filter class "PX<Name>Filter", made plainly; nullptr when
  // there is none.
  static std::shared_ptr<PXFilter> createFilterFromInternalName(std::string_view internalName);
  // Every float registry item's default under its name, as a 32-bit float.
  std::shared_ptr<PXFilterParameterValueContainer> createDefaultFilterParameterValueContainer() const;

  void loadView() override;
  void createUIForFloatParameter_index_yOffset(const std::shared_ptr<PXFloatFilterParameterRegistryItem>& item,
                                               size_t index, double yOffset);
  // Reset, compare, show/hide.
  void loadPanelGadget() override;

  void viewWillAppear(bool animated) override;
  // The first render.
  void viewDidAppear(bool animated) override;

  // On every move of a slider and when it is let go: the value goes into
  // the settings and a render is queued.
  void sliderMovedOrReleasedAction(ui::Control& sender);
  bool confirmAction() override;
  void cancelAction() override;
  void resetAction() override;
  // Takes the recorded step's values into the sliders and the settings: a
  // missing or non-finite value gives the item's default, and every value is
  // held to the item's range. No render starts here.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  const std::string& filterInternalName() const { return filterInternalName_; }
  const std::vector<std::shared_ptr<PXSlider>>& sliderArray() const { return sliderArray_; }
  // The registry item each slider belongs to, beside sliderArray().
  const std::vector<std::shared_ptr<PXFloatFilterParameterRegistryItem>>& sliderItems() const {
    return sliderItems_;
  }

 private:
  std::string filterInternalName_;
  std::vector<std::shared_ptr<PXSlider>> sliderArray_;
  std::vector<std::shared_ptr<PXFloatFilterParameterRegistryItem>> sliderItems_;
};
