#pragma once
// PXBottomToolbarViewController: the lower toolbar of the folding menu, with
// five buttons acting on the whole edit: the dice (stage a random look),
// reset (drop every step, after a confirmation alert), undo, redo and
// history. Its buttons follow the edit state each time the menu unfolds.
//
// Main thread only.

#include <memory>

#include "platform/ui/view_controller.h"

class PXActionBarButtonItem;
class PXActionBarItem;
namespace ui {
class AlertView;
}

class PXBottomToolbarViewController : public ui::ViewController {
 public:
  static constexpr const char* kResetTitle = "Reset Edit History";
  static constexpr const char* kResetMessage = "Are you sure you want to reset edit history?";

  void loadView() override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void prepareShow();
  void updateUndoRedoButtons();

  void onShuffle(PXActionBarItem& sender);
  void onReset(PXActionBarItem& sender);
  void onUndo(PXActionBarItem& sender);
  void onRedo(PXActionBarItem& sender);
  void onHistory(PXActionBarItem& sender);
  // The reset alert's answer: only 1 ("Yes") resets.
  void alertView_clickedButtonAtIndex(ui::AlertView& alert, int index);

  const std::shared_ptr<PXActionBarButtonItem>& shuffleButton() const { return shuffleButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& resetButton() const { return resetButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& undoButton() const { return undoButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& redoButton() const { return redoButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& historyButton() const { return historyButton_; }

 private:
  std::shared_ptr<PXActionBarButtonItem> shuffleButton_, resetButton_, undoButton_, redoButton_, historyButton_;
};
