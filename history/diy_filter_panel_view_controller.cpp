/*
 * Runs the panel that lists saved filter chains in a scrolling strip, with the Original first, and
 * renders the chosen one on the preview. Listing takes only file names; when the strip makes
 * cells, their chains are read and their thumbnails drawn on the filter queue. The results come
 * back to listedArrived, which matches them to entries by id and then asks for whatever is still
 * wanted. A choice goes through currentId_ and currentFilter_ to a cancellable render, and Cancel
 * restores the state remembered before it. Entries, thumbnails and the strip belong to the main
 * thread, so queue jobs work on clones and report back through weak pointers. Rename and delete
 * change the disk first and the entries only once that has succeeded.
 */
#include "history/diy_filter_panel_view_controller.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "controls/action_bar.h"
#include "controls/cell_strip.h"
#include "editor/chain_rendering.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "history/diy_filter_editor_view_controller.h"
#include "history/save_as_diy_filter.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_walk.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "shell/activity_indicator.h"
#include "shell/message_box.h"
#include "shell/new_path_manager.h"
#include "shell/panel_gadget.h"

namespace {

const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.84706, 0.0);
// Where a saved chain's NEW mark lives (see PXSaveAsDIYFilter).
constexpr std::string_view kNewPathPrefix = "filter.DIYFilter.";

// The root of the relative paths kept in Entry::file, so each disk access has to join the two.
std::filesystem::path documents() { return PXFilterIOManager::sharedSingleton().DIYFilterFilesPath(); }

// The strip of the items: cells of a thumbnail over a name, as the curve
// bar's, made for the items on the screen and a few beyond.
constexpr PXCellStrip::Layout kItemsLayout{
    .cell = {PXDIYFilterPanelViewController::kItemDimension.width, PXDIYFilterPanelViewController::kBarHeight},
    .gap = 8,
    .inset = 5,
    .cellsBeyond = PXDIYFilterPanelViewController::kItemsReadAhead};

// A null filter gives false, since the cast of a null pointer is null.
bool isOriginal(const std::shared_ptr<PXFilter>& filter) {
  return dynamic_cast<const PXOriginalFilter*>(filter.get()) != nullptr;
}

// The damaged files met this run (told once each), by path, as each stood
// then: one changed since is met anew. Main thread.
std::map<std::string, fnd::FileIdentity>& damagedFiles() {
  // Allocated once and not freed, so no destructor runs for it at exit.
  static auto* files = new std::map<std::string, fnd::FileIdentity>;
  return *files;
}

bool isKnownDamaged(const std::filesystem::path& path) {
  const auto it = damagedFiles().find(path.string());
  // An identity that cannot be had compares unequal to the stored one, so a file that has gone is
  // not counted as known damaged.
  return it != damagedFiles().end() && fnd::identityOf(path) == it->second;
}

}  // namespace

// What the filter queue sends back for one entry.
struct PXDIYFilterPanelViewController::Listed {
  // Matches the result to its entry on return; an index would not do, as a deletion meanwhile
  // shifts the entries behind it.
  uint64_t id = 0;
  // The path as it was when the job was queued. If the entry's path differs on return, the file
  // was renamed and the result is not used.
  std::filesystem::path file;
  // The file was read: its chain, or why there is none.
  bool read = false;
  std::shared_ptr<PXDIYFilter> chain;
  // Tells a damaged file, which is reported to the person, from other reasons for having no chain,
  // which are not.
  PXFilterIOManager::LoadFailure failure = PXFilterIOManager::LoadFailure::None;
  // Drawn on the thumbnail source of that generation; nullptr when there
  // was none to draw on or drawing failed.
  bool drawn = false;
  // Compared with the panel's current generation on arrival, so that a picture of an outdated
  // source is not shown.
  uint64_t generation = 0;
  std::shared_ptr<gfx::Image> thumbnail;
};

// Loading comes first because it puts the Original at the front, which front() relies on.
// Observers and callbacks wait for loadView, as self() cannot be used inside a constructor.
// currentId_ stays empty until then too.
PXDIYFilterPanelViewController::PXDIYFilterPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  loadDIYFilters();
  setCurrentFilter(entries_.front().filter);
}

// Jobs share these flags and can outlive the panel, so setting them here makes such a job stop
// early. What it still sends back is dropped, as the weak pointer no longer locks.
PXDIYFilterPanelViewController::~PXDIYFilterPanelViewController() {
  listingCancelled_->store(true);
  if (renderCancelled_) renderCancelled_->store(true);
  auto& center = fnd::NotificationCenter::defaultCenter();
  // A token of 0 means that observer was not registered, as when the view was not loaded.
  for (const uint64_t token : {observer1_, observer2_, observer3_}) {
    if (token != 0) center.removeObserver(token);
  }
  if (showsBusyIndicator_) hideBusyIndicator();
}

// Works only while a shared_ptr owns the panel, so it must not be called from the constructor or
// destructor.
std::shared_ptr<PXDIYFilterPanelViewController> PXDIYFilterPanelViewController::self() {
  return std::static_pointer_cast<PXDIYFilterPanelViewController>(shared_from_this());
}

