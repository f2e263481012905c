/*
 * Turns a table entry into a recorded filter step and runs the panel that picks entries and
 * renders them. The panel, the thumbnails and the shuffle get their filters from makeStep, which
 * calls the subclass's makeFilter and then writes the keys a re-edit reads back. A choice or a
 * slider move asks for a render; renderJob copies the choice into queuedChoice_, and
 * renderDidFinish builds the step to keep from that same copy. The slider and the row items exist
 * once loadView has run, so code that touches them also copes without them.
 */
#include "panels/look/preset_list_panel.h"

#include <cmath>
#include <cstdlib>

#include "controls/action_bar.h"
#include "controls/control_style.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"

namespace {

const gfx::Color kRowBackground = gfx::Color::rgb(0.15, 0.15, 0.15, 0.7);
const gfx::Color kMarkColor = gfx::Color::rgb(1.0, 0.84706, 0.0);

}  // namespace

// ---------------------------------------------------------------- PXPresetList

int PXPresetList::indexOfEntry(std::string_view entry) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].entry == entry) return static_cast<int>(i);
  }
  return -1;
}

// renderJob and the first try in renderDidFinish pass logFailure as false, because renderDidFinish
// writes its own line about the fallback. One failed look then gives one line there instead of
// three.
std::shared_ptr<PXFilter> PXPresetList::makeStep(const PXPresetChoice& choice, bool logFailure) const {
  std::shared_ptr<PXFilter> filter = makeFilter(choice);
  if (!filter) {
    if (logFailure) fnd::logf("%s: the look [%s] cannot be made", std::string(internalName()).c_str(),
              fnd::printableForLog(choice.entry).c_str());
    return nullptr;
  }
  filter->setInternalName(internalName());
  filter->setName(choice.name);
  // A container of its own: what the filter came with (a chain's file
  // settings) stays, the look's keys are added.
  auto settings = filter->parameterValueContainer()->clone();
  // The look's own keys go in first: should a subclass write the entry or the blend key too, the
  // two lines below overwrite it, and the recorded step still matches the choice.
  writeLookSettings(choice, *settings);
  settings->setStringValue_forParameter(choice.entry, PXPresetCurrentFilterClassName);
  settings->setFloatValue_forParameter(choice.blend, PXPresetBlendFactorKey);
  filter->setParameterValueContainer(std::move(settings));
  return filter;
}

// The draw is divided as a double and narrowed at the end. A draw of 0 gives 0.5, 1073741823 gives
// about 0.75 and 2147483647 gives 1.
float PXPresetList::randomHalfToFullBlend() {
  return static_cast<float>(static_cast<double>(std::rand()) / 2147483647.0 * 0.5 + 0.5);
}

PXPresetChoice PXPresetList::drawShuffleChoice() const {
  const int32_t n = static_cast<int32_t>(entries_.size());
  // An empty table returns a choice with an empty entry, which shuffle takes as nothing drawn. It
  // also keeps the draw below from being asked for the range 0 to -1.
  if (n == 0) return {};
  const auto& drawn = entries_[static_cast<size_t>(randomIntInRange(0, n - 1))];
  return {drawn.entry, drawn.displayName, randomHalfToFullBlend(), 0};
}

void PXPresetList::shuffle(PXImageWrapper& image) const {
  const PXPresetChoice choice = drawShuffleChoice();
  if (choice.entry.empty()) return;
  std::shared_ptr<PXFilter> step = makeStep(choice);
  if (!step) return;  // logged; the image and the staged steps stay as they are
  // The image is processed before the step is handed over, because the move on the next line
  // leaves this pointer empty.
  step->processGuarded(image);
  PXFilterManager::sharedSingleton().addShuffleFilter(std::move(step));
}

std::vector<std::shared_ptr<gfx::Image>> presetThumbnails(const PXPresetList& list, const PXImageWrapper& square,
                                                          PXPresetChoice base, double scale) {
  std::vector<std::shared_ptr<gfx::Image>> images;
  images.reserve(list.entries().size());
  base.blend = 1.0f;  // every look at full strength, whatever the slider says
  for (const PXPresetEntry& entry : list.entries()) {
    base.entry = entry.entry;
    base.name = entry.displayName;
    auto image = square.clone();
    // A look that cannot be made leaves its copy as it is, and that plain square is still added.
    // Images and entries thus keep the same index, which generateFilterPreviewImages relies on.
    if (std::shared_ptr<PXFilter> look = list.makeStep(base)) look->processGuarded(*image);
    images.push_back(image->createUIImage(scale));
  }
  return images;
}

// ------------------------------------------------------------------- the panel

PXPresetListPanelViewController::PXPresetListPanelViewController(std::shared_ptr<const PXPresetList> list)
    : list_(std::move(list)) {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
}

