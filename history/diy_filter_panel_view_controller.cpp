#include "history/diy_filter_panel_view_controller.h"

#include <algorithm>
#include <cmath>

#include "controls/action_bar.h"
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

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
const gfx::Color kAccent = gfx::Color::rgb(1.0, 0.84706, 0.0);
// Where a saved chain's NEW mark lives (see PXSaveAsDIYFilter).
constexpr std::string_view kNewPathPrefix = "filter.DIYFilter.";

std::filesystem::path documents() { return PXFilterIOManager::sharedSingleton().DIYFilterFilesPath(); }

bool isOriginal(const std::shared_ptr<PXFilter>& filter) {
  return dynamic_cast<const PXOriginalFilter*>(filter.get()) != nullptr;
}

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

PXDIYFilterPanelViewController::PXDIYFilterPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  loadDIYFilters();
  setCurrentFilter(entries_.front().filter);
}

PXDIYFilterPanelViewController::~PXDIYFilterPanelViewController() {
  auto& center = fnd::NotificationCenter::defaultCenter();
  for (const uint64_t token : {observer1_, observer2_, observer3_}) {
    if (token != 0) center.removeObserver(token);
  }
  if (showsBusyIndicator_) hideBusyIndicator();
}

std::shared_ptr<PXDIYFilterPanelViewController> PXDIYFilterPanelViewController::self() {
  return std::static_pointer_cast<PXDIYFilterPanelViewController>(shared_from_this());
}

void PXDIYFilterPanelViewController::loadDIYFilters() {
  entries_.clear();
  entries_.push_back(Entry{std::make_shared<PXOriginalFilter>(), nullptr, {}, false});
  PXFilterIOManager& io = PXFilterIOManager::sharedSingleton();
  const std::filesystem::path folder = documents();
  for (const std::string& relative : fnd::listFilesRecursively(folder)) {
    const std::filesystem::path path(relative);
    if (path.extension() != PXFilterIOManager::kFileExtension || path.stem().empty()) continue;
    Entry entry{io.loadQTFFile(folder / path), nullptr, path, false};
    if (!entry.filter) {
      // Listed all the same, so it can be renamed or deleted.
      auto empty = std::make_shared<PXDIYFilter>();
      empty->setName(path.stem().string());
      entry.filter = std::move(empty);
      entry.unreadable = true;
    }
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
  for (Entry& entry : entries_) addItemForEntry(entry);
  const auto& original = entries_.front();
  if (auto current = currentFilterItem(); !current && currentFilter_ == original.filter) {
    currentFilterItem_ = original.item;
  }
  if (auto current = currentFilterItem()) actionBar_->setCurrentItemInternal(current);

  auto& center = fnd::NotificationCenter::defaultCenter();
  std::weak_ptr<PXDIYFilterPanelViewController> weak = self();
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
    observer3_ = center.addObserver(PXDIYFilterPanelShowNotification, nullptr, [weak](const fnd::Notification&) {
      if (auto panel = weak.lock(); panel && panel->isViewLoaded()) panel->view()->setAlpha(1);
    });
  }
}

void PXDIYFilterPanelViewController::addItemForEntry(Entry& entry) {
  const std::string name = entry.filter->name();
  entry.item = actionBar_->addDynamicChooseListItemInternalName_displayName_action_target(
      name, name, &PXDIYFilterPanelViewController::chooseItem, self());
}

void PXDIYFilterPanelViewController::viewWillAppear(bool) {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  showPanelGadget();
  generateFilterPreviewImages();
}

void PXDIYFilterPanelViewController::viewDidAppear(bool) { processImageAndUpdateUI(); }

void PXDIYFilterPanelViewController::loadPanelGadget() {
  const auto& gadget = panelGadget();
  // Six more buttons at the gadget's full width would run past a narrow
  // screen (at 375 points "delete" sits half outside, behind a strip that
  // must be scrolled), so they share what is left beside confirm and cancel.
  const auto bar = gadget->actionBar();
  const gfx::Size dimension = bar->buttonDimension();
  constexpr int kButtonCount = 6;
  const double share = (bar->bounds().width() - bar->nextCtrlXPos()) / kButtonCount - bar->itemInterval();
  bar->setButtonDimension({std::clamp(std::floor(share), kNarrowestButtonWidth, dimension.width), dimension.height});
  gadget->addResetButton();
  gadget->addCompareButton();
  gadget->addShowHidePanelButton();
  editButton_ = gadget->addButtonInternalName_action("wrench", &PXDIYFilterPanelViewController::editAction);
  renameButton_ = gadget->addButtonInternalName_action("rename", &PXDIYFilterPanelViewController::renameAction);
  deleteButton_ = gadget->addButtonInternalName_action("delete", &PXDIYFilterPanelViewController::deleteAction);
  bar->setButtonDimension(dimension);
  updateButtons();
}

