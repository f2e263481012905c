/*
 * Edits the sharpening amount, radius and threshold, with one amount slider in the simple mode and
 * all three in the advanced one. Both modes write the same members; a change rebuilds the
 * parameter container from them and asks for a render. All sliders stay alive once made, so reset
 * and re-edit have to bring each existing one back in line with the members.
 */
#include "panels/adjust/unsharp_mask_panel.h"

#include <cmath>

#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "filters/adjust/unsharp_mask.h"
#include "panels/shared/item_popups.h"
#include "platform/foundation/localized.h"
#include "platform/ui/screen.h"

namespace {

using USM = PXUnsharpMaskFilter;
using UnsharpPanel = PXUnsharpMaskPanelViewController;

}  // namespace

PXUnsharpMaskPanelViewController::PXUnsharpMaskPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  isSimpleUIMode_ = true;
  // The filter comes first, since the defaults are read from its rows; the container comes after
  // the defaults and the mode, since it is built from both.
  filter_ = std::make_shared<USM>();
  setDefaultValue();
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  // A clone, so that the filter and the panel do not share one container.
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXUnsharpMaskPanelViewController::~PXUnsharpMaskPanelViewController() = default;

void PXUnsharpMaskPanelViewController::setDefaultValue() {
  amountValue_ = defaultSliderValue(*filter_, USM::kAmount);
  radiusValue_ = defaultSliderValue(*filter_, USM::kRadiusToWidth);
  thresholdValue_ = defaultSliderValue(*filter_, USM::kThreshold);
}

std::shared_ptr<PXFilterParameterValueContainer> PXUnsharpMaskPanelViewController::createFilterParameterValueContainer()
    const {
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  // Amount and threshold are stored in the units of their sliders. Only the radius is converted,
  // by its parameter row, and setReEditFilterData has to mirror this: a conversion added here
  // needs its inverse there.
  container->setFloatValue_forParameter(static_cast<float>(amountValue_), USM::kAmount);
  const double radius = filter_->parameterRow(USM::kRadiusToWidth)->storedFromSlider(radiusValue_);
  container->setFloatValue_forParameter(static_cast<float>(radius), USM::kRadiusToWidth);
  container->setFloatValue_forParameter(static_cast<float>(thresholdValue_), USM::kThreshold);
  // The mode travels with every setting, so the confirmed step records the
  // mode its image was rendered in.
  container->setIntValue_forParameter(isSimpleUIMode_ ? 1 : 0, kIsSimpleUIMode);
  return container;
}

void PXUnsharpMaskPanelViewController::loadView() {
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, 0, ui::mainScreen().size.width, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  // Must precede createSimpleModeUI, which adds the simple view to view().
  setView(view);
  createSimpleModeUI();
}

void PXUnsharpMaskPanelViewController::createSimpleModeUI() {
  const double W = ui::mainScreen().size.width;
  simpleModeView_ = std::make_shared<ui::View>(gfx::makeRect(0, 100, W, 50));
  simpleModeView_->setBackgroundColor(gfx::Color::clear());
  simpleAmountSlider_ = makeSlider(*filter_, USM::kAmount, gfx::makeRect(27, 0, W - 55, 40));
  if (!simpleAmountSlider_) return;
  // The slider starts from the member, not from the row's default, so values set before the view
  // was loaded show up here.
  simpleAmountSlider_->setValue(amountValue_);
  // A tag of its own tells this slider from the advanced amount slider, though both write
  // amountValue_.
  simpleAmountSlider_->setTag(kSimpleAmountTag);
  simpleAmountSlider_->addTarget(std::static_pointer_cast<UnsharpPanel>(shared_from_this()),
                                 &UnsharpPanel::sliderUpAction, PXSliderActionEvents);
  simpleModeView_->addSubview(simpleAmountSlider_);
  view()->addSubview(simpleModeView_);
}

