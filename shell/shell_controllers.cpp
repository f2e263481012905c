/*
 * Keeps one process-wide table of controllers that code looks up instead of passing them around.
 * Setters and getters work under one mutex, and a getter returns an owning pointer, so the
 * controller stays alive for the caller after the lock is released. Preview controllers differ:
 * they are made on the first request for their class name and handed out again after that.
 */
#include "shell/shell_controllers.h"

#include <utility>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/log.h"
#include "shell/preview_view_controller.h"

PXShellControllers& PXShellControllers::shared() {
  // Never destroyed: the controllers are not torn down at exit behind the
  // GL contexts' backs.
  static auto* store = new PXShellControllers();
  return *store;
}

// Takes the lock twice, with the construction in between. If two threads ask for the same new
// name, both may build a controller; try_emplace keeps the one stored first and returns it to the
// second caller as well, whose own is dropped.
std::shared_ptr<PXPreviewViewController> PXShellControllers::getPreviewViewControllerFromClassName(
    std::string_view className) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = previewViewControllerDictionary_.find(className);
    if (found != previewViewControllerDictionary_.end()) return found->second;
  }
  // Built unlocked: a controller may reach the store while it is made.
  auto controller = fnd::ClassRegistry<PXPreviewViewController>::shared().make(className);
  // A failure is not stored, so a later call with the same name asks the registry again.
  if (!controller) {
    // The length is passed along because a string_view need not end in a null character.
    fnd::logf("previewViewControllerClassName[%.*s] isn't exist.", static_cast<int>(className.size()),
              className.data());
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto [entry, inserted] = previewViewControllerDictionary_.try_emplace(std::string(className), controller);
  return entry->second;
}

std::shared_ptr<PXRootViewController> PXShellControllers::rootViewController() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rootViewController_;
}

// Held strongly in a store that is never destroyed, so the controller lives at least until another
// value, such as nullptr, is set here.
void PXShellControllers::setRootViewController(std::shared_ptr<PXRootViewController> controller) {
  std::lock_guard<std::mutex> lock(mutex_);
  rootViewController_ = std::move(controller);
}

std::shared_ptr<PXFoldingToolbarViewController> PXShellControllers::foldingToolbarViewController() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return foldingToolbarViewController_;
}

void PXShellControllers::setFoldingToolbarViewController(
    std::shared_ptr<PXFoldingToolbarViewController> controller) {
  std::lock_guard<std::mutex> lock(mutex_);
  foldingToolbarViewController_ = std::move(controller);
}

// Yields nullptr once the toolbar's owners have let it go, even though it was set before.
std::shared_ptr<PXTopToolbarViewController> PXShellControllers::topToolbarViewController() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return topToolbarViewController_.lock();
}

void PXShellControllers::setTopToolbarViewController(const std::shared_ptr<PXTopToolbarViewController>& controller) {
  std::lock_guard<std::mutex> lock(mutex_);
  topToolbarViewController_ = controller;
}

std::shared_ptr<PXTopPanelViewController> PXShellControllers::topPanelViewController() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return topPanelViewController_;
}

void PXShellControllers::setTopPanelViewController(std::shared_ptr<PXTopPanelViewController> controller) {
  std::lock_guard<std::mutex> lock(mutex_);
  topPanelViewController_ = std::move(controller);
}

std::shared_ptr<PXPreviewViewController> PXShellControllers::commonPreviewViewController() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commonPreviewViewController_.lock();
}

void PXShellControllers::setCommonPreviewViewController(const std::shared_ptr<PXPreviewViewController>& controller) {
  std::lock_guard<std::mutex> lock(mutex_);
  commonPreviewViewController_ = controller;
}
