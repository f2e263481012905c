#include "panels/bokeh/bokeh_panel_base.h"

#include "controls/choosable_item_group.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/log.h"
#include "shell/popup_panel.h"

PXBokehRenderSettings PXBokehRenderSettings::of(const PXBokeh2Filter& filter) {
  return {filter.settings(), filter.getColors(), filter.getGlowColors()};
}

void PXBokehRenderSettings::applyTo(PXBokeh2Filter& filter, bool all) const {
  // Every setter marks what it changes for generation, so only differences
  // are set: an unchanged placement must keep its lights.
  const PXBokeh2Filter::Settings now = filter.settings();
  const PXBokeh2Filter::Settings& s = settings;
  if (all || now.count != s.count) filter.setCount(s.count);
  if (all || now.rotation != s.rotation) filter.setRotation(s.rotation);
  if (all || now.sizeRatio != s.sizeRatio) filter.setSizeRatio(s.sizeRatio);
  if (all || now.brightness != s.brightness) filter.setBrightness(s.brightness);
  if (all || now.distortion != s.distortion) filter.setDistortion(s.distortion);
  if (all || now.dispersion != s.dispersion) filter.setDispersion(s.dispersion);
  if (all || now.range != s.range) filter.setRange(s.range);
  if (all || now.saturation != s.saturation) filter.setSaturation(s.saturation);
  if (all || now.shapeType != s.shapeType) filter.setShapeType(s.shapeType);
  if (all || now.distributionType != s.distributionType) filter.setDistributionType(s.distributionType);
  if (all || now.blendMode != s.blendMode) filter.setBlendMode(s.blendMode);
  if (all || now.glowSizeRatio != s.glowSizeRatio) filter.setGlowSizeRatio(s.glowSizeRatio);
  if (all || now.glowBrightness != s.glowBrightness) filter.setGlowBrightness(s.glowBrightness);
  if (all || now.blurMode != s.blurMode) filter.setBlurMode(s.blurMode);
  if (all || now.backgroundDarken != s.backgroundDarken) filter.setBackgroundDarken(s.backgroundDarken);
  if (all || now.backgroundBrightness != s.backgroundBrightness) filter.setBackgroundBrightness(s.backgroundBrightness);
  if (all || now.backgroundBlur != s.backgroundBlur) filter.setBackgroundBlur(s.backgroundBlur);
  if (all || filter.getColors() != colors) {
    filter.removeAllColors();
    for (int32_t id : colors) filter.addColor(id);
  }
  if (all || filter.getGlowColors() != glowColors) {
    filter.removeAllGlowColors();
    for (int32_t id : glowColors) filter.addGlowColor(id);
  }
}

void setBokehStartValues(PXBokeh2Filter& filter, double dispersion) {
  filter.setCount(100);
  filter.setSizeRatio(77.0 / 640);
  filter.setBrightness(1);
  filter.setRotation(30);
  filter.setDistortion(0.6);
  filter.setDispersion(dispersion);
  filter.setRange(0.35);
  filter.setSaturation(1);
  filter.setBlendMode(1);
  filter.setGlowSizeRatio(0.8);
  filter.setGlowBrightness(0.2);
  filter.setShapeType(PXBokehShapeTypeHeart);
  filter.setDistributionType(PXBokehDistributionTypeRing);
  filter.removeAllColors();
  filter.addColor(11);
  filter.removeAllGlowColors();
  filter.addGlowColor(9);
}

PXBokehRenderingPanel::PXBokehRenderingPanel() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
}

PXBokehRenderingPanel::~PXBokehRenderingPanel() {
  // The render filter holds GL objects of the render context: it goes on
  // that queue, after any render still holding it.
  renderOnFilterQueue([filter = std::move(renderFilter_)]() mutable { filter.reset(); }, [] {});
}

void PXBokehRenderingPanel::viewDidAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  processParameterValueChanged();
}

