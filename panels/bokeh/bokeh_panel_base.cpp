/*
 * Holds what the bokeh screens share: start values, the mapping from control tags to filter
 * settings, and rendering away from the main thread. Two filters are kept apart: bokehFilter_
 * takes the user's changes, while renderFilter_ is used on the filter queue and holds the
 * generated lights. A render job carries a snapshot of the first and applies it to the second.
 * Confirming clones the render filter, so the saved step has the lights that were on screen.
 */
#include "panels/bokeh/bokeh_panel_base.h"

#include "controls/choosable_item_group.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/image_wrapper.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/view.h"
#include "shell/popup_panel.h"

// Copies the values out, so that a queued job keeps the settings of the moment it was made and
// never reads the working filter from the other queue.
PXBokehRenderSettings PXBokehRenderSettings::of(const PXBokeh2Filter& filter) {
  return {filter.settings(), filter.getColors(), filter.getGlowColors()};
}

// With `all` true the setters run even for equal values, which a filter that has generated nothing
// needs on its first render.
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
  // A list can only be emptied and filled again, so one added colour resends the whole list; the
  // comparison keeps an equal list untouched.
  if (all || filter.getColors() != colors) {
    filter.removeAllColors();
    for (int32_t id : colors) filter.addColor(id);
  }
  if (all || filter.getGlowColors() != glowColors) {
    filter.removeAllGlowColors();
    for (int32_t id : glowColors) filter.addGlowColor(id);
  }
}

namespace {

using F = PXBokeh2Filter;

struct SliderTag {
  int tag;
  std::string_view key;
};
// The one link between slider tags and filter keys. The switches in applyBokehSliderTag and in the
// tabbed panel repeat these numbers, so a new slider needs an entry in each of them. The numbers
// have gaps, so look a tag up and don't use it as an index here.
constexpr SliderTag kSliderTags[] = {
    {0, F::kCount},          {1, F::kSizeRatio},        {2, F::kBrightness},          {3, F::kRotation},
    {4, F::kDistortion},     {5, F::kRange},            {6, F::kSaturation},          {7, F::kDispersion},
    {11, F::kGlowSizeRatio}, {12, F::kGlowBrightness},  {20, F::kBackgroundDarken},   {21, F::kBackgroundBrightness},
    {22, F::kBackgroundBlur},
};

int tagOfKey(std::string_view key) {
  for (const SliderTag& entry : kSliderTags) {
    if (entry.key == key) return entry.tag;
  }
  return -1;
}

}  // namespace

// An unknown tag gives an empty view, which applyBokehSliderTag takes as the sign to do nothing.
std::string_view bokehSliderKey(int tag) {
  for (const SliderTag& entry : kSliderTags) {
    if (entry.tag == tag) return entry.key;
  }
  return {};
}

// The row defaults go to the setters as they are, so they are in stored units, unlike slider
// values. Every key used here must have a parameter row, as the result is dereferenced unchecked.
// Blur mode and the background settings are left as they were.
void setBokehStartValues(PXBokeh2Filter& filter) {
  const auto start = [&](std::string_view key) { return filter.parameterRow(key)->defaultValue; };
  filter.setCount(static_cast<int32_t>(start(F::kCount)));
  filter.setSizeRatio(start(F::kSizeRatio));
  filter.setBrightness(start(F::kBrightness));
  filter.setRotation(start(F::kRotation));
  filter.setDistortion(start(F::kDistortion));
  filter.setDispersion(start(F::kDispersion));
  filter.setRange(start(F::kRange));
  filter.setSaturation(start(F::kSaturation));
  filter.setBlendMode(1);
  filter.setGlowSizeRatio(start(F::kGlowSizeRatio));
  filter.setGlowBrightness(start(F::kGlowBrightness));
  filter.setShapeType(PXBokehShapeTypeHeart);
  filter.setDistributionType(PXBokehDistributionTypeRing);
  // Emptied before adding, so that one colour remains whatever the filter held before.
  filter.removeAllColors();
  filter.addColor(11);
  filter.removeAllGlowColors();
  filter.addGlowColor(9);
}

// `value` is in slider units and goes straight to the slider. When no slider can be made for the
// key, null is returned before the label is added, so no label stands alone.
std::shared_ptr<PXSlider> addBokehSliderRow(ui::View& container, double y, const PXBokeh2Filter& filter,
                                            std::string_view key, double value) {
  const PXSliderRowLayout layout{.y = y, .labelX = 15};
  auto slider = makeSlider(filter, key, layout.sliderFrame());
  if (!slider) return nullptr;
  addSliderRowLabel(container, layout, fnd::localizedString(filter.parameterRow(key)->displayName));
  slider->setValue(value);
  slider->setTag(tagOfKey(key));
  container.addSubview(slider);
  return slider;
}

PXBokehRenderingPanel::PXBokehRenderingPanel() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
}

PXBokehRenderingPanel::~PXBokehRenderingPanel() {
  // The render filter holds GL objects of the render context: it goes on
  // that queue, after any render still holding it.
  renderOnFilterQueue([filter = std::move(renderFilter_)]() mutable { filter.reset(); }, [] {});
}

