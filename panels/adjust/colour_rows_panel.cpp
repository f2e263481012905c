/*
 * Drives a panel of colour rows, each a bar item that opens a popup of sliders for one array
 * parameter. The derived class names the rows and draws the tracks; parameters_ holds the numbers,
 * one entry per row in the order of rowStyles(). Slider moves write into parameters_, from which
 * the container for the filter is built. setUp must run before the rest, since it sets the filter
 * and sizes parameters_.
 */
#include "panels/adjust/colour_rows_panel.h"

#include "controls/action_bar.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "platform/ui/screen.h"

// Meant for the derived constructor, as it calls the virtual rowStyles(). The defaults need
// filter_ in place, and the container needs the defaults, hence the order.
void PXColourRowsPanelViewController::setUp(std::shared_ptr<PXFilter> filter) {
  filter_ = std::move(filter);
  setDefaultValue();
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

// A row past the end gives all zeros, and so does each element for which the filter has no
// parameter row.
PXColourRowsPanelViewController::Row PXColourRowsPanelViewController::defaultRow(size_t row) const {
  Row values{};
  const auto& styles = rowStyles();
  if (row >= styles.size()) return values;
  for (size_t i = 0; i < kValuesPerRow; ++i) {
    const std::optional<PXParameterRow> element = elementRow(*filter_, styles[row].parameterName, i);
    values[i] = element ? static_cast<float>(element->defaultValue) : 0;
  }
  return values;
}

void PXColourRowsPanelViewController::setDefaultValue() {
  const size_t rows = rowStyles().size();
  parameters_.resize(rows);
  for (size_t row = 0; row < rows; ++row) parameters_[row] = defaultRow(row);
}

std::shared_ptr<PXFilterParameterValueContainer> PXColourRowsPanelViewController::createFilterParameterValueContainer()
    const {
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  const auto& styles = rowStyles();
  // Bounded by both sizes, so a call before parameters_ has been filled gives an empty container
  // and does not read past its end.
  for (size_t row = 0; row < styles.size() && row < parameters_.size(); ++row) {
    container->setFloat32CArrayValue_count_forParameter(parameters_[row].data(), kValuesPerRow,
                                                        styles[row].parameterName);
  }
  return container;
}

void PXColourRowsPanelViewController::setFilterParameters(PXFilter& filter) const {
  // The container was made for this call alone, so its contents can be moved out. They are merged
  // into the one the filter already has, which is not replaced.
  filter.parameterValueContainer()->mergeFrom(std::move(*createFilterParameterValueContainer()));
}

void PXColourRowsPanelViewController::loadView() {
  const double W = ui::mainScreen().size.width;
  // Whole item widths: a screen of 320 with three across gives 106, not 106.67.
  makeActionBar({static_cast<double>(static_cast<int>(W / itemsAcross())), 60});
  auto self = std::static_pointer_cast<PXColourRowsPanelViewController>(shared_from_this());
  const auto& styles = rowStyles();
  for (size_t row = 0; row < styles.size(); ++row) {
    // No name to look an icon up by: the item shows its circle.
    auto item = actionBar_->addDynamicChooseListItemInternalName_displayName_action_target(
        "", "", &PXColourRowsPanelViewController::colorAction, self);
    item->setImage(createColorIcon(styles[row].iconRed, styles[row].iconGreen, styles[row].iconBlue));
    item->setNeedsDisplay();
    // The tag is the only link from the item back to its row; colorAction reads it as an index
    // into parameters_.
    item->setTag(static_cast<int>(row));
  }
}

void PXColourRowsPanelViewController::colorAction(PXActionBarItem& item) {
  const int row = item.tag();
  if (row < 0 || static_cast<size_t>(row) >= parameters_.size()) return;
  popups_->toggleFor(item, kPopupHeight, std::static_pointer_cast<PXColourRowsPanelViewController>(shared_from_this()),
                     [row](PXColourRowsPanelViewController& self) { return self.createSlidersView(row); });
}

std::shared_ptr<ui::View> PXColourRowsPanelViewController::createSlidersView(int row) {
  const double W = ui::mainScreen().size.width;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, 20, W, 200));
  view->setBackgroundColor(gfx::Color::clear());
  // An unknown row yields the bare view, never null, so the caller has something to show.
  if (row < 0 || static_cast<size_t>(row) >= parameters_.size()) return view;
  auto self = std::static_pointer_cast<PXColourRowsPanelViewController>(shared_from_this());
  for (int value = 0; value < static_cast<int>(kValuesPerRow); ++value) {
    const auto& key = rowStyles()[static_cast<size_t>(row)].parameterName;
    const gfx::Rect frame = gfx::makeRect(10, 50.0 * value, W - 20, 40);
    auto slider = makeElementSlider(*filter_, key, static_cast<size_t>(value), frame);
    if (!slider) continue;
    slider->setValue(parameters_[static_cast<size_t>(row)][static_cast<size_t>(value)]);
    // Row and value share one tag in decimal: row 2, value 3 is 23, which sliderUpAction splits
    // with / 10 and % 10. This holds only while a row has at most ten values.
    slider->setTag(10 * row + value);
    slider->setTrackImage(sliderTrack(row, value, W - 60));
    slider->addTarget(self, &PXColourRowsPanelViewController::sliderUpAction, PXSliderActionEvents);
    view->addSubview(slider);
  }
  return view;
}

void PXColourRowsPanelViewController::sliderUpAction(ui::Control& sender) {
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  const int tag = sender.tag();
  const int row = tag / 10, value = tag % 10;
  // The sign of the tag is tested itself because division truncates toward zero: -3 / 10 is 0,
  // which would pass as row 0 with a value of -3.
  if (!slider || tag < 0 || static_cast<size_t>(row) >= parameters_.size() ||
      value >= static_cast<int>(kValuesPerRow)) {
    return;
  }
  slider->setNeedsDisplay();
  parameters_[static_cast<size_t>(row)][static_cast<size_t>(value)] = static_cast<float>(slider->value());
  valuesChanged();
}

void PXColourRowsPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const PXFilterParameterValueContainer& stored = *filter->parameterValueContainer();
  const auto& styles = rowStyles();
  for (size_t row = 0; row < styles.size() && row < parameters_.size(); ++row) {
    const auto values = stored.getFloat32CArrayValueForParameter(styles[row].parameterName);
    // A row that is absent or too short in the recorded filter keeps the panel's present numbers;
    // elements beyond kValuesPerRow are ignored.
    if (!values || values->size() < kValuesPerRow) continue;
    for (size_t i = 0; i < kValuesPerRow; ++i) parameters_[row][i] = (*values)[i];
  }
  // Built from the merged result, so rows skipped above still go in with the values they kept.
  filterParameterValueContainer_ = createFilterParameterValueContainer();
}
