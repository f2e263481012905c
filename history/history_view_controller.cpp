/*
 * Shows the steps held by the shared PXFilterManager as table rows and turns row gestures into
 * changes of that chain. The sheet keeps no copy of the steps: row counts, heights and cells are
 * worked out from the manager when asked for. Row 0 is the original photo, so row r stands for
 * step r - 1. A delete or move changes the manager first, then asks it for a new preview and
 * refreshes the table when that is done; a tap begins a re-edit and pushes the step's panel. While
 * a delete runs, isDeleting_ holds back the thumbnail reloads and the hint row.
 */
#include "history/history_view_controller.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "controls/action_bar.h"
#include "editor/filter_manager.h"
#include "engine/core_data_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter.h"
#include "history/save_as_diy_filter.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/blur_view.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "shell/bottom_sheet.h"
#include "shell/panel_gadget.h"
#include "shell/panel_view_controller.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

namespace {

constexpr const char* kFontName = "AvenirNextCondensed-Regular";
constexpr gfx::Size kButtonDimension = {50, 40};
// The table ends 70 points above the sheet's bottom (kChromeHeight less kTitleHeight), so buttons
// starting at 60 leave a gap of 10 under it and, being 40 high, 20 below themselves.
constexpr double kButtonBandOffset = 60;  // the buttons' top, from the sheet's bottom

PXFilterManager& edits() { return PXFilterManager::sharedSingleton(); }

// A photo counts as open once there is a preview result; without one the table shows just the hint
// row, and no row can be edited, moved or opened.
bool hasPhoto() { return PXCoreDataManager::sharedSingleton().previewResultImage() != nullptr; }

std::string lowerCased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

PXHistoryViewController::PXHistoryViewController() : saveAsDIYFilter_(std::make_shared<PXSaveAsDIYFilter>()) {}

PXHistoryViewController::~PXHistoryViewController() {
  // An id of 0 means not registered, as when the sheet goes without loadView ever having run.
  if (observerOfUpdateFilterPreviewImages_ != 0) {
    fnd::NotificationCenter::defaultCenter().removeObserver(observerOfUpdateFilterPreviewImages_);
  }
  if (observerOfThumbnails_ != 0) fnd::NotificationCenter::defaultCenter().removeObserver(observerOfThumbnails_);
}

// Needs a shared_ptr that already owns the sheet, so it cannot be used in the constructor or
// destructor; this is why the observers are added in loadView.
std::shared_ptr<PXHistoryViewController> PXHistoryViewController::self() {
  return std::static_pointer_cast<PXHistoryViewController>(shared_from_this());
}

double PXHistoryViewController::screenHeight() const { return ui::mainScreen().size.height; }
double PXHistoryViewController::screenWidth() const { return ui::mainScreen().size.width; }

size_t PXHistoryViewController::itemCountOfFilterArrays() const { return edits().undoFilterArrayCount(); }

// Without a photo there is the hint row alone; with a photo and no steps, the original plus the
// hint; otherwise the original plus n steps. Deleting the last step takes the table from 2 rows to
// 1, and deleteRows must find that count, so the hint row is left out until isDeleting_ is
// cleared.
int PXHistoryViewController::tableViewRowCount() const {
  if (!hasPhoto()) return 1;
  const size_t n = itemCountOfFilterArrays();
  if (n == 0) return isDeleting_ ? 1 : 2;
  return static_cast<int>(n) + 1;
}

// Row 0 is never editable, and the check for steps also rules out the hint row, which sits at row
// 1 when the chain is empty. There is no upper bound here; stepAtRow checks that.
bool PXHistoryViewController::canEditRowAtIndex(int row) const {
  return hasPhoto() && row > 0 && itemCountOfFilterArrays() > 0;
}

// With 3 steps there are 4 rows: 4 * 80 + 120 = 440 points. On a screen 568 high, 6 steps would
// need 680, so the sheet stops at 568 and its table, 448 high, scrolls.
double PXHistoryViewController::sheetHeight() const {
  return std::min(tableViewRowCount() * kRowHeight + kChromeHeight, screenHeight());
}

double PXHistoryViewController::tableHeight() const { return sheetHeight() - kChromeHeight; }

void PXHistoryViewController::loadView() {
  // The sheet starts with its top at the screen's lower edge, out of sight, until show() slides it
  // up by sheetHeight().
  const double W = screenWidth();
  const double H = screenHeight();
  const double h = sheetHeight();
  // The sheet reaches the screen's bottom whatever its height: only its top
  // edge moves.
  auto sheet = std::make_shared<ui::BlurView>(ui::BlurStyle::Dark, gfx::makeRect(0, H, W, H));
  const std::shared_ptr<ui::View> content = sheet->contentView();

  tableView_ = addTitleAndStepTable(*content, fnd::localizedString("History"),
                                    gfx::makeRect(0, kTitleHeight, W, tableHeight()), self(), self());

  closeButton_ = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      "close", fnd::localizedString("Close"), PXItemAction(&PXHistoryViewController::hideButtonAction, self()),
      kButtonDimension);
  // Less half the button's width of 50, this centres the button on a third of the screen: at a
  // width of 320, 320 / 3 - 25 rounds to 82, and the save button lands at 188. updateViewHeight
  // repeats both formulas, so change them together.
  closeButton_->setFrame(gfx::makeRect(std::round(W / 3 - 25), h - kButtonBandOffset, kButtonDimension.width,
                                       kButtonDimension.height));
  content->addSubview(closeButton_);
  saveButton_ = PXActionBarButtonItem::initWithInternalName_displayName_action_target_buttonDimension(
      "save_as_diyfilter", fnd::localizedString("Save as DIY Filter"),
      PXItemAction(&PXHistoryViewController::saveButtonAction, self()), kButtonDimension);
  saveButton_->setFrame(gfx::makeRect(std::round(2 * W / 3 - 25), h - kButtonBandOffset, kButtonDimension.width,
                                      kButtonDimension.height));
  content->addSubview(saveButton_);
  setView(sheet);
  updateSaveButtonState();