void PXBokehRenderingPanel::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  auto recorded = std::dynamic_pointer_cast<PXBokeh2Filter>(filter);
  if (!recorded) {
    fnd::log("PXBokehRenderingPanel: the step to re-edit is not a bokeh step");
    return;
  }
  bokehFilter_->copyFrom(*recorded);
  // The step stays the edit stack's; the render filter copies a clone of it
  // on its own queue, ahead of the first render.
  auto copy = std::static_pointer_cast<PXBokeh2Filter>(recorded->clone());
  filterQueue()->async([target = renderFilter_, copy = std::move(copy)] { target->copyFrom(*copy); });
  updateUI();
}

PXPanelViewController::RenderJob PXBokehRenderingPanel::renderJob(std::shared_ptr<PXImageWrapper> source,
                                                                  std::shared_ptr<PXFilterParameterValueContainer>) {
  const bool first = !firstRenderQueued_;
  firstRenderQueued_ = true;
  return [filter = renderFilter_, settings = PXBokehRenderSettings::of(*bokehFilter_), first,
          image = std::move(source)]() mutable -> std::shared_ptr<PXImageWrapper> {
    // A new render filter has generated nothing: its first render sets
    // everything (a re-edited one is a copy and keeps its lights anyway).
    settings.applyTo(*filter, first);
    filter->processGuarded(*image);
    // A re-edited step shows its recorded lights once; what changes next
    // generates new ones.
    if (first && filter->isClone()) filter->setIsClone(false);
    filter.reset();  // the last holder, if the panel has gone, releases it here
    return std::move(image);
  };
}

void PXBokehRenderingPanel::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                            std::shared_ptr<PXFilterParameterValueContainer>) {
  if (!image || image->isEmpty()) return;
  image_ = std::move(image);
  showInPreview(image_);
}

std::shared_ptr<PXBokeh2Filter> PXBokehRenderingPanel::renderedFilterClone() const {
  std::shared_ptr<PXFilter> copy;
  filterQueue()->sync([&] { copy = renderFilter_->clone(); });
  return std::static_pointer_cast<PXBokeh2Filter>(copy);
}

bool PXBokehRenderingPanel::confirmAction() {
  closeCallout();
  // The base hands the edit stack a clone of filter_: once nothing is
  // pending, that is the render filter's own clone, holding the lights on
  // screen. While a render is pending the base waits and calls again.
  if (!isClosed() && !isConfirmPending() && !isRenderPending() && image_) filter_ = renderedFilterClone();
  const bool done = commonConfirmAction();
  if (!done) filter_ = nullptr;
  return done;
}

bool PXBokehRenderingPanel::canConfirm() const {
  return !isClosed() && !isConfirmPending() && !isRenderPending() && image_;
}

void PXBokehRenderingPanel::cancelAction() {
  closeCallout();
  commonCancelAction();
}

void PXBokehRenderingPanel::closeCallout() {
  if (auto callout = callout_.lock()) callout->hide();
  callout_.reset();
}

void applyBokehSliderTag(PXBokeh2Filter& filter, int tag, double value) {
  switch (tag) {
    case 0: filter.setCount(static_cast<int32_t>(value)); break;
    case 1: filter.setSizeRatio(value / 640); break;
    case 2: filter.setBrightness(value); break;
    case 3: filter.setRotation(value); break;
    case 4: filter.setDistortion(value); break;
    case 5: filter.setRange(value); break;
    case 6: filter.setSaturation(value); break;
    case 7: filter.setDispersion(value); break;
    case 11: filter.setGlowSizeRatio(value); break;
    case 12: filter.setGlowBrightness(value); break;
    default: break;
  }
}

bool applyBokehGroupTag(PXBokeh2Filter& filter, PXChoosableItemGroup& group) {
  switch (group.tag()) {
    case 0:
      if (const int tag = group.getChoosedItemTagByIndex(0); tag >= 0) filter.setShapeType(tag);
      return true;
    case 1:
      if (const int tag = group.getChoosedItemTagByIndex(0); tag >= 0) filter.setDistributionType(tag);
      return true;
    case 2:
      filter.removeAllColors();
      for (int i = 0; i < group.getChoosedItemsCount(); ++i) filter.addColor(group.getChoosedItemTagByIndex(i));
      return true;
    case 11:
      filter.removeAllGlowColors();
      for (int i = 0; i < group.getChoosedItemsCount(); ++i) filter.addGlowColor(group.getChoosedItemTagByIndex(i));
      return true;
    default:
      return false;
  }
}
