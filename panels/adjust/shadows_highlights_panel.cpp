/*
 * Edits the shadows, midtones, highlights and tone range settings, held as slider values in
 * members that both modes share. A slider or thumb writes its member, the whole parameter
 * container is rebuilt from the members, and a render is asked for. Values stay in slider units
 * until the container is built, and are turned back from stored units on a re-edit. The two simple
 * sliders live on with the panel and are set again on reset and re-edit; callout sliders take
 * their values from the members when their view is made.
 */
#include "panels/adjust/shadows_highlights_panel.h"

#include <utility>

#include "controls/action_bar.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "filters/adjust/shadows_highlights.h"
#include "platform/foundation/localized.h"
#include "platform/ui/image_named.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"

namespace {

using SH = PXShadowsHighlightsFilter;
using Self = PXShadowsHighlightsPanelViewController;

// The container's name of each [row][column]; empty where the midtones row
// has no setting.
constexpr std::string_view kParameterNames[3][3] = {
    {SH::kShadowsAmount, SH::kShadowsTonalWidth, SH::kShadowsRadiusToWidth},
    {SH::kMidtonesContrast, "", ""},
    {SH::kHighlightsAmount, SH::kHighlightsTonalWidth, SH::kHighlightsRadiusToWidth},
};

}  // namespace

// The caller passes the value because a new slider has to show the current setting, not the row's
// default. The tag is what sliderUpAction later uses to find the member to write.
std::shared_ptr<PXSlider> PXShadowsHighlightsPanelViewController::settingSlider(const gfx::Rect& frame, int row,
                                                                                int column, double value, int tag) {
  auto slider = makeSlider(*filter_, kParameterNames[row][column], frame);
  if (!slider) return nullptr;
  slider->setValue(value);
  slider->setTag(tag);
  return slider;
}

// Needs a [row][column] that names a parameter the filter declares, as the row pointer is used
// unchecked. The callers ask for the label only after settingSlider has returned a slider for the
// same cell.
std::string PXShadowsHighlightsPanelViewController::rowLabel(int row, int column) const {
  return fnd::localizedString(filter_->parameterRow(kParameterNames[row][column])->displayName);
}

PXShadowsHighlightsPanelViewController::PXShadowsHighlightsPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  isSimpleUIMode_ = true;
  // The order matters: the defaults are read from the filter's rows, so the filter comes first,
  // and the container is built from the defaults and the mode, so it comes last.
  filter_ = std::make_shared<SH>();
  setDefaultValue();
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
  // The filter gets a clone, so that it and the panel do not share one container.
  filter_->setParameterValueContainer(filterParameterValueContainer_->clone());
}

PXShadowsHighlightsPanelViewController::~PXShadowsHighlightsPanelViewController() = default;

void PXShadowsHighlightsPanelViewController::setDefaultValue() {
  shadowsUpperBoundary_ = defaultSliderValue(*filter_, SH::kShadowsUpperBoundary);
  highlightsLowerBoundary_ = defaultSliderValue(*filter_, SH::kHighlightsLowerBoundary);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const std::string_view key = kParameterNames[row][column];
      // The two unused midtones cells hold 0, which keeps the array fully defined; they are
      // skipped when the container is built.
      tonesSlidersValue_[row][column] = key.empty() ? 0 : defaultSliderValue(*filter_, key);
    }
  }
}

// Despite its name this packs the current member values, which are the defaults only right after
// setDefaultValue(). Every change, reset and re-edit goes through it, so a new setting has to be
// added here to reach the filter.
std::shared_ptr<PXFilterParameterValueContainer>
PXShadowsHighlightsPanelViewController::createDefaultFilterParameterValueContainer() const {
  auto container = std::make_shared<PXFilterParameterValueContainer>();
  for (auto [key, level] : {std::pair{SH::kShadowsUpperBoundary, shadowsUpperBoundary_},
                             std::pair{SH::kHighlightsLowerBoundary, highlightsLowerBoundary_}}) {
    container->setFloatValue_forParameter(static_cast<float>(filter_->parameterRow(key)->storedFromSlider(level)), key);
  }
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (kParameterNames[row][column].empty()) continue;
      const std::string_view key = kParameterNames[row][column];
      // The parameter's row converts slider units to stored ones. A radius of 32 pixels on the
      // 640-pixel reference width, for example, is stored as 32 / 640 = 0.05.
      const double value = filter_->parameterRow(key)->storedFromSlider(tonesSlidersValue_[row][column]);
      container->setFloatValue_forParameter(static_cast<float>(value), key);
    }
  }
  // The mode travels with every setting, so the confirmed step records the
  // mode its image was rendered in.
  container->setIntValue_forParameter(isSimpleUIMode_ ? 1 : 0, kIsSimpleUIMode);
  return container;
}