void PXDIYFilterPanelViewController::generateFilterPreviewImages() {
  const auto preview = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!preview || preview->isEmpty() || !actionBar_) return;
  const std::shared_ptr<PXImageWrapper> thumbnail = preview->generateSquareThumbnailImageWrapper(PXItemThumbnailDimension);
  if (!thumbnail) return;
  const gfx::Size size = thumbnail->getSize();
  const double scale = ui::mainScreen().scale;
  for (Entry& entry : entries_) {
    if (!entry.item) continue;
    const std::shared_ptr<PXImageWrapper> image = thumbnail->clone();
    entry.filter->processGuarded(*image);
    std::shared_ptr<gfx::Image> shown = image->getSize() != size
                                            ? image->generateSquareThumbnailImage(PXItemThumbnailDimension)
                                            : image->createUIImage(scale);
    entry.item->setImage(std::move(shown));
    entry.item->setNeedsDisplay();
  }
}

void PXDIYFilterPanelViewController::updateCurrentItemThumbnail() {
  const auto item = currentFilterItem();
  const auto preview = PXCoreDataManager::sharedSingleton().previewResultImage();
  if (!item || !currentFilter_ || !preview || preview->isEmpty()) return;
  const std::shared_ptr<PXImageWrapper> image = preview->generateSquareThumbnailImageWrapper(PXItemThumbnailDimension);
  if (!image) return;
  currentFilter_->processGuarded(*image);
  item->setImage(image->createUIImage(ui::mainScreen().scale));
  item->setNeedsDisplay();
}

// ---- Rendering

void PXDIYFilterPanelViewController::processImageAndUpdateUI() {
  rendersNothing_ = false;
  processParameterValueChanged();
}

void PXDIYFilterPanelViewController::processFilter() {
  if (isClosed_) return;
  if (isProcessing_) {
    // One more render when this one lands.
    parameterValueChanged_ = true;
    return;
  }
  if (!showsBusyIndicator_) {
    ActivityIndicator::currentIndicator()->displayActivity("Processing...");
    showsBusyIndicator_ = true;
  }
  PXPanelViewController::processFilter();
  if (!isProcessing_) hideBusyIndicator();
}

PXPanelViewController::RenderJob PXDIYFilterPanelViewController::renderJob(
    std::shared_ptr<PXImageWrapper> source, std::shared_ptr<PXFilterParameterValueContainer>) {
  std::shared_ptr<PXFilter> chain = currentFilter_ ? currentFilter_->clone() : nullptr;
  if (!chain) return {};
  return [chain = std::move(chain), image = std::move(source)]() mutable -> std::shared_ptr<PXImageWrapper> {
    PXScopedPreviewRendering preview(true);
    chain->processGuarded(*image);
    chain.reset();
    if (image->isEmpty()) return nullptr;
    image->getTexture();
    return std::move(image);
  };
}

void PXDIYFilterPanelViewController::renderDidFinish(std::shared_ptr<PXImageWrapper> image,
                                                     std::shared_ptr<PXFilterParameterValueContainer>) {
  if (image && !image->isEmpty()) {
    image_ = std::move(image);
    showInPreview(image_);
  }
  if (!parameterValueChanged_) hideBusyIndicator();
}

void PXDIYFilterPanelViewController::hideBusyIndicator() {
  if (!showsBusyIndicator_) return;
  showsBusyIndicator_ = false;
  ActivityIndicator::currentIndicator()->hide();
}

// ---- Choosing

PXDIYFilterPanelViewController::Entry* PXDIYFilterPanelViewController::entryOfItem(const PXActionBarItem& item) {
  for (Entry& entry : entries_) {
    if (entry.item.get() == &item) return &entry;
  }
  return nullptr;
}

PXDIYFilterPanelViewController::Entry* PXDIYFilterPanelViewController::currentEntry() {
  const auto item = currentFilterItem();
  return item ? entryOfItem(*item) : nullptr;
}

void PXDIYFilterPanelViewController::setCurrentFilter(std::shared_ptr<PXFilter> filter) {
  currentFilter_ = std::move(filter);
  filter_ = currentFilter_;
  updateButtons();
  updateConfirmButtonState();
}

void PXDIYFilterPanelViewController::updateButtons() {
  const Entry* entry = currentEntry();
  const bool original = !entry || entry == &entries_.front() || isOriginal(currentFilter_);
  if (editButton_) editButton_->setHidden(original || entry->unreadable || reEditsStep_);
  if (renameButton_) renameButton_->setHidden(original);
  if (deleteButton_) deleteButton_->setHidden(original);
}

