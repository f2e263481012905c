#pragma once
// PXHistoryViewController: the history sheet. It slides up from the bottom
// over the editor and lists the edit: the original photo, then each applied
// step oldest first, with its thumbnail, its tool's icon and its name. In
// the list a step is deleted, dragged to another place in the chain, or
// tapped to open it again in its own panel (re-edit); every change renders
// the chain again from the original photo. "Save as DIY Filter" saves the
// chain under a name (PXSaveAsDIYFilter).
//
// The sheet lies on the root screen's view as a child controller of the
// root, never presented modally: the re-edit panel pushed above it must get
// its touches. Renders, the delayed reload after a delete and the
// notification observer hold the sheet weakly, so nothing of it runs once
// it has closed.
//
// Main thread only. Made with std::make_shared (registered under its class
// name as a PXShowableScreen).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "shell/screens.h"

class PXActionBarButtonItem;
class PXActionBarItem;
class PXFilter;
class PXPanelViewController;
class PXSaveAsDIYFilter;
namespace ui {
class BlurView;
}

class PXHistoryViewController : public ui::ViewController,
                                public PXShowableScreen,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 80;
  static constexpr double kTitleHeight = 50;
  // Title, button band and the gap below the table.
  static constexpr double kChromeHeight = 120;
  static constexpr double kAnimationDuration = 0.25;
  static constexpr double kReloadDelayAfterDelete = 0.1;
  static constexpr const char* kCellIdentifier = "Cell";
  static constexpr int kThumbnailTag = 100;
  static constexpr int kIconTag = 101;
  static constexpr int kLabelTag = 102;

  PXHistoryViewController();
  ~PXHistoryViewController() override;

  void loadView() override;
  void viewDidAppear(bool animated) override;

  // On the root screen, sliding up in 0.25 s; nothing (logged) without one.
  void show() override;
  // Slides down in 0.25 s, then leaves the root screen.
  void hide();
  void hideButtonAction(PXActionBarItem& sender);
  void saveButtonAction(PXActionBarItem& sender);

  void reloadData();
  void updateSaveButtonState();
  void updateViewHeight();
  size_t itemCountOfFilterArrays() const;
  int tableViewRowCount() const;
  bool canEditRowAtIndex(int row) const;
  // The sheet's height for the rows there are now, and its table's.
  double sheetHeight() const;
  double tableHeight() const;

  // Begins the re-edit of that applied step and pushes its panel.
  void showFilterEditorPanelViewController(const std::shared_ptr<PXFilter>& filter);

  // ui::TableViewDataSource
  int numberOfRows(ui::TableView&, int section) override;
  std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath row) override;
  // A reused or new row of a step: thumbnail, icon and name under the tags
  // above. The DIY filter editor lists its chain's steps in the same rows.
  static std::shared_ptr<ui::TableViewCell> dequeueStepCell(ui::TableView& table);
  // What the history and the DIY filter editor sheets both show on `content`:
  // the title band across the top and, at `tableFrame` under it, the table
  // of step rows, always editing; returns the table.
  static std::shared_ptr<ui::TableView> addTitleAndStepTable(ui::View& content, const std::string& title,
                                                             const gfx::Rect& tableFrame,
                                                             const std::shared_ptr<ui::TableViewDataSource>& dataSource,
                                                             const std::shared_ptr<ui::TableViewDelegate>& delegate);
  bool canEditRow(ui::TableView&, ui::IndexPath row) override { return canEditRowAtIndex(row.row); }
  bool canMoveRow(ui::TableView&, ui::IndexPath row) override { return canEditRowAtIndex(row.row); }
  void commitDelete(ui::TableView& table, ui::IndexPath row) override;
  void moveRow(ui::TableView& table, ui::IndexPath from, ui::IndexPath to) override;
  // ui::TableViewDelegate
  double heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
  ui::IndexPath targetForMove(ui::TableView&, ui::IndexPath from, ui::IndexPath proposed) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath row) override;

  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<PXActionBarButtonItem>& closeButton() const { return closeButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& saveButton() const { return saveButton_; }
  const std::shared_ptr<PXSaveAsDIYFilter>& saveAsDIYFilter() const { return saveAsDIYFilter_; }
  bool isDeleting() const { return isDeleting_; }

 private:
  std::shared_ptr<PXHistoryViewController> self();
  double screenHeight() const;
  double screenWidth() const;
  // The applied step of a table row, nullptr (logged) for a row outside
  // the step list.
  std::shared_ptr<PXFilter> stepAtRow(int row, const char* operation) const;

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<PXActionBarButtonItem> closeButton_;
  std::shared_ptr<PXActionBarButtonItem> saveButton_;
  // Holds the sheet's own pending filter name.
  std::shared_ptr<PXSaveAsDIYFilter> saveAsDIYFilter_;
  bool isDeleting_ = false;
  uint64_t observerOfUpdateFilterPreviewImages_ = 0;
  uint64_t observerOfThumbnails_ = 0;
};
