#pragma once
// PXHalftonePanelViewController ("halftone"): the screen's cell size (whole
// pixels of the 640-pixel reference width, written as a fraction of the
// width) and angle, and a Dot/Line switch that picks the screen and renames
// the size slider. A recorded style the switch does not offer (the cross
// screen) is kept and rendered as recorded.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "panels/shared/stylisation_panel.h"

class PXHalftonePanelViewController : public PXStylisationPanelViewController {
 public:
  PXHalftonePanelViewController();

  // Another segment: its style and size label, then one render.
  void segmentedControlAction(ui::Control& sender);
  void resetAction() override;
  // Size = "dotSizeToWidth" x 640 (not rounded), rotation, and the style
  // whatever it names; the switch and label follow a dot or line style only.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const override;

  double dotSizeValue() const { return dotSizeValue_; }
  const std::string& currentStyle() const { return currentStyle_; }
  const std::shared_ptr<ui::SegmentedControl>& segmentedControl() const { return segmentedCtrl_; }

 protected:
  std::vector<std::string_view> sliderKeys() const override;
  double fieldValue(int tag) const override;
  // The size is kept as a whole number, rounded half up; the slider stays
  // where it was let go.
  void storeSliderValue(int tag, double value) override;
  void loadExtraControls() override;

 private:
  void showStyle(int segment);

  // In slider units: pixels of the 640-pixel reference, degrees.
  double dotSizeValue_ = 0;
  double rotationValue_ = 0;
  std::string currentStyle_;
  std::shared_ptr<ui::SegmentedControl> segmentedCtrl_;
};