PXPresetListPanelViewController::~PXPresetListPanelViewController() = default;

// Returns nullptr when makeSlider gives none. shared_from_this needs the panel to be owned by a
// shared_ptr already, so this cannot run from the constructor.
std::shared_ptr<PXSlider> PXPresetListPanelViewController::makeBlendSlider(const gfx::Rect& frame, double value) {
  auto slider = makeSlider(kPXLookStrengthRow, frame);
  if (!slider) return nullptr;
  slider->setBackgroundColor(gfx::Color::clear());
  slider->setValue(value);
  slider->setDefaultValue(value);
  slider->addTarget(std::static_pointer_cast<PXPresetListPanelViewController>(shared_from_this()),
                    &PXPresetListPanelViewController::blendFactorSliderAction, PXSliderActionEvents);
  return slider;
}

std::shared_ptr<PXActionBar> PXPresetListPanelViewController::makeItemRow(const gfx::Rect& frame) {
  auto bar = PXActionBar::initWithFrame(frame);
  bar->setBackgroundColor(kRowBackground);
  bar->setChoosingMarkType(kPXChoosingMarkTypeRectangle);
  bar->setChoosingMarkColor(kMarkColor);
  bar->setButtonDimension({kItemDimension, kItemDimension});
  const auto self = std::static_pointer_cast<PXPresetListPanelViewController>(shared_from_this());
  // Cleared first, so building the row again does not append a second set; position i in the array
  // must stay entry i of the list for chooseEntry and the thumbnails.
  filterButtonArray_.clear();
  for (const PXPresetEntry& entry : list_->entries()) {
    filterButtonArray_.push_back(bar->addDynamicChooseListItemInternalName_displayName_action_target(
        entry.entry, entry.displayName, &PXPresetListPanelViewController::chooseItem, self));
  }
  return bar;
}

void PXPresetListPanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  const double W = screen.width;
  // The panel ends 60 points above the bottom of the screen: on a screen 568 high it starts at 568
  // - 60 - 126 = 382. The slider takes its first 40 points and the row the other 86.
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - 60 - kPanelHeight, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  blendFactorSlider_ = makeBlendSlider(gfx::makeRect(27, 0, W - 55, kSliderHeight), defaultBlend());
  actionBar_ = makeItemRow(gfx::makeRect(0, kSliderHeight, W, kRowHeight));
  if (blendFactorSlider_) view->addSubview(blendFactorSlider_);
  view->addSubview(actionBar_);
  // Comes after the slider and the row are built, since it marks the item and sets the slider's
  // visibility. For an empty table chooseEntry returns at once.
  chooseEntry(0, list_->entries().empty() ? std::string() : list_->entries()[0].displayName);
}

void PXPresetListPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
}

void PXPresetListPanelViewController::viewWillAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  generateFilterPreviewImages();
}

void PXPresetListPanelViewController::viewDidAppear(bool) { processParameterValueChanged(); }

void PXPresetListPanelViewController::generateFilterPreviewImages() {
  const auto source = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!source || source->isEmpty()) return;
  // One square cut once per pass; every look runs on a copy of it.
  const auto square = source->clone()->generateSquareThumbnailImageWrapper(kThumbnailDimension);
  if (!square) return;
  const auto images = presetThumbnails(*list_, *square, currentChoice(), ui::mainScreen().scale);
  for (size_t i = 0; i < images.size() && i < filterButtonArray_.size(); ++i) {
    filterButtonArray_[i]->setImage(images[i]);
    filterButtonArray_[i]->setNeedsDisplay();
  }
}

// The tint stays 0 here; a subclass whose looks need one can override this. Without a slider the
// strength is defaultBlend().
PXPresetChoice PXPresetListPanelViewController::currentChoice() const {
  PXPresetChoice choice;
  choice.entry = currentFilterClassName_;
  choice.name = currentFilterName_;
  choice.blend = static_cast<float>(blendFactorSlider_ ? blendFactorSlider_->value() : defaultBlend());
  return choice;
}

// Changes the choice and its mark but starts no render, which is left to the callers. An index
// past the table leaves the present choice alone. The name is passed in because a re-edited step
// keeps its recorded name instead of the table's label.
void PXPresetListPanelViewController::chooseEntry(size_t index, std::string name) {
  const auto& entries = list_->entries();
  if (index >= entries.size()) return;
  currentFilterClassName_ = entries[index].entry;
  currentFilterName_ = std::move(name);
  currentFilterItem_ = index < filterButtonArray_.size() ? filterButtonArray_[index] : nullptr;
  if (actionBar_) actionBar_->setCurrentItem(currentFilterClassName_);
  updateSliderVisibility();
}

