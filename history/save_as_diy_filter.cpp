/*
 * Saves the current chain of applied steps as a named DIY filter through a run of alerts. The
 * button opens the name prompt; its answer is trimmed and checked, then either written at once or
 * held in filterName_ while the overwrite prompt is up. Alert answers come back through one
 * handler that tells the prompts apart by title. A refused name or a failed save leads back to the
 * name prompt, so the flow ends only in a saved filter or a cancel.
 */
#include "history/save_as_diy_filter.h"

#include <string>

#include "editor/filter_manager.h"
#include "engine/diy_filter.h"
#include "engine/filter_io_manager.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_walk.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/text_field.h"
#include "shell/message_box.h"
#include "shell/new_path_manager.h"

namespace {

constexpr std::string_view kNameWhiteSpace = " \t\n\r\v\f";

// Returns a view into the caller's text, so it must not outlive that text. For " My filter \n" the
// first kept index is 1 and the last is 9, giving substr(1, 9), "My filter"; blanks inside the
// name stay.
std::string_view trimmedName(std::string_view text) {
  const size_t first = text.find_first_not_of(kNameWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kNameWhiteSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

// Fills only the first "%@", and a translation without one comes back unchanged. The text is put
// in after the search, so a "%@" within a filter name is left as typed.
std::string formatLocalized(std::string_view key, std::string_view text) {
  std::string format = fnd::localizedString(key);
  const size_t at = format.find("%@");
  if (at != std::string::npos) format.replace(at, 2, text);
  return format;
}

std::optional<std::string> PXSaveAsDIYFilter::filterNameFromTypedText(std::string_view typed, std::string& reason) {
  const std::string name(trimmedName(typed));
  reason.clear();
  if (name.empty()) {
    // Blanks alone are no name.
    reason = fnd::localizedString("Please enter a name.");
    return std::nullopt;
  }
  // Tested with and without the extension: a name may pass alone and still be too long once ".qtf"
  // is added. 251 bytes plus those 4 make 255.
  if (!fnd::isPlainFileName(name) || !fnd::isPlainFileName(name + std::string(PXFilterIOManager::kFileExtension))) {
    fnd::logf("history: the filter name \"%s\" cannot be a file name", fnd::printableForLog(name).c_str());
    reason = fnd::localizedString(
        "A filter name cannot hold \"/\", be \".\" or \"..\", or be longer than 251 bytes.");
    return std::nullopt;
  }
  return name;
}

bool PXSaveAsDIYFilter::DIYFilterFileExists(std::string_view name) {
  const auto folder = PXFilterIOManager::sharedSingleton().DIYFilterFilesPath();
  for (const std::string& path : fnd::listFilesRecursively(folder)) {
    // The size test demands at least one character before the extension, so a file called just
    // ".qtf" never matches. For "Warm.qtf" the first 8 - 4 = 4 characters, "Warm", are compared
    // with the name.
    if (path.size() > PXFilterIOManager::kFileExtension.size() && path.ends_with(PXFilterIOManager::kFileExtension) &&
        std::string_view(path).substr(0, path.size() - PXFilterIOManager::kFileExtension.size()) == name) {
      return true;
    }
  }
  return false;
}

void PXSaveAsDIYFilter::saveButtonAction() {
  filterName_.reset();
  showSaveAlertView();
}

void PXSaveAsDIYFilter::alertView_clickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
  // The titles are compared in their localized form, so they must use the same keys as the two
  // functions that build the alerts.
  if (alert.title() == fnd::localizedString("Overwrite")) {
    overwriteAlertView_clickedButtonAtIndex(buttonIndex);
  } else if (alert.title() == fnd::localizedString("Save")) {
    const auto field = alert.textField();
    saveAlertView_clickedButtonAtIndex(buttonIndex, field ? field->text() : std::string());
  }
}

void PXSaveAsDIYFilter::saveAlertView_clickedButtonAtIndex(int buttonIndex, const std::string& typed) {
  if (buttonIndex != 1) return;
  std::string reason;
  const std::optional<std::string> name = filterNameFromTypedText(typed, reason);
  if (!name) {
    // Asked again with what was typed, and why, so it can be mended.
    showSaveAlertView(typed, reason);
    return;
  }
  if (DIYFilterFileExists(*name)) {
    // Held until the overwrite prompt is answered, since that answer brings only a button index.
    filterName_ = *name;
    showOverwriteAlertView(*name);
    return;
  }
  save(*name);
}

void PXSaveAsDIYFilter::overwriteAlertView_clickedButtonAtIndex(int buttonIndex) {
  if (buttonIndex != 1 || !filterName_) return;
  // Copied before the reset, which destroys the stored string. With the pending name cleared
  // first, a second answer finds nothing to save.
  const std::string name = *filterName_;
  filterName_.reset();
  save(name);
}

void PXSaveAsDIYFilter::showSaveAlertView(const std::string& text, const std::string& reason) {
  // The alert's callback holds the sheet's flow weakly, so the alert does not keep it alive and an
  // answer after its end does nothing.
  std::weak_ptr<PXSaveAsDIYFilter> weak = weak_from_this();
  auto alert = std::make_shared<ui::AlertView>(
      fnd::localizedString("Save"), reason.empty() ? fnd::localizedString("Enter filter name please.") : reason,
      fnd::localizedString("Cancel"), fnd::localizedString("Save"), [weak](ui::AlertView& alert, int index) {
        if (auto self = weak.lock()) self->alertView_clickedButtonAtIndex(alert, index);
      });
  alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
  alert->textField()->setText(text);
  alert->show();
}

void PXSaveAsDIYFilter::showOverwriteAlertView(const std::string& name) {
  std::weak_ptr<PXSaveAsDIYFilter> weak = weak_from_this();
  auto alert = std::make_shared<ui::AlertView>(
      fnd::localizedString("Overwrite"), formatLocalized("Do you want to overwrite filter \"%@\"?", name),
      fnd::localizedString("Cancel"), fnd::localizedString("Overwrite"),
      [weak](ui::AlertView& alert, int index) {
        if (auto self = weak.lock()) self->alertView_clickedButtonAtIndex(alert, index);
      });
  // The saved filter is kept nowhere else: Return (a second quick press
  // after the name's, a held key) keeps it, only a click replaces it.
  alert->setReturnButtonIndex(0);
  alert->show();
}

bool PXSaveAsDIYFilter::save(const std::string& name) {
  // Stays -1 unless the save reports a write error, which is how the branches below tell a failed
  // write from a chain that was refused before writing.
  int writeError = -1;
  if (!PXFilterManager::sharedSingleton().saveCurrentEffectToFile(name, &writeError)) {
    std::string told = formatLocalized("DIY Filter \"%@\" could not be saved.", name);
    if (writeError >= 0) {
      const auto folder = PXFilterIOManager::sharedSingleton().DIYFilterFilesPath();
      told += "\n" + writeFailureReason(writeError, "Documents", folder);
    } else if (const PXDIYFilter::FilterList& steps = PXFilterManager::sharedSingleton().filterArray();
               PXDIYFilter::countSteps(steps) > PXDIYFilter::kMaxChainSteps) {
      // An edit can outgrow what a DIY filter holds (a saved chain applied
      // again and again): say so, rather than leave the refusal unexplained.
      static_assert(PXDIYFilter::kMaxChainSteps == 1000, "the message names the limit");
      told += "\n" +
              fnd::localizedString("A DIY filter holds at most 1000 steps, counting those inside its own DIY steps.");
    }
    PXMessageNotificationBox::sharedSingleton().showMessage(told);
    // The strip goes in a few seconds: the prompt keeps the name, and why it
    // failed, for as long as the person needs to decide.
    showSaveAlertView(name, told);
    return false;
  }
  // Reached only after a successful save, so a failed one never marks a filter as new.
  PXNewPathManager::sharedSingleton().addNewPath("filter.DIYFilter." + name);
  PXMessageNotificationBox::sharedSingleton().showMessage(formatLocalized("DIY Filter \"%@\" saved.", name));
  return true;
}
