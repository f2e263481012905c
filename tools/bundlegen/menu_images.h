#pragma once
// The icons of the menus: the main menu bar, the six group menus, the two
// toolbars of the folding menu and the extra buttons of the confirm/cancel
// bar, each at @2x and @3x, found by the internal name as the action bar
// looks it up. Drawn as vector pictograms, so the same build makes the same
// bytes.

#include <string>
#include <vector>

#include "tools/bundlegen/bundle_builder.h"

namespace bundlegen {

// A tool's button as its filter's descriptor row gives it: the picture's
// name (the tool's internal name, lower-cased) and the drawing it shows.
struct ToolIcon {
  std::string name;
  std::string drawing;
};

// Adds "<name>@2x.png" and "<name>@3x.png" for every menu icon and every
// tool; one that cannot be drawn is left out (one log line), and the menus'
// icon test then finds it missing. False when a tool names a drawing there
// is none of.
bool addMenuImages(std::vector<GeneratedFile>& files, const std::vector<ToolIcon>& tools);

}  // namespace bundlegen
