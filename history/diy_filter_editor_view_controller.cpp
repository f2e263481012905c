/*
 * Keeps an editable clone of a filter chain beside the chain it was opened with, and shows the
 * clone as a table of members in a sheet. Deleting or moving a row changes the clone's member list
 * at once, then renders copies of the members over a copy of the preview result; the images come
 * back to the main thread to fill the thumbnails, the table and the main preview. Tapping a row
 * renders the members before it and opens that member's own panel. Confirm writes the clone to
 * disk and only then updates the original chain, while cancel leaves the original as it was.
 */
#include "history/diy_filter_editor_view_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "controls/action_bar.h"
#include "editor/chain_rendering.h"
#include "editor/edit_stack_services.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "engine/filter_io_manager.h"
#include "engine/image_wrapper.h"
#include "history/diy_filter_panel_view_controller.h"
#include "history/history_view_controller.h"
#include "history/save_as_diy_filter.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/activity_indicator.h"
#include "shell/bottom_sheet.h"
#include "shell/message_box.h"
#include "shell/panel_gadget.h"
#include "shell/panel_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

namespace {

// The cells come from PXHistoryViewController::dequeueStepCell, so cellForRow must find their
// subviews by that class's tags.
constexpr int kThumbnailTag = PXHistoryViewController::kThumbnailTag;
constexpr int kIconTag = PXHistoryViewController::kIconTag;
constexpr int kLabelTag = PXHistoryViewController::kLabelTag;

using FilterList = std::vector<std::shared_ptr<PXFilter>>;

PXFilterManager& filterEdits() { return PXFilterManager::sharedSingleton(); }

std::string lowerCasedName(std::string text) {
  // The character goes to tolower as unsigned char, because a negative char value other than EOF
  // is undefined behaviour there.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A render shows the indicator only after its last early return, and its finishing callback hides
// it. A new early return placed after the call would leave the indicator on screen.
void showBusyIndicator() { ActivityIndicator::currentIndicator()->displayActivity("Processing..."); }
void hideBusyIndicator() { ActivityIndicator::currentIndicator()->hide(); }

void showInMainPreview(std::shared_ptr<PXImageWrapper> image) {
  if (auto preview = PXEditStackServices::shared().mainPreview()) preview->setImage(std::move(image));
}

// The preview result a render starts from, copied here on the main thread;
// nullptr (logged) without a photo.
std::shared_ptr<PXImageWrapper> previewResultCopy(const char* operation) {
  const auto source = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!source || source->isEmpty()) {
    fnd::logf("DIY filter editor: %s without a preview image; nothing rendered", operation);
    return nullptr;
  }
  // Filters process the image in place, so each render needs its own clone; without it the next
  // render would start from an image that is already filtered.
  return source->clone();
}

}  // namespace

std::shared_ptr<PXDIYFilterEditorViewController> PXDIYFilterEditorViewController::initWithFilter_file(
    std::shared_ptr<PXDIYFilter> filter, std::filesystem::path file) {
  if (!filter) {
    fnd::log("DIY filter editor: no chain to edit");
    return nullptr;
  }
  // clone() returns the base type, and the cast refuses a copy that is not itself a DIY chain.
  // Both chains are kept: the clone takes the edits, the original is the target of confirm.
  auto clone = std::dynamic_pointer_cast<PXDIYFilter>(filter->clone());
  if (!clone) {
    fnd::log("DIY filter editor: the chain cannot be copied; not opened");
    return nullptr;
  }
  return std::make_shared<PXDIYFilterEditorViewController>(Key{}, std::move(filter), std::move(clone),
                                                           std::move(file));
}

PXDIYFilterEditorViewController::PXDIYFilterEditorViewController(Key, std::shared_ptr<PXDIYFilter> filter,
                                                                 std::shared_ptr<PXDIYFilter> clone,
                                                                 std::filesystem::path file)
    : originalFilter_(std::move(filter)), filter_(std::move(clone)), file_(std::move(file)) {
  // The name is read through originalFilter_ because the filter parameter has already been moved
  // from by the initializer list.
  title_ = originalFilter_->name();
}

