/*
 * Runs the main menu bar: it builds the group items, opens and closes their menus on the root
 * controller, and toggles the folding menu. currentChooseItem_ records which item's menu is open,
 * and it has to change together with the bar's own choosing mark. The folding menu is made in the
 * constructor and lives as long as this controller. loadView() leaves the group items disabled, so
 * enableAction() has to be called after it, once a preview result exists.
 */
#include "shell/top_panel_view_controller.h"

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "editor/filter_manager.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/screen.h"
#include "shell/folding_toolbar_view_controller.h"
#include "shell/new_path_manager.h"
#include "shell/root_view_controller.h"
#include "shell/shell_controllers.h"
#include "shell/tool_menus.h"

#ifndef FOTAVIA_BUNDLE_VERSION
#define FOTAVIA_BUNDLE_VERSION "1.0"
#endif

namespace {

// Each path is a group name, a dot and a tool's name. The list is read once per bundle version, so
// an edit under an unchanged version does not reach a user whose default is already set.
constexpr const char* kNewPaths[] = {
    "edit2.straight",
    "edit2.horizontalPerspectiveCorrection",
    "edit2.verticalPerspectiveCorrection",
    "adjust.selectiveColor",
    "adjust.channelMixer",
    "adjust.filmGrain",
    "adjust.fade",
    "filter.analogFilmFilter",
    "filter.monochromeFilter2",
    "overlay.bokeh2",
    "overlay.frame2",
};

}  // namespace

PXTopPanelViewController::PXTopPanelViewController() {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
  foldingToolbarViewController_ = std::make_shared<PXFoldingToolbarViewController>();
  PXShellControllers::shared().setFoldingToolbarViewController(foldingToolbarViewController_);
}

PXTopPanelViewController::~PXTopPanelViewController() = default;

std::string PXTopPanelViewController::bundleVersion() { return FOTAVIA_BUNDLE_VERSION; }

// With the fallback version "1.0" the key is "NewPathAdded.1.0"; a new version makes a new key,
// which is why the marks are added again.
std::string PXTopPanelViewController::newPathAddedKey() { return kNewPathAddedPrefix + bundleVersion(); }

void PXTopPanelViewController::addNewPathsOfThisVersion() {
  fnd::UserDefaults& defaults = fnd::UserDefaults::shared();
  defaults.declareRule(std::string(kNewPathAddedPrefix) + "*", fnd::UserDefaults::boolRule());
  const std::string key = newPathAddedKey();
  if (defaults.getBool(key)) return;
  for (const char* path : kNewPaths) PXNewPathManager::sharedSingleton().addNewPath(path);
  // Set after the loop, so a run that stops midway adds the paths again next time and does not
  // lose the rest.
  defaults.setBool(key, true);
}

void PXTopPanelViewController::loadView() {
  addNewPathsOfThisVersion();
  // The items made below replace those of an earlier load, and touches are compared by address, so
  // an item kept from before could match none of them.
  currentChooseItem_.reset();
  auto bar = PXActionBar::initWithFrame_blurEffect(gfx::makeRect(0, 0, ui::mainScreen().size.width, kBarHeight),
                                                  true);
  bar->setChoosingMarkType(kPXChoosingMarkTypeFill);
  bar->setChoosingMarkColor(gfx::Color::rgb(0.165, 0.165, 0.165, 1.0));
  bar->setButtonDimension({48, 60});
  bar->setItemInterval(0);
  const auto self = std::static_pointer_cast<PXTopPanelViewController>(shared_from_this());
  bar->addControlButtonInternalName_action_target("menu", &PXTopPanelViewController::mainMenuControlButtonAction,
                                                  self);
  // In the order of toolMenuGroups(): index 0 is "edit2" and fills editItem_, index 5 is "overlay"
  // and fills overlayItem_. The loop runs to the number of groups, so this array must have a field
  // for each.
  std::shared_ptr<PXActionBarChooseListItem>* fields[] = {&editItem_,   &adjustItem_, &effectItem_,
                                                          &artItem_,    &filterItem_, &overlayItem_};
  for (size_t i = 0; i < toolMenuGroups().size(); ++i) {
    *fields[i] = bar->addChooseListItemInternalName_displayName_action_target(
        toolMenuGroups()[i], "", &PXTopPanelViewController::showCorrespondingPanelViewAction, self);
  }
  setView(bar);
  disableAction();
}

std::shared_ptr<PXActionBar> PXTopPanelViewController::actionBar() const {
  // Asking isViewLoaded() first keeps this getter from loading the view. The const_cast is needed
  // because view() is not const.
  return isViewLoaded() ? std::dynamic_pointer_cast<PXActionBar>(const_cast<PXTopPanelViewController*>(this)->view())
                        : nullptr;
}