void PXDIYFilterPanelViewController::chooseItem(PXActionBarItem& sender) {
  Entry* entry = entryOfItem(sender);
  if (!entry || isClosed_) return;
  currentFilterItem_ = entry->item;
  setCurrentFilter(entry->filter);
  processImageAndUpdateUI();
}

void PXDIYFilterPanelViewController::resetAction() {
  const Entry& original = entries_.front();
  currentFilterItem_ = original.item;
  setCurrentFilter(original.filter);
  if (actionBar_ && original.item) actionBar_->setCurrentItemInternal(original.item);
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
  currentFilterItem_.reset();
  if (actionBar_) actionBar_->unchooseCurrentItem();
  for (const Entry& entry : entries_) {
    if (entry.item && entry.item->displayName() == filter->name()) {
      currentFilterItem_ = entry.item;
      break;
    }
  }
  if (const auto item = currentFilterItem()) {
    setCurrentFilter(filter);
    if (actionBar_) actionBar_->setCurrentItemInternal(item);
  } else {
    // Its file has gone: Original is marked, nothing is current.
    setCurrentFilter(entries_.front().filter);
    if (actionBar_ && entries_.front().item) {
      actionBar_->setCurrentItemInternal(entries_.front().item);
    }
    updateButtons();
  }
}

// ---- Confirm and cancel

bool PXDIYFilterPanelViewController::confirmAction() {
  if (!currentFilter_) return false;
  currentFilter_->setInternalName("DIYFilter");
  currentFilter_->parameterValueContainer()->setIntValue_forParameter(1, PXDIYFilter::kCopyFlag);
  return commonConfirmAction();
}

void PXDIYFilterPanelViewController::cancelAction() {
  showInPreview(PXCoreDataManager::sharedSingleton().previewResultImage());
  commonActionWhenBackToParentLevel();
}

void PXDIYFilterPanelViewController::commonActionWhenBackToParentLevel() {
  hideBusyIndicator();
  PXPanelViewController::commonActionWhenBackToParentLevel();
}

// ---- The wrench, rename and delete

void PXDIYFilterPanelViewController::editAction(PXActionBarItem&) {
  const Entry* entry = currentEntry();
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
  Entry* entry = currentEntry();
  if (!entry || isOriginal(currentFilter_)) return;
  const std::string name = trimmed(typed);
  if (name.empty()) return;
  std::string reason;
  if (!PXSaveAsDIYFilter::filterNameFromTypedText(name, reason)) {
    fnd::logf("rename: \"%s\" cannot be a filter file's name", fnd::printableForLog(name).c_str());
    showRenameAlertView(name, reason);
    return;
  }
  if (name == currentFilter_->name()) return;
  for (const Entry& other : entries_) {
    if (other.filter->name() == name) {
      showRenameAlertView(name, formatLocalized("Filter name \"%@\" has been used.", name));
      return;
    }
  }
  std::filesystem::path renamed = entry->file.parent_path() / (name + std::string(PXFilterIOManager::kFileExtension));
  const std::filesystem::path target = documents() / renamed;
  int errorNumber = 0;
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
  entry->file = std::move(renamed);
  entry->filter->setName(name);
  currentFilter_->setName(name);
  entry->item->setInternalName(name);
  entry->item->setDisplayName(name);
}

void PXDIYFilterPanelViewController::deleteAction(PXActionBarItem&) {
  const auto item = currentFilterItem();
  if (!item || !currentEntry() || isOriginal(currentFilter_)) return;
  std::weak_ptr<PXDIYFilterPanelViewController> weak = self();
  auto alert = std::make_shared<ui::AlertView>(
      fnd::localizedString("Delete"), formatLocalized("Are you sure you want to delete Filter \"%@\"?", item->displayName()),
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
  if (!entry || entry == &entries_.front()) return;
  const std::filesystem::path path = documents() / entry->file;
  int errorNumber = 0;
  const std::string error = fnd::removeItem(path, &errorNumber);
  if (!error.empty()) {
    fnd::logf("Delete Filter file failed %s", error.c_str());
    PXMessageNotificationBox::sharedSingleton().showMessage(
        formatLocalized("Filter \"%@\" could not be deleted.", entry->filter->name()) + "\n" +
        writeFailureReason(errorNumber, "Documents", path.parent_path()));
    return;
  }
  PXNewPathManager::sharedSingleton().removeNewPath(std::string(kNewPathPrefix) + entry->filter->name());
  const std::shared_ptr<PXActionBarChooseListItem> item = entry->item;
  entries_.erase(entries_.begin() + (entry - entries_.data()));
  if (actionBar_ && item) actionBar_->removeItem(item);
  resetAction();
}

// ---- Registration

void registerDIYFilterPanelClasses() {
  fnd::ClassRegistry<PXPanelViewController>::shared().add(
      "PXDIYFilterPanelViewController", [] { return std::make_shared<PXDIYFilterPanelViewController>(); });
}