void PXPresetListPanelViewController::updateSliderVisibility() {
  // A list without an original entry leaves the slider's alpha untouched.
  if (!blendFactorSlider_ || originalEntry().empty()) return;
  blendFactorSlider_->setAlpha(currentFilterClassName_ == originalEntry() ? 0 : 1);
}

void PXPresetListPanelViewController::chooseItem(PXActionBarItem& item) {
  const int index = list_->indexOfEntry(item.internalName());
  if (index < 0) return;
  chooseEntry(static_cast<size_t>(index), item.displayName());
  currentFilterItem_ = std::static_pointer_cast<PXActionBarChooseListItem>(item.shared_from_this());
  processParameterValueChanged();
}

void PXPresetListPanelViewController::blendFactorSliderAction(ui::Control&) { processParameterValueChanged(); }

PXPanelViewController::RenderJob PXPresetListPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer>) {
  // Taken here, on the main thread; the job reads none of the panel's state.
  queuedChoice_ = currentChoice();
  // The job holds the list and its own copy of the choice, so later changes in the panel do not
  // reach it. It is mutable because it moves the image out at the end, and so it can yield that
  // image once.
  return [list = list_, choice = queuedChoice_, image = std::move(source)]() mutable -> std::shared_ptr<PXImageWrapper> {
    // A look that cannot be made renders the image unchanged; the landing
    // then falls back to entry 0.
    if (std::shared_ptr<PXFilter> step = list->makeStep(choice, /*logFailure=*/false)) {
      step->processGuarded(*image);
      step.reset();  // its GL objects go while the render context is current
    }
    return std::move(image);
  };
}

// The step used in the job was destroyed there, so an equal one is built here from queuedChoice_,
// not from the controls, which may have moved on since. filter_ and image_ change together, so the
// step matches the picture shown; an empty result changes neither.
void PXPresetListPanelViewController::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                                      std::shared_ptr<PXFilterParameterValueContainer>) {
  if (!image || image->isEmpty()) return;
  std::shared_ptr<PXFilter> step = list_->makeStep(queuedChoice_, /*logFailure=*/false);
  if (!step && !list_->entries().empty()) {
    // What is on screen is the unchanged image: entry 0's look, and so the
    // step recorded.
    fnd::logf("%s: the look [%s] cannot be made; falling back to [%s]", std::string(list_->internalName()).c_str(),
              fnd::printableForLog(queuedChoice_.entry).c_str(), list_->entries()[0].entry.c_str());
    chooseEntry(0, list_->entries()[0].displayName);
    PXPresetChoice fallback = currentChoice();
    step = list_->makeStep(fallback);
  }
  if (!step) return;
  filter_ = std::move(step);
  image_ = std::move(image);
  showInPreview(image_);
}

bool PXPresetListPanelViewController::confirmAction() { return commonConfirmAction(); }

void PXPresetListPanelViewController::cancelAction() { commonCancelAction(); }

void PXPresetListPanelViewController::resetAction() {
  if (list_->entries().empty()) return;
  chooseEntry(0, list_->entries()[0].displayName);
  // The choice and the slider are set before the render is asked for, because renderJob reads them
  // when it is queued.
  if (blendFactorSlider_) blendFactorSlider_->setValue(defaultBlend());
  image_ = nullptr;
  processParameterValueChanged();
}

void PXPresetListPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter || list_->entries().empty()) return;
  const PXFilterParameterValueContainer& stored = *filter->parameterValueContainer();
  std::string entry;
  // A missing key or one of another type leaves the entry empty and so ends in the fallback below.
  // The type is checked first because std::get throws when the value holds something else.
  if (const PXFilterParameterValue* v = stored.valueForParameter(PXPresetCurrentFilterClassName);
      v && v->type() == PXFilterParameterValueTypeString) {
    entry = entryForRecordedEntry(std::get<std::string>(v->value()));
  }
  const int index = list_->indexOfEntry(entry);
  if (index < 0) {
    fnd::logf("%s: the recorded look [%s] is not one of this panel's; re-editing as [%s]",
              std::string(list_->internalName()).c_str(), fnd::printableForLog(entry).c_str(),
              list_->entries()[0].entry.c_str());
    chooseEntry(0, list_->entries()[0].displayName);
  } else {
    chooseEntry(static_cast<size_t>(index), filter->name());
  }
  double blend = defaultBlend();
  if (const PXFilterParameterValue* v = stored.valueForParameter(PXPresetBlendFactorKey);
      v && (v->type() == PXFilterParameterValueTypeFloat || v->type() == PXFilterParameterValueTypeInt)) {
    const double recorded = stored.getFloatValueForParameter(PXPresetBlendFactorKey);
    // NaN and infinity are no usable slider positions, so they give way to the default strength.
    if (std::isfinite(recorded)) blend = recorded;
  }
  if (blendFactorSlider_) blendFactorSlider_->setValue(blend);
}