  // The check for 0 keeps a second loadView from registering twice. A confirmed re-edit has
  // changed a step, so the chain is rendered first and the rows are reloaded after it.
  if (observerOfUpdateFilterPreviewImages_ == 0) {
    std::weak_ptr<PXHistoryViewController> weak = self();
    observerOfUpdateFilterPreviewImages_ = fnd::NotificationCenter::defaultCenter().addObserver(
        PXReEditFilterConfirmedNotification, nullptr, [weak](const fnd::Notification&) {
          if (!weak.lock()) return;
          edits().updatePreviewImage([weak] {
            if (auto sheet = weak.lock()) sheet->reloadData();
          });
        });
  }
  if (observerOfThumbnails_ == 0) {
    // Thumbnails follow the preview of a render: the rows show each as it comes.
    std::weak_ptr<PXHistoryViewController> weak = self();
    observerOfThumbnails_ = fnd::NotificationCenter::defaultCenter().addObserver(
        PXHistoryPreviewImagesChangedNotification, nullptr, [weak](const fnd::Notification&) {
          auto sheet = weak.lock();
          // A delete reloads once its row has faded.
          if (sheet && !sheet->isDeleting_) sheet->reloadData();
        });
  }
}

void PXHistoryViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  // The last row begins at n * 80, so this brings the newest step into view: with 3 steps the
  // rectangle covers 239 to 319 and the row 240 to 320.
  const double n = static_cast<double>(itemCountOfFilterArrays());
  if (tableView_) {
    tableView_->layoutIfNeeded();
    tableView_->scrollRectToVisible(gfx::makeRect(0, n * kRowHeight - 1, screenWidth(), kRowHeight), true);
  }
}

void PXHistoryViewController::show() { sheet::slideUp(self(), sheetHeight(), kAnimationDuration, "history"); }

void PXHistoryViewController::hide() { sheet::slideDown(self(), kAnimationDuration); }

void PXHistoryViewController::hideButtonAction(PXActionBarItem&) { hide(); }

