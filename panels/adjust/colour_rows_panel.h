#pragma once
// PXColourRowsPanelViewController: the item-bar panels whose values are rows
// of four floats, one row per item, each item a coloured circle (selective
// colour: nine colour ranges; channel mixer: three output channels). A row
// is stored as a float array of 4 under its parameter name; a popup holds
// the row's four sliders.
//
// Main thread only.

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "panels/adjust/item_popup_panel.h"

namespace ui {
class Control;
}

class PXColourRowsPanelViewController : public PXItemPopupPanelViewController {
 public:
  static constexpr size_t kValuesPerRow = 4;
  static constexpr double kPopupHeight = 240;
  using Row = std::array<float, kValuesPerRow>;

  void loadView() override;
  // The popup toggle for the item's row (its tag).
  void colorAction(PXActionBarItem& item);
  // The four sliders of a row, at (0, 20) in the popup.
  std::shared_ptr<ui::View> createSlidersView(int row);
  // Slider tag 10 x row + value.
  void sliderUpAction(ui::Control& sender);
  // Writes every row into the filter's own container.
  void setFilterParameters(PXFilter& filter) const;
  // Copies the recorded rows; a row that is missing or shorter than 4
  // keeps its default.
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;

  const std::vector<Row>& parameters() const { return parameters_; }

 protected:
  struct RowStyle {
    std::string_view parameterName;
    uint8_t iconRed, iconGreen, iconBlue;
  };
  virtual const std::vector<RowStyle>& rowStyles() const = 0;
  // The row's defaults, from the element rows of its array's row.
  Row defaultRow(size_t row) const;
  // Item width as a fraction of the screen width.
  virtual int itemsAcross() const = 0;
  // The track of a value's slider; range, default and shown values come
  // from the element row of the filter's array row.
  virtual std::shared_ptr<gfx::Image> sliderTrack(int row, int value, double trackWidth) const = 0;

  // Call from the subclass's constructor: the defaults, the filter and its
  // container.
  void setUp(std::shared_ptr<PXFilter> filter);
  void setDefaultValue() override;
  std::shared_ptr<PXFilterParameterValueContainer> createFilterParameterValueContainer() const override;

  std::vector<Row> parameters_;
};