void PXShadowsHighlightsPanelViewController::loadView() {
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, 0, ui::mainScreen().size.width, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  // The view has to be set before the simple mode is built, because createSimpleModeView adds its
  // own view to view().
  setView(view);
  createSimpleModeView();
}

void PXShadowsHighlightsPanelViewController::createSimpleModeView() {
  const double W = ui::mainScreen().size.width;
  // The simple view sits at the bottom of the panel: 155 + 100 = 255, the panel's height. Its two
  // sliders stand 50 apart, the second one at y 50.
  simpleModeView_ = std::make_shared<ui::View>(gfx::makeRect(0, 155, W, 100));
  simpleModeView_->setBackgroundColor(gfx::Color::clear());
  auto self = std::static_pointer_cast<PXShadowsHighlightsPanelViewController>(shared_from_this());
  simpleModeView_->addSubview(makePanelLabel({15, 10}, fnd::localizedString("Shadows")));
  // Cell [0][0] is the shadows amount and [2][0] the highlights amount. The advanced callouts edit
  // the same cells, but the tags 100 and 101 keep these sliders apart from the callouts' tags 0 to
  // 8.
  simpleModeShadowsSlider_ =
      settingSlider(gfx::makeRect(65, 0, W - 75, 40), 0, 0, tonesSlidersValue_[0][0], kSimpleShadowsTag);
  simpleModeHighlightsSlider_ =
      settingSlider(gfx::makeRect(65, 50, W - 75, 40), 2, 0, tonesSlidersValue_[2][0], kSimpleHighlightsTag);
  if (!simpleModeShadowsSlider_ || !simpleModeHighlightsSlider_) return;
  simpleModeShadowsSlider_->addTarget(self, &PXShadowsHighlightsPanelViewController::sliderUpAction,
                                      PXSliderActionEvents);
  simpleModeView_->addSubview(simpleModeShadowsSlider_);
  simpleModeView_->addSubview(makePanelLabel({15, 60}, fnd::localizedString("Highlights")));
  simpleModeHighlightsSlider_->addTarget(self, &PXShadowsHighlightsPanelViewController::sliderUpAction,
                                         PXSliderActionEvents);
  simpleModeView_->addSubview(simpleModeHighlightsSlider_);
  view()->addSubview(simpleModeView_);
}

void PXShadowsHighlightsPanelViewController::createAdvanceModeUI() {
  // Building the bar puts all values back to their defaults, so a caller that has values to
  // restore must write them after this call, as setReEditFilterData does.
  setDefaultValue();
  const double W = ui::mainScreen().size.width;
  // The bar ends at the panel's lower edge, 195 + 60 = 255. Item width is a quarter of the screen
  // cut to a whole number, so four items never exceed the bar: a width of 375 gives 93, and 4 x 93
  // = 372.
  auto bar = makePopupItemBar(gfx::makeRect(0, 195, W, 60), {static_cast<double>(static_cast<int>(W / 4)), 40});
  addToneItems(*bar, std::static_pointer_cast<Self>(shared_from_this()));
  bar->setAlpha(0);  // switchUI fades it in
  advanceModeView_ = bar;
  view()->addSubview(bar);
}

// Null until the advanced mode has been made for the first time.
std::shared_ptr<PXActionBar> PXShadowsHighlightsPanelViewController::advanceModeBar() const {
  return std::dynamic_pointer_cast<PXActionBar>(advanceModeView_);
}

void PXShadowsHighlightsPanelViewController::willSwitchMode() { popups_->hidePopup(); }

