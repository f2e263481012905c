#pragma once
// PXStylisationPanelViewController: what the art panels (toon, ink drawing,
// woodcut, pop art, halftone, absurd) share.
//
// Each setting of the tool is a field of the panel. A render or a confirm
// takes the fields as they stand at that moment and writes them into the
// step's settings (settingsFromFields), so the panel is the only source of
// the step's values and of their defaults. The panel renders once 250 ms
// after it appeared, once per completed slider drag (never while the thumb
// moves) and once per other change of its controls, under the busy
// indicator, through the panel base's render protocol: one render in
// flight, later changes owed as one more render with the fields of that
// moment, the result of a render landing after confirm or cancel dropped.
// Confirm records a step only once the preview shows its settings: before
// the first result it waits for it.
//
// Rows: row i is the labelled slider row of controls/parameter_slider.h at
// y = 50 i with the panel's label width; the panel stands on the 60-point
// bottom band.
//
// Main thread only. Subclasses are made with std::make_shared.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/choosable_item_group.h"
#include "platform/graphics/color.h"
#include "platform/graphics/image.h"
#include "shell/panel_view_controller.h"

class PXSlider;
namespace ui {
class Control;
class Label;
class SegmentedControl;
}  // namespace ui

class PXStylisationPanelViewController : public PXPanelViewController {
 public:
  static constexpr double kFirstRenderDelay = 0.25;
  static constexpr double kRowHeight = 50;
  static constexpr double kSliderHeight = 40;
  static constexpr double kBottomBandHeight = 60;

  ~PXStylisationPanelViewController() override;

  void loadView() override;
  // Reset, compare, show/hide.
  void loadPanelGadget() override;
  void viewWillAppear(bool animated) override;
  // Schedules the first render 250 ms later.
  void viewDidAppear(bool animated) override;

  // Target of every slider for the end of a drag: the slider's value goes
  // into the field of its tag (storeSliderValue), then one render.
  void sliderUpAction(ui::Control& sender);
  // One render with the fields as they stand now.
  void renderFields();

  bool confirmAction() override;
  void cancelAction() override;

  // The settings a render or a confirm writes, from the fields.
  virtual std::shared_ptr<PXFilterParameterValueContainer> settingsFromFields() const = 0;

  const std::vector<std::shared_ptr<PXSlider>>& sliders() const { return sliders_; }
  const std::vector<std::shared_ptr<ui::Label>>& sliderLabels() const { return sliderLabels_; }
  double panelHeight() const { return panelHeight_; }
  // How many renders this panel has queued (what the busy indicator showed
  // for), for the tests of the render rules.
  int renderCount() const { return renderCount_; }

 protected:
  // `displayName`: the string-table key of the name label; `filter`: the
  // working filter, whose clone the confirm records.
  PXStylisationPanelViewController(std::string displayName, std::shared_ptr<PXFilter> filter, double panelHeight,
                                   double labelWidth = 100);

  // The keys of the filter's rows the panel has sliders for, top down; the
  // tag of a row's slider is its index. Label, ranges and shown values come
  // from the filter's row (makeSlider); the fields hold slider units.
  virtual std::vector<std::string_view> sliderKeys() const = 0;
  // A row's default in slider units, and a slider value as stored (the
  // row's stated mapping).
  double defaultSliderValue(std::string_view key) const;
  double storedValue(std::string_view key, double sliderValue) const;
  // A recorded value in slider units (held to the row's bounds).
  double recordedSliderValue(const PXFilter& recorded, std::string_view key) const;
  // The field a row's slider shows.
  virtual double fieldValue(int tag) const = 0;
  // A drag of that row's slider ended at `value`.
  virtual void storeSliderValue(int tag, double value) = 0;
  // Controls below the slider rows (colour row, switch, style bar).
  virtual void loadExtraControls() {}
  // Whether the panel shows the preview result when it is about to appear.
  virtual bool showsPreviewResultOnAppear() const { return true; }

  // Every slider to its field (animated form: no animation).
  void moveSlidersToFields();
  // The working image dropped, then one render: the end of every reset.
  void renderAfterReset();

  // A colour row of the ink panels: one row of colour discs, single choice,
  // chosen one ringed in the accent colour.
  std::shared_ptr<PXChoosableItemGroup> makeColorRow(const gfx::Rect& frame,
                                                     const std::vector<gfx::Color>& colors, int chosenTag);
  // A two-item switch as the ink drawing and halftone panels have it.
  std::shared_ptr<ui::SegmentedControl> makeSwitch(const gfx::Rect& frame, const std::vector<std::string>& items,
                                                   int selected);

  void processFilter() override;

 private:

  std::string displayName_;
  double panelHeight_;
  double labelWidth_;
  std::vector<std::shared_ptr<PXSlider>> sliders_;
  std::vector<std::shared_ptr<ui::Label>> sliderLabels_;
  int renderCount_ = 0;
};