// Fills entries_ with the Original and one placeholder per filter file, without reading any chain.
// Ids are handed out in rising order as entries are appended, and indexOfId relies on that order.
// Refilling the vector invalidates pointers and references to entries.
void PXDIYFilterPanelViewController::loadDIYFilters() {
  entries_.clear();
  Entry original;
  original.filter = std::make_shared<PXOriginalFilter>();
  // The Original has no file, so it counts as read from the start and is not looked for on disk.
  original.read = true;
  original.id = nextEntryId_++;
  entries_.push_back(std::move(original));
  const std::filesystem::path folder = documents();
  for (const std::string& relative : fnd::listFilesRecursively(folder)) {
    std::filesystem::path path(relative);
    if (path.extension() != PXFilterIOManager::kFileExtension || path.stem().empty()) continue;
    // Named after the file until it is read; one that cannot be read keeps
    // this empty chain, so it can be renamed or deleted.
    auto placeholder = std::make_shared<PXDIYFilter>();
    placeholder->setName(path.stem().string());
    Entry entry;
    entry.filter = std::move(placeholder);
    entry.id = nextEntryId_++;
    // Found damaged before in this run and unchanged: not read, nor told, again.
    if (isKnownDamaged(folder / path)) {
      entry.read = true;
      entry.unreadable = true;
    }
    entry.file = std::move(path);
    entries_.push_back(std::move(entry));
  }
}

void PXDIYFilterPanelViewController::loadView() {
  const gfx::Size screen = ui::mainScreen().size;
  auto view = std::make_shared<ui::View>(
      gfx::makeRect(0, screen.height - kPanelHeight - 60, screen.width, kPanelHeight));
  view->setBackgroundColor(gfx::Color::clear());
  view->setOpaque(false);
  actionBar_ = PXActionBar::initWithFrame_blurEffect(gfx::makeRect(0, kBarTop, screen.width, kBarHeight), false);
  actionBar_->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  actionBar_->setButtonDimension(kItemDimension);
  actionBar_->setChoosingMarkType(kPXChoosingMarkTypeRectangle);
  actionBar_->setChoosingMarkColor(kAccent);
  view->addSubview(actionBar_);
  setView(view);
  strip_ = std::make_shared<PXCellStrip>(gfx::makeRect(0, 0, screen.width, kBarHeight), kItemsLayout);
  // The strip keeps these callbacks and the panel keeps the strip, so a strong pointer here would
  // hold both alive for good.
  std::weak_ptr<PXDIYFilterPanelViewController> weak = self();
  strip_->setCellMaker([weak](size_t index) -> std::shared_ptr<PXActionBarChooseListItem> {
    const auto panel = weak.lock();
    return panel ? panel->makeCell(index) : nullptr;
  });
  strip_->setCellDropped([weak](size_t index, const std::shared_ptr<PXActionBarChooseListItem>& cell) {
    const auto panel = weak.lock();
    // The cell is compared as well as the index: after a deletion the index may belong to another
    // entry, or the entry may already have a newer cell, and that one must stay.
    if (panel && index < panel->entries_.size() && panel->entries_[index].item == cell) {
      panel->entries_[index].item.reset();
    }
  });
  strip_->setCellsChanged([weak] {
    if (const auto panel = weak.lock()) panel->readAndDrawItemsMade();
  });
  actionBar_->addSubview(strip_);
  const Entry& original = entries_.front();
  // The constructor chose the Original's filter without an id; it gets its id here so that its
  // cell can be marked.
  if (!currentId_ && currentFilter_ == original.filter) currentId_ = original.id;
  strip_->reload(entries_.size());
  // A choice made before the strip existed, as by setReEditFilterData, could not be marked then,
  // so it is marked now.
  if (currentId_) markEntry(indexOfId(*currentId_));

  auto& center = fnd::NotificationCenter::defaultCenter();
  // A token other than 0 means already registered, so loading the view again does not add a second
  // observer that would render twice.
  if (observer1_ == 0) {
    observer1_ = center.addObserver(PXDIYFilterPanelUpdateFilterPreviewImageNotification, nullptr,
                                    [weak](const fnd::Notification&) {
                                      auto panel = weak.lock();
                                      if (!panel) return;
                                      panel->updateCurrentItemThumbnail();
                                      // The working image must show the changed chain too:
                                      // confirm hands it on as the preview result.
                                      panel->processImageAndUpdateUI();
                                    });
  }
  if (observer2_ == 0) {
    observer2_ = center.addObserver(PXDIYFilterPanelUpdatePreviewImageNotification, nullptr,
                                    [weak](const fnd::Notification&) {
                                      if (auto panel = weak.lock()) panel->processImageAndUpdateUI();
                                    });
  }
  if (observer3_ == 0) {
    // Undoes the alpha of 0 that editAction sets when it opens the editor.
    observer3_ = center.addObserver(PXDIYFilterPanelShowNotification, nullptr, [weak](const fnd::Notification&) {
      if (auto panel = weak.lock(); panel && panel->isViewLoaded()) panel->view()->setAlpha(1);
    });
  }
}

// Builds the cell for one entry when the strip asks for it. The action holds the panel, and the
// entry holds the cell so that a thumbnail arriving later can be put into it; the cell-dropped
// callback lets go of it again.
std::shared_ptr<PXActionBarChooseListItem> PXDIYFilterPanelViewController::makeCell(size_t index) {
  if (index >= entries_.size() || !actionBar_) return nullptr;
  Entry& entry = entries_[index];
  auto cell = PXCellStrip::makeCell(entry.filter->name(),
                                    PXItemAction(&PXDIYFilterPanelViewController::chooseItem, self()),
                                    kPXChoosingMarkTypeRectangle, kAccent, kItemsLayout);
  cell->setActionBar(actionBar_);
  // A kept picture is shown even if it is of an older source. readAndDrawItemsMade sees that it is
  // out of date and has it drawn again.
  if (auto image = keptThumbnail(entry.id)) cell->setImage(std::move(image));
  entry.item = cell;
  return cell;
}

