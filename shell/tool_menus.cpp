/*
 * Builds each group menu's bar from the filters' descriptor rows and opens a tool's panel when its
 * button is touched. The rows are grouped and sorted once, on first use, and both the bar building
 * and the later lookup read that one tree. The internal name joins the two: loadView() gives it to
 * the button, and the touch handler finds the row again by it.
 */
#include "shell/tool_menus.h"

#include <algorithm>
#include <map>
#include <string>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/filter_descriptor.h"
#include "engine/gpu_support.h"
#include "filters/register_filters.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"

namespace {

// The filters' descriptor rows with a menu entry, by group, in bar order.
const std::map<std::string, std::vector<PXToolMenuEntry>, std::less<>>& menuTree() {
  // Made on the first call and never freed, so references and pointers into it stay valid until
  // the process ends. Rows added to allFilterDescriptors() after that call would not appear.
  static const auto* tree = [] {
    auto* groups = new std::map<std::string, std::vector<PXToolMenuEntry>, std::less<>>();
    for (const PXFilterDescriptor* row : allFilterDescriptors()) {
      // The row is copied, so the menus hand out addresses in this tree and not those of the
      // descriptors.
      if (!row->menu.group.empty()) (*groups)[std::string(row->menu.group)].push_back(*row);
    }
    for (auto& [group, entries] : *groups) {
      // Stable, so rows of equal position keep their order in allFilterDescriptors(): positions 2,
      // 1, 2 come out as 1, then the first 2, then the second.
      std::stable_sort(entries.begin(), entries.end(), [](const PXToolMenuEntry& a, const PXToolMenuEntry& b) {
        return a.menu.position < b.menu.position;
      });
    }
    return groups;
  }();
  return *tree;
}

// The map walks its groups alphabetically, so a name found in both "adjust" and "edit2" would give
// the "adjust" row.
const PXToolMenuEntry* findEntry(std::string_view internalName) {
  for (const auto& [group, entries] : menuTree()) {
    for (const PXToolMenuEntry& entry : entries) {
      if (internalName == entry.internalName) return &entry;
    }
  }
  return nullptr;
}

}  // namespace

const std::vector<PXToolMenuEntry>& toolMenuEntries(std::string_view group) {
  // Static because the function returns a reference, which has to outlive the call for an unknown
  // group too.
  static const std::vector<PXToolMenuEntry> none;
  const auto& tree = menuTree();
  const auto it = tree.find(group);
  return it == tree.end() ? none : it->second;
}

const std::vector<std::string>& toolMenuGroups() {
  // PXTopPanelViewController::loadView() pairs this order with its item fields by index, so a
  // change here needs the same change there.
  static const std::vector<std::string> groups = {"edit2", "adjust", "effect", "art", "filter", "overlay"};
  return groups;
}

PXToolMenuPanelViewController::PXToolMenuPanelViewController(std::string group) : group_(std::move(group)) {
  setPreviewViewControllerClassName(kCommonPreviewViewControllerClassName);
}

void PXToolMenuPanelViewController::loadView() {
  auto bar = PXActionBar::initWithFrame_blurEffect(gfx::makeRect(0, 0, ui::mainScreen().size.width, kBarHeight),
                                                  false);
  bar->setBackgroundColor(gfx::Color::rgb(0.15, 0.15, 0.15, 0.7));
  // shared_from_this() needs a controller already owned by a shared_ptr, so this cannot run from
  // the constructor.
  const auto self = std::static_pointer_cast<PXToolMenuPanelViewController>(shared_from_this());
  for (const PXToolMenuEntry& entry : toolMenuEntries(group_)) {
    // A row with no gpuSupported skips the class check and gets its button on every GPU.
    if (entry.gpuSupported && !filterClassGPUSupported(entry.className)) continue;
    bar->addButtonItemInternalName_displayName_action_target(
        std::string(entry.internalName), fnd::localizedString(entry.displayName),
        &PXToolMenuPanelViewController::showCorrespondingPanelViewAction, self);
  }
  setView(bar);
}

void PXToolMenuPanelViewController::showCorrespondingPanelViewAction(PXActionBarItem& item) {
  const PXToolMenuEntry* entry = findEntry(item.internalName());
  // The registry is checked just for rows marked ownPanel. Other rows, and items whose name is in
  // no group, go straight to the base class.
  if (entry && entry->menu.ownPanel &&
      !fnd::ClassRegistry<PXPanelViewController>::shared().contains(
          classNameFromInternalName(entry->internalName, "PanelViewController"))) {
    fnd::logf("menus: the %s panel does not exist yet", std::string(entry->internalName).c_str());
    return;
  }
  PXPanelViewController::showCorrespondingPanelViewAction(item);
}