// An id of 0 means not registered, which is the case when loadView never ran.
PXDIYFilterEditorViewController::~PXDIYFilterEditorViewController() {
  auto& center = fnd::NotificationCenter::defaultCenter();
  if (observer1_ != 0) center.removeObserver(observer1_);
  if (observer2_ != 0) center.removeObserver(observer2_);
}

// shared_from_this needs an owning shared_ptr, so this cannot be called from the constructor. That
// is one reason the observers are added in loadView.
std::shared_ptr<PXDIYFilterEditorViewController> PXDIYFilterEditorViewController::self() {
  return std::static_pointer_cast<PXDIYFilterEditorViewController>(shared_from_this());
}

double PXDIYFilterEditorViewController::screenHeight() const { return ui::mainScreen().size.height; }
double PXDIYFilterEditorViewController::screenWidth() const { return ui::mainScreen().size.width; }

size_t PXDIYFilterEditorViewController::itemCountOfFilterArrays() const { return filter_->getFiltersArray().size(); }

// Three rows with a chrome of 110 give 3 * 80 + 110 = 350 points. A long chain is capped at the
// screen height, and the table then scrolls.
double PXDIYFilterEditorViewController::sheetHeight(double chrome) const {
  return std::min(tableViewRowCount() * kRowHeight + chrome, screenHeight());
}

// Builds the sheet just below the screen, at y = H, for show() to slide up. Everything inside is
// placed from the sheet's top edge using the visible height h, not the full height H of the view.
void PXDIYFilterEditorViewController::loadView() {
  const double W = screenWidth();
  const double H = screenHeight();
  const double h = sheetHeight(kChromeHeight);
  // The sheet reaches the screen's bottom whatever its height: only its top
  // edge moves.
  auto sheet = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, H, W, H));
  const std::shared_ptr<ui::View> content = sheet->contentView();

  tableView_ = PXHistoryViewController::addTitleAndStepTable(*content, formatLocalized("Edit Filter \"%@\"", title_),
                                                             gfx::makeRect(0, kTitleHeight, W, h - kChromeHeight),
                                                             self(), self());

  using Action = void (PXDIYFilterEditorViewController::*)(PXActionBarItem&);
  confirmButton_ = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      "confirm", "", PXItemAction(static_cast<Action>(&PXDIYFilterEditorViewController::confirmAction), self()),
      kButtonDimension);
  // The buttons fill the last 60 visible points. With three rows h is 350: the title takes 0 to
  // 50, the table 50 to 290, and the buttons start at 350 - 60 = 290.
  confirmButton_->setFrame(gfx::makeRect(5, h - 60, kButtonDimension.width, kButtonDimension.height));
  content->addSubview(confirmButton_);
  cancelButton_ = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      "cancel", "", PXItemAction(static_cast<Action>(&PXDIYFilterEditorViewController::cancelAction), self()),
      kButtonDimension);
  cancelButton_->setFrame(gfx::makeRect(55, h - 60, kButtonDimension.width, kButtonDimension.height));
  content->addSubview(cancelButton_);
  setView(sheet);

  auto& center = fnd::NotificationCenter::defaultCenter();
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  // The id check keeps a second loadView from registering the observer twice, which would render
  // the chain twice for one notification.
  if (observer1_ == 0) {
    // A changed member alters the image after every later member too, so the whole chain is
    // rendered again and its thumbnails renewed.
    observer1_ = center.addObserver(PXReEditFilterConfirmedNotification, nullptr, [weak](const fnd::Notification&) {
      if (auto editor = weak.lock()) {
        editor->updateAllPreviewImages([weak] {
          if (auto e = weak.lock()) e->reloadData();
        });
      }
    });
  }
  // A cancelled panel only needs the main preview put back to the result of the full chain, so no
  // thumbnail is rendered and no row reloaded.
  if (observer2_ == 0) {
    observer2_ = center.addObserver(PXPanelCancelledNotification, nullptr, [weak](const fnd::Notification&) {
      if (auto editor = weak.lock()) editor->updatePreviewImage({});
    });
  }
  // The completion runs once per rendered member, so the thumbnails appear in the table one by one
  // as they arrive.
  updateAllPreviewImages([weak] {
    if (auto editor = weak.lock()) editor->reloadData();
  });
}

void PXDIYFilterEditorViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  if (!tableView_) return;
  // Scrolls to the end of the chain. The target starts one point above the bottom of the last row:
  // with three rows that row spans 160 to 240 and the target starts at 239. The layout is brought
  // up to date first so the scroll works on the current rows.
  const double n = static_cast<double>(itemCountOfFilterArrays());
  tableView_->layoutIfNeeded();
  tableView_->scrollRectToVisible(gfx::makeRect(0, n * kRowHeight - 1, screenWidth(), kRowHeight), true);
}

void PXDIYFilterEditorViewController::show() {
  // The height uses the same chrome as loadView, so the part that slides into view ends exactly
  // below the buttons.
  sheet::slideUp(self(), sheetHeight(kChromeHeight), kAnimationDuration, "DIY filter editor");
}

void PXDIYFilterEditorViewController::hide() { sheet::slideDown(self(), kAnimationDuration); }

void PXDIYFilterEditorViewController::reloadData() {
  // There is no table until loadView has run.
  if (tableView_) tableView_->reloadData();
}

// The order matters: encode, write, then update the original chain and close. Every failure
// returns before originalFilter_ is touched.
void PXDIYFilterEditorViewController::confirmAction(PXActionBarItem&) {
  const auto path = PXFilterIOManager::sharedSingleton().DIYFilterFilesPath() / file_;
  std::string reason;
  const fnd::Data bytes = PXFilterIOManager::fileDataForFilterArray(filter_->getFiltersArray(), reason);
  int error = 0;
  // Empty bytes mean the chain could not be encoded. The write is then skipped, so error stays 0
  // and reason carries the explanation.
  if (bytes.empty() || !fnd::writeFileAtomically(path, bytes, fnd::AtomicWriteOptions{}, &error)) {
    fnd::logf("Save filter \"%s\" failed: %s", fnd::printableForLog(file_.string()).c_str(),
              reason.empty() ? "the file could not be written" : reason.c_str());
    // The sheet stays with the edit, so nothing the person did is lost and
    // the panel never shows a chain its file does not hold: confirm tries
    // again, cancel drops the edit.
    std::string told = formatLocalized("DIY Filter \"%@\" could not be saved.", title_) + "\n" +
                       fnd::localizedString("The edit is still open: confirm to try again, or cancel it.");
    // The system error is only meaningful if a write was attempted, so an encoding failure is told
    // without it.
    if (!bytes.empty()) told += "\n" + writeFailureReason(error, "Documents", path.parent_path());
    PXMessageNotificationBox::sharedSingleton().showMessage(told);
    return;
  }
  fnd::logf("Save filter \"%s\" successed.", fnd::printableForLog(file_.string()).c_str());
  originalFilter_->setFiltersArray(filter_->getFiltersArray());
  hide();
  auto& center = fnd::NotificationCenter::defaultCenter();
  center.post(PXDIYFilterPanelUpdateFilterPreviewImageNotification, this);
  center.post(PXDIYFilterPanelShowNotification, this);
}

// Nothing has to be undone, since the edits were made to filter_ and not to originalFilter_. The
// first notification differs from the one confirm posts.
void PXDIYFilterEditorViewController::cancelAction(PXActionBarItem&) {
  hide();
  auto& center = fnd::NotificationCenter::defaultCenter();
  center.post(PXDIYFilterPanelUpdatePreviewImageNotification, this);
  center.post(PXDIYFilterPanelShowNotification, this);
}

// Copies the first count members, or all of them if there are fewer. A null member counts as a
// failure, and out may then hold a partial list, so callers must drop it when this returns false.
bool PXDIYFilterEditorViewController::cloneMembers(size_t count, FilterList& out) const {
  const FilterList& members = filter_->getFiltersArray();
  out.clear();
  for (size_t i = 0; i < count && i < members.size(); ++i) {
    std::shared_ptr<PXFilter> copy = members[i] ? members[i]->clone() : nullptr;
    if (!copy) {
      fnd::logf("DIY filter editor: member %zu cannot be copied; nothing rendered", i);
      return false;
    }
    out.push_back(std::move(copy));
  }
  return true;
}

