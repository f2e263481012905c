#pragma once
// PXDIYFilterEditorViewController: the sheet that edits one saved DIY filter
// chain, opened by the DIY filter panel's wrench. Like the history sheet it
// lists the members, one 80-point row each with the thumbnail of the image
// after that member (cumulative), its icon and its name; a member is
// deleted, dragged to another place, or tapped to open it again in its own
// panel. Every change renders the chain again on the preview result (the
// image before the DIY step) and shows it in the main preview.
//
// The sheet works on a clone of the chain. Confirm rewrites the chain's own
// file from the clone and then copies the member list back into the chain it
// was given; a write that fails is told in the message strip (why, and the
// folder) and the sheet stays open with the edit, the chain as its file
// holds it. Cancel drops the clone. When the sheet closes the panel is told
// by notification.
//
// Renders run on the render queue with copies of the members; the image
// after each member reaches the main queue in order, by asynchronous
// dispatch, so the render queue never waits on the main thread. Renders,
// the delayed reload after a delete and the observers hold the sheet
// weakly.
//
// Main thread only. Made with initWithFilter_file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class PXActionBarButtonItem;
class PXActionBarItem;
class PXDIYFilter;
class PXFilter;
class PXPanelViewController;

class PXDIYFilterEditorViewController : public ui::ViewController,
                                        public ui::TableViewDataSource,
                                        public ui::TableViewDelegate {
  struct Key {
    explicit Key() = default;
  };

 public:
  static constexpr double kRowHeight = 80;
  static constexpr double kTitleHeight = 50;
  // Title and button band when the sheet is built; after a delete the
  // history sheet's rule (a 10-point gap above the buttons) applies.
  static constexpr double kChromeHeight = 110;
  static constexpr double kChromeHeightAfterDelete = 120;
  static constexpr double kAnimationDuration = 0.25;
  static constexpr double kReloadDelayAfterDelete = 0.1;
  static constexpr gfx::Size kButtonDimension = {50, 60};

  // The chain (the panel's entry) and its file, relative to the Documents
  // folder. nullptr (logged) without a chain, or when a member cannot be
  // cloned.
  static std::shared_ptr<PXDIYFilterEditorViewController> initWithFilter_file(std::shared_ptr<PXDIYFilter> filter,
                                                                             std::filesystem::path file);
  PXDIYFilterEditorViewController(Key, std::shared_ptr<PXDIYFilter> filter, std::shared_ptr<PXDIYFilter> clone,
                                  std::filesystem::path file);
  ~PXDIYFilterEditorViewController() override;

  void loadView() override;
  void viewDidAppear(bool animated) override;

  // Slides up from the screen's bottom in 0.25 s on the root screen.
  void show();
  // Slides down in 0.25 s, then leaves the root screen.
  void hide();
  void reloadData();
  void confirmAction(PXActionBarItem& sender);
  void cancelAction(PXActionBarItem& sender);

  // The whole clone on the preview result, shown; completion once.
  void updatePreviewImage(std::function<void()> completion);
  // The members one after another on the preview result: each member's
  // thumbnail is renewed and the image after it shown, then completion
  // runs, once per member (never for an empty chain).
  void updateAllPreviewImages(std::function<void()> completion);
  void updateViewHeight();
  size_t itemCountOfFilterArrays() const;
  int tableViewRowCount() const { return static_cast<int>(itemCountOfFilterArrays()); }
  bool canEditRowAtIndex(int) const { return true; }
  // The sheet's height for the rows there are now, by the rule given.
  double sheetHeight(double chrome) const;

  // The re-edit of a member: the members before it rendered on the preview
  // result, the re-edit begun, then its panel pushed.
  void generatePreviewImageForReEditFilter_completionBlock(const std::shared_ptr<PXFilter>& member,
                                                           std::function<void()> completion);
  void showFilterEditorPanelViewController(const std::shared_ptr<PXFilter>& member);
  static std::shared_ptr<PXPanelViewController> createPanelViewControllerFromInternalName(
      const std::string& internalName);

  // ui::TableViewDataSource
  int numberOfRows(ui::TableView&, int) override { return tableViewRowCount(); }
  std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath row) override;
  bool canEditRow(ui::TableView&, ui::IndexPath row) override { return canEditRowAtIndex(row.row); }
  bool canMoveRow(ui::TableView&, ui::IndexPath row) override { return canEditRowAtIndex(row.row); }
  void commitDelete(ui::TableView& table, ui::IndexPath row) override;
  void moveRow(ui::TableView& table, ui::IndexPath from, ui::IndexPath to) override;
  // ui::TableViewDelegate
  double heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
  void didSelectRow(ui::TableView& table, ui::IndexPath row) override;

  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<PXActionBarButtonItem>& confirmButton() const { return confirmButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<PXDIYFilter>& originalFilter() const { return originalFilter_; }
  const std::shared_ptr<PXDIYFilter>& filter() const { return filter_; }
  const std::filesystem::path& file() const { return file_; }
  const std::string& title() const { return title_; }
  bool isDeleting() const { return isDeleting_; }

 private:
  std::shared_ptr<PXDIYFilterEditorViewController> self();
  double screenHeight() const;
  double screenWidth() const;
  // Copies of the members for a render, nullptr (logged) when one cannot be
  // cloned.
  bool cloneMembers(size_t count, std::vector<std::shared_ptr<PXFilter>>& out) const;

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<PXActionBarButtonItem> confirmButton_;
  std::shared_ptr<PXActionBarButtonItem> cancelButton_;
  bool isDeleting_ = false;
  std::shared_ptr<PXDIYFilter> originalFilter_;
  std::shared_ptr<PXDIYFilter> filter_;
  std::filesystem::path file_;
  std::string title_;
  uint64_t observer1_ = 0;
  uint64_t observer2_ = 0;
};
