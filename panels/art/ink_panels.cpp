/*
 * Drives the ink drawing and woodcut panels, which share one row of eight colours but write
 * different table names for it. In both, sliders fill values_, a colour tap sets an index, and
 * settingsFromFields turns these into filter parameters; setReEditFilterData goes the other way.
 * The woodcut panel also owns one filter instance that it reuses from render to render. That
 * instance is configured, run and released on the filter queue, so code added on the main thread
 * must not touch it after construction.
 */
#include "panels/art/ink_panels.h"

#include <algorithm>

#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "filters/art/ink.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"

namespace {

constexpr std::array<std::string_view, 4> kHatchingKeys = {PXHatchingFilter::kBrightness, PXHatchingFilter::kContrast,
                                                            PXHatchingFilter::kDetail, PXHatchingFilter::kRotation};
// Position i is the slider tag and the index into values_ of the woodcut panel, so reordering the
// keys reorders the sliders and fields with them.
constexpr std::array<std::string_view, 3> kWoodcutKeys = {PXWoodcutFilter::kBrightness, PXWoodcutFilter::kContrast,
                                                           PXWoodcutFilter::kSaturation};

std::vector<gfx::Color> colorRowColors() {
  const auto& colors = inkColorIconColors();
  return {colors.begin(), colors.end()};
}

// The row position of a recorded table name, or -1.
template <size_t N>
int indexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  // The match is exact. A name found at the fourth place gives 3, and the -1 for an unknown name
  // lets callers keep the choice they had.
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

}  // namespace

const std::array<gfx::Color, 8>& inkColorIconColors() {
  // The lambda runs once, on the first call, and later calls return the same array by reference.
  static const std::array<gfx::Color, 8> colors = [] {
    constexpr int rgb[8][3] = {{0, 0, 0},     {132, 73, 110}, {92, 138, 139}, {154, 98, 46},
                               {144, 172, 77}, {87, 131, 100}, {38, 43, 149},  {167, 165, 151}};
    std::array<gfx::Color, 8> out;
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = gfx::Color::rgb(rgb[i][0] / 255.0, rgb[i][1] / 255.0, rgb[i][2] / 255.0, 1.0);
    }
    return out;
  }();
  return colors;
}

const std::array<std::string_view, 8>& hatchingLookTextures() {
  // The position in this list is the tag of the colour disc, so a new table needs a new colour at
  // the same place in inkColorIconColors.
  static constexpr std::array<std::string_view, 8> names = {
      PXHatchingFilter::kOriginal,     "lut_hatching_purple_brown.tex", "lut_hatching_blue_black.tex",
      "lut_hatching_brown.tex",        "lut_hatching_green.tex",        "lut_hatching_green_black.tex",
      "lut_hatching_purple.tex",       "lut_hatching_gray.tex"};
  return names;
}

const std::array<std::string_view, 8>& woodcutLookTextures() {
  // Matches the ink drawing's list from the second entry on; only the first is spelled out here
  // instead of taken from PXHatchingFilter. The same disc therefore selects the same tint in both
  // panels.
  static constexpr std::array<std::string_view, 8> names = {
      "lut_original.tex",        "lut_hatching_purple_brown.tex", "lut_hatching_blue_black.tex",
      "lut_hatching_brown.tex",  "lut_hatching_green.tex",        "lut_hatching_green_black.tex",
      "lut_hatching_purple.tex", "lut_hatching_gray.tex"};
  return names;
}

// ---- Ink drawing

PXHatchingPanelViewController::PXHatchingPanelViewController()
    : PXStylisationPanelViewController("Ink Drawing", std::make_shared<PXHatchingFilter>(), 300) {
  // values_ is declared without an initializer, so each entry gets its default here before it can
  // be read.
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kHatchingKeys[i]);
}

std::vector<std::string_view> PXHatchingPanelViewController::sliderKeys() const {
  return {kHatchingKeys.begin(), kHatchingKeys.end()};
}

// at() turns a wrong tag into an exception; a negative one wraps to a huge index and is caught as
// well.
double PXHatchingPanelViewController::fieldValue(int tag) const { return values_.at(static_cast<size_t>(tag)); }

void PXHatchingPanelViewController::storeSliderValue(int tag, double value) {
  if (tag >= 0 && tag < static_cast<int>(values_.size())) values_[static_cast<size_t>(tag)] = value;
}

