/*
 * Builds a tool panel from a filter's own parameter registry, with one slider row for a float
 * parameter. The panel keeps the current settings in a value container; a slider move or a reset
 * puts a new container in its place and then has the change processed. Two parallel arrays tie a
 * slider to its registry item. Settings of a step being re-edited can be taken over before or
 * after the view is built, since both paths meet in that container.
 */
#include "shell/sliders_panel_view_controller.h"

#include <algorithm>
#include <optional>

#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"

namespace {

// Parameters of other types give nullptr as well. Callers skip them but go on counting, so an
// index is still the registry index.
std::shared_ptr<PXFloatFilterParameterRegistryItem> floatItem(const PXFilter& filter, size_t index) {
  auto item = filter.getFilterParameterRegistryItemByIndex(index);
  if (!item || item->type() != PXFilterParameterValueTypeFloat) return nullptr;
  return item;
}

}  // namespace

// The filter is made before the panel, so that a tool without a filter class yields nullptr and
// the constructor can use its filter unchecked.
std::shared_ptr<PXSlidersPanelViewController> PXSlidersPanelViewController::initWithFilterInternalName(
    std::string_view internalName) {
  std::shared_ptr<PXFilter> filter = createFilterFromInternalName(internalName);
  if (!filter) {
    fnd::logf("PXSlidersPanelViewController: no filter class for [%s]", std::string(internalName).c_str());
    return nullptr;
  }
  return std::make_shared<PXSlidersPanelViewController>(Key{}, std::string(internalName), std::move(filter));
}

PXSlidersPanelViewController::PXSlidersPanelViewController(Key, std::string internalName,
                                                           std::shared_ptr<PXFilter> filter)
    : filterInternalName_(std::move(internalName)) {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  // The filter must be in place first, because the defaults are read from its registry. It then
  // gets a clone, so that panel and filter do not share one container.
  filter_ = std::move(filter);
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXSlidersPanelViewController::~PXSlidersPanelViewController() = default;

std::shared_ptr<PXFilter> PXSlidersPanelViewController::createFilterFromInternalName(std::string_view internalName) {
  const std::string className = classNameFromInternalName(internalName, "Filter");
  if (className.empty()) return nullptr;
  return fnd::ClassRegistry<PXFilter>::shared().make(className);
}

// Holds float parameters only; a parameter of another type has no entry here.
std::shared_ptr<PXFilterParameterValueContainer> PXSlidersPanelViewController::createDefaultFilterParameterValueContainer()
    const {
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  const size_t n = filter_->getFilterParameterRegistryItemCount();
  for (size_t i = 0; i < n; ++i) {
    if (auto item = floatItem(*filter_, i)) {
      container->setFloatValue_forParameter(static_cast<float>(item->defaultValue()), item->internalName());
    }
  }
  return container;
}

void PXSlidersPanelViewController::loadView() {
  const size_t n = filter_->getFilterParameterRegistryItemCount();
  const gfx::Size screen = ui::mainScreen().size;
  const double height = kRowHeight * static_cast<double>(n);
  // The bottom edge stands 60 points above the screen's, clear of the bottom band. Height counts
  // every parameter, float or not: on a screen 800 points high, three parameters put the top at
  // 740 minus three row heights.
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - 60 - height, screen.width, height));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  // Both arrays are emptied together, so that loading the view again does not leave old sliders
  // paired with new items.
  sliderArray_.clear();
  sliderItems_.clear();
  for (size_t i = 0; i < n; ++i) {
    if (auto item = floatItem(*filter_, i)) {
      // The row follows the registry index, so with float, int, float the sliders stand in rows 0
      // and 2 and row 1 stays empty.
      createUIForFloatParameter_index_yOffset(item, i, kRowHeight * static_cast<double>(i));
    }
  }
}

