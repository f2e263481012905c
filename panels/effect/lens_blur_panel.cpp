/*
 * Runs a two-slider panel that turns slider positions into lens blur parameters and asks for a
 * render after each change. The two value fields are the source: a slider action or a reset writes
 * them, settingsChanged builds a new parameter container from them, and the inherited render path
 * takes over from there. The first render is delayed until shortly after the panel appears.
 */
#include "panels/effect/lens_blur_panel.h"

#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "filters/effect/lens_blur.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/localized.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"

namespace {

using LensBlurPanel = PXLensBlurPanelViewController;
using Filter = PXLensBlur2Filter;

}  // namespace

PXLensBlurPanelViewController::PXLensBlurPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  // The order matters: the defaults are read from the filter's rows, and the container is then
  // built from the two fields. The filter gets a clone, so it does not share the panel's
  // container.
  filter_ = std::make_shared<PXLensBlur2Filter>();
  sizeValue_ = defaultSliderValue(*filter_, Filter::kSampleRadiusFactor);
  brightnessValue_ = defaultSliderValue(*filter_, Filter::kBrightness);
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXLensBlurPanelViewController::~PXLensBlurPanelViewController() = default;

std::shared_ptr<PXFilterParameterValueContainer> PXLensBlurPanelViewController::createFilterParameterValueContainer()
    const {
  auto c = std::make_shared<PXFilterParameterValueContainer>();
  // Both sliders move in stored units.
  c->setFloatValue_forParameter(static_cast<float>(sizeValue_), Filter::kSampleRadiusFactor);
  c->setFloatValue_forParameter(static_cast<float>(brightnessValue_), Filter::kBrightness);
  return c;
}

void PXLensBlurPanelViewController::loadView() {
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  // The panel starts 160 above the bottom of the screen and is 100 high, which leaves 60 below it.
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, H - 160, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  auto self = std::static_pointer_cast<LensBlurPanel>(shared_from_this());
  const auto slider = [&](double y, int tag, std::string_view key, double value) {
    const PXSliderRowLayout layout{.y = y};
    auto s = makeSlider(*filter_, key, layout.sliderFrame());
    // Without a slider the row gets no label either, and the member stays null, which is why
    // resetAction checks both sliders.
    if (!s) return s;
    addSliderRowLabel(*view, layout, fnd::localizedString(filter_->parameterRow(key)->displayName));
    s->setTag(tag);
    s->setValue(value);
    s->addTarget(self, &LensBlurPanel::sliderUpAction, PXSliderActionEvents);
    view->addSubview(s);
    return s;
  };
  sizeSlider_ = slider(0, kSizeTag, Filter::kSampleRadiusFactor, sizeValue_);
  brightnessSlider_ = slider(50, kBrightnessTag, Filter::kBrightness, brightnessValue_);
}

void PXLensBlurPanelViewController::loadPanelGadget() {
  panelGadget()->addResetButton();
  panelGadget()->addCompareButton();
  panelGadget()->addShowHidePanelButton();
}

void PXLensBlurPanelViewController::settingsChanged() {
  // A new container replaces the old one instead of being changed in place, so a holder of the old
  // one keeps its values.
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  processParameterValueChanged();
}

void PXLensBlurPanelViewController::sliderUpAction(ui::Control& sender) {
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  if (!slider) return;
  if (sender.tag() == kSizeTag) {
    sizeValue_ = slider->value();
  } else if (sender.tag() == kBrightnessTag) {
    brightnessValue_ = slider->value();
  } else {
    // An unknown tag changes no field, so no render is asked for.
    return;
  }
  settingsChanged();
}

void PXLensBlurPanelViewController::resetAction() {
  sizeValue_ = defaultSliderValue(*filter_, Filter::kSampleRadiusFactor);
  brightnessValue_ = defaultSliderValue(*filter_, Filter::kBrightness);
  if (sizeSlider_) sizeSlider_->setValue(sizeValue_);
  if (brightnessSlider_) brightnessSlider_->setValue(brightnessValue_);
  image_ = nullptr;
  settingsChanged();
}

void PXLensBlurPanelViewController::viewWillAppear(bool) {
  showPanelGadget();
  showNameLabel(fnd::localizedString("Lens Blur"));
}

void PXLensBlurPanelViewController::viewDidAppear(bool) {
  // The delayed call holds a weak reference: a panel closed within the delay is not kept alive,
  // and the call then does nothing.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kFirstRenderDelay, dispatch::mainQueue(), [weak] {
    if (auto self = std::static_pointer_cast<LensBlurPanel>(weak.lock())) self->processParameterValueChanged();
  });
}

bool PXLensBlurPanelViewController::confirmAction() { return commonConfirmAction(); }

void PXLensBlurPanelViewController::cancelAction() { commonCancelAction(); }