// `make` is a plain function pointer, so the lambdas passed in cannot capture anything; they get
// the panel as their argument instead.
void PXShadowsHighlightsPanelViewController::toggleCallout(PXActionBarItem& item, double height,
                                                           std::shared_ptr<ui::View> (*make)(Self&)) {
  popups_->toggleFor(item, height, std::static_pointer_cast<Self>(shared_from_this()), make);
}

void PXShadowsHighlightsPanelViewController::shadowsAction(PXActionBarItem& item) {
  toggleCallout(item, kTonesCalloutHeight, [](Self& p) { return p.createTonesSlidersView(0); });
}

void PXShadowsHighlightsPanelViewController::midtonesAction(PXActionBarItem& item) {
  toggleCallout(item, kMidtonesCalloutHeight, [](Self& p) { return p.createMidtonesSlidersView(); });
}

void PXShadowsHighlightsPanelViewController::highlightsAction(PXActionBarItem& item) {
  toggleCallout(item, kTonesCalloutHeight, [](Self& p) { return p.createTonesSlidersView(2); });
}

void PXShadowsHighlightsPanelViewController::rangeAction(PXActionBarItem& item) {
  toggleCallout(item, kRangeCalloutHeight, [](Self& p) { return p.createRangeSliderView(); });
}

std::shared_ptr<ui::View> PXShadowsHighlightsPanelViewController::createTonesSlidersView(int row) {
  const double W = ui::mainScreen().size.width;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, 20, W, 150));
  view->setBackgroundColor(gfx::Color::clear());
  // The midtones row has one setting and its own view, so any row but 0 and 2 yields an empty
  // view.
  if (row != 0 && row != 2) return view;
  auto self = std::static_pointer_cast<Self>(shared_from_this());
  for (int column = 0; column < 3; ++column) {
    // The tag packs the cell as 3 * row + column, which sliderUpAction takes apart again: the
    // highlights tonal width, row 2 and column 1, gets 7, and 7 / 3 = 2, 7 % 3 = 1.
    auto slider = settingSlider(gfx::makeRect(65, 50.0 * column, W - 75, 40), row, column,
                                tonesSlidersValue_[row][column], 3 * row + column);
    if (!slider) continue;
    view->addSubview(makePanelLabel({15, 10 + 50.0 * column}, rowLabel(row, column)));
    slider->addTarget(self, &Self::sliderUpAction, PXSliderActionEvents);
    view->addSubview(slider);
  }
  return view;
}

std::shared_ptr<ui::View> PXShadowsHighlightsPanelViewController::createMidtonesSlidersView() {
  const double W = ui::mainScreen().size.width;
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, 20, W, 50));
  view->setBackgroundColor(gfx::Color::clear());
  // Tag 3 is 3 * 1 + 0, the midtones contrast in the same numbering as the other callouts.
  auto slider = settingSlider(gfx::makeRect(65, 0, W - 85, 40), 1, 0, tonesSlidersValue_[1][0], 3);
  if (!slider) return view;
  view->addSubview(makePanelLabel({15, 10}, rowLabel(1, 0)));
  slider->addTarget(std::static_pointer_cast<Self>(shared_from_this()), &Self::sliderUpAction, PXSliderActionEvents);
  view->addSubview(slider);
  return view;
}

std::shared_ptr<ui::View> PXShadowsHighlightsPanelViewController::createRangeSliderView() {
  // The panel is the slider's delegate, so moves of the thumbs arrive in thumb1ValueChanged and
  // thumb2ValueChanged and not in sliderUpAction.
  return makeToneRangeSlider(*filter_, shadowsUpperBoundary_, highlightsLowerBoundary_,
                             std::static_pointer_cast<Self>(shared_from_this()));
}

void PXShadowsHighlightsPanelViewController::sliderUpAction(ui::Control& sender) {
  auto* slider = dynamic_cast<PXSlider*>(&sender);
  if (!slider) return;
  // The tag decides which cell is written. Tags 100 and 0 both lead to [0][0], and 101 and 6 both
  // to [2][0], so the simple and advanced sliders edit one value. Tags 4 and 5 fall on the empty
  // midtones cells and, like unknown tags, return without a render.
  const int tag = sender.tag();
  if (tag == kSimpleShadowsTag) {
    tonesSlidersValue_[0][0] = slider->value();
  } else if (tag == kSimpleHighlightsTag) {
    tonesSlidersValue_[2][0] = slider->value();
  } else if (tag >= 0 && tag < 9 && !kParameterNames[tag / 3][tag % 3].empty()) {
    tonesSlidersValue_[tag / 3][tag % 3] = slider->value();
  } else {
    return;
  }
  valuesChanged();
}

