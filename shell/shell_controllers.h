#pragma once
// The shell controllers that other parts of the shell and the panels must
// reach (the root screen, the menu bar and its toolbars, the common
// preview), and the preview controllers made by class name. The shell's own
// store: the engine below it keeps no shell type.
//
// Threads: set and read on the main thread; every field is behind one mutex
// all the same, so a render completion that looks one up is safe.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class PXRootViewController;
class PXFoldingToolbarViewController;
class PXTopToolbarViewController;
class PXTopPanelViewController;
class PXPreviewViewController;

class PXShellControllers {
 public:
  // The one store, made on first use and kept for the life of the process.
  static PXShellControllers& shared();

  PXShellControllers(const PXShellControllers&) = delete;
  PXShellControllers& operator=(const PXShellControllers&) = delete;

  // A cache of preview controllers by class name, built by plain
  // construction from the preview-controller registry
  // (fnd::ClassRegistry<PXPreviewViewController>). An unknown name logs
  // "previewViewControllerClassName[<name>] isn't exist." and yields nullptr.
  std::shared_ptr<PXPreviewViewController> getPreviewViewControllerFromClassName(std::string_view className);

  // Stored for others to reach; the store only keeps them (top toolbar and
  // common preview weakly, as their owners hold them).
  std::shared_ptr<PXRootViewController> rootViewController() const;
  void setRootViewController(std::shared_ptr<PXRootViewController> controller);
  std::shared_ptr<PXFoldingToolbarViewController> foldingToolbarViewController() const;
  void setFoldingToolbarViewController(std::shared_ptr<PXFoldingToolbarViewController> controller);
  std::shared_ptr<PXTopToolbarViewController> topToolbarViewController() const;
  void setTopToolbarViewController(const std::shared_ptr<PXTopToolbarViewController>& controller);
  std::shared_ptr<PXTopPanelViewController> topPanelViewController() const;
  void setTopPanelViewController(std::shared_ptr<PXTopPanelViewController> controller);
  std::shared_ptr<PXPreviewViewController> commonPreviewViewController() const;
  void setCommonPreviewViewController(const std::shared_ptr<PXPreviewViewController>& controller);

 private:
  PXShellControllers() = default;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<PXPreviewViewController>, std::less<>> previewViewControllerDictionary_;
  std::shared_ptr<PXRootViewController> rootViewController_;
  std::shared_ptr<PXFoldingToolbarViewController> foldingToolbarViewController_;
  std::weak_ptr<PXTopToolbarViewController> topToolbarViewController_;
  std::shared_ptr<PXTopPanelViewController> topPanelViewController_;
  std::weak_ptr<PXPreviewViewController> commonPreviewViewController_;
};