void PXHatchingPanelViewController::loadExtraControls() {
  const double W = ui::mainScreen().size.width;
  colorGroup_ = makeColorRow(gfx::makeRect(0, 200, W, 40), colorRowColors(), currentLookupTexIndex_);
  colorGroup_->setDelegate(std::static_pointer_cast<PXHatchingPanelViewController>(shared_from_this()));
  currentStyleIndex_ = 0;
  segmentedCtrl_ = makeSwitch(gfx::makeRect(5, 250, W - 10, 40), {"Line", "Dot"}, 0);
  segmentedCtrl_->addTarget(std::static_pointer_cast<PXHatchingPanelViewController>(shared_from_this()),
                            &PXHatchingPanelViewController::segmentedControlAction, ui::ControlEvent::ValueChanged);
}

void PXHatchingPanelViewController::group_changeChoosedItem(PXChoosableItemGroup&, int tag) {
  // The tag later indexes hatchingLookTextures without a check, so one outside 0 to 7 is dropped
  // before it is stored.
  if (tag < 0 || tag >= static_cast<int>(hatchingLookTextures().size())) return;
  currentLookupTexIndex_ = tag;
  renderFields();
}

void PXHatchingPanelViewController::segmentedControlAction(ui::Control& sender) {
  const int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
  // The bound on kStyles protects the unchecked lookup in settingsFromFields, and the comparison
  // with the current index avoids a render that would change nothing.
  if (index < 0 || index >= static_cast<int>(PXHatchingFilter::kStyles.size()) || index == currentStyleIndex_) return;
  currentStyleIndex_ = index;
  renderFields();
}

std::shared_ptr<PXFilterParameterValueContainer> PXHatchingPanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  for (size_t i = 0; i < values_.size(); ++i) {
    const std::string_view key = kHatchingKeys[i];
    // storedValue converts from slider units to what the filter records. For the stroke size that
    // is 22 minus the slider, so 5 is written as 17.
    settings->setFloatValue_forParameter(static_cast<float>(storedValue(key, values_[i])), key);
  }
  settings->setStringValue_forParameter(PXHatchingFilter::kStyles[static_cast<size_t>(currentStyleIndex_)],
                                        PXHatchingFilter::kStyle);
  settings->setStringValue_forParameter(hatchingLookTextures()[static_cast<size_t>(currentLookupTexIndex_)],
                                        PXHatchingFilter::kLutTexFile);
  return settings;
}

void PXHatchingPanelViewController::resetAction() {
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kHatchingKeys[i]);
  currentLookupTexIndex_ = 0;
  currentStyleIndex_ = 0;
  // The index fields are already 0 at this point, so settings built while the controls are being
  // moved would hold the reset choices.
  if (colorGroup_) colorGroup_->chooseItemByTag(0);
  moveSlidersToFields();
  if (segmentedCtrl_) segmentedCtrl_->setSelectedSegmentIndex(0);
  renderAfterReset();
}

void PXHatchingPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = recordedSliderValue(*filter, kHatchingKeys[i]);
  // The sliders show the converted values: a recorded detail of 17 puts the stroke size slider at
  // 5.
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(values_[i]);

  const std::string style = recorded.getStringValueForParameter(PXHatchingFilter::kStyle).value_or("");
  // Style and colour are looked up separately, so an unknown name in one does not stop the other
  // from being restored.
  if (const int index = indexOf(PXHatchingFilter::kStyles, style); index >= 0) currentStyleIndex_ = index;
  if (segmentedCtrl_) segmentedCtrl_->setSelectedSegmentIndex(currentStyleIndex_);

  const std::string table = recorded.getStringValueForParameter(PXHatchingFilter::kLutTexFile).value_or("");
  if (const int index = indexOf(hatchingLookTextures(), table); index >= 0) currentLookupTexIndex_ = index;
  if (colorGroup_) colorGroup_->chooseItemByTag(currentLookupTexIndex_);
}

// ---- Woodcut

PXWoodcutPanelViewController::PXWoodcutPanelViewController()
    : PXStylisationPanelViewController("Woodcut", std::make_shared<PXWoodcutFilter>(), 200),
      renderFilter_(std::make_shared<PXWoodcutFilter>()) {
  // Since this one filter serves each render of the panel, what it keeps from one render is still
  // there for the next.
  renderFilter_->setKeepsIntermediates(true);
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kWoodcutKeys[i]);
}

// The lambda is mutable and resets its own reference, so the release happens while it runs on the
// queue and not wherever the lambda itself is later destroyed.
PXWoodcutPanelViewController::~PXWoodcutPanelViewController() {
  // What the render filter keeps are GL objects of the render context: they
  // go on its queue, after any render still holding it.
  renderOnFilterQueue([kept = std::move(renderFilter_)]() mutable { kept.reset(); }, [] {});
}