void PXHistoryViewController::saveButtonAction(PXActionBarItem&) {
  // A look rolled with the dice is on the screen: it is saved with the
  // steps, as the share sheet saves it, and listed as the steps it now is.
  if (edits().isShuffleStaged()) {
    edits().finishShuffle();
    reloadData();
    updateSaveButtonState();
    updateViewHeight();
  }
  saveAsDIYFilter_->saveButtonAction();
}

void PXHistoryViewController::reloadData() {
  if (tableView_) tableView_->reloadData();
}

void PXHistoryViewController::updateSaveButtonState() {
  // A staged shuffle is enough even with no steps, because saveButtonAction turns it into steps
  // before saving.
  if (saveButton_) saveButton_->setEnabled(itemCountOfFilterArrays() > 0 || edits().isShuffleStaged());
}

// Fits the sheet to the present row count by moving its top edge and the buttons together. Call it
// after the chain has changed, since the height is read from the manager here.
void PXHistoryViewController::updateViewHeight() {
  if (!isViewLoaded()) return;
  const double W = screenWidth();
  const double h = sheetHeight();
  const double tableH = tableHeight();
  const std::shared_ptr<ui::View> sheet = view();
  std::weak_ptr<PXHistoryViewController> weak = self();
  ui::animate(
      kAnimationDuration,
      [&] {
        closeButton_->setFrame(gfx::makeRect(std::round(W / 3 - 25), h - kButtonBandOffset, kButtonDimension.width,
                                             kButtonDimension.height));
        saveButton_->setFrame(gfx::makeRect(std::round(2 * W / 3 - 25), h - kButtonBandOffset,
                                            kButtonDimension.width, kButtonDimension.height));
        setOriginY(*sheet, screenHeight() - h);
      },
      [weak, W, tableH](bool) {
        // The table takes its new height only after the slide.
        if (auto sheet = weak.lock()) sheet->tableView_->setFrame(gfx::makeRect(0, kTitleHeight, W, tableH));
      });
}

// Turns a table row into a step: row 1 gives index 0. The operation text is used for the log line
// alone.
std::shared_ptr<PXFilter> PXHistoryViewController::stepAtRow(int row, const char* operation) const {
  if (!hasPhoto() || row < 1 || static_cast<size_t>(row) > itemCountOfFilterArrays()) {
    fnd::logf("history: %s of row %d, which holds no step", operation, row);
    return nullptr;
  }
  return edits().getUndoFilterAtIndex(static_cast<size_t>(row - 1));
}

int PXHistoryViewController::numberOfRows(ui::TableView&, int) { return tableViewRowCount(); }

// Static and given its data source and delegate, so that another sheet can use the same layout
// with its own chain. The title takes its width from the table's frame.
std::shared_ptr<ui::TableView> PXHistoryViewController::addTitleAndStepTable(
    ui::View& content, const std::string& text, const gfx::Rect& tableFrame,
    const std::shared_ptr<ui::TableViewDataSource>& dataSource, const std::shared_ptr<ui::TableViewDelegate>& delegate) {
  auto title = std::make_shared<ui::Label>(gfx::makeRect(0, 0, tableFrame.size.width, kTitleHeight));
  title->setText(text);
  title->setBackgroundColor(gfx::Color::white(0, 0.3));
  title->setTextColor(gfx::Color::white(0.7));
  title->setFont(ui::Font::named(kFontName, 20));
  title->setTextAlignment(ui::TextAlignment::Center);
  content.addSubview(title);

  auto table = std::make_shared<ui::TableView>(tableFrame, ui::TableViewStyle::Plain);
  table->setRowHeight(kRowHeight);
  table->setSeparatorStyle(ui::TableViewSeparatorStyle::SingleLine);
  table->setSeparatorColor(gfx::Color::rgb(0.2, 0.2, 0.2));
  table->setBackgroundColor(gfx::Color::clear());
  table->setOpaque(false);
  table->setEditing(true);
  // The table never leaves editing mode, so taps must be allowed during it, or didSelectRow would
  // not be reached and no step could be reopened.
  table->setAllowsSelectionDuringEditing(true);
  table->setDataSource(dataSource);
  table->setDelegate(delegate);
  content.addSubview(table);
  return table;
}