void PXDIYFilterPanelViewController::viewWillAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  generateFilterPreviewImages();
}

// Renders the current filter without waiting for a tap, so a chain handed over earlier by
// setReEditFilterData is shown at once.
void PXDIYFilterPanelViewController::viewDidAppear(bool) { processImageAndUpdateUI(); }

void PXDIYFilterPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  // Six more buttons at the gadget's full width would run past a narrow
  // screen (at 375 points "delete" sits half outside, behind a strip that
  // must be scrolled), so they share what is left beside confirm and cancel.
  const auto bar = gadget->actionBar();
  const gfx::Size dimension = bar->buttonDimension();
  constexpr int kButtonCount = 6;
  // The free width is split in six and the interval between buttons taken off each part: with 300
  // points left and an interval of 5, a button gets 300 / 6 - 5 = 45 points.
  const double share = (bar->bounds().width() - bar->nextCtrlXPos()) / kButtonCount - bar->itemInterval();
  // A share that is too small, or even negative, becomes the narrowest width, and a large one
  // stops at the normal width. std::clamp needs the narrowest width to be no greater than the
  // normal one.
  bar->setButtonDimension({std::clamp(std::floor(share), kNarrowestButtonWidth, dimension.width), dimension.height});
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  editButton_ = gadget->addButtonInternalName_action("wrench", &PXDIYFilterPanelViewController::editAction);
  renameButton_ = gadget->addButtonInternalName_action("rename", &PXDIYFilterPanelViewController::renameAction);
  deleteButton_ = gadget->addButtonInternalName_action("delete", &PXDIYFilterPanelViewController::deleteAction);
  // The narrow size was for the six buttons only; the bar gets its own size back for whatever is
  // added later.
  bar->setButtonDimension(dimension);
  // The buttons exist only from here on, so earlier calls had nothing to hide or show.
  updateButtons();
}

void PXDIYFilterPanelViewController::generateFilterPreviewImages() {
  const auto preview = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!preview || preview->isEmpty() || !actionBar_) return;
  // The source and its generation change together. Raising the generation makes the thumbnails
  // kept so far out of date, and results still under way from the former source are refused in
  // listedArrived.
  thumbnailSource_ = preview->generateSquareThumbnailImageWrapper(PXItemThumbnailDimension);
  if (!thumbnailSource_) return;
  // The pictures shown stay until their new ones arrive.
  ++thumbnailGeneration_;
  readAndDrawItemsMade();
}

// ---- Listing as the strip scrolls

std::optional<size_t> PXDIYFilterPanelViewController::indexOfId(uint64_t id) const {
  // A binary search, valid because ids rise along entries_ and erasing keeps their order. With ids
  // 5, 6 and 8 left, looking for 7 lands on 8, whose id differs, so the answer is empty.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& entry, uint64_t wanted) { return entry.id < wanted; });
  if (it == entries_.end() || it->id != id) return std::nullopt;
  return static_cast<size_t>(it - entries_.begin());
}

// The pointer goes into the vector: erasing an entry or filling the list again makes it invalid,
// so it must not be kept across either.
PXDIYFilterPanelViewController::Entry* PXDIYFilterPanelViewController::entryWithId(uint64_t id) {
  const std::optional<size_t> index = indexOfId(id);
  return index ? &entries_[*index] : nullptr;
}

// Looks a thumbnail up and counts that as a use, which protects it from being dropped soon. The
// image may be null while current is true: drawing was tried on this source and failed, and need
// not be tried again.
std::shared_ptr<gfx::Image> PXDIYFilterPanelViewController::keptThumbnail(uint64_t id, bool* current) {
  if (current) *current = false;
  for (Thumbnail& kept : thumbnails_) {
    if (kept.id != id) continue;
    kept.used = ++thumbnailUse_;
    if (current) *current = kept.generation == thumbnailGeneration_;
    return kept.image;
  }
  return nullptr;
}

void PXDIYFilterPanelViewController::keepThumbnail(uint64_t id, std::shared_ptr<gfx::Image> image) {
  auto it = std::find_if(thumbnails_.begin(), thumbnails_.end(), [id](const Thumbnail& kept) { return kept.id == id; });
  if (it == thumbnails_.end()) it = thumbnails_.insert(thumbnails_.end(), Thumbnail{id, 0, nullptr, 0});
  // Set even when no image came, so that a failed drawing counts as done for this source and is
  // not asked for again until the source changes.
  it->generation = thumbnailGeneration_;
  // A picture that could not be made leaves the one before.
  if (image) it->image = std::move(image);
  it->used = ++thumbnailUse_;
  // The least recently shown go first, never one an item made shows.
  const size_t kept = std::max(kThumbnailsKept, strip_ ? strip_->cells().size() : 0);
  if (thumbnails_.size() > kept) {
    // Sorted by last use, newest first, so the resize cuts off the oldest. The picture just stored
    // has the highest count and comes first. The iterator above is not valid after this.
    std::sort(thumbnails_.begin(), thumbnails_.end(),
              [](const Thumbnail& a, const Thumbnail& b) { return a.used > b.used; });
    thumbnails_.resize(kept);
  }
}

