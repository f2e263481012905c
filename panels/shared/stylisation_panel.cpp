/*
 * Builds the slider rows of an art panel and turns changes of its controls into renders. loadView
 * makes the sliders from the filter's parameter rows, then lets the subclass add its own controls.
 * The end of a drag passes through sliderUpAction into a subclass field, and renderFields then
 * asks the panel base for a render, for which processFilter gathers the fields into settings. The
 * fields hold slider units, so storedValue and recordedSliderValue translate to and from the
 * filter's stored units.
 */
#include "panels/shared/stylisation_panel.h"

#include <optional>

#include "controls/control_style.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "panels/shared/item_popups.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/localized.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"
#include "shell/panel_gadget.h"

namespace {

const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.84706, 0.0);
const gfx::Color kSwitchTint = gfx::Color::rgb(0.17255, 0.79608, 1.0);

}  // namespace

PXStylisationPanelViewController::PXStylisationPanelViewController(std::string displayName,
                                                                   std::shared_ptr<PXFilter> filter,
                                                                   double panelHeight, double labelWidth)
    : displayName_(std::move(displayName)), panelHeight_(panelHeight), labelWidth_(labelWidth) {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  // filter_ belongs to the base class, so it cannot stand in the initializer list.
  filter_ = std::move(filter);
  setShowsBusyIndicatorWhileRendering(true);
}

PXStylisationPanelViewController::~PXStylisationPanelViewController() = default;

void PXStylisationPanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  // The panel sits directly above the bottom band: on a screen 568 high, a panel of height 150
  // starts at y = 568 - 150 - 60 = 358.
  auto view = std::make_shared<ui::View>(
      gfx::makeRect(0, screen.height - panelHeight_ - kBottomBandHeight, screen.width, panelHeight_));
  view->setBackgroundColor(gfx::Color::clear());
  // Has to come before loadExtraControls, because makeColorRow and makeSwitch add their controls
  // to view().
  setView(view);

  // Emptied first so that loading the view again does not append a second set of rows to the old
  // one.
  sliders_.clear();
  sliderLabels_.clear();
  // shared_from_this needs a shared_ptr that already owns the panel, so this works here but would
  // throw in the constructor.
  const auto self = std::static_pointer_cast<PXStylisationPanelViewController>(shared_from_this());
  const std::vector<std::string_view> keys = sliderKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const PXSliderRowLayout layout{.y = kRowHeight * static_cast<double>(i), .labelWidth = labelWidth_};
    // A key the filter does not declare gets no row (makeSlider logs it).
    auto slider = makeSlider(*filter_, keys[i], layout.sliderFrame());
    if (!slider) continue;
    sliderLabels_.push_back(
        addSliderRowLabel(*view, layout, fnd::localizedString(filter_->parameterRow(keys[i])->displayName)));
    // The tag is the index into sliderKeys(), the same number that fieldValue and storeSliderValue
    // take.
    const int tag = static_cast<int>(i);
    slider->setValue(fieldValue(tag));
    // The default mark is where the field stood when the view was built.
    slider->setDefaultValue(fieldValue(tag));
    slider->setTag(tag);
    // The end of a drag only: a render per completed drag, none while the
    // thumb moves (the value label follows the thumb by itself).
    slider->addTarget(self, &PXStylisationPanelViewController::sliderUpAction,
                      ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    view->addSubview(slider);
    sliders_.push_back(slider);
  }
  loadExtraControls();
}

double PXStylisationPanelViewController::defaultSliderValue(std::string_view key) const {
  // The leading :: picks the free function; without it the name would find this one-argument
  // method and not compile.
  return ::defaultSliderValue(*filter_, key);
}

double PXStylisationPanelViewController::storedValue(std::string_view key, double sliderValue) const {
  const std::optional<PXParameterRow> row = filter_->parameterRow(key);
  // A key without a row has no mapping, so the slider value passes through unchanged.
  return row ? row->storedFromSlider(sliderValue) : sliderValue;
}

double PXStylisationPanelViewController::recordedSliderValue(const PXFilter& recorded, std::string_view key) const {
  // The value comes from the recorded filter, but the mapping to slider units comes from the
  // panel's own filter_.
  const double stored = recorded.parameterValueContainer()->getFloatValueForParameter(key);
  const std::optional<PXParameterRow> row = filter_->parameterRow(key);
  return row ? row->sliderFromStored(stored) : stored;
}

void PXStylisationPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
}

