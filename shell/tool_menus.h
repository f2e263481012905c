#pragma once
// The six group menus the main menu bar opens: each is one bar of tool
// buttons, and a tool button opens the tool's panel, found by its internal
// name. A tool whose filter class cannot run on this GPU is left out. A tool
// with a panel of its own whose panel class is not registered yet writes one
// log line and opens nothing.
//
// Main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_descriptor.h"
#include "shell/panel_view_controller.h"

class PXActionBarItem;

// A tool of a menu: a filter's descriptor row (engine/filter_descriptor.h).
using PXToolMenuEntry = PXFilterDescriptor;

// The tools of a group ("edit2", "adjust", "effect", "art", "filter",
// "overlay") in bar order; empty for another name.
const std::vector<PXToolMenuEntry>& toolMenuEntries(std::string_view group);
// The six groups in the main menu bar's order.
const std::vector<std::string>& toolMenuGroups();

class PXToolMenuPanelViewController : public PXPanelViewController {
 public:
  static constexpr double kBarHeight = 60;

  explicit PXToolMenuPanelViewController(std::string group);

  void loadView() override;
  // A tool button was touched: opens its panel (see above).
  void showCorrespondingPanelViewAction(PXActionBarItem& item) override;

  const std::string& group() const { return group_; }

 private:
  std::string group_;
};

class PXEdit2PanelViewController : public PXToolMenuPanelViewController {
 public:
  PXEdit2PanelViewController() : PXToolMenuPanelViewController("edit2") {}
};
class PXAdjustPanelViewController : public PXToolMenuPanelViewController {
 public:
  PXAdjustPanelViewController() : PXToolMenuPanelViewController("adjust") {}
};
class PXEffectPanelViewController : public PXToolMenuPanelViewController {
 public:
  PXEffectPanelViewController() : PXToolMenuPanelViewController("effect") {}
};
class PXArtPanelViewController : public PXToolMenuPanelViewController {
 public:
  PXArtPanelViewController() : PXToolMenuPanelViewController("art") {}
};
class PXFilterPanelViewController : public PXToolMenuPanelViewController {
 public:
  PXFilterPanelViewController() : PXToolMenuPanelViewController("filter") {}
};
class PXOverlayPanelViewController : public PXToolMenuPanelViewController {
 public:
  PXOverlayPanelViewController() : PXToolMenuPanelViewController("overlay") {}
};