// Picks the entries behind the made cells that still need work: those not read, and those whose
// thumbnail is not of the present source. It runs when the cells change, when the source changes
// and after each job arrives, so work skipped now is found later.
void PXDIYFilterPanelViewController::readAndDrawItemsMade() {
  if (!strip_ || isClosed_) return;
  std::vector<size_t> wanted;
  for (const auto& [index, cell] : strip_->cells()) {
    if (index >= entries_.size()) continue;
    const Entry& entry = entries_[index];
    // A job already has this entry; listedArrived clears the mark and calls this method again.
    if (entry.inFlight) continue;
    bool current = false;
    // The lookup is also a use, so pictures of cells on the strip stay among the most recent.
    keptThumbnail(entry.id, &current);
    if (!entry.read || (thumbnailSource_ && !current)) wanted.push_back(index);
  }
  if (!wanted.empty()) readAndDrawOnFilterQueue(wanted);
}

// An empty index takes the mark away without scrolling. Before loadView there is no strip and
// nothing happens; loadView marks the current entry itself.
void PXDIYFilterPanelViewController::markEntry(std::optional<size_t> index) {
  if (!strip_) return;
  strip_->setChosenIndex(index);
  if (index) strip_->scrollToCell(*index, true);
}

// Works in three steps: the main thread gathers copies of what is needed, the filter queue reads
// and draws, and listedArrived takes the results back on the main thread. The indices must be
// valid for entries_ at the time of the call.
void PXDIYFilterPanelViewController::readAndDrawOnFilterQueue(const std::vector<size_t>& indices) {
  struct Work {
    uint64_t id = 0;
    std::filesystem::path file;
    // Set when the file is still to be read.
    std::filesystem::path path;
    // A copy of the chain already read, to draw.
    std::shared_ptr<PXFilter> chain;
  };
  std::vector<Work> works;
  for (const size_t index : indices) {
    Entry& entry = entries_[index];
    Work work{entry.id, entry.file, {}, nullptr};
    if (!entry.read) {
      // A path that is not empty is what tells the queue to read the file; for a chain already
      // read it stays empty.
      work.path = documents() / entry.file;
    } else {
      // The queue draws a clone, so a rename or an edit on the main thread cannot reach the chain
      // while it is being drawn.
      work.chain = entry.filter->clone();
      if (!work.chain) {
        // Recording the failure makes the entry current for this source; without it each later
        // pass would pick the entry again.
        keepThumbnail(entry.id, nullptr);  // the clone has said why; nothing to draw
        continue;
      }
    }
    // Keeps later passes from queuing the same entry twice while this job is out.
    entry.inFlight = true;
    works.push_back(std::move(work));
  }
  if (works.empty()) return;
  // Copied here, on the main thread, as every render's source is.
  std::shared_ptr<PXImageWrapper> source = thumbnailSource_ ? thumbnailSource_->clone() : nullptr;
  ++listingJobs_;
  std::weak_ptr<PXDIYFilterPanelViewController> weak = self();
  renderOnFilterQueue(
      [works = std::move(works), source = std::move(source), scale = ui::mainScreen().scale,
       generation = thumbnailGeneration_, cancelled = listingCancelled_]() mutable {
        // A long chain stops between steps once the panel has gone.
        const PXScopedChainCancellation giveUp(cancelled);
        std::vector<Listed> listed;
        for (Work& work : works) {
          if (cancelled->load()) break;
          Listed result;
          result.id = work.id;
          result.file = work.file;
          result.generation = generation;
          std::shared_ptr<PXFilter> chain = std::move(work.chain);
          if (!work.path.empty()) {
            result.read = true;
            result.chain = PXFilterIOManager::sharedSingleton().loadQTFFile(work.path, &result.failure);
            // The chain read goes to the main thread untouched; a copy draws.
            if (result.chain) chain = result.chain->clone();
          }
          if (source) {
            // Set before the outcome is known: a failed drawing must also be reported as drawn, so
            // that its empty result is recorded and not retried on the same source.
            result.drawn = true;
            // Each chain draws on its own copy, since processing changes the image in place and
            // the next chain needs the plain source.
            if (const std::shared_ptr<PXImageWrapper> image = source->clone()) {
              // A file that could not be read has no chain here, so its thumbnail shows the source
              // as it is.
              if (chain) chain->processGuarded(*image);
              if (!PXScopedChainCancellation::isCancelled() && !image->isEmpty()) {
                // A chain may change the size of the image. If a 100 by 100 source came out as 100
                // by 60, it would be made square again; at an unchanged size it is converted
                // directly.
                result.thumbnail = image->getSize() != source->getSize()
                                       ? image->generateSquareThumbnailImage(PXItemThumbnailDimension)
                                       : image->createUIImage(scale);
              }
            }
          }
          chain.reset();  // its GL objects go while the render context is current
          listed.push_back(std::move(result));
        }
        // Released here on the queue, not left to the destruction of the closure, which may happen
        // elsewhere.
        source.reset();
        return listed;
      },
      [weak](std::vector<Listed> listed) {
        if (auto panel = weak.lock()) panel->listedArrived(std::move(listed));
      });
}

