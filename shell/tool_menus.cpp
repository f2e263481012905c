#include "shell/tool_menus.h"

#include <map>

#include "controls/action_bar.h"
#include "engine/core_data_manager.h"
#include "engine/gpu_support.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/localized.h"
#include "platform/foundation/log.h"
#include "platform/ui/screen.h"

namespace {

const std::map<std::string, std::vector<PXToolMenuEntry>, std::less<>>& menuTree() {
  static const auto* tree = new std::map<std::string, std::vector<PXToolMenuEntry>, std::less<>>{
      {"edit2",
       {
           {"crop2", "Crop", true, nullptr},
           {"rotate2", "Rotate", true, nullptr},
           {"straight", "Straighten", true, nullptr},
           {"horizontalPerspectiveCorrection", "H Correction", true, nullptr},
           {"verticalPerspectiveCorrection", "V Correction", true, nullptr},
       }},
      {"adjust",
       {
           {"curve", "Curve", true, nullptr},
           {"selectiveColor", "Selective Color", true, nullptr},
           {"channelMixer", "Channel Mixer", true, nullptr},
           {"filmGrain", "Film Grain", false, nullptr},
           {"fade", "Fade", false, nullptr},
           {"shadowsHighlights", "Shadows/Highlights", true, nullptr},
           {"unsharpMask", "Sharp", true, nullptr},
           {"colorBalance", "Color Balance", true, nullptr},
           {"temperature", "Temperature", false, nullptr},
           {"vibrance", "Vibrance", false, nullptr},
           {"saturation", "Saturation", false, nullptr},
           {"contrast", "Contrast", false, nullptr},
           {"brightness", "Brightness", false, nullptr},
           {"gamma", "Gamma", false, nullptr},
       }},
      {"effect",
       {
           {"tiltShift", "Tilt Shift", true, nullptr},
           {"radialBlur", "Radial Blur", false, nullptr},
           {"circularBlur", "Circular Blur", false, nullptr},
           {"glow", "Glow", false, nullptr},
       }},
      {"art",
       {
           {"cartoon", "Toon", true, "PXCartoonFilter"},
           {"hatching", "Ink Drawing", true, "PXHatchingFilter"},
           {"woodcut", "Woodcut", true, "PXWoodcutFilter"},
           {"popArt", "Pop Art", true, "PXPopArtFilter"},
           {"halftone", "Halftone", true, "PXHalftoneFilter"},
       }},
      {"filter",
       {
           {"analogFilmFilter", "Analog Film", true, nullptr},
           {"colorFilter", "Color", true, nullptr},
           {"monochromeFilter2", "Monochrome", true, nullptr},
           {"DIYFilter", "DIY Filters", true, nullptr},
       }},
      {"overlay",
       {
           {"paper", "Paper", true, nullptr},
           {"noise", "Grunge", true, nullptr},
           {"bokeh2", "Bokeh", true, "PXBokeh2Filter"},
           {"lightleak", "Light Leak", true, nullptr},
           {"vignette", "Vignette", true, nullptr},
           {"frame2", "Frame", true, nullptr},
       }},
  };
  return *tree;
}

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
  static const std::vector<PXToolMenuEntry> none;
  const auto& tree = menuTree();
  const auto it = tree.find(group);
  return it == tree.end() ? none : it->second;
}

const std::vector<std::string>& toolMenuGroups() {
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
  const auto self = std::static_pointer_cast<PXToolMenuPanelViewController>(shared_from_this());
  for (const PXToolMenuEntry& entry : toolMenuEntries(group_)) {
    if (entry.gpuFilterClass && !filterClassGPUSupported(entry.gpuFilterClass)) continue;
    bar->addButtonItemInternalName_displayName_action_target(
        entry.internalName, fnd::localizedString(entry.displayName),
        &PXToolMenuPanelViewController::showCorrespondingPanelViewAction, self);
  }
  setView(bar);
}

void PXToolMenuPanelViewController::showCorrespondingPanelViewAction(PXActionBarItem& item) {
  const PXToolMenuEntry* entry = findEntry(item.internalName());
  if (entry && entry->ownPanel &&
      !fnd::ClassRegistry<PXPanelViewController>::shared().contains(
          classNameFromInternalName(entry->internalName, "PanelViewController"))) {
    fnd::logf("menus: the %s panel does not exist yet", entry->internalName);
    return;
  }
  PXPanelViewController::showCorrespondingPanelViewAction(item);
}
