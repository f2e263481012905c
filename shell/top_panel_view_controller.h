#pragma once
// PXTopPanelViewController: the main menu bar, first bar of the root
// screen's bottom stack: a "menu" button that opens the folding menu and six
// group items, each opening its group menu. The group items stay disabled
// until a photo is loaded. Its preview controller is the shared one, into
// whose view the edit stack draws every new preview result. Loading its view
// adds the "new" marks of this bundle version, once per version.
//
// Main thread only.

#include <memory>
#include <string>

#include "shell/panel_view_controller.h"

class PXActionBar;
class PXActionBarChooseListItem;
class PXActionBarItem;
class PXFoldingToolbarViewController;

class PXTopPanelViewController : public PXPanelViewController {
 public:
  static constexpr double kBarHeight = 60;
  static constexpr const char* kNewPathAddedPrefix = "NewPathAdded.";

  // Makes the folding menu and hands it to the application state.
  PXTopPanelViewController();
  ~PXTopPanelViewController() override;

  void loadView() override;

  void mainMenuControlButtonAction(PXActionBarItem& sender);
  void unchooseCurrentItem();
  // A group item was touched: commits a staged random look, folds the menu,
  // then closes the item's menu when it is open, else opens it in place of
  // the open one.
  void showCorrespondingPanelViewAction(PXActionBarItem& item) override;
  void disableAction();
  // Enables the group items once there is a preview result.
  void enableAction();

  const std::shared_ptr<PXFoldingToolbarViewController>& foldingToolbarViewController() const {
    return foldingToolbarViewController_;
  }
  std::shared_ptr<PXActionBarItem> currentChooseItem() const { return currentChooseItem_; }
  std::shared_ptr<PXActionBar> actionBar() const;
  // The group item of that internal name ("edit2" … "overlay").
  std::shared_ptr<PXActionBarChooseListItem> groupItem(const std::string& internalName) const;

  // The version whose "new" paths this build adds, and the user default that
  // records that they were added.
  static std::string bundleVersion();
  static std::string newPathAddedKey();

 private:
  void addNewPathsOfThisVersion();

  std::shared_ptr<PXFoldingToolbarViewController> foldingToolbarViewController_;
  std::shared_ptr<PXActionBarItem> currentChooseItem_;
  std::shared_ptr<PXActionBarChooseListItem> editItem_, adjustItem_, effectItem_, artItem_, filterItem_, overlayItem_;
};

// Registers the main menu bar and the six group menus in the panel registry.
void registerMenuClasses();