void PXStylisationPanelViewController::viewWillAppear(bool) {
  if (showsPreviewResultOnAppear()) showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString(displayName_));
}

void PXStylisationPanelViewController::viewDidAppear(bool) {
  // A weak pointer, so the waiting block does not keep a dismissed panel alive; if the panel is
  // gone when the delay ends, lock() gives null and nothing is rendered.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kFirstRenderDelay, dispatch::mainQueue(), [weak] {
    if (auto self = std::static_pointer_cast<PXStylisationPanelViewController>(weak.lock())) self->renderFields();
  });
}

void PXStylisationPanelViewController::sliderUpAction(ui::Control& sender) {
  const int tag = sender.tag();
  // The range is tested before the tag is used as an index. The sender must also be that very
  // slider, since other controls can carry the same number: makeSwitch tags its control 1, as the
  // second row's slider is. The render below follows in either case.
  if (tag >= 0 && static_cast<size_t>(tag) < sliders_.size() && sliders_[static_cast<size_t>(tag)].get() == &sender) {
    storeSliderValue(tag, sliders_[static_cast<size_t>(tag)]->value());
  }
  renderFields();
}

void PXStylisationPanelViewController::renderFields() { processParameterValueChanged(); }

void PXStylisationPanelViewController::processFilter() {
  // Leaving before the settings are replaced keeps those of a render in flight as they were when
  // it began.
  if (isProcessing_ || isClosed_) return;
  // The render takes the fields of this moment.
  filterParameterValueContainer_ = settingsFromFields();
  PXPanelViewController::processFilter();
  // The base may decline to start; isProcessing_ tells whether it did, so renderCount_ counts
  // started renders and not requests.
  if (!isProcessing_) return;
  ++renderCount_;
}

bool PXStylisationPanelViewController::confirmAction() {
  // Before the first render has even been queued (inside the first 250 ms),
  // the confirm starts it and waits for its result, so the step and the
  // preview result always agree.
  if (!isClosed_ && !image_ && !isRenderPending()) renderFields();
  return commonConfirmAction();
}

void PXStylisationPanelViewController::cancelAction() { commonCancelAction(); }

// Positions are read from fieldValue, so a reset has to set the fields before it calls this.
void PXStylisationPanelViewController::moveSlidersToFields() {
  for (size_t i = 0; i < sliders_.size(); ++i) {
    sliders_[i]->setValue_animated(static_cast<float>(fieldValue(static_cast<int>(i))), true);
  }
}

void PXStylisationPanelViewController::renderAfterReset() {
  // Dropped before the button state is updated and the render requested, so the old result no
  // longer counts as current. With image_ null, confirmAction also knows that it has to have a
  // render coming.
  image_ = nullptr;
  updateConfirmButtonState();
  renderFields();
}

std::shared_ptr<PXChoosableItemGroup> PXStylisationPanelViewController::makeColorRow(
    const gfx::Rect& frame, const std::vector<gfx::Color>& colors, int chosenTag) {
  auto group = PXChoosableItemGroup::initWithFrame(frame);
  group->setBackgroundColor(gfx::Color::clear());
  group->setRowCount(1);
  group->setColCount(static_cast<int>(colors.size()));
  group->setTag(0);
  group->setMultiChoosable(false);
  group->setChoosingStyle(kPXChoosingStyleEllipse);
  group->setChoosingBorderColor(kAccent);
  // An item's tag is its index in `colors`, so chosenTag is such an index too: 2 chooses the third
  // colour. The choice is made after the loop, once the items exist.
  for (size_t i = 0; i < colors.size(); ++i) group->addChoosableItem_tag(createColorIcon(colors[i]), static_cast<int>(i));
  group->chooseItemByTag(chosenTag);
  view()->addSubview(group);
  return group;
}

std::shared_ptr<ui::SegmentedControl> PXStylisationPanelViewController::makeSwitch(
    const gfx::Rect& frame, const std::vector<std::string>& items, int selected) {
  std::vector<std::string> titles;
  // `items` are string-table keys, not finished titles; `selected` counts segments from 0 in the
  // same order.
  for (const std::string& item : items) titles.push_back(fnd::localizedString(item));
  auto control = ui::SegmentedControl::initWithTitles(titles);
  control->setFrame(frame);
  control->setTitleFont(controls::labelFont());
  control->setTintColor(kSwitchTint);
  control->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
  control->setTag(1);
  control->setSelectedSegmentIndex(selected);
  view()->addSubview(control);
  return control;
}
