/*
 * Edits a colour balance filter through nine tone sliders and a two-thumb range slider, shown in
 * popups under the bar's items. The panel's own fields hold the slider positions, and popups are
 * built from them each time. A slider writes its field and calls valuesChanged, and
 * createFilterParameterValueContainer turns the fields into the filter's stored values. Re-editing
 * goes the other way, from a recorded filter's values back to the fields.
 */
#include "panels/adjust/color_balance_panel.h"

#include <utility>

#include "controls/action_bar.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/filter_parameter.h"
#include "filters/adjust/color_balance.h"
#include "platform/foundation/localized.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"

namespace {

// Start and end hue of each axis's track.
constexpr double kAxisHues[3][2] = {{180, 0}, {300, 120}, {60, 240}};

}  // namespace

PXColorBalancePanelViewController::PXColorBalancePanelViewController() {
  // The order matters: the defaults are read from the filter's parameter rows, and the container
  // is built from those defaults. The filter gets a clone, so the panel's container and the
  // filter's are separate objects.
  filter_ = std::make_shared<PXColorBalanceFilter>();
  setDefaultValue();
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXColorBalancePanelViewController::~PXColorBalancePanelViewController() = default;

void PXColorBalancePanelViewController::setDefaultValue() {
  shadowsUpperBoundary_ = defaultSliderValue(*filter_, PXColorBalanceFilter::kShadowsUpperBoundary);
  highlightsLowerBoundary_ = defaultSliderValue(*filter_, PXColorBalanceFilter::kHighlightsLowerBoundary);
  // The nine factors lie flat in the parameter names, three axes to a tone. Index 5 goes to [5 /
  // 3][5 % 3], that is [1][2]: midtones, yellow-blue.
  for (size_t i = 0; i < 9; ++i) {
    tonesColorBalanceSlidersValue_[i / 3][i % 3] =
        defaultSliderValue(*filter_, PXColorBalanceFilter::kFactorParameterNames[i]);
  }
}

std::shared_ptr<PXFilterParameterValueContainer> PXColorBalancePanelViewController::createFilterParameterValueContainer()
    const {
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  for (auto [key, level] : {std::pair{PXColorBalanceFilter::kShadowsUpperBoundary, shadowsUpperBoundary_},
                             std::pair{PXColorBalanceFilter::kHighlightsLowerBoundary, highlightsLowerBoundary_}}) {
    // The boundaries are kept as slider levels, so they pass through the row's conversion on the
    // way to storage. The nine factors below are stored just as the sliders give them.
    container->setFloatValue_forParameter(static_cast<float>(filter_->parameterRow(key)->storedFromSlider(level)), key);
  }
  for (size_t i = 0; i < 9; ++i) {
    container->setFloatValue_forParameter(static_cast<float>(tonesColorBalanceSlidersValue_[i / 3][i % 3]),
                                          PXColorBalanceFilter::kFactorParameterNames[i]);
  }
  return container;
}

std::string PXColorBalancePanelViewController::nameLabelText() const {
  return fnd::localizedString("Color Balance");
}

void PXColorBalancePanelViewController::loadView() {
  const double W = ui::mainScreen().size.width;
  // Truncated to a whole width, so that four items never exceed the screen: 375 / 4 = 93.75
  // becomes 93.
  makeActionBar({static_cast<double>(static_cast<int>(W / 4)), 40});
  addToneItems(*actionBar_, std::static_pointer_cast<PXColorBalancePanelViewController>(shared_from_this()));
}

// The popup's builder receives the panel as an argument and captures only the tone, so the lambda
// itself holds no reference to the panel.
void PXColorBalancePanelViewController::toggleToneSliders(PXActionBarItem& item, int tone) {
  popups_->toggleFor(item, kToneSlidersPopupHeight,
                     std::static_pointer_cast<PXColorBalancePanelViewController>(shared_from_this()),
                     [tone](PXColorBalancePanelViewController& self) { return self.createColorBalanceSlidersView(tone); });
}

void PXColorBalancePanelViewController::shadowsAction(PXActionBarItem& item) { toggleToneSliders(item, 0); }
void PXColorBalancePanelViewController::midtonesAction(PXActionBarItem& item) { toggleToneSliders(item, 1); }
void PXColorBalancePanelViewController::highlightsAction(PXActionBarItem& item) { toggleToneSliders(item, 2); }

void PXColorBalancePanelViewController::rangeAction(PXActionBarItem& item) {
  popups_->toggleFor(item, kRangePopupHeight,
                     std::static_pointer_cast<PXColorBalancePanelViewController>(shared_from_this()),
                     [](PXColorBalancePanelViewController& self) { return self.createRangeSliderView(); });
}

// The sliders sit 50 apart and are 40 high, so the third ends at 140 within the view's 150. With
// the view starting at 20, its lower edge is at 170, inside the popup's 190.
std::shared_ptr<ui::View> PXColorBalancePanelViewController::createColorBalanceSlidersView(int tone) {
  const double W = ui::mainScreen().size.width;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, 20, W, 150));
  view->setBackgroundColor(gfx::Color::clear());
  auto self = std::static_pointer_cast<PXColorBalancePanelViewController>(shared_from_this());
  for (int axis = 0; axis < 3; ++axis) {
    const std::string_view key = PXColorBalanceFilter::kFactorParameterNames[static_cast<size_t>(3 * tone + axis)];
    auto slider = makeSlider(*filter_, key, gfx::makeRect(10, 50.0 * axis, W - 20, 40));
    if (!slider) continue;
    // Set from the panel's field, not the filter's default, so a popup opened again shows the last
    // setting.
    slider->setValue(tonesColorBalanceSlidersValue_[tone][axis]);
    // The tag is the flat factor index that colorBalanceSliderUpAction splits again: highlights,
    // magenta-green gives 3 * 2 + 1 = 7, which comes back as [2][1]. Changing one side requires
    // changing the other.
    slider->setTag(3 * tone + axis);
    slider->setTrackImage(
        generateSliderTrackImage_endHue_width_height(kAxisHues[axis][0], kAxisHues[axis][1], W - 60, 4));
    slider->addTarget(self, &PXColorBalancePanelViewController::colorBalanceSliderUpAction, PXSliderActionEvents);
    view->addSubview(slider);
  }
  return view;
}