// Gives nullptr for every name until loadView() has filled the fields.
std::shared_ptr<PXActionBarChooseListItem> PXTopPanelViewController::groupItem(const std::string& name) const {
  for (const auto* item : {&editItem_, &adjustItem_, &effectItem_, &artItem_, &filterItem_, &overlayItem_}) {
    if (*item && (*item)->internalName() == name) return *item;
  }
  return nullptr;
}

void PXTopPanelViewController::mainMenuControlButtonAction(PXActionBarItem&) {
  // The group menu is closed before the folding menu moves, and its item is cleared too, so the
  // next touch on that item opens its menu afresh.
  unchooseCurrentItem();
  const auto root = PXShellControllers::shared().rootViewController();
  if (!root) return;
  root->popPanel();
  const std::shared_ptr<ui::View> menuView = foldingToolbarViewController_->view();
  menuView->setHidden(false);
  root->addChildViewController(foldingToolbarViewController_);
  // Placed under this bar's view, so the bar stays in front where the two overlap.
  root->view()->insertSubviewBelow(menuView, view().get());
  if (foldingToolbarViewController_->folded()) {
    foldingToolbarViewController_->unfold();
  } else {
    foldingToolbarViewController_->fold();
  }
}

// Clears both records of the choice. Were the pointer left set, the next touch on that item would
// take the closing branch of showCorrespondingPanelViewAction() and open nothing.
void PXTopPanelViewController::unchooseCurrentItem() {
  currentChooseItem_.reset();
  if (auto bar = actionBar()) bar->unchooseCurrentItem();
}

void PXTopPanelViewController::showCorrespondingPanelViewAction(PXActionBarItem& item) {
  // Comes before every early return, so a staged look is finished even when the touch just closes
  // a menu or no root exists.
  PXFilterManager::sharedSingleton().finishShuffle();
  if (!foldingToolbarViewController_->folded()) foldingToolbarViewController_->fold();
  const auto root = PXShellControllers::shared().rootViewController();
  if (!root) return;
  // A second touch on the open item closes its menu. The test is on the object's address, not its
  // name.
  if (currentChooseItem_.get() == &item) {
    root->popPanel();
    if (auto bar = actionBar()) bar->unchooseCurrentItem();
    currentChooseItem_.reset();
    return;
  }
  // Made before the open menu is popped, so when no panel can be made the open one stays on screen
  // and currentChooseItem_ still names it.
  auto menu = createPanelViewControllerFromInternalName(item.internalName());
  if (!menu) return;
  const auto shared = std::static_pointer_cast<PXActionBarItem>(item.shared_from_this());
  menu->setPreviousLevelItem(shared);
  item.setNextLevelViewController(menu);
  root->popPanel();
  root->pushPanel(menu);
  currentChooseItem_ = shared;
}

void PXTopPanelViewController::disableAction() {
  for (const auto* item : {&editItem_, &adjustItem_, &effectItem_, &artItem_, &filterItem_, &overlayItem_}) {
    if (*item) (*item)->setEnabled(false);
  }
}

void PXTopPanelViewController::enableAction() {
  // Without a preview result the call changes nothing, so a caller may come too early but has to
  // call again once the result is there.
  if (!PXCoreDataManager::sharedSingleton().previewResultImage()) return;
  for (const auto* item : {&editItem_, &adjustItem_, &effectItem_, &artItem_, &filterItem_, &overlayItem_}) {
    if (*item) (*item)->setEnabled(true);
  }
}

void registerMenuClasses() {
  // Registered with a factory of its own, because each bar made must also be handed to
  // PXShellControllers, where other code finds it. The group menus need no such step.
  fnd::ClassRegistry<PXPanelViewController>::shared().add("PXTopPanelViewController", [] {
    auto bar = std::make_shared<PXTopPanelViewController>();
    PXShellControllers::shared().setTopPanelViewController(bar);
    return bar;
  });
  fnd::registerClass<PXPanelViewController, PXEdit2PanelViewController>("PXEdit2PanelViewController");
  fnd::registerClass<PXPanelViewController, PXAdjustPanelViewController>("PXAdjustPanelViewController");
  fnd::registerClass<PXPanelViewController, PXEffectPanelViewController>("PXEffectPanelViewController");
  fnd::registerClass<PXPanelViewController, PXArtPanelViewController>("PXArtPanelViewController");
  fnd::registerClass<PXPanelViewController, PXFilterPanelViewController>("PXFilterPanelViewController");
  fnd::registerClass<PXPanelViewController, PXOverlayPanelViewController>("PXOverlayPanelViewController");
}