// Renders the clone as one filter, giving a single final image and no thumbnails. If there is no
// photo or the chain cannot be copied, it returns without running the completion.
void PXDIYFilterEditorViewController::updatePreviewImage(std::function<void()> completion) {
  auto source = previewResultCopy("updatePreviewImage");
  auto chain = source ? filter_->clone() : nullptr;
  if (!chain) return;
  showBusyIndicator();
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  renderOnFilterQueue(
      [source = std::move(source), chain = std::move(chain)]() mutable -> std::shared_ptr<PXImageWrapper> {
        PXScopedPreviewRendering preview(true);
        chain->processGuarded(*source);
        chain.reset();
        if (source->isEmpty()) return nullptr;
        source->getTexture();
        // A captured variable is not moved implicitly on return. Without std::move the closure
        // would keep a second reference to the image that the main thread now shows.
        return std::move(source);
      },
      [weak, completion = std::move(completion)](std::shared_ptr<PXImageWrapper> image) {
        // A closed sheet drops both the image and the completion, but the indicator is still
        // hidden. With the sheet open, the completion runs even when the render gave no image.
        if (weak.lock()) {
          if (image) showInMainPreview(std::move(image));
          if (completion) completion();
        }
        hideBusyIndicator();
      });
}

// All copies run on the same image in turn, so the result is cumulative: for members A, B and C
// the thumbnails show A, then A and B, then all three. Returns without running the completion if
// the chain is empty, there is no photo or a member cannot be copied.
void PXDIYFilterEditorViewController::updateAllPreviewImages(std::function<void()> completion) {
  if (itemCountOfFilterArrays() == 0) return;
  auto source = previewResultCopy("updateAllPreviewImages");
  FilterList copies;
  if (!source || !cloneMembers(itemCountOfFilterArrays(), copies)) return;
  // The members themselves stay on the main thread: only their copies run,
  // and each thumbnail is handed to its member here. The last reference to
  // the list is always dropped on the main thread.
  auto members = std::make_shared<const FilterList>(filter_->getFiltersArray());
  showBusyIndicator();
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  renderOnFilterQueue(
      [source = std::move(source), copies = std::move(copies), members, weak, completion]() mutable {
        PXScopedPreviewRendering preview(true);
        for (size_t i = 0; i < copies.size(); ++i) {
          copies[i]->processGuarded(*source);
          // Later members would have nothing to work on. They keep their earlier thumbnails, and
          // the completion does not run for them.
          if (source->isEmpty()) {
            fnd::logf("DIY filter editor: member %zu left no image; the rest is not rendered", i);
            break;
          }
          std::shared_ptr<gfx::Image> thumbnail = source->generateSquareThumbnailImage(PXHistoryThumbnailDimension);
          // The main thread gets its own clone because the next member writes into source while
          // this image may be on screen.
          std::shared_ptr<PXImageWrapper> shown = source->clone();
          shown->getTexture();
          // In order, behind the images before it; the render goes on at once.
          dispatch::mainQueue()->async([weak, members, i, thumbnail = std::move(thumbnail),
                                        shown = std::move(shown), completion]() mutable {
            // The index i refers to the list as it was when the render was requested, so a
            // thumbnail reaches the right member even if rows have been deleted or moved since.
            if (!weak.lock()) return;
            (*members)[i]->setHistoryPreviewImage(std::move(thumbnail));
            showInMainPreview(std::move(shown));
            if (completion) completion();
          });
        }
        // The copies are released here, on the queue that ran them.
        copies.clear();
      },
      [members] { hideBusyIndicator(); });
}

// Fits the sheet to the rows left after a delete. With two rows h is 160 + 120 = 280: the table
// ends at 50 + 160 = 210 and the buttons start at 220.
void PXDIYFilterEditorViewController::updateViewHeight() {
  if (!isViewLoaded()) return;
  const double W = screenWidth();
  const double h = sheetHeight(kChromeHeightAfterDelete);
  const double tableH = h - kChromeHeightAfterDelete;
  const std::shared_ptr<ui::View> sheet = view();
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  ui::animate(
      kAnimationDuration,
      [&] {
        confirmButton_->setFrame(gfx::makeRect(5, h - 60, kButtonDimension.width, kButtonDimension.height));
        cancelButton_->setFrame(gfx::makeRect(55, h - 60, kButtonDimension.width, kButtonDimension.height));
        // The view keeps its full height and only its origin moves: on a screen 800 points high
        // with h = 280, the top edge goes to 520.
        setOriginY(*sheet, screenHeight() - h);
      },
      [weak, W, tableH](bool) {
        // The table is resized only once the sheet has stopped moving, so it keeps its old height
        // during the slide.
        if (auto editor = weak.lock()) editor->tableView_->setFrame(gfx::makeRect(0, kTitleHeight, W, tableH));
      });
}

