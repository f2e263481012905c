/*
 * Carries a tool panel from its menu item to its recorded step. A press makes the panel by name
 * and pushes it; changes of its settings then go through processFilter to a job on the render
 * queue, and renderLanded brings the result back to the main thread, where it becomes the working
 * image. Confirm hands a clone of the working filter to the edit stack and cancel returns to the
 * preview result; both end in hide, which closes the panel for good. The processing flag, the
 * owed-change flag, the render token and the waiting confirm together decide what a landing render
 * may still do.
 */
#include "shell/panel_view_controller.h"

#include <algorithm>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter.h"
#include "editor/filter_manager.h"
#include "engine/image_wrapper.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "shell/activity_indicator.h"
#include "shell/panel_gadget.h"
#include "shell/preview_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

namespace {

std::shared_ptr<PXRootViewController> rootViewController() {
  return PXShellControllers::shared().rootViewController();
}

// The longest internal name that fits the 256-byte buffer the names were
// always formed in, terminator included.
constexpr size_t kMaxInternalNameLength = 254;

}  // namespace

std::string classNameFromInternalName(std::string_view internalName, std::string_view suffix) {
  if (internalName.empty() || internalName.size() > kMaxInternalNameLength) return {};
  for (const char c : internalName) {
    // Refuses spaces, control characters and bytes above 0x7e. Where char is signed, bytes from
    // 0x80 up are negative and fail the first test; where it is unsigned, they fail the second.
    if (c < 0x21 || c > 0x7e) return {};
  }
  std::string name = "PX";
  name += internalName;
  // Index 2 is the first letter after "PX" and exists because empty names were refused above. For
  // "curves", 'c' (99) becomes 'C' (67), giving "PXCurves" before the suffix; a capital or a digit
  // stays as it is.
  if (name[2] >= 'a' && name[2] <= 'z') name[2] = static_cast<char>(name[2] - 32);
  name += suffix;
  return name;
}

namespace {

// Set once by the launch hook on the main thread, read there.
PXPanelViewController::FallbackPanelFactory fallbackPanelFactory = nullptr;

}  // namespace

PXPanelViewController::PXPanelViewController() = default;
PXPanelViewController::~PXPanelViewController() = default;

std::shared_ptr<PXPreviewViewController> PXPanelViewController::commonPreviewViewController() {
  // Never released: the process keeps it, and its GL view is not torn down
  // at exit behind the contexts' backs.
  static auto* shared = new std::shared_ptr<PXPreviewViewController>();
  if (!*shared) {
    *shared = std::make_shared<PXPreviewViewController>();
    PXShellControllers::shared().setCommonPreviewViewController(*shared);
  }
  return *shared;
}

std::shared_ptr<PXPanelViewController> PXPanelViewController::createPanelViewControllerFromInternalName(
    std::string_view internalName) {
  const std::string className = classNameFromInternalName(internalName, "PanelViewController");
  if (className.empty()) {
    fnd::logf("createPanelViewControllerFromInternalName: no panel for the name [%s]",
              fnd::printableForLog(internalName).c_str());
    return nullptr;
  }
  const auto& registry = fnd::ClassRegistry<PXPanelViewController>::shared();
  // A registered class wins over the fallback. The fallback gets the plain internal name, not the
  // class name formed from it.
  if (registry.contains(className)) return registry.make(className);
  if (!fallbackPanelFactory) {
    fnd::logf("createPanelViewControllerFromInternalName: no panel class for [%s] and no fallback",
              fnd::printableForLog(internalName).c_str());
    return nullptr;
  }
  return fallbackPanelFactory(internalName);
}

void PXPanelViewController::setFallbackPanelFactory(FallbackPanelFactory make) { fallbackPanelFactory = make; }

void PXPanelViewController::showCorrespondingPanelViewAction(PXActionBarItem& item) {
  auto panel = createPanelViewControllerFromInternalName(item.internalName());
  if (!panel) return;
  auto shared = std::static_pointer_cast<PXActionBarItem>(item.shared_from_this());
  panel->setPreviousLevelItem(shared);
  item.setNextLevelViewController(panel);
  if (auto root = rootViewController()) {
    root->pushPanel(panel);
  } else {
    fnd::log("showCorrespondingPanelViewAction: no root screen to show the panel on");
  }
}

void PXPanelViewController::showNameLabel(const std::string& text) {
  if (auto root = rootViewController()) root->showNameLabel(text);
}

