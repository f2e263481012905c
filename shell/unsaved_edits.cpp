#include "shell/unsaved_edits.h"

#include <memory>
#include <utility>

#include "editor/filter_manager.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_view.h"
#include "shell/panel_gadget.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"

namespace {

// The question showing (or waiting its turn behind another alert).
std::weak_ptr<ui::AlertView>& openQuestion() {
  static std::weak_ptr<ui::AlertView> question;
  return question;
}

// A tool whose confirm/cancel bar shows holds settings that are on the
// screen but not in the edit yet.
bool aToolIsOpen() {
  const auto root = PXShellControllers::shared().rootViewController();
  if (!root) return false;
  for (const auto& bar : root->bottomPanelViewControllerStack()) {
    if (const auto gadget = std::dynamic_pointer_cast<PXPanelGadget>(bar); gadget && gadget->isShowing()) return true;
  }
  return false;
}

// Watches the exports while the question is open.
fnd::NotificationCenter::Token& exportObserver() {
  static fnd::NotificationCenter::Token token = 0;
  return token;
}

void stopWatchingExports() {
  fnd::NotificationCenter::defaultCenter().removeObserver(exportObserver());
  exportObserver() = 0;
}

}  // namespace

bool askBeforeDiscardingEdits(std::function<void()> discard, std::function<void()> keep) {
  const bool unsavedEdits = PXFilterManager::sharedSingleton().hasUnsavedEdits();
  if (!unsavedEdits && !aToolIsOpen()) return true;
  if (const auto open = openQuestion().lock(); open && (open->isVisible() || open->isWaiting())) {
    fnd::log("edits: the question about discarding them is already asked");
    if (keep) keep();
    return false;
  }
  auto question = std::make_shared<ui::AlertView>(
      fnd::localizedString(kDiscardEditsTitle),
      fnd::localizedString(unsavedEdits ? kDiscardEditsMessage : kDiscardToolMessage),
      fnd::localizedString("Cancel"), fnd::localizedString(kDiscardEditsButton),
      [discard = std::move(discard), keep](ui::AlertView&, int index) {
        stopWatchingExports();
        if (index == 1) {
          if (discard) discard();
        } else if (keep) {
          keep();
        }
      });
  if (!question->show()) return true;  // logged; with no window there is no one to ask
  openQuestion() = question;
  // An export on its way when the question was asked may be saved while it
  // shows: then nothing is left to lose, and what was asked for goes ahead
  // as it would have without a question.
  stopWatchingExports();
  std::weak_ptr<ui::AlertView> weak = question;
  exportObserver() = fnd::NotificationCenter::defaultCenter().addObserver(
      PXEditsExportedNotification, nullptr, [weak](const fnd::Notification&) {
        if (PXFilterManager::sharedSingleton().hasUnsavedEdits() || aToolIsOpen()) return;
        if (const auto open = weak.lock()) {
          fnd::log("edits: an export saved them while the question about discarding them was open");
          open->dismissWithClickedButtonIndex(1);
        }
      });
  return false;
}