std::shared_ptr<ui::View> PXColorBalancePanelViewController::createRangeSliderView() {
  return makeToneRangeSlider(*filter_, shadowsUpperBoundary_, highlightsLowerBoundary_,
                             std::static_pointer_cast<PXColorBalancePanelViewController>(shared_from_this()));
}

// The first thumb is the shadows' limit and the second the highlights', in the same order as the
// values given to makeToneRangeSlider.
void PXColorBalancePanelViewController::thumb1ValueChanged(double value) { setShadowsUpperBoundary(value); }
void PXColorBalancePanelViewController::thumb2ValueChanged(double value) { setHighlightLowerBoundary(value); }

void PXColorBalancePanelViewController::setShadowsUpperBoundary(double value) {
  shadowsUpperBoundary_ = value;
  valuesChanged();
}

void PXColorBalancePanelViewController::setHighlightLowerBoundary(double value) {
  highlightsLowerBoundary_ = value;
  valuesChanged();
}

void PXColorBalancePanelViewController::colorBalanceSliderUpAction(ui::Control& sender) {
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  const int tag = sender.tag();
  // Tags outside 0 to 8 would index past the 3 x 3 array.
  if (!slider || tag < 0 || tag >= 9) return;
  slider->setNeedsDisplay();
  tonesColorBalanceSlidersValue_[tag / 3][tag % 3] = slider->value();
  valuesChanged();
}

void PXColorBalancePanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const PXFilterParameterValueContainer& stored = *filter->parameterValueContainer();
  // The inverse of the conversion in createFilterParameterValueContainer. The stored number comes
  // from the recorded filter, but the row that converts it belongs to this panel's own filter.
  const auto level = [&](std::string_view key) {
    return filter_->parameterRow(key)->sliderFromStored(stored.getFloatValueForParameter(key));
  };
  shadowsUpperBoundary_ = level(PXColorBalanceFilter::kShadowsUpperBoundary);
  highlightsLowerBoundary_ = level(PXColorBalanceFilter::kHighlightsLowerBoundary);
  for (size_t i = 0; i < 9; ++i) {
    tonesColorBalanceSlidersValue_[i / 3][i % 3] =
        stored.getFloatValueForParameter(PXColorBalanceFilter::kFactorParameterNames[i]);
  }
  // Rebuilt so that the container agrees with the fields just loaded; otherwise it would still
  // hold the values from before.
  filterParameterValueContainer_ = createFilterParameterValueContainer();
}