const std::shared_ptr<PXPanelGadget>& PXPanelViewController::panelGadget() {
  if (!panelGadget_) {
    panelGadget_ = std::make_shared<PXPanelGadget>();
    // The order matters: the buttons added in loadPanelGadget copy the delegate, so it must be set
    // first. panelGadget_ is already assigned as well, so a loadPanelGadget that calls
    // panelGadget() gets this gadget instead of starting over. shared_from_this needs a shared_ptr
    // owner, which rules out calling this from a constructor.
    panelGadget_->setDelegate(std::static_pointer_cast<PXPanelViewController>(shared_from_this()));
    loadPanelGadget();
    updateConfirmButtonState();
  }
  return panelGadget_;
}

void PXPanelViewController::showPanelGadget() {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kShowPanelGadgetDelay, dispatch::mainQueue(), [weak] {
    if (auto self = std::static_pointer_cast<PXPanelViewController>(weak.lock())) self->panelGadget()->show();
  });
}

// Without a gadget so far this makes one, whose hide then returns at once because it was never
// shown.
void PXPanelViewController::hidePanelGadget() { panelGadget()->hide(); }

void PXPanelViewController::compareDownAction() {
  auto preview = previewViewController();
  auto view = preview ? preview->previewView() : nullptr;
  if (view) view->setImage(PXCoreDataManager::sharedSingleton().previewResultImage());
}

void PXPanelViewController::compareUpAction() {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kCompareUpDelay, dispatch::mainQueue(), [weak] {
    auto self = std::static_pointer_cast<PXPanelViewController>(weak.lock());
    // Confirm and cancel clear image_, so a release that comes due after them leaves the preview
    // alone.
    if (!self || !self->image_) return;
    auto preview = self->previewViewController();
    if (auto view = preview ? preview->previewView() : nullptr) view->setImage(self->image_);
  });
}

void PXPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>&) {
  fnd::log("ERROR!!! FilterPanelViewController must implement - (void)setReEditFilter:(PXFilter *)filter");
}

std::shared_ptr<PXPreviewViewController> PXPanelViewController::previewViewController() {
  // Once a controller is held, a later change of the class name has no effect; only
  // setPreviewViewController replaces it.
  if (previewViewController_) return previewViewController_;
  if (previewViewControllerClassName_ == kCommonPreviewViewControllerClassName) {
    previewViewController_ = commonPreviewViewController();
    return previewViewController_;
  }
  previewViewController_ =
      fnd::ClassRegistry<PXPreviewViewController>::shared().make(previewViewControllerClassName_);
  if (!previewViewController_) {
    fnd::logf("previewViewControllerClassName[%s] isn't exist.", previewViewControllerClassName_.c_str());
  }
  return previewViewController_;
}

void PXPanelViewController::setPreviewViewController(std::shared_ptr<PXPreviewViewController> controller) {
  previewViewController_ = std::move(controller);
}

void PXPanelViewController::hide() {
  hideBusyIndicator();
  // Set before the button update, so that canConfirm already answers false, and before the root
  // check, so that the panel counts as closed even when there is no root screen to pop it from.
  isClosed_ = true;
  confirmPending_ = false;  // a confirm that waits records nothing now
  updateConfirmButtonState();
  auto root = rootViewController();
  if (!root) return;
  root->popPanel();
  root->hideNameLabel();
}

void PXPanelViewController::updateNewMark() {
  if (!isViewLoaded()) return;  // nothing marked is on screen yet
  const std::shared_ptr<ui::View> own = view();
  if (auto bar = std::dynamic_pointer_cast<PXActionBar>(own)) {
    bar->updateNewMark();
    return;
  }
  // Walks a copy of the subview list, so the loop does not depend on the list staying unchanged
  // while the bars update.
  for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(own->subviews())) {
    if (auto bar = std::dynamic_pointer_cast<PXActionBar>(subview)) bar->updateNewMark();
  }
}

// ---- Render protocol

void PXPanelViewController::processParameterValueChanged() {
  // Changes during a render only raise a flag, so five slider moves in that time lead to one
  // further render rather than five.
  if (!isProcessing_) {
    processFilter();
  } else {
    parameterValueChanged_ = true;
  }
  updateConfirmButtonState();
}