// The result so far is shown at once, so the preview isn't empty while the first bokeh render is
// on its way.
void PXBokehRenderingPanel::viewDidAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  processParameterValueChanged();
}

// A step of another type is logged and leaves both filters as they were. Otherwise the two filters
// take the same settings, the working one at once and the render one on its queue.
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
  // The job holds its own reference to the render filter and so stays valid if the panel goes away
  // first.
  filterQueue()->async([target = renderFilter_, copy = std::move(copy)] { target->copyFrom(*copy); });
  updateUI();
}

// The part before the lambda runs when the job is made, the body later on the filter queue. The
// body uses only what it captured, never the panel. It gives up its filter and image, so a job can
// run once only.
PXPanelViewController::RenderJob PXBokehRenderingPanel::renderJob(std::shared_ptr<PXImageWrapper> source,
                                                                  std::shared_ptr<PXFilterParameterValueContainer>) {
  // Decided when the job is queued, not when it runs: of two jobs queued in a row only the earlier
  // one is the first, even if neither has started.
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

// An empty result is dropped and the earlier picture stays. If image_ had been cleared, it stays
// null and canConfirm remains false.
void PXBokehRenderingPanel::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                            std::shared_ptr<PXFilterParameterValueContainer>) {
  if (!image || image->isEmpty()) return;
  image_ = std::move(image);
  showInPreview(image_);
}

// The clone is made on the filter queue so that it can't overlap a render. The caller waits for
// it, so this must not be called from that queue itself.
std::shared_ptr<PXBokeh2Filter> PXBokehRenderingPanel::renderedFilterClone() const {
  std::shared_ptr<PXFilter> copy;
  filterQueue()->sync([&] { copy = renderFilter_->clone(); });
  return std::static_pointer_cast<PXBokeh2Filter>(copy);
}

// Returns whether the base completed the confirmation.
bool PXBokehRenderingPanel::confirmAction() {
  closeCallout();
  // The base hands the edit stack a clone of filter_: once nothing is
  // pending, that is the render filter's own clone, holding the lights on
  // screen. While a render is pending the base waits and calls again.
  if (!isClosed() && !isConfirmPending() && !isRenderPending() && image_) filter_ = renderedFilterClone();
  const bool done = commonConfirmAction();
  // The clone is dropped when the base did not finish, so a later confirm takes a new one that
  // matches the picture shown then.
  if (!done) filter_ = nullptr;
  return done;
}

// The same test as in confirmAction, and the two must stay alike. image_ is null until a render
// has succeeded.
bool PXBokehRenderingPanel::canConfirm() const {
  return !isClosed() && !isConfirmPending() && !isRenderPending() && image_;
}

void PXBokehRenderingPanel::cancelAction() {
  closeCallout();
  commonCancelAction();
}

// callout_ is a weak reference, so a callout that has already gone is simply skipped.
void PXBokehRenderingPanel::closeCallout() {
  if (auto callout = callout_.lock()) callout->hide();
  callout_.reset();
}

// Converts from slider units to stored units through the parameter row before setting. The count
// loses its fraction, so a stored 12.9 sets 12. A tag in the table but not in this switch would be
// ignored silently.
void applyBokehSliderTag(PXBokeh2Filter& filter, int tag, double value) {
  const std::string_view key = bokehSliderKey(tag);
  if (key.empty()) return;
  const double stored = filter.parameterRow(key)->storedFromSlider(value);
  switch (tag) {
    case 0: filter.setCount(static_cast<int32_t>(stored)); break;
    case 1: filter.setSizeRatio(stored); break;
    case 2: filter.setBrightness(stored); break;
    case 3: filter.setRotation(stored); break;
    case 4: filter.setDistortion(stored); break;
    case 5: filter.setRange(stored); break;
    case 6: filter.setSaturation(stored); break;
    case 7: filter.setDispersion(stored); break;
    case 11: filter.setGlowSizeRatio(stored); break;
    case 12: filter.setGlowBrightness(stored); break;
    case 20: filter.setBackgroundDarken(stored); break;
    case 21: filter.setBackgroundBrightness(stored); break;
    case 22: filter.setBackgroundBlur(stored); break;
    default: break;
  }
}

// The result says whether the group's tag is known, not whether a value changed. The caller
// reports a change when it is true.
bool applyBokehGroupTag(PXBokeh2Filter& filter, PXChoosableItemGroup& group) {
  switch (group.tag()) {
    case 0:
      // A negative tag means there is no item to read, so the filter keeps its shape; a filter
      // always has one, whereas colours may be none.
      if (const int tag = group.getChoosedItemTagByIndex(0); tag >= 0) filter.setShapeType(tag);
      return true;
    case 1:
      if (const int tag = group.getChoosedItemTagByIndex(0); tag >= 0) filter.setDistributionType(tag);
      return true;
    case 2:
      // The whole list is rebuilt from the grid's choices. With nothing chosen the loop adds
      // nothing and the filter is left without colours.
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
