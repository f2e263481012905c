/*
 * Keeps three slider values and the index of an ink colour, and turns them into woodcut settings
 * together with a fixed cut size and detail. The sliders and the colour row write these fields,
 * and settingsFromFields reads them back when settings are wanted. Renders go through one
 * long-lived filter that gets its settings, does its work and is released on the filter queue,
 * while the fields stay with the panel.
 */
#include "panels/art/woodcut_panel.h"

#include <algorithm>

#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "filters/art/hatching.h"
#include "filters/art/woodcut.h"
#include "platform/ui/screen.h"
#include "platform/ui/segmented_control.h"

namespace {

// This order is shared by values_, the slider tags and the sliders themselves, so index 1 means
// contrast in all of them.
constexpr std::array<std::string_view, 3> kWoodcutKeys = {PXWoodcutFilter::kBrightness, PXWoodcutFilter::kContrast,
                                                           PXWoodcutFilter::kSaturation};

}  // namespace

// The index of a name is also the tag of its colour disc and the value of currentLookupTexIndex_.
// The default index 5 picks lut_hatching_green_black.tex, so reordering the list also calls for a
// new default.
const std::array<std::string_view, 8>& woodcutLookTextures() {
  static constexpr std::array<std::string_view, 8> names = {
      "lut_original.tex",        "lut_hatching_purple_brown.tex", "lut_hatching_blue_black.tex",
      "lut_hatching_brown.tex",  "lut_hatching_green.tex",        "lut_hatching_green_black.tex",
      "lut_hatching_purple.tex", "lut_hatching_gray.tex"};
  return names;
}

PXWoodcutPanelViewController::PXWoodcutPanelViewController()
    : PXStylisationPanelViewController("Woodcut", std::make_shared<PXWoodcutFilter>(), 200),
      renderFilter_(std::make_shared<PXWoodcutFilter>()) {
  renderFilter_->setKeepsIntermediates(true);
  // The header gives values_ no initial contents, so this loop has to fill each element before
  // anything reads it.
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kWoodcutKeys[i]);
}

// The move empties the member, so the panel's own reference is given up by the queued task and not
// by the member's destruction.
PXWoodcutPanelViewController::~PXWoodcutPanelViewController() {
  // What the render filter keeps are GL objects of the render context: they
  // go on its queue, after any render still holding it.
  renderOnFilterQueue([kept = std::move(renderFilter_)]() mutable { kept.reset(); }, [] {});
}

int PXWoodcutPanelViewController::renderCutBuildCount() const {
  int count = 0;
  filterQueue()->sync([&] { count = renderFilter_->cutBuildCount(); });
  return count;
}

PXPanelViewController::RenderJob PXWoodcutPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer> settings) {
  // The settings reach the kept filter on the render queue: the main thread
  // never touches it.
  RenderJob job = processJob(renderFilter_, std::move(source), rendersAtPreviewSize());
  // The settings go in before job() runs the filter, and this closure drops its own reference
  // first so that it does not outlast the render. The first run uses up the settings and the
  // reference, so the job is for a single call.
  return [kept = renderFilter_, settings = std::move(settings), job = std::move(job)]() mutable {
    kept->setParameterValueContainer(std::move(settings));
    kept.reset();
    return job();
  };
}

std::vector<std::string_view> PXWoodcutPanelViewController::sliderKeys() const {
  return {kWoodcutKeys.begin(), kWoodcutKeys.end()};
}

// Unlike storeSliderValue, which ignores a tag outside 0 to 2, this throws std::out_of_range for
// one.
double PXWoodcutPanelViewController::fieldValue(int tag) const { return values_.at(static_cast<size_t>(tag)); }

void PXWoodcutPanelViewController::storeSliderValue(int tag, double value) {
  if (tag >= 0 && tag < static_cast<int>(values_.size())) values_[static_cast<size_t>(tag)] = value;
}

void PXWoodcutPanelViewController::loadExtraControls() {
  const double W = ui::mainScreen().size.width;
  colorGroup_ = makeColorRow(gfx::makeRect(0, 150, W, 40), inkColourRow(), currentLookupTexIndex_);
  colorGroup_->setDelegate(std::static_pointer_cast<PXWoodcutPanelViewController>(shared_from_this()));
}

void PXWoodcutPanelViewController::group_changeChoosedItem(PXChoosableItemGroup&, int tag) {
  // This check keeps the index in range for settingsFromFields, which uses it as a subscript
  // without checking again.
  if (tag < 0 || tag >= static_cast<int>(woodcutLookTextures().size())) return;
  currentLookupTexIndex_ = tag;
  renderFields();
}

// Cut size and detail are constants already in stored units, so they are written as they are. The
// slider values first go through storedValue.
std::shared_ptr<PXFilterParameterValueContainer> PXWoodcutPanelViewController::settingsFromFields() const {
  auto settings = std::make_shared<PXFilterParameterValueContainer>();
  settings->setFloatValue_forParameter(kCutSize, PXWoodcutFilter::kCutSize);
  settings->setFloatValue_forParameter(kDetail, PXWoodcutFilter::kDetail);
  for (size_t i = 0; i < values_.size(); ++i) {
    const std::string_view key = kWoodcutKeys[i];
    settings->setFloatValue_forParameter(static_cast<float>(storedValue(key, values_[i])), key);
  }
  settings->setStringValue_forParameter(woodcutLookTextures()[static_cast<size_t>(currentLookupTexIndex_)],
                                        PXWoodcutFilter::kStyle);
  return settings;
}

void PXWoodcutPanelViewController::resetAction() {
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = defaultSliderValue(kWoodcutKeys[i]);
  // The index is set along with values_ before renderAfterReset, so the render sees the default
  // colour even if the colour row has not been loaded.
  currentLookupTexIndex_ = kDefaultLookupTexIndex;
  if (colorGroup_) colorGroup_->chooseItemByTag(kDefaultLookupTexIndex);
  moveSlidersToFields();
  renderAfterReset();
}

void PXWoodcutPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& recorded = *filter->parameterValueContainer();
  for (size_t i = 0; i < values_.size(); ++i) values_[i] = recordedSliderValue(*filter, kWoodcutKeys[i]);
  // Indexes values_ by slider position, so there must be no more sliders than the three keys from
  // sliderKeys.
  for (size_t i = 0; i < sliders().size(); ++i) sliders()[i]->setValue(values_[i]);
  const std::string table = recorded.getStringValueForParameter(PXWoodcutFilter::kStyle).value_or("");
  // A negative index means the recorded table is not in the list, and the current colour then
  // stays.
  if (const int index = inkRowIndexOf(woodcutLookTextures(), table); index >= 0) currentLookupTexIndex_ = index;
  if (colorGroup_) colorGroup_->chooseItemByTag(currentLookupTexIndex_);
}
