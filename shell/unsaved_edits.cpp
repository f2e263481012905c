#include "shell/unsaved_edits.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/filter_manager.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_view.h"
#include "shell/panel_gadget.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/window.h"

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

// The messages of the screens holding work of their own: the controller,
// its children and what it presents.
void collectHeldWork(const ui::ViewController& controller, std::vector<std::string>& messages) {
  if (const auto* holder = dynamic_cast<const PXUnsavedWorkHolder*>(&controller)) {
    if (const char* message = holder->unsavedWorkMessage()) messages.emplace_back(message);
  }
  for (const auto& child : controller.childViewControllers()) collectHeldWork(*child, messages);
  if (const auto presented = controller.presentedViewController()) collectHeldWork(*presented, messages);
}

std::vector<std::string> heldWork() {
  std::vector<std::string> messages;
  if (const auto root = PXShellControllers::shared().rootViewController()) collectHeldWork(*root, messages);
  if (const auto window = applicationWindow(); window && window->presentViewController()) {
    collectHeldWork(*window->presentViewController(), messages);
  }
  return messages;
}

bool anyHolderIsDecidingWork(const ui::ViewController& controller) {
  if (const auto* holder = dynamic_cast<const PXUnsavedWorkHolder*>(&controller); holder && holder->isDecidingWork()) {
    return true;
  }
  for (const auto& child : controller.childViewControllers()) {
    if (anyHolderIsDecidingWork(*child)) return true;
  }
  const auto presented = controller.presentedViewController();
  return presented && anyHolderIsDecidingWork(*presented);
}

bool workIsBeingDecided() {
  if (const auto root = PXShellControllers::shared().rootViewController(); root && anyHolderIsDecidingWork(*root)) {
    return true;
  }
  const auto window = applicationWindow();
  return window && window->presentViewController() && anyHolderIsDecidingWork(*window->presentViewController());
}

// What would be lost, each told once; empty when nothing would be: the edit,
// or else the open tool, then (closing the window) what the screens hold.
// Closing the window over an edit or a camera photo names an open tool too:
// their words do not speak of the tool's settings, which are not yet a step.
std::vector<std::string> whatWouldBeLost(bool closingWindow) {
  std::vector<std::string> lost;
  if (const char* edit = whatDiscardingEditsLoses()) {
    lost.emplace_back(edit);
    if (closingWindow && lost.back() != kDiscardToolMessage && aToolIsOpen()) lost.emplace_back(kDiscardToolMessage);
  }
  if (closingWindow) {
    for (std::string& message : heldWork()) {
      if (std::find(lost.begin(), lost.end(), message) == lost.end()) lost.push_back(std::move(message));
    }
  }
  return lost;
}

std::string localizedMessages(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& message : messages) text += (text.empty() ? "" : " ") + fnd::localizedString(message);
  return text;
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

// A close asked while another question showed, until it can be asked about.
struct PendingClose {
  std::function<void()> discard;
  std::function<void()> keep;
};

std::optional<PendingClose>& pendingClose() {
  static std::optional<PendingClose> close;
  return close;
}

// The question about closing the window, while it is open.
std::weak_ptr<ui::AlertView>& openCloseQuestion() {
  static std::weak_ptr<ui::AlertView> question;
  return question;
}

bool ask(std::function<void()> discard, std::function<void()> keep, bool closingWindow, const char* keepNote);

// The waiting close goes on once no question shows and what the last
// answer set going is decided; until then it waits for whichever comes last.
void goOnWhenSettled() {
  if (!pendingClose()) return;
  if (ui::AlertView::anyAlertOpen()) {
    ui::AlertView::afterAlertsAnswered([] { dispatch::mainQueue()->async(goOnWhenSettled); });
    return;
  }
  if (workIsBeingDecided()) return;
  PendingClose close = std::move(*pendingClose());
  pendingClose().reset();
  fnd::log("edits: the close asked during a question is asked about now");
  if (ask(close.discard, close.keep, true, nullptr) && close.discard) close.discard();
}

bool ask(std::function<void()> discard, std::function<void()> keep, bool closingWindow, const char* keepNote) {
  if (closingWindow) {
    if (const auto open = openCloseQuestion().lock(); open && (open->isVisible() || open->isWaiting())) {
      fnd::log("edits: the question about closing the window is already asked");
      if (keep) keep();
      return false;
    }
    if (ui::AlertView::anyAlertOpen() || pendingClose()) {
      // Its words would be chosen before the answer to the question on the
      // screen, which may change what a close loses: asked once it is
      // answered.
      fnd::log("edits: a close asked during a question waits for its answer");
      pendingClose() = PendingClose{std::move(discard), std::move(keep)};
      goOnWhenSettled();
      return false;
    }
  }
  const std::vector<std::string> lost = whatWouldBeLost(closingWindow);
  if (lost.empty()) return true;
  if (const auto open = openQuestion().lock(); open && (open->isVisible() || open->isWaiting())) {
    fnd::log("edits: the question about discarding them is already asked");
    if (keep) keep();
    return false;
  }
  std::string message = localizedMessages(lost);
  if (keepNote) message += " " + fnd::localizedString(keepNote);
  auto question = std::make_shared<ui::AlertView>(
      fnd::localizedString(kDiscardEditsTitle), message, fnd::localizedString("Cancel"),
      fnd::localizedString(kDiscardEditsButton), [discard = std::move(discard), keep](ui::AlertView&, int index) {
        stopWatchingExports();
        if (index == 1) {
          if (discard) discard();
        } else if (keep) {
          keep();
        }
      });
  // Only a touch discards: Return keeps what would be lost, as Escape does.
  question->setReturnButtonIndex(0);
  if (!question->show()) return true;  // logged; with no window there is no one to ask
  openQuestion() = question;
  if (closingWindow) openCloseQuestion() = question;
  // An export on its way when the question was asked may be saved while it
  // shows: then nothing is left to lose, and what was asked for goes ahead
  // as it would have without a question.
  stopWatchingExports();
  std::weak_ptr<ui::AlertView> weak = question;
  exportObserver() = fnd::NotificationCenter::defaultCenter().addObserver(
      PXEditsExportedNotification, nullptr, [weak, closingWindow](const fnd::Notification&) {
        if (!whatWouldBeLost(closingWindow).empty()) return;
        if (const auto open = weak.lock()) {
          fnd::log("edits: an export saved them while the question about discarding them was open");
          open->dismissWithClickedButtonIndex(1);
        }
      });
  return false;
}

}  // namespace

bool askBeforeDiscardingEdits(std::function<void()> discard, std::function<void()> keep, const char* keepNote) {
  return ask(std::move(discard), std::move(keep), false, keepNote);
}

bool discardingEditsLosesWork() { return !whatWouldBeLost(false).empty(); }

const char* whatDiscardingEditsLoses() {
  if (const PXFilterManager& edits = PXFilterManager::sharedSingleton(); edits.hasUnsavedEdits()) {
    return edits.isPhotoUnsaved() ? kDiscardPhotoMessage : kDiscardEditsMessage;
  }
  return aToolIsOpen() ? kDiscardToolMessage : nullptr;
}

void goOnWithPendingClose() {
  if (pendingClose()) dispatch::mainQueue()->async(goOnWhenSettled);
}

bool askBeforeClosingWindow(std::function<void()> discard, std::function<void()> keep) {
  return ask(std::move(discard), std::move(keep), true, nullptr);
}
