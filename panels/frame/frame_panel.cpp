/*
 * Lets the user pick a frame from a bar and set its opacity, and turns that choice into a
 * PXFrameFilter step for the base panel to render. Two values carry the state: currentRow_ and
 * blendFactor_. Bar taps, the slider, reset and re-editing change them, and makeStep reads them
 * when processFilter runs. Row 0 stands for no frame, so it hides the slider, starts no render and
 * shows the unframed preview. Both values may be set before the view exists; loadView then copies
 * them into the controls it builds.
 */
#include "panels/frame/frame_panel.h"

#include <algorithm>
#include <optional>
#include <cmath>

#include "controls/action_bar.h"
#include "controls/parameter_slider.h"
#include "controls/slider.h"
#include "engine/core_data_manager.h"
#include "engine/filter_parameter.h"
#include "engine/image_wrapper.h"
#include "filters/frame/frame.h"
#include "platform/foundation/localized.h"
#include "platform/ui/screen.h"
#include "shell/panel_gadget.h"
#include "shell/shell_controllers.h"
#include "shell/top_panel_view_controller.h"

namespace {

const gfx::Color kBarBackground = gfx::Color::rgb(0.15, 0.15, 0.15, 0.7);
const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.84706, 0.0);

}  // namespace

const PXFramePanelViewController::FrameRow PXFramePanelViewController::kFrameRows[kRowCount] = {
    {"none", "None", "nil"},
    {"white", "White", "whiteFrame:alpha:"},
    {"rounded", "Rounded", "roundedWhiteFrame:alpha:"},
    {"instant", "Instant", "instantFrame:alpha:"},
    {"film", "Film", "filmFrame:alpha:"},
    {"sprockets", "Sprockets", "sprocketsFrame:alpha:"},
    {"whiteink", "White Ink", "whiteInkFrame:alpha:"},
    {"blackink", "Black Ink", "blackInkFrame:alpha:"},
    {"movie", "Movie", "movieFrame:alpha:"},
    {"black", "Black", "blackFrame:alpha:"},
    {"black_rounded", "Black Rounded", "roundedBlackFrame:alpha:"},
};

// Compares whole names, case included. Callers treat -1 differently: chooseItem ignores the tap,
// while setReEditFilterData falls back to row 0.
int PXFramePanelViewController::rowOfInternalName(const std::string& name) {
  for (int i = 0; i < kRowCount; ++i) {
    if (name == kFrameRows[i].internalName) return i;
  }
  return -1;
}

// Reads the number from a temporary filter's own parameter row, so the panel keeps no second copy
// that could drift from the filter.
double PXFramePanelViewController::defaultOpacity() {
  return defaultSliderValue(PXFrameFilter(), PXFrameFilter::kBlendFactor);
}

PXFramePanelViewController::PXFramePanelViewController() : blendFactor_(defaultOpacity()) {
  setPreviewViewControllerClassName("PXFramePreviewViewController");
  setShowsBusyIndicatorWhileRendering(true);
}

PXFramePanelViewController::~PXFramePanelViewController() = default;

void PXFramePanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  const double W = screen.width;
  // Leaves 60 points free below the panel: on a screen 568 points high the top is 568 - 116 - 60 =
  // 392 and the bottom 508.
  auto view = std::make_shared<ui::View>(gfx::makeRect(0, screen.height - kPanelHeight - 60, W, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  setView(view);
  const auto self = std::static_pointer_cast<PXFramePanelViewController>(shared_from_this());

  blendFactorSlider_ =
      makeSlider(PXFrameFilter(), PXFrameFilter::kBlendFactor, gfx::makeRect(27, 0, W - 55, kSliderHeight));
  if (blendFactorSlider_) {
    blendFactorSlider_->setValue(blendFactor_);
    blendFactorSlider_->setBackgroundColor(gfx::Color::clear());
    blendFactorSlider_->setAlpha(currentRow_ == 0 ? 0 : 1);
    // Both events are needed, since a drag often ends with the finger off the slider; with the
    // inside event alone such a drag would never reach blendFactor_.
    blendFactorSlider_->addTarget(self, &PXFramePanelViewController::blendFactorSliderAction,
                                  ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    view->addSubview(blendFactorSlider_);
  }

  actionBar_ = PXActionBar::initWithFrame(gfx::makeRect(0, kSliderHeight, W, kPanelHeight - kSliderHeight));
  actionBar_->setBackgroundColor(kBarBackground);
  actionBar_->setChoosingMarkType(kPXChoosingMarkTypeRectangle);
  actionBar_->setChoosingMarkColor(kAccent);
  actionBar_->setButtonDimension({56, 56});
  for (int i = 0; i < kRowCount; ++i) {
    auto item = actionBar_->addChooseListItemInternalName_displayName_action_target(
        kFrameRows[i].internalName, fnd::localizedString(kFrameRows[i].displayName),
        &PXFramePanelViewController::chooseItem, self);
    item->setTag(i);
  }
  view->addSubview(actionBar_);
  // Comes after the items are added, because chooseRow looks the chosen item up in the bar by
  // name.
  chooseRow(currentRow_);
}

// Brings the bar, the slider and the confirm button in line with the row but starts no render;
// callers decide that. Controls not built yet are skipped, so this also works before loadView.
void PXFramePanelViewController::chooseRow(int row) {
  currentRow_ = std::clamp(row, 0, kRowCount - 1);
  if (actionBar_) {
    actionBar_->setCurrentItem(kFrameRows[currentRow_].internalName);
    currentChooseItem_ = actionBar_->getChooseListItem(kFrameRows[currentRow_].internalName);
  }
  if (blendFactorSlider_) blendFactorSlider_->setAlpha(currentRow_ == 0 ? 0 : 1);
  updateConfirmButtonState();
}

void PXFramePanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
}

void PXFramePanelViewController::viewWillAppear(bool) {
  if (auto result = PXCoreDataManager::sharedSingleton().previewResultImage()) showInPreview(result->clone());
  showPanelGadget();
}

void PXFramePanelViewController::viewDidAppear(bool) {
  // A re-edited step arrives with its row already chosen, so its frame is rendered here without
  // waiting for a tap.
  if (currentRow_ != 0) processParameterValueChanged();
}

void PXFramePanelViewController::chooseItem(PXActionBarItem& item) {
  const int row = rowOfInternalName(item.internalName());
  if (row < 0) return;
  chooseRow(row);
  currentChooseItem_ = std::static_pointer_cast<PXActionBarChooseListItem>(item.shared_from_this());
  if (row == 0) {
    // The pending render is dropped before the plain image is shown, so that the frame just left
    // does not come back over it.
    discardPendingRender();
    image_ = nullptr;
    showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
    return;
  }
  processParameterValueChanged();
}

void PXFramePanelViewController::blendFactorSliderAction(ui::Control&) {
  if (!blendFactorSlider_) return;
  blendFactor_ = blendFactorSlider_->value();
  // With "None" chosen the value is still kept, and the next frame picked is rendered with it.
  if (currentRow_ != 0) processParameterValueChanged();
}

// The range check also guards the table index below. Every frame shares the step name "frame";
// which one it is lies in the parameter values.
std::shared_ptr<PXFilter> PXFramePanelViewController::makeStep() const {
  if (currentRow_ <= 0 || currentRow_ >= kRowCount) return nullptr;
  const FrameRow& row = kFrameRows[currentRow_];
  auto filter = std::make_shared<PXFrameFilter>();
  filter->setInternalName("frame");
  filter->setName(fnd::localizedString(row.displayName));
  auto& c = *filter->parameterValueContainer();
  c.setStringValue_forParameter(row.internalName, PXFrameFilter::kFrameInternalName);
  c.setStringValue_forParameter(row.selectorName, PXFrameFilter::kSelectorName);
  c.setFloatValue_forParameter(static_cast<float>(blendFactor_), PXFrameFilter::kBlendFactor);
  return filter;
}

// Does nothing during a render or after closing, so filter_ is not replaced while a render is
// using it.
void PXFramePanelViewController::processFilter() {
  if (isProcessing_ || isClosed_) return;
  filter_ = makeStep();
  filterParameterValueContainer_ = filter_ ? filter_->parameterValueContainer()->clone() : nullptr;
  PXPanelViewController::processFilter();
  // The flag was false on entry, so if it is set now the base call has started a render; only
  // those are counted.
  if (!isProcessing_) return;
  ++renderCount_;
}

void PXFramePanelViewController::resetAction() {
  blendFactor_ = defaultOpacity();
  if (blendFactorSlider_) blendFactorSlider_->setValue(blendFactor_);
  chooseRow(0);
  discardPendingRender();
  image_ = nullptr;
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
}

bool PXFramePanelViewController::confirmAction() {
  // Choosing "None" does not run makeStep, so filter_ may still hold the last rendered frame's
  // step until it is cleared here.
  if (currentRow_ == 0) filter_.reset();  // "None" records nothing
  const bool recorded = commonConfirmAction();
  // When nothing could be recorded the panel stays open with its choice intact.
  if (recorded) commonActionWhenBackToParentLevel();
  return recorded;
}

void PXFramePanelViewController::cancelAction() {
  commonCancelAction();
  commonActionWhenBackToParentLevel();
}

void PXFramePanelViewController::commonActionWhenBackToParentLevel() {
  if (auto top = PXShellControllers::shared().topPanelViewController()) top->unchooseCurrentItem();
  image_ = nullptr;
  if (!isClosed_) hide();
}

void PXFramePanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  const auto& c = *filter->parameterValueContainer();
  const int row = rowOfInternalName(c.getStringValueForParameter(PXFrameFilter::kFrameInternalName).value_or(""));
  std::optional<double> blend;
  // An empty optional keeps a step without an opacity apart from one that stores 0;
  // sliderValueFromRecord gets to see the difference.
  if (c.valueForParameter(PXFrameFilter::kBlendFactor)) {
    blend = c.getFloatValueForParameter(PXFrameFilter::kBlendFactor);
  }
  // The temporary filter and its row live until the end of this statement, long enough for the
  // call that reads them.
  blendFactor_ = sliderValueFromRecord(*PXFrameFilter().parameterRow(PXFrameFilter::kBlendFactor), blend);
  if (blendFactorSlider_) blendFactorSlider_->setValue(blendFactor_);
  chooseRow(row < 0 ? 0 : row);
}
