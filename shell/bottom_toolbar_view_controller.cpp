/*
 * Builds the bar of edit buttons and turns each tap into a call on the shared edit stack or the
 * opening of the history screen. The enabled states of undo and redo are not tracked here but read
 * back from the stack after each change.
 */
#include "shell/bottom_toolbar_view_controller.h"

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "editor/filter_manager.h"
#include "platform/foundation/localized.h"
#include "platform/ui/alert_view.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/screens.h"
#include "shell/shell_controllers.h"

// The bar takes this controller as its buttons' target through shared_from_this, so a shared_ptr
// must already own the controller: loadView cannot run from a constructor.
void PXBottomToolbarViewController::loadView() {
  auto bar = PXFoldingToolbarViewController::makeToolbarBar();
  const auto self = std::static_pointer_cast<PXBottomToolbarViewController>(shared_from_this());
  using T = PXBottomToolbarViewController;
  shuffleButton_ = bar->addButtonItemInternalName_displayName_action_target("dice", "", &T::onShuffle, self);
  resetButton_ = bar->addButtonItemInternalName_displayName_action_target("reset", "", &T::onReset, self);
  undoButton_ = bar->addButtonItemInternalName_displayName_action_target("undo", "", &T::onUndo, self);
  redoButton_ = bar->addButtonItemInternalName_displayName_action_target("redo", "", &T::onRedo, self);
  historyButton_ = bar->addButtonItemInternalName_displayName_action_target("history", "", &T::onHistory, self);
  // These four wait for prepareShow to find a preview result.
  for (const auto* button : {&shuffleButton_, &resetButton_, &undoButton_, &redoButton_}) (*button)->setEnabled(false);
  historyButton_->setEnabled(true);
  setView(bar);
}

void PXBottomToolbarViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {}

void PXBottomToolbarViewController::prepareShow() {
  // Called for its effect: the button members are null until loadView has run, and the lines below
  // dereference them.
  view();
  // Without a preview result the enabled states stay as they were; nothing here turns shuffle or
  // reset off again.
  if (PXCoreDataManager::sharedSingleton().previewResultImage()) {
    shuffleButton_->setEnabled(true);
    resetButton_->setEnabled(true);
    updateUndoRedoButtons();
  }
  undoButton_->updateNewMark();
  redoButton_->updateNewMark();
  historyButton_->updateNewMark();
}

void PXBottomToolbarViewController::updateUndoRedoButtons() {
  const PXFilterManager& edits = PXFilterManager::sharedSingleton();
  undoButton_->setEnabled(edits.canUndo());
  redoButton_->setEnabled(edits.canRedo());
}

// The random look comes from the preset and overlay panels, which register
// themselves with the edit stack; without them the edit stack logs and
// stages nothing.
void PXBottomToolbarViewController::onShuffle(PXActionBarItem&) {
  // A staged look can be undone, and it holds redo back.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  // The callback holds the controller weakly, so it does nothing if the controller has gone by the
  // time it runs.
  PXFilterManager::sharedSingleton().shuffle([weak] {
    if (auto self = std::static_pointer_cast<PXBottomToolbarViewController>(weak.lock())) self->updateUndoRedoButtons();
  });
}

void PXBottomToolbarViewController::onReset(PXActionBarItem&) {
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  auto alert = std::make_shared<ui::AlertView>(
      fnd::localizedString(kResetTitle), fnd::localizedString(kResetMessage), fnd::localizedString("No"),
      fnd::localizedString("Yes"), [weak](ui::AlertView& alert, int index) {
        if (auto self = std::static_pointer_cast<PXBottomToolbarViewController>(weak.lock())) {
          self->alertView_clickedButtonAtIndex(alert, index);
        }
      });
  // A reset cannot be undone, and the steps it clears are kept nowhere
  // else: only a touch answers Yes, Return answers No as Escape does.
  alert->setReturnButtonIndex(0);
  alert->show();
}

// Index 0 is No and 1 is Yes, in the order the titles were given to the alert, so any answer but 1
// leaves the edit alone.
void PXBottomToolbarViewController::alertView_clickedButtonAtIndex(ui::AlertView&, int index) {
  if (index != 1) return;
  PXFilterManager::sharedSingleton().reset();
  updateUndoRedoButtons();
}

// The step comes first, so that canUndo and canRedo are asked about the stack as it stands
// afterwards.
void PXBottomToolbarViewController::onUndo(PXActionBarItem&) {
  PXFilterManager::sharedSingleton().undo();
  updateUndoRedoButtons();
  undoButton_->updateNewMark();
}

void PXBottomToolbarViewController::onRedo(PXActionBarItem&) {
  PXFilterManager::sharedSingleton().redo();
  updateUndoRedoButtons();
  redoButton_->updateNewMark();
}

void PXBottomToolbarViewController::onHistory(PXActionBarItem&) {
  historyButton_->updateNewMark();
  auto menu = PXShellControllers::shared().foldingToolbarViewController();
  auto open = [] { showScreenNamed("PXHistoryViewController"); };
  if (menu) {
    // The opening is handed to the folding menu, which decides when to run it; with no menu it
    // runs at once.
    menu->fold(open);
  } else {
    open();
  }
}
