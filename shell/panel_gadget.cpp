/*
 * Builds the confirm/cancel bar of a tool panel and runs the fixed sequences behind its buttons.
 * Confirm and cancel presses come to the gadget itself, which combines the panel's own part,
 * reached through a weakly held delegate, with hiding the bar and ending a re-edit. Reset, compare
 * and help skip those sequences: a small DelegateAction passes them straight to the delegate. show
 * and hide put the gadget on the root screen's bottom stack and take it off, and isShowing_ keeps
 * the two paired.
 */
#include "shell/panel_gadget.h"

#include <algorithm>

#include "editor/filter_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

PXPanelGadget::PXPanelGadget() = default;
PXPanelGadget::~PXPanelGadget() = default;

void PXPanelGadget::loadView() {
  auto bar = PXActionBar::initWithFrame_blurEffect(gfx::makeRect(0, 0, ui::mainScreen().size.width, kHeight), true);
  bar->setButtonDimension(kButtonDimension);
  bar->setItemInterval(0);
  setView(bar);
  const auto self = std::static_pointer_cast<PXPanelGadget>(shared_from_this());
  using Action = void (PXPanelGadget::*)(PXActionBarItem&);
  // The casts pick the overload that takes the sending item, since each of these actions also
  // exists without parameters.
  confirmButton_ = bar->addButtonItemInternalName_displayName_action_target(
      "confirm", "", static_cast<Action>(&PXPanelGadget::confirmAction), self);
  // setConfirmActive may have run before the bar was loaded and then only recorded the state, so
  // the new button takes its look from there.
  confirmButton_->setAlpha(confirmActive_ ? 1 : kInactiveConfirmAlpha);
  bar->addButtonItemInternalName_displayName_action_target("cancel", "", static_cast<Action>(&PXPanelGadget::cancelAction),
                                                           self);
}

std::shared_ptr<PXActionBar> PXPanelGadget::actionBar() { return std::static_pointer_cast<PXActionBar>(view()); }

void PXPanelGadget::reset() { actionBar()->scrollToBeginning(); }

std::shared_ptr<PXPanelGadget::DelegateAction> PXPanelGadget::delegateAction(
    void (PXPanelGadgetDelegate::*operation)(), void (PXPanelGadgetDelegate::*pressOperation)()) {
  auto action = std::make_shared<DelegateAction>(DelegateAction{delegate_, operation, pressOperation});
  delegateActions_.push_back(action);
  return action;
}

std::shared_ptr<PXActionBarButtonItem> PXPanelGadget::addResetButton() {
  return actionBar()->addButtonItemInternalName_displayName_action_target(
      "reset", "", &DelegateAction::send, delegateAction(&PXPanelGadgetDelegate::resetAction));
}

std::shared_ptr<PXActionBarButtonItem> PXPanelGadget::addCompareButton() {
  // The down action comes first here, but delegateAction takes the release operation first, so
  // compareUpAction precedes compareDownAction below. Swapping either pair would reverse press and
  // release.
  return actionBar()->addButtonItemInternalName_displayName_downAction_upAction_target(
      "compare", "", &DelegateAction::sendPress, &DelegateAction::send,
      delegateAction(&PXPanelGadgetDelegate::compareUpAction, &PXPanelGadgetDelegate::compareDownAction));
}

std::shared_ptr<PXActionBarButtonItem> PXPanelGadget::addShowHidePanelButton() {
  using Action = void (PXPanelGadget::*)(PXActionBarItem&);
  return actionBar()->addButtonItemInternalName_displayName_action_target(
      "showhide", "", static_cast<Action>(&PXPanelGadget::showHideAction),
      std::static_pointer_cast<PXPanelGadget>(shared_from_this()));
}

std::shared_ptr<PXActionBarButtonItem> PXPanelGadget::addHelpButton() {
  return actionBar()->addButtonItemInternalName_displayName_action_target(
      "help", "", &DelegateAction::send, delegateAction(&PXPanelGadgetDelegate::helpAction));
}

