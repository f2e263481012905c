#pragma once
// PXDIYFilterPanelViewController: the tool panel "DIYFilter" (menu "filter",
// "DIY Filters"). It offers "Original" and every saved DIY filter file found
// anywhere under the Documents folder, each as an item with a thumbnail of
// the current preview run through that chain; the chosen chain previews on
// the photo and confirm adds it to the edit as one step, named as a copy of
// the chain. From the confirm/cancel bar the chosen chain is opened in the
// DIY filter editor (the wrench), renamed or deleted.
//
// Each entry keeps the file it was read from, and its item links to that
// entry: two chains of one name (one in a subfolder, say) stay apart, and
// rename, delete and the editor's confirm act on the chosen entry's own file.
// A file the loader refuses is listed as an empty chain under its file name,
// so it can be renamed or deleted; the editor is not offered for it, so its
// bytes are never replaced by an empty chain. A rename or delete that fails
// is told in the message strip with why and the folder, and the entry stays
// as it was.
//
// Main thread only. Made by name from the panel registry.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarButtonItem;
class PXActionBarChooseListItem;
class PXDIYFilter;
class PXDIYFilterEditorViewController;
namespace ui {
class AlertView;
}

// Posted by the DIY filter editor; the panel observes them.
inline constexpr const char* PXDIYFilterPanelUpdateFilterPreviewImageNotification =
    "com.fotavia.diyfilterpanelvc.updatefilterpreviewimage";
inline constexpr const char* PXDIYFilterPanelUpdatePreviewImageNotification =
    "com.fotavia.diyfilterpanelvc.updatepreviewimage";
inline constexpr const char* PXDIYFilterPanelShowNotification = "com.fotavia.diyfilterpanelvc.show";

class PXDIYFilterPanelViewController : public PXPanelViewController {
 public:
  static constexpr double kPanelHeight = 126;
  static constexpr double kBarTop = 40;
  static constexpr double kBarHeight = 86;
  static constexpr gfx::Size kItemDimension = {66, 66};
  // The gadget's buttons narrow to fit the screen, but no further than this
  // (a narrower screen scrolls them).
  static constexpr double kNarrowestButtonWidth = 34;

  // One listed chain: the filter, its item, and the file it was read from
  // (relative to the Documents folder; empty for Original).
  struct Entry {
    std::shared_ptr<PXFilter> filter;
    std::shared_ptr<PXActionBarChooseListItem> item;
    std::filesystem::path file;
    // The loader refused the file: the entry stands for it with an empty
    // chain and is never written back.
    bool unreadable = false;
  };

  // The Original entry, then loadDIYFilters; Original is current.
  PXDIYFilterPanelViewController();
  ~PXDIYFilterPanelViewController() override;

  // Lists every ".qtf" file under the Documents folder (the walk's order)
  // after the Original entry, replacing what was listed.
  void loadDIYFilters();
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Reset, compare, show/hide, then the hidden wrench, rename and delete,
  // narrowed so that the whole bar shows on the screen.
  void loadPanelGadget() override;

  // Each item's thumbnail: a 60-point square of the preview result run
  // through its entry, on this thread (UI context current).
  void generateFilterPreviewImages();
  // Renders the current filter on the preview result under the busy
  // indicator; the result becomes the working image and shows.
  void processImageAndUpdateUI();

  void chooseItem(PXActionBarItem& sender);
  void editAction(PXActionBarItem& sender);
  void renameAction(PXActionBarItem& sender);
  void deleteAction(PXActionBarItem& sender);
  // Every alert of the panel answers here, routed by its title.
  void alertView_clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex);
  // The rename prompt's answer: 0 Cancel, 1 Rename with the typed text.
  void renameAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed);
  // The delete prompt's answer: 0 Cancel, 1 Delete.
  void deleteAlertView_clickedButtonAtIndex(int buttonIndex);

  bool confirmAction() override;
  void cancelAction() override;
  void resetAction() override;
  // A recorded DIY step: the item named like it becomes current and the
  // step itself the current filter; with no such item Original is marked
  // and no item is current. Rename and delete stay; the editor is not
  // offered (see reEditsStep_).
  void setReEditFilterData(const std::shared_ptr<PXFilter>& filter) override;
  void processFilter() override;

  const std::vector<Entry>& entries() const { return entries_; }
  const std::shared_ptr<PXFilter>& currentFilter() const { return currentFilter_; }
  std::shared_ptr<PXActionBarChooseListItem> currentFilterItem() const { return currentFilterItem_.lock(); }
  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  const std::shared_ptr<PXActionBarButtonItem>& editButton() const { return editButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& renameButton() const { return renameButton_; }
  const std::shared_ptr<PXActionBarButtonItem>& deleteButton() const { return deleteButton_; }
  // The editor opened by the wrench while it shows.
  std::shared_ptr<PXDIYFilterEditorViewController> editor() const { return editor_.lock(); }

 protected:
  bool confirmsWithoutRender() const override { return rendersNothing_; }
  void commonActionWhenBackToParentLevel() override;
  RenderJob renderJob(std::shared_ptr<PXImageWrapper> source,
                      std::shared_ptr<PXFilterParameterValueContainer> settings) override;
  void renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                       std::shared_ptr<PXFilterParameterValueContainer> settings) override;

 private:
  std::shared_ptr<PXDIYFilterPanelViewController> self();
  // The entry of the current item; nullptr when no item is current.
  Entry* currentEntry();
  Entry* entryOfItem(const PXActionBarItem& item);
  void setCurrentFilter(std::shared_ptr<PXFilter> filter);
  // The three buttons are hidden on Original; the wrench also on a file
  // that could not be read, and while a step of the edit is re-edited.
  void updateButtons();
  void addItemForEntry(Entry& entry);
  void showRenameAlertView(const std::string& text, const std::string& message);
  void updateCurrentItemThumbnail();
  void hideBusyIndicator();

  std::shared_ptr<PXActionBar> actionBar_;
  std::shared_ptr<PXActionBarButtonItem> editButton_;
  std::shared_ptr<PXActionBarButtonItem> renameButton_;
  std::shared_ptr<PXActionBarButtonItem> deleteButton_;
  std::vector<Entry> entries_;
  std::shared_ptr<PXFilter> currentFilter_;
  std::weak_ptr<PXActionBarChooseListItem> currentFilterItem_;
  std::weak_ptr<PXDIYFilterEditorViewController> editor_;
  // After reset: Original with no working image, which confirms at once.
  bool rendersNothing_ = false;
  // The panel re-edits a step of the edit. The editor's own re-edit of a
  // member would take over the edit stack's single re-edit (index, slot and
  // the re-edit panel place) that this step holds, so the wrench is not
  // offered then.
  bool reEditsStep_ = false;
  bool showsBusyIndicator_ = false;
  uint64_t observer1_ = 0;
  uint64_t observer2_ = 0;
  uint64_t observer3_ = 0;
};

// Registers the panel under "PXDIYFilterPanelViewController"; calling it
// again is harmless.
void registerDIYFilterPanelClasses();