int PXWoodcutPanelViewController::renderCutBuildCount() const {
  int count = 0;
  // Waits for the queue, so the count can be captured by reference, and it is read in turn with
  // the renders that change it. The caller blocks until renders queued ahead are done.
  filterQueue()->sync([&] { count = renderFilter_->cutBuildCount(); });
  return count;
}

PXPanelViewController::RenderJob PXWoodcutPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer> settings) {
  // The settings reach the kept filter on the render queue: the main thread
  // never touches it.
  RenderJob job = processJob(renderFilter_, std::move(source), rendersAtPreviewSize());
  // Each job carries its own settings, so moving a slider again cannot alter a render already
  // waiting. The job is good for one run: it moves the settings out and empties its pointer, which
  // a second run would then dereference.
  return [kept = renderFilter_, settings = std::move(settings), job = std::move(job)]() mutable {
    // Must come before job(), or the filter would render with the settings of the previous run.
    kept->setParameterValueContainer(std::move(settings));
    kept.reset();
    return job();
  };
}

std::vector<std::string_view> PXWoodcutPanelViewController::sliderKeys() const {
  return {kWoodcutKeys.begin(), kWoodcutKeys.end()};
}

double PXWoodcutPanelViewController::fieldValue(int tag) const { return values_.at(static_cast<size_t>(tag)); }

void PXWoodcutPanelViewController::storeSliderValue(int tag, double value) {
  if (tag >= 0 && tag < static_cast<int>(values_.size())) values_[static_cast<size_t>(tag)] = value;
}

void PXWoodcutPanelViewController::loadExtraControls() {
  const double W = ui::mainScreen().size.width;
  colorGroup_ = makeColorRow(gfx::makeRect(0, 150, W, 40), colorRowColors(), currentLookupTexIndex_);
  // The delegate is the panel itself, so shared_from_this() needs it to be owned by a shared_ptr
  // by the time its controls load.
  colorGroup_->setDelegate(std::static_pointer_cast<PXWoodcutPanelViewController>(shared_from_this()));
}

void PXWoodcutPanelViewController::group_changeChoosedItem(PXChoosableItemGroup&, int tag) {
  // Keeps the index inside the eight names, which settingsFromFields relies on. Tapping the chosen
  // disc again passes this test and renders again.
  if (tag < 0 || tag >= static_cast<int>(woodcutLookTextures().size())) return;
  currentLookupTexIndex_ = tag;
  renderFields();
}

std::shared_ptr<PXFilterParameterValueContainer> PXWoodcutPanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  // Cut size and detail have no slider here: they are constants of the panel, and
  // setReEditFilterData does not read them from a recorded step.
  settings->setFloatValue_forParameter(kCutSize, PXWoodcutFilter::kCutSize);
  settings->setFloatValue_forParameter(kDetail, PXWoodcutFilter::kDetail);
  for (size_t i = 0; i < values_.size(); ++i) {
    const std::string_view key = kWoodcutKeys[i];
    settings->setFloatValue_forParameter(static_cast<float>(storedValue(key, values_[i])), key);
  }
  // For the woodcut the table name goes under kStyle; the ink drawing uses kStyle for its Line or
  // Dot choice and kLutTexFile for the table.
  settings->setStringValue_forParameter(woodcutLookTextures()[static_cast<size_t>(currentLookupTexIndex_)],
                                        PXWoodcutFilter::kStyle);
  return settings;
}

void PXWoodcutPanelViewController::resetAction() {
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kWoodcutKeys[i]);
  // The woodcut resets to its own default colour, which need not be the first disc. The constant
  // must stay inside woodcutLookTextures, as it is used as an index unchecked.
  currentLookupTexIndex_ = kDefaultLookupTexIndex;
  if (colorGroup_) colorGroup_->chooseItemByTag(kDefaultLookupTexIndex);
  moveSlidersToFields();
  renderAfterReset();
}

void PXWoodcutPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  // The fields come first because the next loop copies them to the sliders. Nothing here calls for
  // a render.
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = recordedSliderValue(*filter, kWoodcutKeys[i]);
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(values_[i]);
  const std::string table = recorded.getStringValueForParameter(PXWoodcutFilter::kStyle).value_or("");
  // A recorded "lut_hatching_brown.tex" is found at position 3 and selects the disc with RGB 154,
  // 98, 46; an unlisted name leaves the index alone.
  if (const int index = indexOf(woodcutLookTextures(), table); index >= 0) currentLookupTexIndex_ = index;
  // Runs even when the name was not found, so the row agrees with the index that was kept.
  if (colorGroup_) colorGroup_->chooseItemByTag(currentLookupTexIndex_);
}