// Sets results against the entries as they are now, not as they were when the job was queued: an
// entry may have been deleted, renamed, read by readNow or given a newer source in the meantime.
void PXDIYFilterPanelViewController::listedArrived(std::vector<Listed> listed) {
  --listingJobs_;
  std::vector<std::string> damaged;
  for (Listed& result : listed) {
    Entry* entry = entryWithId(result.id);
    if (!entry) continue;  // deleted meanwhile
    // Cleared before the file names are compared, so that a renamed entry is free to be queued
    // again by the call at the end.
    entry->inFlight = false;
    // A file renamed meanwhile is read again under its new name.
    if (entry->file != result.file) continue;
    // If readNow got there first, the entry keeps the chain it has. Replacing it would part the
    // entry from the chain that may already be current.
    if (result.read && !entry->read) {
      took(*entry, std::move(result.chain), result.failure == PXFilterIOManager::LoadFailure::Damaged, damaged);
    }
    // A picture of an older source is dropped, and the last call here asks for a new one.
    if (result.drawn && result.generation == thumbnailGeneration_) {
      if (result.thumbnail && entry->item) {
        // The item is given the picture before keepThumbnail below, which moves it out of the
        // result.
        entry->item->setImage(result.thumbnail);
        entry->item->setNeedsDisplay();
      }
      // Kept also for an item scrolled away meanwhile, to show when it is
      // back.
      keepThumbnail(entry->id, std::move(result.thumbnail));
    }
  }
  tellDamaged(damaged);
  updateButtons();
  // What came into view meanwhile.
  readAndDrawItemsMade();
}

// Both ways of reading a file, on the queue and in readNow, end here. Success replaces the
// placeholder with the chain read. Failure keeps the placeholder, and its name is added to
// damagedNames only if the file is damaged and has not been told in its present state.
void PXDIYFilterPanelViewController::took(Entry& entry, std::shared_ptr<PXDIYFilter> chain, bool damaged,
                                          std::vector<std::string>& damagedNames) {
  entry.read = true;
  if (chain) {
    entry.filter = std::move(chain);
    entry.unreadable = false;
    return;
  }
  entry.unreadable = true;
  if (!damaged) return;
  const std::filesystem::path path = documents() / entry.file;
  const std::optional<fnd::FileIdentity> stamp = fnd::identityOf(path);
  // A file whose identity cannot be had cannot be remembered as told, so it is left out of the
  // message.
  if (!stamp) return;
  auto [it, isNew] = damagedFiles().try_emplace(path.string(), *stamp);
  // A new path or a changed identity goes on to be told; the same file in the same state does not.
  // A damaged file replaced by another damaged one is therefore told a second time.
  if (!isNew && it->second == *stamp) return;
  it->second = *stamp;
  // Named as the person knows it: the filter's name, with its folder when
  // it lies below Documents.
  std::filesystem::path name = entry.file;
  // For a file "Soft" in the folder "Work", this leaves "Work/Soft".
  name.replace_extension();
  damagedNames.push_back(name.string());
}

// Joins the names into one message with a line for each, so that several damaged files do not each
// bring up a box.
void PXDIYFilterPanelViewController::tellDamaged(const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::string told;
  for (const std::string& name : names) {
    if (!told.empty()) told += "\n";
    told += formatLocalized("%@ could not be read: it is damaged. It is kept as it is.", name);
  }
  PXMessageNotificationBox::sharedSingleton().showMessage(told);
}

// Reads the file on the main thread, for an entry needed before the queue has delivered it. It
// marks the entry as read, so a result that arrives later does not replace this chain.
void PXDIYFilterPanelViewController::readNow(Entry& entry) {
  if (entry.read) return;
  PXFilterIOManager::LoadFailure failure = PXFilterIOManager::LoadFailure::None;
  auto chain = PXFilterIOManager::sharedSingleton().loadQTFFile(documents() / entry.file, &failure);
  std::vector<std::string> damaged;
  took(entry, std::move(chain), failure == PXFilterIOManager::LoadFailure::Damaged, damaged);
  tellDamaged(damaged);
}

// Redraws the current entry's thumbnail on the main thread from currentFilter_, so that edits to
// the chain show at once. The picture is kept even without a cell, for when the item scrolls back.
void PXDIYFilterPanelViewController::updateCurrentItemThumbnail() {
  const Entry* entry = currentEntry();
  const auto preview = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!entry || !currentFilter_ || !preview || preview->isEmpty()) return;
  const std::shared_ptr<PXImageWrapper> image = preview->generateSquareThumbnailImageWrapper(PXItemThumbnailDimension);
  if (!image) return;
  currentFilter_->processGuarded(*image);
  std::shared_ptr<gfx::Image> thumbnail = image->createUIImage(ui::mainScreen().scale);
  if (entry->item && thumbnail) {
    entry->item->setImage(thumbnail);
    entry->item->setNeedsDisplay();
  }
  keepThumbnail(entry->id, std::move(thumbnail));
}

// ---- Rendering

void PXDIYFilterPanelViewController::processImageAndUpdateUI() {
  // The state is taken only when no render is showing. If A and then B are chosen while the
  // indicator is up, Cancel goes back to what stood before A. After chooseItem it must not be
  // taken here either, as currentId_ is already the new choice.
  if (!showsBusyIndicator_ && !choiceRemembered_) {
    // What a Cancel of this render brings back: what shows now.
    idBeforeRender_ = currentId_;
    filterBeforeRender_ = currentFilter_;
    rendersNothingBeforeRender_ = rendersNothing_;
  }
  choiceRemembered_ = false;
  rendersNothing_ = false;
  processParameterValueChanged();
}