PXPanelViewController::RenderJob PXPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer> settings) {
  if (!filter_) return {};
  // The render gets its own clone, so filter_ keeps the settings of the image on screen until the
  // result lands.
  std::shared_ptr<PXFilter> step = filter_->clone();
  if (!step) return {};
  step->setParameterValueContainer(std::move(settings));
  return processJob(std::move(step), std::move(source), rendersAtPreviewSize());
}

PXPanelViewController::RenderJob PXPanelViewController::processJob(std::shared_ptr<PXFilter> filter,
                                                                   std::shared_ptr<PXImageWrapper> image,
                                                                   bool atPreviewSize) {
  // The job is good for a single run: it gives up its filter and moves its image out to the
  // caller.
  return [filter = std::move(filter), image = std::move(image),
          atPreviewSize]() mutable -> std::shared_ptr<PXImageWrapper> {
    PXFilterManager& manager = PXFilterManager::sharedSingleton();
    if (atPreviewSize) manager.setIsProcessingPreviewImage(true);
    filter->processGuarded(*image);
    if (atPreviewSize) manager.setIsProcessingPreviewImage(false);
    filter.reset();  // its GL objects go while the render context is current
    return std::move(image);
  };
}

void PXPanelViewController::hideBusyIndicator() {
  // The indicator is shared, so a panel hides it only when it put it up itself.
  if (!busyIndicatorShown_) return;
  busyIndicatorShown_ = false;
  ActivityIndicator::currentIndicator()->hide();
}

void PXPanelViewController::processFilter() {
  if (isProcessing_ || isClosed_) return;
  // The source and the settings are copied here, on the main thread, so the
  // render never reads what the main thread may change meanwhile.
  const std::shared_ptr<PXImageWrapper> source = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!source || source->isEmpty()) {
    fnd::log("processFilter: no preview image to render on");
    return;
  }
  // Two copies are made: one goes into the job, the other travels with the result to
  // renderDidFinish. What filter_ takes over there is thus never the container the render worked
  // with.
  auto settings = filterParameterValueContainer_ ? filterParameterValueContainer_->clone()
                                                 : std::make_shared<PXFilterParameterValueContainer>();
  RenderJob job = renderJob(source->clone(), settings->clone());
  // Leaving before any state changes matters to the repeat in renderLanded, which reads
  // isProcessing_ still being false as a sign that nothing could be rendered.
  if (!job) return;

  isProcessing_ = true;
  // The render picks up every change made so far.
  parameterValueChanged_ = false;
  // The number is captured with the render and compared on landing. If render 5 is in flight and
  // discardPendingRender raises the counter to 6, result 5 no longer matches and is not shown.
  const uint64_t token = ++renderToken_;
  updateConfirmButtonState();
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  renderOnFilterQueue(std::move(job), [weak, token, settings = std::move(settings)](
                                          std::shared_ptr<PXImageWrapper> image) mutable {
    auto self = std::static_pointer_cast<PXPanelViewController>(weak.lock());
    if (self) self->renderLanded(token, std::move(image), std::move(settings));
  });
  if (showsBusyIndicatorWhileRendering_) {
    ActivityIndicator::currentIndicator()->displayActivity(fnd::localizedString(kProcessingText));
    busyIndicatorShown_ = true;
  }
}

void PXPanelViewController::discardPendingRender() {
  // isProcessing_ stays set, since the render in flight cannot be called back. A waiting confirm
  // is therefore completed here only when nothing is in flight; otherwise renderLanded completes
  // it.
  ++renderToken_;
  parameterValueChanged_ = false;
  if (!isProcessing_) finishWaitingConfirm();
  updateConfirmButtonState();
}

void PXPanelViewController::renderLanded(uint64_t token, std::shared_ptr<PXImageWrapper> image,
                                         std::shared_ptr<PXFilterParameterValueContainer> settings) {
  // Cleared even for a result that is dropped; otherwise no later render could start and a waiting
  // confirm would never complete.
  isProcessing_ = false;
  if (isClosed_) {
    parameterValueChanged_ = false;
    return;
  }
  if (token == renderToken_) {
    hideBusyIndicator();
    renderDidFinish(std::move(image), std::move(settings));
  }
  if (isClosed_) return;  // renderDidFinish may end the panel
  if (!parameterValueChanged_) {
    finishWaitingConfirm();
    updateConfirmButtonState();
    return;
  }
  // The owed change keeps isRenderPending() true through the 10 ms gap, so a confirm pressed in
  // that time waits instead of recording the older image.
  updateConfirmButtonState();
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  dispatch::after(kRepeatRenderDelay, dispatch::mainQueue(), [weak] {
    auto self = std::static_pointer_cast<PXPanelViewController>(weak.lock());
    // A change inside these 10 ms may have started its render already.
    if (!self || !self->parameterValueChanged_ || self->isProcessing_) return;
    self->processFilter();
    if (!self->isProcessing_) {
      // Nothing could be rendered: nothing is owed any more.
      self->parameterValueChanged_ = false;
      self->finishWaitingConfirm();
      self->updateConfirmButtonState();
    }
  });
}