void PXShadowsHighlightsPanelViewController::valuesChanged() {
  // Rebuilt as a whole from the members, so the members must already hold the new value when this
  // is called.
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
  processParameterValueChanged();
}

void PXShadowsHighlightsPanelViewController::thumb1ValueChanged(double value) { setShadowsUpperBoundary(value); }
void PXShadowsHighlightsPanelViewController::thumb2ValueChanged(double value) { setHighlightLowerBoundary(value); }

void PXShadowsHighlightsPanelViewController::setShadowsUpperBoundary(double value) {
  shadowsUpperBoundary_ = value;
  valuesChanged();
}

void PXShadowsHighlightsPanelViewController::setHighlightLowerBoundary(double value) {
  highlightsLowerBoundary_ = value;
  valuesChanged();
}

void PXShadowsHighlightsPanelViewController::viewWillAppear(bool) {
  // The present preview result stands on screen until the render that viewDidAppear starts has a
  // new image.
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  showNameLabel(fnd::localizedString("Shadows/Highlights"));
}

void PXShadowsHighlightsPanelViewController::viewDidAppear(bool) { processParameterValueChanged(); }

bool PXShadowsHighlightsPanelViewController::confirmAction() {
  // The callout hides even when the confirm is refused, but close() is reached only after it
  // succeeds.
  popups_->hidePopup();
  if (!commonConfirmAction()) return false;
  popups_->close();
  return true;
}

void PXShadowsHighlightsPanelViewController::cancelAction() {
  popups_->close();
  commonCancelAction();
}

void PXShadowsHighlightsPanelViewController::resetAction() {
  // Members first, then the container and the sliders, which both read them. On a switch of mode
  // uiModeAction calls this after flipping the mode, so the new container records the new one.
  setDefaultValue();
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
  // Either slider may be null, as when the view has not been loaded yet.
  if (simpleModeShadowsSlider_) simpleModeShadowsSlider_->setValue_animated(float(tonesSlidersValue_[0][0]), true);
  if (simpleModeHighlightsSlider_) {
    simpleModeHighlightsSlider_->setValue_animated(float(tonesSlidersValue_[2][0]), true);
  }
  image_ = nullptr;
  processParameterValueChanged();
}

void PXShadowsHighlightsPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const PXFilterParameterValueContainer& stored = *filter->parameterValueContainer();
  // A step without a recorded mode shows all its settings.
  const bool simple =
      stored.doesParameterExist(kIsSimpleUIMode) && stored.getIntValueForParameter(kIsSimpleUIMode) != 0;
  // Has to come before the stored values are read into the members: it may call
  // createAdvanceModeUI, which sets the defaults and would wipe them out.
  takeRecordedMode(simple);
  const auto level = [&](std::string_view key) {
    // The inverse of the conversion made when the container is built; a stored radius of 0.05
    // comes back as 0.05 x 640 = 32 on the slider.
    return filter_->parameterRow(key)->sliderFromStored(stored.getFloatValueForParameter(key));
  };
  shadowsUpperBoundary_ = level(SH::kShadowsUpperBoundary);
  highlightsLowerBoundary_ = level(SH::kHighlightsLowerBoundary);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (kParameterNames[row][column].empty()) continue;
      const std::string_view key = kParameterNames[row][column];
      const double recorded = stored.getFloatValueForParameter(key);
      tonesSlidersValue_[row][column] = filter_->parameterRow(key)->sliderFromStored(recorded);
    }
  }
  if (simpleModeShadowsSlider_) simpleModeShadowsSlider_->setValue(tonesSlidersValue_[0][0]);
  if (simpleModeHighlightsSlider_) simpleModeHighlightsSlider_->setValue(tonesSlidersValue_[2][0]);
  // Built last, so that it holds both the recorded values and the recorded mode. Nothing is
  // rendered here.
  filterParameterValueContainer_ = createDefaultFilterParameterValueContainer();
}
