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
// bytes are never replaced by an empty chain. A damaged file is named in the
// message strip the first time the program meets it (once a run, whatever
// panel lists it again). A rename or delete that fails is told in the
// message strip with why and the folder, and the entry stays as it was.
//
// The panel costs what it shows: listing walks the folder's names only. The
// items are cells of a strip (PXCellStrip) that makes views only for the
// items on the screen and a few beyond, whose files are read, and whose
// thumbnails are made, on the filter queue; the rest as they scroll into
// view. Items far from the screen are no views at all, and only the last
// few dozen thumbnails made are kept. A chosen file not read yet is read at
// once. Each item keeps its width and shows a long name cut with "…" as the
// curve bar does, short of the next item's name.
//
// A chain is rendered under the busy indicator with a Cancel: it stops the
// render between two steps and brings back the choice and picture from
// before it, so the edit stays as it was.
//
// Main thread only. Made by name from the panel registry.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarButtonItem;
class PXActionBarChooseListItem;
class PXCellStrip;
class PXDIYFilter;
class PXImageWrapper;
class PXDIYFilterEditorViewController;
namespace gfx {
class Image;
}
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
  // Items beyond the screen, either side, that are made (their files read
  // and their thumbnails made) before they scroll into view.
  static constexpr size_t kItemsReadAhead = 4;
  // Thumbnails kept of the items made last, so that scrolling back does not
  // draw them again.
  static constexpr size_t kThumbnailsKept = 64;

  // One listed chain: the filter, its item, and the file it was read from
  // (relative to the Documents folder; empty for Original).
  struct Entry {
    // Until the file is read, an empty chain named after it.
    std::shared_ptr<PXFilter> filter;
    // Its cell while the strip has it made (near the screen).
    std::shared_ptr<PXActionBarChooseListItem> item;
    std::filesystem::path file;
    // The loader refused the file: the entry stands for it with an empty
    // chain and is never written back.
    bool unreadable = false;
    // The file has been read (always for Original).
    bool read = false;
    // Stands for the entry in work on the filter queue; rising in the
    // entries' order.
    uint64_t id = 0;
    bool inFlight = false;
  };

  // The Original entry, then loadDIYFilters; Original is current.
  PXDIYFilterPanelViewController();
  ~PXDIYFilterPanelViewController() override;

  // Lists every ".qtf" file under the Documents folder (the walk's order)
  // after the Original entry, replacing what was listed; reads none.
  void loadDIYFilters();
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Reset, compare, show/hide, then the hidden wrench, rename and delete,
  // narrowed so that the whole bar shows on the screen.
  void loadPanelGadget() override;

  // The items' thumbnails from the preview result as it is now: a 60-point
  // square run through each entry, made on the filter queue for the items
  // on the screen and a few beyond, for the others as they come into view.
  void generateFilterPreviewImages();
  // Files read and thumbnails made on the filter queue that have not come
  // back yet.
  bool isListing() const { return listingJobs_ > 0; }
  // Renders the current filter on the preview result under the busy
  // indicator, which offers Cancel; the result becomes the working image
  // and shows.
  void processImageAndUpdateUI();
  // The busy indicator's Cancel: the render stops between two steps and is
  // dropped; the item and picture chosen before it come back.
  void cancelRender();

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
  // The current entry's item while it is made.
  std::shared_ptr<PXActionBarChooseListItem> currentFilterItem() const;
  const std::shared_ptr<PXActionBar>& actionBar() const { return actionBar_; }
  // The strip of the items, in the action bar.
  const std::shared_ptr<PXCellStrip>& strip() const { return strip_; }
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
  // The current entry; nullptr when none is.
  Entry* currentEntry();
  std::optional<size_t> indexOfId(uint64_t id) const;
  Entry* entryWithId(uint64_t id);
  // The entry's cell, made as it comes near the screen.
  std::shared_ptr<PXActionBarChooseListItem> makeCell(size_t index);
  // Asks the filter queue for what the items made lack: their files, their
  // thumbnails of the current preview.
  void readAndDrawItemsMade();
  // Reads the entries' files and makes their thumbnails on the filter queue.
  void readAndDrawOnFilterQueue(const std::vector<size_t>& indices);
  // The entry of that index marked in the strip (none: no mark), and
  // scrolled to.
  void markEntry(std::optional<size_t> index);
  // The thumbnail last made for the entry, and whether it is of the current
  // preview.
  std::shared_ptr<gfx::Image> keptThumbnail(uint64_t id, bool* current = nullptr);
  void keepThumbnail(uint64_t id, std::shared_ptr<gfx::Image> image);
  struct Listed;
  void listedArrived(std::vector<Listed> results);
  // An entry chosen before its file came back: read here and now.
  void readNow(Entry& entry);
  // A file read: its chain, or an unreadable entry; damaged ones are told
  // once a run, all that arrived together in one strip.
  void took(Entry& entry, std::shared_ptr<PXDIYFilter> chain, bool damaged, std::vector<std::string>& damagedNames);
  void tellDamaged(const std::vector<std::string>& names);
  void setCurrentFilter(std::shared_ptr<PXFilter> filter);
  // The three buttons are hidden on Original; the wrench also on a file
  // that could not be read, and while a step of the edit is re-edited.
  void updateButtons();
  void showRenameAlertView(const std::string& text, const std::string& message);
  void updateCurrentItemThumbnail();
  void hideBusyIndicator();

  std::shared_ptr<PXActionBar> actionBar_;
  std::shared_ptr<PXCellStrip> strip_;
  std::shared_ptr<PXActionBarButtonItem> editButton_;
  std::shared_ptr<PXActionBarButtonItem> renameButton_;
  std::shared_ptr<PXActionBarButtonItem> deleteButton_;
  std::vector<Entry> entries_;
  std::shared_ptr<PXFilter> currentFilter_;
  std::optional<uint64_t> currentId_;
  std::weak_ptr<PXDIYFilterEditorViewController> editor_;
  // After reset: Original with no working image, which confirms at once.
  bool rendersNothing_ = false;
  // The panel re-edits a step of the edit. The editor's own re-edit of a
  // member would take over the edit stack's single re-edit (index, slot and
  // the re-edit panel place) that this step holds, so the wrench is not
  // offered then.
  bool reEditsStep_ = false;
  bool showsBusyIndicator_ = false;
  // The render in flight, given up by the busy indicator's Cancel, and what
  // was chosen and shown before it.
  std::shared_ptr<std::atomic<bool>> renderCancelled_;
  std::optional<uint64_t> idBeforeRender_;
  std::shared_ptr<PXFilter> filterBeforeRender_;
  bool rendersNothingBeforeRender_ = false;
  // chooseItem has remembered the choice from before it.
  bool choiceRemembered_ = false;
  // The listing: ids for entries, the 60-point square of the preview result
  // the thumbnails are drawn on (counted, so a thumbnail of an older one is
  // dropped), the work in flight, and the flag that gives it up when the
  // panel goes.
  uint64_t nextEntryId_ = 1;
  std::shared_ptr<PXImageWrapper> thumbnailSource_;
  uint64_t thumbnailGeneration_ = 0;
  struct Thumbnail {
    uint64_t id = 0;
    uint64_t generation = 0;
    std::shared_ptr<gfx::Image> image;
    uint64_t used = 0;
  };
  std::vector<Thumbnail> thumbnails_;
  uint64_t thumbnailUse_ = 0;
  int listingJobs_ = 0;
  std::shared_ptr<std::atomic<bool>> listingCancelled_ = std::make_shared<std::atomic<bool>>(false);
  uint64_t observer1_ = 0;
  uint64_t observer2_ = 0;
  uint64_t observer3_ = 0;
};

// Registers the panel under "PXDIYFilterPanelViewController"; calling it
// again is harmless.
void registerDIYFilterPanelClasses();