// Leaves the members alone and the new sliders at their defaults. Both ways into the advanced mode
// then set the sliders: the mode button through resetAction, a re-edit through
// setReEditFilterData.
void PXUnsharpMaskPanelViewController::createAdvanceModeUI() {
  const double W = ui::mainScreen().size.width;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, 0, W, 150));
  view->setBackgroundColor(gfx::Color::clear());
  view->setAlpha(0);  // switchUI fades it in
  auto self = std::static_pointer_cast<UnsharpPanel>(shared_from_this());
  // The sliders start at their rows' defaults.
  struct Row {
    double labelY, sliderY;
    std::string_view key;
    int tag;
    // A pointer to the panel's field for this slider, so that one loop can build all three and
    // still fill separate fields.
    std::shared_ptr<PXSlider> UnsharpPanel::*slider;
  };
  // The tags 0, 1 and 2 are the cases of sliderUpAction; the two have to change together.
  const Row rows[] = {
      {10, 0, USM::kAmount, 0, &UnsharpPanel::amountSlider_},
      {60, 50, USM::kRadiusToWidth, 1, &UnsharpPanel::radiusSlider_},
      {100, 100, USM::kThreshold, 2, &UnsharpPanel::thresholdSlider_},
  };
  for (const Row& row : rows) {
    auto slider = makeSlider(*filter_, row.key, gfx::makeRect(65, row.sliderY, W - 75, 40));
    // A row without a slider gets no label either, and its field stays null, which is why later
    // code checks each slider before using it.
    if (!slider) continue;
    const std::string label = fnd::localizedString(filter_->parameterRow(row.key)->displayName);
    view->addSubview(makePanelLabel({5, row.labelY}, label));
    slider->setTag(row.tag);
    slider->addTarget(self, &UnsharpPanel::sliderUpAction, PXSliderActionEvents);
    view->addSubview(slider);
    this->*row.slider = slider;
  }
  advanceModeView_ = view;
  this->view()->addSubview(view);
}

void PXUnsharpMaskPanelViewController::sliderUpAction(ui::Control& sender) {
  // A sender that is not a PXSlider, or whose tag is unknown, changes nothing and starts no
  // render.
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  if (!slider) return;
  switch (sender.tag()) {
    case 0:
    case kSimpleAmountTag:
      amountValue_ = slider->value();
      break;
    case 1:
      // Cuts off the fraction, so 2.7 becomes 2. The slider is then set to that same value.
      radiusValue_ = std::trunc(slider->value());
      // The label shows the whole pixels the filter gets.
      slider->setValue(radiusValue_);
      break;
    case 2:
      thresholdValue_ = slider->value();
      break;
    default:
      return;
  }
  valuesChanged();
}

void PXUnsharpMaskPanelViewController::valuesChanged() {
  // Takes every value from the members, so the changed one has to be written before this call.
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  processParameterValueChanged();
}

void PXUnsharpMaskPanelViewController::viewWillAppear(bool) {
  // Shows the present preview result until the first render, started in viewDidAppear, has an
  // image.
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString("Sharp"));
}

void PXUnsharpMaskPanelViewController::viewDidAppear(bool) { processParameterValueChanged(); }

bool PXUnsharpMaskPanelViewController::confirmAction() { return commonConfirmAction(); }

void PXUnsharpMaskPanelViewController::cancelAction() { commonCancelAction(); }

void PXUnsharpMaskPanelViewController::resetAction() {
  // The members go first, because the container and the sliders are both filled from them. After a
  // switch of mode the container also picks up the new mode here.
  setDefaultValue();
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  // Sliders of both modes are set, including the hidden one's, so the two amount sliders agree
  // after the next switch. Advanced sliders are null until that mode has been opened.
  if (simpleAmountSlider_) simpleAmountSlider_->setValue_animated(float(amountValue_), true);
  if (amountSlider_) amountSlider_->setValue_animated(float(amountValue_), true);
  if (radiusSlider_) radiusSlider_->setValue_animated(float(radiusValue_), true);
  if (thresholdSlider_) thresholdSlider_->setValue_animated(float(thresholdValue_), true);
  image_ = nullptr;
  processParameterValueChanged();
}

void PXUnsharpMaskPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const PXFilterParameterValueContainer& stored = *filter->parameterValueContainer();
  // A step without a recorded mode shows all its settings.
  takeRecordedMode(stored.doesParameterExist(kIsSimpleUIMode) && stored.getIntValueForParameter(kIsSimpleUIMode) != 0);
  amountValue_ = stored.getFloatValueForParameter(USM::kAmount);
  // The stored radius is turned back into slider units, the inverse of storedFromSlider in
  // createFilterParameterValueContainer; amount and threshold are read as they are.
  radiusValue_ = filter_->parameterRow(USM::kRadiusToWidth)
                     ->sliderFromStored(stored.getFloatValueForParameter(USM::kRadiusToWidth));
  thresholdValue_ = stored.getFloatValueForParameter(USM::kThreshold);
  if (simpleAmountSlider_) simpleAmountSlider_->setValue(amountValue_);
  if (amountSlider_) amountSlider_->setValue(amountValue_);
  if (radiusSlider_) radiusSlider_->setValue(radiusValue_);
  if (thresholdSlider_) thresholdSlider_->setValue(thresholdValue_);
  // Rebuilt last, from the recorded values and mode; no render starts here.
  filterParameterValueContainer_ = createFilterParameterValueContainer();
}