std::shared_ptr<ui::TableViewCell> PXDIYFilterEditorViewController::cellForRow(ui::TableView& table,
                                                                               ui::IndexPath row) {
  std::shared_ptr<ui::TableViewCell> cell = PXHistoryViewController::dequeueStepCell(table);
  const std::shared_ptr<ui::View> content = cell->contentView();
  auto thumbnail = std::static_pointer_cast<ui::ImageView>(content->viewWithTag(kThumbnailTag));
  auto icon = std::static_pointer_cast<ui::ImageView>(content->viewWithTag(kIconTag));
  auto label = std::static_pointer_cast<ui::Label>(content->viewWithTag(kLabelTag));
  const FilterList& members = filter_->getFiltersArray();
  if (row.row < 0 || static_cast<size_t>(row.row) >= members.size() || !members[static_cast<size_t>(row.row)]) {
    // Cells are reused, so all three views are cleared; otherwise a row without a member would
    // show the content of an earlier one.
    thumbnail->setImage(nullptr);
    icon->setImage(nullptr);
    label->setText("");
    return cell;
  }
  const std::shared_ptr<PXFilter>& member = members[static_cast<size_t>(row.row)];
  thumbnail->setImage(member->historyPreviewImage());
  // Icon images are looked up by the internal name in lower case, so an icon's resource name must
  // be lower case as well.
  icon->setImage(ui::imageNamed(lowerCasedName(member->internalName())));
  // Only a member that is itself a DIY chain and carries the copy flag is labelled as a copy.
  const bool copied = std::dynamic_pointer_cast<PXDIYFilter>(member) &&
                      member->parameterValueContainer()->doesParameterExist(PXDIYFilter::kCopyFlag);
  label->setText(copied ? formatLocalized("Copy of \"%@\"", member->name()) : member->name());
  cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
  return cell;
}

void PXDIYFilterEditorViewController::commitDelete(ui::TableView& table, ui::IndexPath row) {
  // This is a reference to the clone's own list, so the erase below is the edit itself.
  FilterList& members = filter_->getFiltersArray();
  if (row.row < 0 || static_cast<size_t>(row.row) >= members.size()) {
    fnd::logf("DIY filter editor: delete of row %d, which holds no member", row.row);
    return;
  }
  isDeleting_ = true;
  // The member goes before the table is told, because numberOfRows counts this list and must
  // already give the new number when the row is deleted.
  members.erase(members.begin() + row.row);
  table.deleteRows({row}, ui::TableViewRowAnimation::Fade);
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  // The completion runs for each rendered member, so three remaining members schedule three
  // delayed reloads. They all set the same state, so the repeats change nothing further.
  updateAllPreviewImages([weak] {
    dispatch::after(kReloadDelayAfterDelete, dispatch::mainQueue(), [weak] {
      auto editor = weak.lock();
      if (!editor) return;
      editor->isDeleting_ = false;
      editor->reloadData();
      editor->updateViewHeight();
    });
  });
}

// The destination is the row's index after its removal. Moving row 0 to 2 in A B C D first leaves
// B C D, then inserts A at 2 to give B C A D. Moving to the last row inserts at the end of the
// shortened list.
void PXDIYFilterEditorViewController::moveRow(ui::TableView&, ui::IndexPath from, ui::IndexPath to) {
  FilterList& members = filter_->getFiltersArray();
  const auto n = static_cast<int>(members.size());
  if (from.row < 0 || from.row >= n || to.row < 0 || to.row >= n) {
    fnd::logf("DIY filter editor: move of row %d to %d outside the %d members", from.row, to.row, n);
    return;
  }
  if (from.row == to.row) return;
  // This reference keeps the filter alive between the erase and the insert.
  std::shared_ptr<PXFilter> moved = members[static_cast<size_t>(from.row)];
  members.erase(members.begin() + from.row);
  members.insert(members.begin() + to.row, std::move(moved));
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  updateAllPreviewImages([weak] {
    if (auto editor = weak.lock()) editor->reloadData();
  });
}

