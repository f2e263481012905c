#include "panels/effect/lens_blur_panel.h"

#include "controls/control_style.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "filters/effect/lens_blur.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/localized.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"

namespace {

using LensBlurPanel = PXLensBlurPanelViewController;

constexpr const char* kBrightness = "brightness";

// Up to the slider at x 65, short of its thumb at the minimum.
std::shared_ptr<ui::Label> makeLabel(double y, const std::string& text) {
  return controls::makePhotoLabel(gfx::makeRect(5, y, 58, 20), text);
}

}  // namespace

PXLensBlurPanelViewController::PXLensBlurPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  filter_ = std::make_shared<PXLensBlur2Filter>();
  filterParameterValueContainer_ = createFilterParameterValueContainer();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXLensBlurPanelViewController::~PXLensBlurPanelViewController() = default;

std::shared_ptr<PXFilterParameterValueContainer> PXLensBlurPanelViewController::createFilterParameterValueContainer()
    const {
  auto c = std::make_shared<PXFilterParameterValueContainer>();
  c->setFloatValue_forParameter(static_cast<float>(sizeValue_), PXLensBlur2Filter::kSampleRadiusFactor);
  c->setFloatValue_forParameter(static_cast<float>(brightnessValue_), kBrightness);
  return c;
}

void PXLensBlurPanelViewController::loadView() {
  const double W = ui::mainScreen().size.width;
  const double H = ui::mainScreen().size.height;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, H - 160, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  auto self = std::static_pointer_cast<LensBlurPanel>(shared_from_this());
  const auto slider = [&](double y, int tag, double shownMinimum, bool asFloat, double value) {
    auto s = PXSlider::initWithFrame(gfx::makeRect(65, y, W - 75, 40));
    s->setTag(tag);
    s->setMinimumValue(0);
    s->setMaximumValue(1);
    s->setDisplayAsFloat(asFloat);
    s->setDisplayMinimumValue(shownMinimum);
    s->setDisplayMaximumValue(asFloat ? 1 : 100);
    s->setDefaultValue(value);
    s->setValue(value);
    s->addTarget(self, &LensBlurPanel::sliderUpAction, PXSliderActionEvents);
    view->addSubview(s);
    return s;
  };
  view->addSubview(makeLabel(10, fnd::localizedString("Aperture")));
  sizeSlider_ = slider(0, kSizeTag, 1, false, sizeValue_);
  view->addSubview(makeLabel(60, fnd::localizedString("Brightness")));
  brightnessSlider_ = slider(50, kBrightnessTag, 0, true, brightnessValue_);
}

void PXLensBlurPanelViewController::loadPanelGadget() {
  panelGadget()->addResetButton();
  panelGadget()->addCompareButton();
  panelGadget()->addShowHidePanelButton();
}

void PXLensBlurPanelViewController::settingsChanged() {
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
    return;
  }
  settingsChanged();
}

void PXLensBlurPanelViewController::resetAction() {
  sizeValue_ = kDefaultSize;
  brightnessValue_ = kDefaultBrightness;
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
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kFirstRenderDelay, dispatch::mainQueue(), [weak] {
    if (auto self = std::static_pointer_cast<LensBlurPanel>(weak.lock())) self->processParameterValueChanged();
  });
}

bool PXLensBlurPanelViewController::confirmAction() { return commonConfirmAction(); }

void PXLensBlurPanelViewController::cancelAction() { commonCancelAction(); }