// Puts the indicator and a cancel flag around the base class's render. While one render runs,
// further requests collapse into a single repeat.
void PXDIYFilterPanelViewController::processFilter() {
  if (isClosed_) return;
  if (isProcessing_) {
    // One more render when this one lands.
    parameterValueChanged_ = true;
    return;
  }
  const auto indicator = ActivityIndicator::currentIndicator();
  if (!showsBusyIndicator_) {
    indicator->displayActivity("Processing...");
    showsBusyIndicator_ = true;
  }
  // Each render has its own flag, so cancelling one does not stop the next. It must exist before
  // the base call, because renderJob captures it.
  renderCancelled_ = std::make_shared<std::atomic<bool>>(false);
  PXPanelViewController::processFilter();
  // No render was started, so nothing would land later to take the indicator down.
  if (!isProcessing_) {
    hideBusyIndicator();
    return;
  }
  std::weak_ptr<PXDIYFilterPanelViewController> weak = self();
  indicator->setCancelAction([weak] {
    if (auto panel = weak.lock()) panel->cancelRender();
  });
}

// Goes back to the choice remembered before the render. Clearing the busy mark first lets the next
// request remember its own starting point.
void PXDIYFilterPanelViewController::cancelRender() {
  if (!showsBusyIndicator_) return;
  // The indicator has hidden itself; the render stops at its next step and
  // its image is dropped when it lands.
  showsBusyIndicator_ = false;
  if (renderCancelled_) renderCancelled_->store(true);
  discardPendingRender();
  // The remembered entry may have been deleted since, in which case nothing is current.
  currentId_ = idBeforeRender_ && entryWithId(*idBeforeRender_) ? idBeforeRender_ : std::nullopt;
  setCurrentFilter(filterBeforeRender_ ? filterBeforeRender_ : entries_.front().filter);
  markEntry(currentId_ ? indexOfId(*currentId_) : std::nullopt);
  // With the Original back and no image rendered so far, the panel has no result of its own.
  rendersNothing_ = rendersNothingBeforeRender_ || (!image_ && isOriginal(currentFilter_));
  // image_ still holds the last render that landed, as a cancelled one does not replace it;
  // without one the result from before the panel is shown.
  showInPreview(image_ ? image_ : PXCoreDataManager::sharedSingleton().previewResultImage());
  updateConfirmButtonState();
}

// Packs a clone of the current chain and the source into a job that needs nothing from the panel,
// so the chain may change while the job runs. With no filter, or a failed clone, the job is empty.
PXPanelViewController::RenderJob PXDIYFilterPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer>) {
  std::shared_ptr<PXFilter> chain = currentFilter_ ? currentFilter_->clone() : nullptr;
  if (!chain) return {};
  return [chain = std::move(chain), image = std::move(source),
          cancelled = renderCancelled_]() mutable -> std::shared_ptr<PXImageWrapper> {
    PXScopedPreviewRendering preview(true);
    {
      const PXScopedChainCancellation giveUp(cancelled);
      chain->processGuarded(*image);
    }
    chain.reset();
    // A null result makes renderDidFinish keep the image it already has.
    if ((cancelled && cancelled->load()) || image->isEmpty()) return nullptr;
    image->getTexture();
    // The move is needed because a captured variable is not moved on return by itself. It also
    // means that the job can run only once.
    return std::move(image);
  };
}

void PXDIYFilterPanelViewController::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                                     std::shared_ptr<PXFilterParameterValueContainer>) {
  if (image && !image->isEmpty()) {
    image_ = std::move(image);
    showInPreview(image_);
  }
  // If a change is waiting, another render follows: the indicator stays up, and with it the state
  // that Cancel restores.
  if (!parameterValueChanged_) hideBusyIndicator();
}

void PXDIYFilterPanelViewController::hideBusyIndicator() {
  // The indicator is shared, so it is hidden only if this panel put it up.
  if (!showsBusyIndicator_) return;
  showsBusyIndicator_ = false;
  ActivityIndicator::currentIndicator()->hide();
}

// ---- Choosing

PXDIYFilterPanelViewController::Entry* PXDIYFilterPanelViewController::currentEntry() {
  return currentId_ ? entryWithId(*currentId_) : nullptr;
}

// Null also when the current entry has no cell, as when it is scrolled far out of view.
std::shared_ptr<PXActionBarChooseListItem> PXDIYFilterPanelViewController::currentFilterItem() const {
  if (!currentId_) return nullptr;
  const std::optional<size_t> index = indexOfId(*currentId_);
  return index ? entries_[*index].item : nullptr;
}

// Keeps filter_ and currentFilter_ the same object. It does not touch currentId_, which
// updateButtons reads, so a caller changing both must set the id first.
void PXDIYFilterPanelViewController::setCurrentFilter(std::shared_ptr<PXFilter> filter) {
  currentFilter_ = std::move(filter);
  filter_ = currentFilter_;
  updateButtons();
  updateConfirmButtonState();
}

void PXDIYFilterPanelViewController::updateButtons() {
  const Entry* entry = currentEntry();
  // No entry counts as the Original, and this is what makes it valid to use the entry pointer in
  // the next line.
  const bool original = !entry || entry == &entries_.front() || isOriginal(currentFilter_);
  // An unreadable file can still be renamed or deleted, but there is no chain to edit; re-editing
  // a step hides the wrench too.
  if (editButton_) editButton_->setHidden(original || entry->unreadable || reEditsStep_);
  if (renameButton_) renameButton_->setHidden(original);
  if (deleteButton_) deleteButton_->setHidden(original);
}