void PXSlidersPanelViewController::createUIForFloatParameter_index_yOffset(
    const std::shared_ptr<PXFloatFilterParameterRegistryItem>& item, size_t index, double yOffset) {
  // Without a label the slider takes the label's room as well.
  PXSliderRowLayout layout{.y = yOffset, .labelWidth = 5};
  if (!item->displayName().empty()) {
    layout.labelWidth = kLabelWidth;
    addSliderRowLabel(*view(), layout, item->displayName());
  }
  auto slider = makeSlider(*filter_, item->internalName(), layout.sliderFrame());
  // Leaves before either array is touched, so they stay the same length; a label already added
  // remains in the row.
  if (!slider) return;
  // Settings taken over before the view was built stand on the slider too.
  if (const PXFilterParameterValue* v = filterParameterValueContainer_->valueForParameter(item->internalName());
      v && v->type() == PXFilterParameterValueTypeFloat) {
    slider->setValue(std::get<float>(v->value()));
  }
  // The tag is the registry index, not the place in sliderArray_: with float, int, float the last
  // slider has tag 2 but array position 1.
  slider->setTag(static_cast<int>(index));
  // shared_from_this needs a panel already owned by a shared_ptr, so the view cannot be built from
  // the constructor.
  slider->addTarget(std::static_pointer_cast<PXSlidersPanelViewController>(shared_from_this()),
                    &PXSlidersPanelViewController::sliderMovedOrReleasedAction, PXSliderActionEvents);
  view()->addSubview(slider);
  sliderArray_.push_back(slider);
  sliderItems_.push_back(item);
}

void PXSlidersPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
}

// Shows the result image that already exists; the panel's own settings are first processed in
// viewDidAppear.
void PXSlidersPanelViewController::viewWillAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(filter_->name());
}

// Runs once without any slider having moved, so that the defaults, or the settings taken over from
// a re-edited step, take effect on opening.
void PXSlidersPanelViewController::viewDidAppear(bool) { processParameterValueChanged(); }

void PXSlidersPanelViewController::sliderMovedOrReleasedAction(ui::Control& sender) {
  // The slider itself names its parameter: its position among the sliders.
  const auto it = std::find_if(sliderArray_.begin(), sliderArray_.end(),
                               [&](const std::shared_ptr<PXSlider>& s) { return s.get() == &sender; });
  if (it == sliderArray_.end()) return;
  const auto& item = sliderItems_[static_cast<size_t>(it - sliderArray_.begin())];
  // Changes a copy and leaves the previous container as it was, since a render may still be
  // reading it.
  filterParameterValueContainer_ = filterParameterValueContainer_->clone();
  filterParameterValueContainer_->setFloatValue_forParameter(static_cast<float>((*it)->value()), item->internalName());
  processParameterValueChanged();
}

bool PXSlidersPanelViewController::confirmAction() { return commonConfirmAction(); }

void PXSlidersPanelViewController::cancelAction() { commonCancelAction(); }

// Goes back to the registry's defaults, not to the settings of a re-edited step. The container is
// rebuilt from the registry rather than from the sliders, so a float parameter whose slider could
// not be made is reset too.
void PXSlidersPanelViewController::resetAction() {
  for (size_t i = 0; i < sliderArray_.size(); ++i) sliderArray_[i]->setValue(sliderItems_[i]->defaultValue());
  image_ = nullptr;
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
  processParameterValueChanged();
}

// Takes over a stored step's values without starting any processing. Before the view is loaded
// sliderItems_ is empty, so only the container changes and the sliders pick the values up when
// they are made; afterwards both are set here.
void PXSlidersPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const PXFilterParameterValueContainer& stored = *filter->parameterValueContainer();
  // A fresh container: a render of the defaults may already have read the
  // one in place.
  auto settings = filterParameterValueContainer_->clone();
  const size_t n = filter_->getFilterParameterRegistryItemCount();
  for (size_t i = 0; i < n; ++i) {
    auto item = floatItem(*filter_, i);
    if (!item) continue;
    const std::optional<PXParameterRow> row = filter_->parameterRow(item->internalName());
    // A parameter without a row keeps the value it had in the cloned container.
    if (!row) continue;
    const PXFilterParameterValue* value = stored.valueForParameter(item->internalName());
    std::optional<double> recorded;
    // Int records are accepted beside float ones. A missing value or one of another type leaves
    // recorded empty, and sliderValueFromRecord then decides what the slider gets.
    if (value && (value->type() == PXFilterParameterValueTypeFloat || value->type() == PXFilterParameterValueTypeInt)) {
      recorded = stored.getFloatValueForParameter(item->internalName());
    }
    const auto v = static_cast<float>(sliderValueFromRecord(*row, recorded));
    settings->setFloatValue_forParameter(v, item->internalName());
    // Matches by item pointer, not by name; a parameter without a slider still has its setting
    // stored.
    const auto slider = std::find(sliderItems_.begin(), sliderItems_.end(), item);
    if (slider != sliderItems_.end()) sliderArray_[static_cast<size_t>(slider - sliderItems_.begin())]->setValue(v);
  }
  // Put in place only after the loop, so the panel never holds a half-filled set.
  filterParameterValueContainer_ = std::move(settings);
}