void PXPanelGadget::setConfirmActive(bool active) {
  confirmActive_ = active;
  if (confirmButton_) confirmButton_->setAlpha(active ? 1 : kInactiveConfirmAlpha);
}

void PXPanelGadget::confirmAction(PXActionBarItem&) { confirmAction(); }
void PXPanelGadget::cancelAction(PXActionBarItem&) { cancelAction(); }
void PXPanelGadget::showHideAction(PXActionBarItem&) { showHideAction(); }

void PXPanelGadget::confirmAction() {
  // The local pointer keeps the panel alive through the whole sequence, even when its
  // confirmAction takes it off the screen. A false answer leaves the bar and the re-edit
  // untouched, so the same confirm can be sent again.
  const std::shared_ptr<PXPanelGadgetDelegate> panel = delegate();
  if (!panel || !panel->confirmAction()) return;
  hide();
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  // The re-edit ends only after the panel's confirmAction, so a step the panel adds there reaches
  // the edit stack while it still counts as re-editing.
  if (editStack.isReEditingFilter()) {
    editStack.endReEditFilter();
    fnd::logf("postNotificationName:%s", PXReEditFilterConfirmedNotification);
    fnd::NotificationCenter::defaultCenter().post(PXReEditFilterConfirmedNotification, this);
  }
}

void PXPanelGadget::cancelAction() {
  PXFilterManager& editStack = PXFilterManager::sharedSingleton();
  // The flag covers hiding the bar, the panel's cancel and the end of the re-edit. It is lowered
  // before the notification, so observers run with it cleared.
  editStack.setIsCancellingFilter(true);
  hide();
  if (const std::shared_ptr<PXPanelGadgetDelegate> panel = delegate()) panel->cancelAction();
  if (editStack.isReEditingFilter()) editStack.endReEditFilter();
  editStack.setIsCancellingFilter(false);
  fnd::NotificationCenter::defaultCenter().post(PXPanelCancelledNotification, this);
}

void PXPanelGadget::showHideAction() {
  if (isPanelViewAnimating_) return;
  const std::shared_ptr<PXPanelGadgetDelegate> panel = delegate();
  // The delegate interface knows nothing of views, so this casts across to the controller side of
  // the same object. A missing delegate also ends here, as a null pointer casts to null.
  auto* controller = dynamic_cast<ui::ViewController*>(panel.get());
  if (!controller) return;
  isPanelViewAnimating_ = true;
  panelViewShow_ = !panelViewShow_;
  const std::shared_ptr<ui::View> panelView = controller->view();
  const gfx::Rect f = panelView->frame();
  const double H = ui::mainScreen().size.height;
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  ui::animate(
      kPanelViewDuration,
      [&] {
        gfx::Rect to = f;
        if (panelViewShow_) {
          // Shown, the view rests on top of the bar: on a screen 800 high, a view 100 high gets y
          // = 800 - 60 - 100 = 640.
          to.origin.y = H - kHeight - f.height();
          panelView->setFrame(to);
          panelView->setAlpha(1);
        } else {
          // The way down is relative to the current frame: the view at 640 moves to 700, while one
          // only 40 high moves from 700 to 740.
          to.origin.y = f.minY() + std::min(f.height(), kHeight);
          panelView->setFrame(to);
          panelView->setAlpha(0);
        }
      },
      [weak](bool) {
        if (auto self = std::static_pointer_cast<PXPanelGadget>(weak.lock())) self->isPanelViewAnimating_ = false;
      });
}

void PXPanelGadget::show() {
  if (isShowing_) return;
  auto root = PXShellControllers::shared().rootViewController();
  if (!root) return;
  // Set only once a root screen is found, so a show that came too early can be repeated.
  isShowing_ = true;
  root->pushBottomPanel(std::static_pointer_cast<ui::ViewController>(shared_from_this()));
}

void PXPanelGadget::hide() {
  if (!isShowing_) return;
  isShowing_ = false;
  if (auto root = PXShellControllers::shared().rootViewController()) {
    root->popBottomPanel(std::static_pointer_cast<ui::ViewController>(shared_from_this()));
  }
}