void PXDIYFilterPanelViewController::chooseItem(PXActionBarItem& sender) {
  if (isClosed_ || !strip_) return;
  const std::optional<size_t> index = strip_->indexOfCell(sender);
  if (!index || *index >= entries_.size() || entries_[*index].item.get() != &sender) {
    // A cell let go of before its action ran: the mark goes back to the
    // chosen item.
    strip_->setChosenIndex(strip_->chosenIndex());
    return;
  }
  Entry& entry = entries_[*index];
  // The old choice has to be remembered before it is overwritten below. choiceRemembered_ then
  // tells processImageAndUpdateUI not to replace it with the new one.
  if (!showsBusyIndicator_) {
    idBeforeRender_ = currentId_;
    filterBeforeRender_ = currentFilter_;
    rendersNothingBeforeRender_ = rendersNothing_;
    choiceRemembered_ = true;
  }
  // Must come before entry.filter is used: reading replaces that pointer, and the empty
  // placeholder would otherwise become current.
  readNow(entry);
  currentId_ = entry.id;
  markEntry(*index);
  setCurrentFilter(entry.filter);
  processImageAndUpdateUI();
}

// Returns to the Original without rendering: the pending render is discarded, the panel's image
// dropped and the earlier preview result shown. It also serves after a deletion, when the current
// id no longer has an entry.
void PXDIYFilterPanelViewController::resetAction() {
  const Entry& original = entries_.front();
  currentId_ = original.id;
  setCurrentFilter(original.filter);
  markEntry(0);
  discardPendingRender();
  hideBusyIndicator();
  image_ = nullptr;
  rendersNothing_ = true;
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  updateConfirmButtonState();
}

void PXDIYFilterPanelViewController::setReEditFilterData(const std::shared_ptr<PXFilter>& filter) {
  if (!filter) return;
  reEditsStep_ = true;
  currentId_.reset();
  // Matched by name, which for a file not read yet is its file name.
  const auto named = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.filter->name() == filter->name(); });
  if (named != entries_.end()) {
    currentId_ = named->id;
    // The filter handed in becomes current, not the entry's own, so the two can be different
    // objects with the same name; renaming has to set both.
    setCurrentFilter(filter);
    markEntry(static_cast<size_t>(named - entries_.begin()));
  } else {
    // Its file has gone: Original is marked, nothing is current.
    setCurrentFilter(entries_.front().filter);
    markEntry(0);
    updateButtons();
  }
}

// ---- Confirm and cancel

bool PXDIYFilterPanelViewController::confirmAction() {
  if (!currentFilter_) return false;
  // Both marks are set before the common confirm runs, so the filter already carries them at that
  // point.
  currentFilter_->setInternalName("DIYFilter");
  currentFilter_->parameterValueContainer()->setIntValue_forParameter(1, PXDIYFilter::kCopyFlag);
  if (!commonConfirmAction()) return false;
  // Only after success: if the confirm is refused, the panel stays open and its strip must go on
  // reading and drawing.
  listingCancelled_->store(true);
  return true;
}

void PXDIYFilterPanelViewController::cancelAction() {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  commonActionWhenBackToParentLevel();
}

void PXDIYFilterPanelViewController::commonActionWhenBackToParentLevel() {
  // Nothing here sets this flag back to false, so listing has ended for this panel once it is set.
  listingCancelled_->store(true);
  if (renderCancelled_) renderCancelled_->store(true);
  hideBusyIndicator();
  PXPanelViewController::commonActionWhenBackToParentLevel();
}

// ---- The wrench, rename and delete

void PXDIYFilterPanelViewController::editAction(PXActionBarItem&) {
  Entry* entry = currentEntry();
  // Reading first settles whether the file is unreadable, which is checked below.
  if (entry) readNow(*entry);
  auto chain = std::dynamic_pointer_cast<PXDIYFilter>(currentFilter_);
  if (!entry || !chain || entry->unreadable || reEditsStep_ || isOriginal(currentFilter_)) return;
  auto editor = PXDIYFilterEditorViewController::initWithFilter_file(chain, entry->file);
  if (!editor) return;
  view()->setAlpha(0);
  editor_ = editor;
  editor->view();
  editor->show();
}

void PXDIYFilterPanelViewController::renameAction(PXActionBarItem&) {
  if (!currentEntry() || isOriginal(currentFilter_)) return;
  showRenameAlertView({}, fnd::localizedString("Enter new filter name please."));
}

// Shows the rename question with a given text and message, so a refused name can be put back for
// another try. The callback holds the panel weakly, as the alert may outlast it.
void PXDIYFilterPanelViewController::showRenameAlertView(const std::string& text, const std::string& message) {
  std::weak_ptr<PXDIYFilterPanelViewController> weak = self();
  auto alert = std::make_shared<ui::AlertView>(fnd::localizedString("Rename"), message,
                                               fnd::localizedString("Cancel"), fnd::localizedString("Rename"),
                                               [weak](ui::AlertView& alert, int index) {
                                                 if (auto panel = weak.lock()) {
                                                   panel->alertView_clickedButtonAtIndex(alert, index);
                                                 }
                                               });
  alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  alert->textField()->setText(text);
  alert->show();
}

void PXDIYFilterPanelViewController::alertView_clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
  // Rename and delete alerts share this handler and are told apart by their localized titles, so
  // those titles must match the ones the alerts were made with. Button 0 is Cancel and 1 the
  // action.
  if (alert.title() == fnd::localizedString("Rename")) {
    const auto field = alert.textField();
    renameAlertView_clickedButtonAtIndex(buttonIndex, field ? field->text() : std::string());
  } else if (alert.title() == fnd::localizedString("Delete")) {
    deleteAlertView_clickedButtonAtIndex(buttonIndex);
  }
}