void PXDIYFilterEditorViewController::didSelectRow(ui::TableView& table, ui::IndexPath row) {
  table.deselectRow(row, true);
  const FilterList& members = filter_->getFiltersArray();
  if (row.row < 0 || static_cast<size_t>(row.row) >= members.size()) return;
  std::shared_ptr<PXFilter> member = members[static_cast<size_t>(row.row)];
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  // The member is passed by pointer rather than by row, so a move or delete during the render
  // cannot make the panel open for a different filter.
  generatePreviewImageForReEditFilter_completionBlock(member, [weak, member] {
    if (auto editor = weak.lock()) editor->showFilterEditorPanelViewController(member);
  });
}

// Prepares the image a member would receive within the chain, then begins its re-edit. The
// completion runs only if the re-edit has begun.
void PXDIYFilterEditorViewController::generatePreviewImageForReEditFilter_completionBlock(
    const std::shared_ptr<PXFilter>& member, std::function<void()> completion) {
  const FilterList& members = filter_->getFiltersArray();
  const auto found = std::find(members.begin(), members.end(), member);
  // The search compares pointers, so the member must be the very object held by the clone. The
  // null check is needed because a null entry in the list would otherwise match.
  if (!member || found == members.end()) {
    fnd::log("DIY filter editor: the member is not in the chain; no re-edit begun");
    return;
  }
  auto source = previewResultCopy("re-edit");
  FilterList before;
  // The distance to the found member is the number of members before it. At index 2, members 0 and
  // 1 are copied; at index 0 none are, and the unfiltered source becomes the starting image.
  if (!source || !cloneMembers(static_cast<size_t>(found - members.begin()), before)) return;
  showBusyIndicator();
  std::weak_ptr<PXDIYFilterEditorViewController> weak = self();
  renderOnFilterQueue(
      [source = std::move(source), before = std::move(before)]() mutable -> std::shared_ptr<PXImageWrapper> {
        PXScopedPreviewRendering preview(true);
        for (const auto& step : before) step->processGuarded(*source);
        before.clear();
        if (source->isEmpty()) return nullptr;
        source->getTexture();
        return std::move(source);
      },
      [weak, member, completion = std::move(completion)](std::shared_ptr<PXImageWrapper> image) {
        auto editor = weak.lock();
        // The short circuit keeps the filter manager from entering a re-edit when the sheet has
        // gone or the render left no image.
        const bool begun = editor && image && filterEdits().beginReEditFilter_ofDIYFilter(member, editor->filter_);
        // Begun, the preview result is the re-edit slot.
        if (begun) PXCoreDataManager::sharedSingleton().setPreviewResultImage(std::move(image));
        hideBusyIndicator();
        if (begun && completion) completion();
      });
}

std::shared_ptr<PXPanelViewController> PXDIYFilterEditorViewController::createPanelViewControllerFromInternalName(
    const std::string& internalName) {
  return PXPanelViewController::createPanelViewControllerFromInternalName(internalName);
}

// Expects a re-edit that has already begun, so the failure path has to end it.
void PXDIYFilterEditorViewController::showFilterEditorPanelViewController(const std::shared_ptr<PXFilter>& member) {
  const auto root = PXShellControllers::shared().rootViewController();
  std::shared_ptr<PXPanelViewController> panel =
      root ? createPanelViewControllerFromInternalName(member->internalName()) : nullptr;
  if (!panel) {
    fnd::log("DIY filter editor: no panel can show the member");
    filterEdits().endReEditFilter();
    return;
  }
  // The sheet is made transparent instead of being closed, so it keeps the clone and its edits
  // while the member's panel is in front.
  view()->setAlpha(0);
  // The results of these two calls are unused; they are made so that the panel's view and gadget
  // are requested before the member's data is set.
  panel->view();
  panel->panelGadget();
  panel->setReEditFilterData(member);
  root->setHistoryViewController(self());
  root->pushPanel(panel);
}