// Builds the three tagged subviews once for each new cell and leaves their content to the caller.
// A reused cell still carries what its former row showed, so the caller must set every part again.
std::shared_ptr<ui::TableViewCell> PXHistoryViewController::dequeueStepCell(ui::TableView& table) {
  std::shared_ptr<ui::TableViewCell> cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) {
    cell = std::make_shared<ui::TableViewCell>(kCellIdentifier);
    cell->setBackgroundColor(gfx::Color::clear());
    cell->setOpaque(false);
    cell->setAccessoryType(ui::TableViewCellAccessory::None);
    const std::shared_ptr<ui::View> content = cell->contentView();
    auto thumbnail = std::make_shared<ui::ImageView>(gfx::makeRect(50, 5, 70, 70));
    thumbnail->setTag(kThumbnailTag);
    content->addSubview(thumbnail);
    auto icon = std::make_shared<ui::ImageView>(gfx::makeRect(130, 20, 40, 40));
    icon->setTag(kIconTag);
    content->addSubview(icon);
    auto label = std::make_shared<ui::Label>(gfx::makeRect(175, 0, 150, 80));
    label->setTag(kLabelTag);
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextColor(gfx::Color::white(0.7));
    label->setFont(ui::Font::named(kFontName, 14));
    content->addSubview(label);
  }
  return cell;
}

std::shared_ptr<ui::TableViewCell> PXHistoryViewController::cellForRow(ui::TableView& table, ui::IndexPath row) {
  std::shared_ptr<ui::TableViewCell> cell = dequeueStepCell(table);
  const std::shared_ptr<ui::View> content = cell->contentView();
  auto thumbnail = std::static_pointer_cast<ui::ImageView>(content->viewWithTag(kThumbnailTag));
  auto icon = std::static_pointer_cast<ui::ImageView>(content->viewWithTag(kIconTag));
  auto label = std::static_pointer_cast<ui::Label>(content->viewWithTag(kLabelTag));
  // A reused cell may have last shown the hint, which widens and centres the label, so the step
  // layout is restored before the row's kind is known.
  label->setFrame(gfx::makeRect(175, 0, 150, 80));
  label->setNumberOfLines(1);
  label->setTextAlignment(ui::TextAlignment::Left);

  const size_t n = itemCountOfFilterArrays();
  if (hasPhoto() && row.row == 0) {
    thumbnail->setImage(edits().originalImageHistoryPreviewIamge());
    icon->setImage(ui::imageNamed(edits().originalImageSourceInternalName()));
    label->setText(fnd::localizedString("Original Photo"));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  } else if (hasPhoto() && row.row >= 1 && static_cast<size_t>(row.row) <= n) {
    const std::shared_ptr<PXFilter> step = edits().getUndoFilterAtIndex(static_cast<size_t>(row.row - 1));
    thumbnail->setImage(step->historyPreviewImage());
    icon->setImage(ui::imageNamed(lowerCased(step->internalName())));
    // A DIY chain carrying the copy flag is listed as a copy: one named Dusk reads Copy of "Dusk".
    // Other steps show their plain name.
    const bool copied = std::dynamic_pointer_cast<PXDIYFilter>(step) &&
                        step->parameterValueContainer()->doesParameterExist(PXDIYFilter::kCopyFlag);
    label->setText(copied ? formatLocalized("Copy of \"%@\"", step->name()) : step->name());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
  } else {
    thumbnail->setImage(nullptr);
    icon->setImage(nullptr);
    label->setFrame(gfx::makeRect(0, 0, screenWidth(), kRowHeight));
    label->setNumberOfLines(2);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setText(fnd::localizedString("Edit history will be shown up here.\nYou can Delete/Move/Re-edit it."));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  }
  return cell;
}