void PXDIYFilterPanelViewController::renameAlertView_clickedButtonAtIndex(int buttonIndex,
                                                                         const std::string& typed) {
  if (buttonIndex != 1) return;
  // Looked up anew, as the choice may have changed while the alert was up.
  Entry* entry = currentEntry();
  if (!entry || isOriginal(currentFilter_)) return;
  std::string reason;
  const std::optional<std::string> typedName = PXSaveAsDIYFilter::filterNameFromTypedText(typed, reason);
  if (!typedName) {
    // Asked again, what was typed kept, so the person sees why.
    showRenameAlertView(typed, reason);
    return;
  }
  const std::string& name = *typedName;
  if (name == currentFilter_->name()) return;
  // A name must be unique across the whole list, the Original and subfolders included, not only
  // within the file's own folder.
  for (const Entry& other : entries_) {
    if (other.filter->name() == name) {
      showRenameAlertView(name, formatLocalized("Filter name \"%@\" has been used.", name));
      return;
    }
  }
  // The file stays in its subfolder: "Soft" in "Work" renamed to "Warm" becomes "Warm" in "Work",
  // with the same extension.
  std::filesystem::path renamed = entry->file.parent_path() / (name + std::string(PXFilterIOManager::kFileExtension));
  const std::filesystem::path target = documents() / renamed;
  int errorNumber = 0;
  // The file is moved before anything in memory changes, so on failure the entry still matches the
  // disk.
  const std::string error = fnd::moveItem(documents() / entry->file, target, &errorNumber);
  if (!error.empty()) {
    fnd::logf("raname filter file error:%s", error.c_str());
    const std::string told = formatLocalized("Filter \"%@\" could not be renamed.", entry->filter->name()) + "\n" +
                             writeFailureReason(errorNumber, "Documents", target.parent_path());
    PXMessageNotificationBox::sharedSingleton().showMessage(told);
    // Asked again with the new name and why it failed, which outlast the
    // strip: trying again needs no retyping.
    showRenameAlertView(name, told);
    return;
  }
  fnd::logf("rename filter to [%s]", fnd::printableForLog(name).c_str());
  // A new chain stays new under its new name; the old name's path could
  // never be touched again and would mark the menu for good.
  if (PXNewPathManager::sharedSingleton().removeNewPath(std::string(kNewPathPrefix) + entry->filter->name())) {
    PXNewPathManager::sharedSingleton().addNewPath(std::string(kNewPathPrefix) + name);
  }
  // The changed path is also what makes listedArrived refuse a result read under the old name.
  entry->file = std::move(renamed);
  entry->filter->setName(name);
  // After setReEditFilterData the current filter is not the entry's own object, so it needs the
  // new name as well.
  currentFilter_->setName(name);
  if (strip_) strip_->renameCell(static_cast<size_t>(entry - entries_.data()), name);
}

void PXDIYFilterPanelViewController::deleteAction(PXActionBarItem&) {
  const auto item = currentFilterItem();
  if (!item || !currentEntry() || isOriginal(currentFilter_)) return;
  std::weak_ptr<PXDIYFilterPanelViewController> weak = self();
  auto alert = std::make_shared<ui::AlertView>(
      fnd::localizedString("Delete"),
      formatLocalized("Are you sure you want to delete Filter \"%@\"?", currentEntry()->filter->name()),
      fnd::localizedString("Cancel"), fnd::localizedString("Delete"), [weak](ui::AlertView& alert, int index) {
        if (auto panel = weak.lock()) panel->alertView_clickedButtonAtIndex(alert, index);
      });
  // The file is kept nowhere else: Return keeps it, only a click deletes it.
  alert->setReturnButtonIndex(0);
  alert->show();
}

void PXDIYFilterPanelViewController::deleteAlertView_clickedButtonAtIndex(int buttonIndex) {
  if (buttonIndex != 1) return;
  Entry* entry = currentEntry();
  // The Original has no file: its path would come out as the documents folder itself, which must
  // not be removed.
  if (!entry || entry == &entries_.front()) return;
  const std::filesystem::path path = documents() / entry->file;
  int errorNumber = 0;
  // The file goes first; if that fails, the entry, its thumbnail and its cell all stay.
  const std::string error = fnd::removeItem(path, &errorNumber);
  if (!error.empty()) {
    fnd::logf("Delete Filter file failed %s", error.c_str());
    PXMessageNotificationBox::sharedSingleton().showMessage(
        formatLocalized("Filter \"%@\" could not be deleted.", entry->filter->name()) + "\n" +
        writeFailureReason(errorNumber, "Documents", path.parent_path()));
    return;
  }
  PXNewPathManager::sharedSingleton().removeNewPath(std::string(kNewPathPrefix) + entry->filter->name());
  // Id and index are taken now, because the pointer is not valid after the erase.
  const uint64_t id = entry->id;
  const auto index = static_cast<size_t>(entry - entries_.data());
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  std::erase_if(thumbnails_, [id](const Thumbnail& kept) { return kept.id == id; });
  // The items after it close up, those that come into view made as they do.
  if (strip_) strip_->removeCell(index);
  resetAction();
}

// ---- Registration

void registerDIYFilterPanelClasses() {
  // Registers a maker under the class name, so the panel can be created from that string; the name
  // must match the one used to ask for it.
  fnd::ClassRegistry<PXPanelViewController>::shared().add(
      "PXDIYFilterPanelViewController", [] { return std::make_shared<PXDIYFilterPanelViewController>(); });
}