void PXPanelViewController::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                            std::shared_ptr<PXFilterParameterValueContainer> settings) {
  // A failed render keeps the previous image together with its settings. The two are replaced only
  // as a pair, because confirm records filter_ as the step that produced image_.
  if (!image || image->isEmpty()) return;
  image_ = std::move(image);
  if (filter_) filter_->setParameterValueContainer(std::move(settings));
  showInPreview(image_);
}

void PXPanelViewController::finishWaitingConfirm() {
  if (!confirmPending_) return;
  // Cleared before the confirm is sent again, because commonConfirmAction refuses while a confirm
  // is waiting.
  confirmPending_ = false;
  if (isClosed_) return;
  // The gadget runs its whole confirm again: the panel's confirmAction, then
  // hiding the bar and ending a re-edit.
  panelGadget()->confirmAction();
  updateConfirmButtonState();
}

bool PXPanelViewController::canConfirm() const {
  if (isClosed_ || confirmPending_) return false;
  if (confirmsWithoutRender()) return true;
  return !isRenderPending() && image_ && filter_;
}

void PXPanelViewController::updateConfirmButtonState() {
  if (panelGadget_) panelGadget_->setConfirmActive(canConfirm());
}

void PXPanelViewController::showInPreview(const std::shared_ptr<PXImageWrapper>& image) {
  auto preview = previewViewController();
  if (auto view = preview ? preview->previewView() : nullptr) view->setImage(image);
}

bool PXPanelViewController::commonConfirmAction() {
  if (isClosed_) return false;
  if (confirmPending_) {
    fnd::log("confirmAction: a confirm already waits for the last render");
    return false;
  }
  if (confirmsWithoutRender()) {
    // Raises the token and drops an owed repeat, so no render result can replace the choice being
    // confirmed.
    discardPendingRender();
    if (std::shared_ptr<PXFilter> step = filter_ ? filter_->clone() : nullptr) {
      // The step leaves the image as it was, so its history row shows that
      // image rather than an empty square.
      if (const auto shown = PXCoreDataManager::sharedSingleton().previewResultImage())
        step->setHistoryPreviewImage(shown->generateSquareThumbnailImage(PXHistoryThumbnailDimension));
      PXFilterManager::sharedSingleton().addFilter(step);
    }
    image_ = nullptr;
    showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
    hide();
    return true;
  }
  // The false answer keeps the bar up. For a confirm pressed in mid-render, the landing render
  // calls finishWaitingConfirm, the gadget sends the confirm again, and this time the code below
  // records the step.
  if (isRenderPending()) {
    confirmPending_ = true;
    updateConfirmButtonState();
    return false;
  }
  if (!image_ || !filter_) {
    fnd::log("confirmAction: nothing rendered yet, the panel stays open");
    updateConfirmButtonState();
    return false;
  }
  std::shared_ptr<PXFilter> step = filter_->clone();
  if (!step) return false;
  // The thumbnail and the step both come from the last landed render, so the history row matches
  // the recorded settings.
  step->setHistoryPreviewImage(image_->generateSquareThumbnailImage(PXHistoryThumbnailDimension));
  PXFilterManager::sharedSingleton().addFilter(step);
  // The confirmed image becomes the source that the next tool renders on and that compare and
  // cancel go back to.
  PXCoreDataManager::sharedSingleton().setPreviewResultImage(image_);
  image_ = nullptr;
  hide();
  return true;
}

void PXPanelViewController::commonCancelAction() {
  // Renders work on clones of the preview result, so it still holds the image from before this
  // tool, and showing it again is all the undoing needed.
  image_ = nullptr;
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  hide();
}

// Unlike commonCancelAction this leaves the preview showing whatever it shows now, so a caller
// that wants another image there must set it itself.
void PXPanelViewController::commonActionWhenBackToParentLevel() {
  image_ = nullptr;
  hide();
}