void PXHistoryViewController::commitDelete(ui::TableView& table, ui::IndexPath row) {
  if (!stepAtRow(row.row, "delete")) return;
  // Set before the step is removed, so that the row count asked for by deleteRows is already the
  // one for a delete in progress. The step leaves the manager before the row leaves the table, as
  // the table checks its rows against the new count.
  isDeleting_ = true;
  edits().removeUndoFilterAtIndex(static_cast<size_t>(row.row - 1));
  table.deleteRows({row}, ui::TableViewRowAnimation::Fade);
  std::weak_ptr<PXHistoryViewController> weak = self();
  edits().updatePreviewImage([weak] {
    if (!weak.lock()) return;
    dispatch::after(kReloadDelayAfterDelete, dispatch::mainQueue(), [weak] {
      auto sheet = weak.lock();
      if (!sheet) return;
      // Cleared before the reload, so that after the last step has gone the count returns to 2 and
      // the hint row appears; updateViewHeight then measures with that same count.
      sheet->isDeleting_ = false;
      sheet->reloadData();
      sheet->updateSaveButtonState();
      sheet->updateViewHeight();
    });
  });
}

ui::IndexPath PXHistoryViewController::targetForMove(ui::TableView&, ui::IndexPath, ui::IndexPath proposed) {
  // The original photo stays first.
  if (proposed.row == 0) return {proposed.section, 1};
  return proposed;
}

void PXHistoryViewController::moveRow(ui::TableView&, ui::IndexPath from, ui::IndexPath to) {
  // Both ends must be steps. Dropping a row where it was stops below, before any render.
  if (!stepAtRow(from.row, "move") || !stepAtRow(to.row, "move")) return;
  fnd::logf("move index0 %ld to index1 %ld", static_cast<long>(from.row - 1), static_cast<long>(to.row - 1));
  if (from.row == to.row) return;
  // Dragging row 3 to row 1 moves index 2 to index 0. The number of rows stays the same, so the
  // sheet's height needs no update.
  edits().moveFilterAtIndex_toIndex(static_cast<size_t>(from.row - 1), static_cast<size_t>(to.row - 1));
  std::weak_ptr<PXHistoryViewController> weak = self();
  edits().updatePreviewImage([weak] {
    auto sheet = weak.lock();
    if (!sheet) return;
    sheet->reloadData();
    sheet->updateSaveButtonState();
  });
}

void PXHistoryViewController::didSelectRow(ui::TableView& table, ui::IndexPath row) {
  table.deselectRow(row, true);
  // The original and the hint row are tapped in normal use, so they return here quietly; stepAtRow
  // would log them as errors.
  if (!hasPhoto() || row.row == 0 || static_cast<size_t>(row.row) > itemCountOfFilterArrays()) return;
  if (auto step = stepAtRow(row.row, "re-edit")) showFilterEditorPanelViewController(step);
}

// Order matters: the manager enters the re-edit, then renders the preview for the step, and only
// then is the panel made. Every begin that succeeds must be matched by an end: the completion ends
// it itself when no panel can be made, and otherwise leaves it open for the pushed panel.
void PXHistoryViewController::showFilterEditorPanelViewController(const std::shared_ptr<PXFilter>& filter) {
  // A refused begin never calls the render's completion: stop here.
  if (!filter || !edits().beginReEditFilter(filter)) {
    fnd::logf("history: the step cannot be re-edited");
    return;
  }
  std::weak_ptr<PXHistoryViewController> weak = self();
  edits().generatePreviewImageForReEditFilter_completionBlock(filter, [weak, filter] {
    auto sheet = weak.lock();
    const auto root = PXShellControllers::shared().rootViewController();
    std::shared_ptr<PXPanelViewController> panel;
    if (sheet && root) panel = PXPanelViewController::createPanelViewControllerFromInternalName(filter->internalName());
    if (!panel) {
      // The sheet closed meanwhile, or no panel can show the step.
      edits().endReEditFilter();
      return;
    }
    // The sheet is made transparent, not closed, and handed to the root controller. The panel's
    // view and gadget are asked for before the step is set, so that setReEditFilterData finds them
    // in place.
    sheet->view()->setAlpha(0);
    panel->view();
    panel->panelGadget();
    panel->setReEditFilterData(filter);
    root->setHistoryViewController(sheet);
    root->pushPanel(panel);
  });
}
